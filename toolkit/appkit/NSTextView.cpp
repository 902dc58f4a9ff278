/*
 * Edits the text of an NSTextStorage through a selection, and keeps the typing attributes and the
 * shared font manager in step with it. Commands arrive through the selectors registered here. An
 * edit changes the storage first and moves the selection after, since the new location counts in
 * the new text. moveSelection stores and announces the range, selectionDidChange takes the typing
 * attributes from the text, and updateFontManager reports the font, but only while the view is its
 * window's first responder.
 */
#include "appkit/NSTextView.h"

#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSLayoutManager.h"
#include "appkit/NSScrollView.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

#include <vector>

namespace {

const auto textRegistration = registerClass<NSText>("NSText", "NSView")
    .instanceMethod<NSText>("changeFont:", [](NSText& text, const id& sender) { text.changeFont(sender); })
    .instanceMethod<NSText>("insertText:", [](NSText& text, const id& string) { text.insertText(string); })
    .instanceMethod<NSText>("selectAll:", [](NSText& text, const id&) { text.setSelectedRange(NSMakeRange(0, text.string()->length())); });
const auto textViewRegistration = registerClass<NSTextView>("NSTextView", "NSText").factory<NSTextView>()
    .instanceMethod<NSTextView>("print:", [](NSTextView& view, const id& sender) { view.print(sender); })
    .instanceMethod<NSTextView>("deleteBackward:", [](NSTextView& view, const id& sender) { view.deleteBackward(sender); })
    .instanceMethod<NSTextView>("deleteForward:", [](NSTextView& view, const id& sender) { view.deleteForward(sender); })
    .instanceMethod<NSTextView>("insertNewline:", [](NSTextView& view, const id& sender) { view.insertNewline(sender); });

Ref<NSFont> fontIn(const Ref<NSDictionary>& attributes)
{
    return attributes ? cast<NSFont>(attributes->objectForKey(NSFontAttributeName)) : nullptr;
}

// Works on a new dictionary, so that the one passed in, such as typingAttributes_, stays as it
// was. A null font takes the entry out.
Ref<NSDictionary> withFont(const Ref<NSDictionary>& attributes, const Ref<NSFont>& font)
{
    auto changed = attributes ? NSMutableDictionary::dictionaryWithDictionary(attributes) : NSMutableDictionary::dictionary();
    if (font)
        changed->setObject(font, NSFontAttributeName);
    else
        changed->removeObjectForKey(NSFontAttributeName);
    return changed;
}

void checkRange(NSRange range, NSUInteger length, const char* operation)
{
    // The length is compared with what is left after the location, because the sum of the two
    // could overflow. In a text of 10, {8, 3} fails since 3 > 2, while {10, 0}, the insertion
    // point at the end, passes.
    if (range.location > length || range.length > length - range.location)
        throw NSException(NSRangeException, std::string(operation) + ": range {" + std::to_string(range.location) + ", " + std::to_string(range.length) + "} beyond the text's length " + std::to_string(length));
}

} // namespace

NSTextView::NSTextView(NSRect frame)
    : NSText(frame), textStorage_(std::make_shared<NSTextStorage>()), layoutManager_(std::make_shared<NSLayoutManager>(*this)), typingAttributes_(withFont(nullptr, NSFont::userFontOfSize(12)))
{
}

void NSTextView::setTextStorage(const Ref<NSTextStorage>& storage)
{
    textStorage_ = storage ? storage : std::make_shared<NSTextStorage>();
    // The old selection may lie beyond the new text, so it returns to the start.
    // selectionDidChange is needed even if the range was {0, 0} already, because the new text may
    // begin with other attributes.
    moveSelection({0, 0});
    selectionDidChange();
}

CGFloat NSTextView::layoutWidth() const
{
    auto scrollView = cast<NSScrollView>(superview());
    // A view that is inside a scroll view but is not its document view keeps its own width.
    if (scrollView && scrollView->documentView().get() == this)
        return scrollView->frame().size.width;
    return frame().size.width;
}

Ref<NSString> NSTextView::string() const { return textStorage_->string(); }

void NSTextView::setSelectedRange(NSRange range)
{
    // NSNotFound skips the check, which it would fail. Its length is zeroed so that every "no
    // selection" compares equal in moveSelection.
    if (range.location == NSNotFound)
        range.length = 0;
    else
        checkRange(range, textStorage_->length(), "setSelectedRange:");
    moveSelection(range);
    selectionDidChange();
}

Ref<NSFont> NSTextView::font() const
{
    if (textStorage_->length() == 0)
        return typingFont();
    return cast<NSFont>(textStorage_->attribute(NSFontAttributeName, 0, nullptr));
}

void NSTextView::setFont(const Ref<NSFont>& font)
{
    if (!font)
        return;
    // An empty text has no characters to change, but the typing attributes below still take the
    // font.
    if (textStorage_->length())
        textStorage_->addAttribute(NSFontAttributeName, font, NSMakeRange(0, textStorage_->length()));
    changeTypingAttributes(withFont(typingAttributes_, font));
}

void NSTextView::setFont(const Ref<NSFont>& font, NSRange range)
{
    // Checked before the font is looked at, so a bad range raises even when nothing would change.
    checkRange(range, textStorage_->length(), "setFont:range:");
    if (font && range.length)
        textStorage_->addAttribute(NSFontAttributeName, font, range);
}

void NSTextView::setTypingAttributes(const Ref<NSDictionary>& attributes)
{
    changeTypingAttributes(attributes ? attributes : NSDictionary::dictionary());
}

void NSTextView::changeTypingAttributes(const Ref<NSDictionary>& attributes)
{
    // Equal attributes are dropped here, so moving through evenly styled text posts no change. The
    // argument is dereferenced and must not be null; setTypingAttributes puts an empty dictionary
    // in place of null for this.
    if (attributes == typingAttributes_ || attributes->isEqual(*typingAttributes_))
        return;
    typingAttributes_ = attributes;
    postDidChange();
}

void NSTextView::moveSelection(NSRange range)
{
    if (range == selectedRange_)
        return;
    // Stored before posting, so that an observer that asks for the selection gets the new one.
    selectedRange_ = range;
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(NSTextViewDidChangeSelectionNotification, self());
}

void NSTextView::insertText(const id& string)
{
    if (selectedRange_.location == NSNotFound)
        return;
    Ref<NSAttributedString> typed;
    if (auto attributed = cast<NSAttributedString>(string))
        typed = attributed;
    else if (auto plain = cast<NSString>(string))
        typed = std::make_shared<NSAttributedString>(plain, typingAttributes_);
    else
        throw NSException(NSInvalidArgumentException, "insertText: takes a string or an attributed string");
    // Four characters typed over {2, 3} leave the insertion point at {6, 0}.
    textStorage_->replaceCharactersInRange(selectedRange_, *typed);
    // The typing attributes stay as they are: the next text typed continues
    // in them, rather than in those of the character before it.
    moveSelection(NSMakeRange(selectedRange_.location + typed->length(), 0));
    // Called instead of selectionDidChange, which would take the typing attributes from the text
    // just inserted.
    updateFontManager();
}

void NSTextView::deleteBackward(const id&)
{
    auto range = selectedRange_;
    if (range.location == NSNotFound || (range.length == 0 && range.location == 0))
        return;
    // An insertion point deletes the whole composed sequence that holds the character before it,
    // so a letter and its combining accent go together.
    if (range.length == 0)
        range = string()->rangeOfComposedCharacterSequenceAtIndex(range.location - 1);
    deleteCharacters(range);
}

void NSTextView::deleteForward(const id&)
{
    auto range = selectedRange_;
    if (range.location == NSNotFound || (range.length == 0 && range.location >= textStorage_->length()))
        return;
    // The sequence at the insertion point goes. The check above has already returned at the end of
    // the text, so the index is a valid one.
    if (range.length == 0)
        range = string()->rangeOfComposedCharacterSequenceAtIndex(range.location);
    deleteCharacters(range);
}

// The new insertion point comes from the deleted range, not the old selection: deleting the
// sequence {3, 2} from a point at 5 leaves {3, 0}. The typing attributes are then read again from
// the text that remains.
void NSTextView::deleteCharacters(NSRange range)
{
    textStorage_->deleteCharactersInRange(range);
    moveSelection(NSMakeRange(range.location, 0));
    selectionDidChange();
}

void NSTextView::insertNewline(const id&) { insertText("\n"_ns); }

void NSTextView::changeFont(const id& sender)
{
    // Any other sender, or none, means the shared font manager.
    auto manager = cast<NSFontManager>(sender);
    if (!manager)
        manager = NSFontManager::sharedFontManager();
    const auto selection = selectedRange_;
    if (selection.location == NSNotFound)
        return;
    if (selection.length == 0) {
        // No character is changed at an insertion point, only the font of what is typed next.
        if (auto font = typingFont())
            changeTypingAttributes(withFont(typingAttributes_, manager->convertFont(font)));
        updateFontManager();
        return;
    }
    // Every run converted first, then changed, so that the manager sees the
    // fonts as they were.
    struct Change {
        NSRange range;
        Ref<NSFont> font;
    };
    std::vector<Change> changes;
    for (NSUInteger index = selection.location; index < NSMaxRange(selection);) {
        NSRange run;
        auto font = cast<NSFont>(textStorage_->attribute(NSFontAttributeName, index, &run));
        // A run may begin before the selection and end after it, so only the overlap is changed.
        // With {2, 6} selected over runs {0, 5} and {5, 10}, the changes cover {2, 3} and {5, 3}.
        const auto end = std::min(NSMaxRange(run), NSMaxRange(selection));
        // Characters without a font are converted from the user font. A run whose conversion gives
        // null is left as it is.
        if (!font)
            font = NSFont::userFontOfSize(0);
        if (auto converted = font ? manager->convertFont(font) : nullptr)
            changes.push_back({NSMakeRange(index, end - index), converted});
        index = end;
    }
    for (const auto& change : changes)
        textStorage_->addAttribute(NSFontAttributeName, change.font, change.range);
    // The selection has not moved, but the typing attributes and the font manager must take up the
    // converted fonts.
    selectionDidChange();
}

bool NSTextView::becomeFirstResponder()
{
    updateFontManager();
    return true;
}

void NSTextView::selectionDidChange()
{
    const auto length = textStorage_->length();
    // In an empty text there is nothing to read, so the typing attributes stay and the next text
    // typed continues in them.
    if (selectedRange_.location != NSNotFound && length) {
        NSUInteger index = selectedRange_.location;
        // An insertion point takes the attributes of the character before it, a selection those of
        // its first character: {4, 0} reads index 3, {4, 2} reads 4 and {0, 0} reads 0.
        if (selectedRange_.length == 0 && index > 0)
            --index;
        // The storage is shared with whoever set it and may have become shorter than the
        // selection's location.
        if (index >= length)
            index = length - 1;
        changeTypingAttributes(textStorage_->attributesAtIndex(index, nullptr));
    }
    updateFontManager();
}

void NSTextView::updateFontManager() const
{
    // The font manager is shared, so a view that is not being edited must not overwrite what it
    // shows.
    auto window = this->window();
    if (!window || window->firstResponder().get() != this || selectedRange_.location == NSNotFound)
        return;
    auto manager = NSFontManager::sharedFontManager();
    if (selectedRange_.length == 0) {
        manager->setSelectedFont(typingFont(), false);
        return;
    }
    // Two missing fonts count as the same, so text without fonts is not reported as mixed.
    auto same = [](const Ref<NSFont>& a, const Ref<NSFont>& b) { return a == b || (a && b && a->isEqual(*b)); };
    NSRange run;
    auto first = cast<NSFont>(textStorage_->attribute(NSFontAttributeName, selectedRange_.location, &run));
    bool multiple = false;
    // Goes from run to run, each call refilling `run`, and stops at the first font that differs
    // from the first run's.
    for (NSUInteger index = NSMaxRange(run); index < NSMaxRange(selectedRange_) && !multiple; index = NSMaxRange(run))
        multiple = !same(first, cast<NSFont>(textStorage_->attribute(NSFontAttributeName, index, &run)));
    manager->setSelectedFont(first, multiple);
}

Ref<NSFont> NSTextView::typingFont() const { return fontIn(typingAttributes_); }
