/*
 * Drives a text view through typing, selecting, deleting and font changes, and checks the text,
 * the selection and the shared font manager after the steps. The fixture puts the view in a window
 * as first responder, because selection changes reach the font manager only from there. Font
 * choices travel the other way: a test gives the manager a selected font, modifyFontViaPanel
 * passes the change on, and the view applies it to its selection or its typing attributes. Text
 * and fonts are compared as short strings built from the text storage. The application and the
 * font manager outlive a test, so teardown closes the windows and clears the selected font.
 */
#include "appkit/FontCatalogFixture.h"
#include "appkit/NSApplication.h"
#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSFontPanel.h"
#include "appkit/NSLayoutManager.h"
#include "appkit/NSPanel.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

// "font size" per run, "|" between runs, from the text storage.
std::string runs(const Ref<NSTextView>& view)
{
    // The attribute lookup also reports the range over which the font holds, and the loop jumps to
    // the end of that range. With "abc" and "def" in two fonts the index goes 0, 3, 6 and stops.
    // An empty storage gives an empty string.
    std::string text;
    auto storage = view->textStorage();
    for (NSUInteger index = 0; index < storage->length();) {
        NSRange run;
        auto font = cast<NSFont>(storage->attribute(NSFontAttributeName, index, &run));
        if (!text.empty())
            text += "|";
        text += storage->string()->substringWithRange(run)->UTF8String() + ":" + (font ? font->fontName()->UTF8String() + " " + std::to_string(static_cast<int>(font->pointSize())) : "none");
        index = NSMaxRange(run);
    }
    return text;
}

// The point size is cut to a whole number, so 12.5 would read as 12. A null font reads as "none",
// which lets a comparison fail with a readable message instead of a crash.
std::string describe(const Ref<NSFont>& font)
{
    return font ? font->fontName()->UTF8String() + " " + std::to_string(static_cast<int>(font->pointSize())) : "none";
}

Ref<NSFont> font(const char* name, CGFloat size)
{
    // A missing font is recorded as a failure that names it, but the test goes on with the null
    // reference.
    auto made = NSFont::fontWithName(NSString::fromUTF8(name), size);
    EXPECT_NE(made, nullptr) << name;
    return made;
}

Ref<NSDictionary> attributesWithFont(const Ref<NSFont>& font) { return NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, font}}); }

// A document window whose first responder is the text view, key and main.
class TextView : public FontCatalogTest {
protected:
    // The window and the view are members, so they are built before this runs and before the fonts
    // are chosen here. The view must be in the window's view tree before it is made first
    // responder, and a failed assertion here keeps the test body from running.
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts(), "DejaVuSans");
        window->setContentView(std::make_shared<NSView>());
        window->contentView()->addSubview(view);
        ASSERT_TRUE(window->makeFirstResponder(view));
        window->makeKeyAndOrderFront(nullptr);
    }
    void TearDown() override
    {
        // Goes through the application's windows rather than the fixture's own, so that panels
        // opened by a test are closed too. The manager is shared, and a font left selected in it
        // would be seen by the next test.
        auto windows = NSApp()->windows();
        for (const auto& shown : *windows)
            cast<NSWindow>(shown)->close();
        manager->setSelectedFont(nullptr, false);
        FontCatalogTest::TearDown();
    }

    // "abc" in DejaVuSans 12, "def" in DejaVuSerif 18.
    void typeTwoRuns()
    {
        // Typing attributes apply to what is inserted after them, so they are set before each
        // insertion. The insertion point is left at 6, the end of the text. A failed assertion
        // here leaves this helper alone; the calling test still continues.
        view->setTypingAttributes(attributesWithFont(font("DejaVuSans", 12)));
        view->insertText("abc"_ns);
        view->setTypingAttributes(attributesWithFont(font("DejaVuSerif", 18)));
        view->insertText("def"_ns);
        ASSERT_EQ(runs(view), "abc:DejaVuSans 12|def:DejaVuSerif 18");
    }

    // Members are initialised in the order they are declared, so the shared application exists
    // before the window and the view are made.
    Ref<NSApplication> application = NSApplication::sharedApplication();
    Ref<NSFontManager> manager = NSFontManager::sharedFontManager();
    Ref<NSWindow> window = std::make_shared<NSWindow>();
    Ref<NSTextView> view = std::make_shared<NSTextView>();
};

TEST_F(TextView, StartsEmptyTypingTheUserFontAtTwelvePoints)
{
    EXPECT_EQ(view->string()->UTF8String(), "");
    EXPECT_EQ(view->selectedRange(), NSMakeRange(0, 0));
    EXPECT_EQ(describe(view->font()), "DejaVuSans 12");
    // Becoming first responder told the font manager.
    EXPECT_EQ(describe(manager->selectedFont()), "DejaVuSans 12");
}

TEST_F(TextView, InsertTextReplacesTheSelectionAndMovesTheInsertionPoint)
{
    view->insertText("Hello world"_ns);
    EXPECT_EQ(view->selectedRange(), NSMakeRange(11, 0));
    // Replaces "Hello", five characters, with twelve, so the insertion point lands at 0 + 12 and
    // the rest of the text follows it.
    view->setSelectedRange(NSMakeRange(0, 5));
    view->insertText("Howdy, there"_ns);
    EXPECT_EQ(view->string()->UTF8String(), "Howdy, there world");
    EXPECT_EQ(view->selectedRange(), NSMakeRange(12, 0));
    EXPECT_EQ(runs(view), "Howdy, there world:DejaVuSans 12");

    // An attributed string keeps its own attributes.
    view->insertText(std::make_shared<NSAttributedString>("!"_ns, attributesWithFont(font("DejaVuSansMono", 9))));
    EXPECT_EQ(runs(view), "Howdy, there:DejaVuSans 12|!:DejaVuSansMono 9| world:DejaVuSans 12");

    // Without a selection nothing is typed; other objects are misuse.
    view->setSelectedRange(NSMakeRange(NSNotFound, 3));
    // A location of NSNotFound means no selection, and the length given with it is dropped: 3
    // becomes 0.
    EXPECT_EQ(view->selectedRange(), NSMakeRange(NSNotFound, 0));
    view->insertText("lost"_ns);
    EXPECT_EQ(view->string()->UTF8String(), "Howdy, there! world");
    view->setSelectedRange(NSMakeRange(0, 0));
    EXPECT_THROW(view->insertText(NSNumber::numberWithInt(1)), NSException);
    // The range would end at 33 while the text has 19 characters. The exception must leave the
    // earlier selection in place, which the next line checks.
    EXPECT_THROW(view->setSelectedRange(NSMakeRange(3, 30)), NSException);
    EXPECT_EQ(view->selectedRange(), NSMakeRange(0, 0));
}

TEST_F(TextView, ReplacingTheTextStorageShowsTheNewTextWithTheSelectionAtItsStart)
{
    view->insertText("Old text"_ns);
    auto storage = std::make_shared<NSTextStorage>("Sample"_ns, attributesWithFont(font("DejaVuSerif", 18)));
    view->layoutManager()->replaceTextStorage(storage);
    EXPECT_EQ(view->textStorage(), storage);
    EXPECT_EQ(view->string()->UTF8String(), "Sample");
    EXPECT_EQ(view->selectedRange(), NSMakeRange(0, 0));
    EXPECT_EQ(describe(manager->selectedFont()), "DejaVuSerif 18");
    // Typing through the view has to end up in the storage that the test still holds, not in the
    // one it replaced.
    view->insertText("A "_ns);
    EXPECT_EQ(storage->string()->UTF8String(), "A Sample");
}

TEST_F(TextView, TypingAttributesComeFromTheTextAtTheSelection)
{
    typeTwoRuns();
    struct Case {
        NSRange selection;
        const char* typingFont;
    };
    // In "abcdef" the font changes between index 2 and index 3. An insertion point at 3 therefore
    // still types like "c", while a selection that starts at 3 types like "d".
    const Case cases[] = {
        {{0, 0}, "DejaVuSans 12"},   // the first character, there being none before
        {{3, 0}, "DejaVuSans 12"},   // the character before the insertion point
        {{4, 0}, "DejaVuSerif 18"},
        {{6, 0}, "DejaVuSerif 18"},
        {{2, 3}, "DejaVuSans 12"},   // the first selected character
        {{3, 3}, "DejaVuSerif 18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.selection.location) + "," + std::to_string(c.selection.length));
        view->setSelectedRange(c.selection);
        EXPECT_EQ(describe(cast<NSFont>(view->typingAttributes()->objectForKey(NSFontAttributeName))), c.typingFont);
    }
    // Typed text takes the typing attributes set last, not those of its neighbours.
    view->setSelectedRange(NSMakeRange(3, 0));
    // Must come after the selection is set, since setting a selection takes the typing attributes
    // from the text again.
    view->setTypingAttributes(attributesWithFont(font("DejaVuSansMono", 10)));
    view->insertText("x"_ns);
    EXPECT_EQ(runs(view), "abc:DejaVuSans 12|x:DejaVuSansMono 10|def:DejaVuSerif 18");
    EXPECT_EQ(describe(cast<NSFont>(view->typingAttributes()->objectForKey(NSFontAttributeName))), "DejaVuSansMono 10");
}

TEST_F(TextView, SetFontRangeChangesThoseCharactersOnly)
{
    typeTwoRuns();
    const auto typing = view->typingAttributes();
    // The range covers indexes 2 and 3, one character from each run, so both runs are split and a
    // third appears between them.
    view->setFont(font("DejaVuSansMono", 20), NSMakeRange(2, 2));
    EXPECT_EQ(runs(view), "ab:DejaVuSans 12|cd:DejaVuSansMono 20|ef:DejaVuSerif 18");
    // An empty range at the very end is valid and changes neither the text nor the typing
    // attributes. The range {5, 2} further down ends at 7, past the six characters, and is
    // refused.
    view->setFont(font("DejaVuSerif", 5), NSMakeRange(6, 0));
    EXPECT_EQ(runs(view), "ab:DejaVuSans 12|cd:DejaVuSansMono 20|ef:DejaVuSerif 18");
    EXPECT_EQ(view->typingAttributes(), typing);
    EXPECT_THROW(view->setFont(font("DejaVuSerif", 5), NSMakeRange(5, 2)), NSException);
    // The typing font is DejaVuSerif 18 at this point, so the answer comes from the first
    // character of the text.
    EXPECT_EQ(describe(view->font()), "DejaVuSans 12");

    // Without a range the font goes to the whole text and to the typing attributes as well.
    view->setFont(font("DejaVuSerif", 7));
    EXPECT_EQ(runs(view), "abcdef:DejaVuSerif 7");
    EXPECT_EQ(describe(cast<NSFont>(view->typingAttributes()->objectForKey(NSFontAttributeName))), "DejaVuSerif 7");
}

TEST_F(TextView, TheSelectionTellsTheFontManagerWhileTheViewIsFirstResponder)
{
    typeTwoRuns();
    struct Case {
        NSRange selection;
        const char* selectedFont;
        bool multiple;
    };
    const Case cases[] = {
        {{1, 1}, "DejaVuSans 12", false},
        {{0, 3}, "DejaVuSans 12", false},
        {{2, 2}, "DejaVuSans 12", true},
        {{4, 2}, "DejaVuSerif 18", false},
        {{5, 0}, "DejaVuSerif 18", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.selection.location) + "," + std::to_string(c.selection.length));
        // Starts from a state that no case expects, a null font marked as multiple, so that a
        // passing case proves the selection change wrote both values.
        manager->setSelectedFont(nullptr, true);
        view->setSelectedRange(c.selection);
        EXPECT_EQ(describe(manager->selectedFont()), c.selectedFont);
        EXPECT_EQ(manager->isMultiple(), c.multiple);
    }
    // No selection leaves the manager as it was, and so does a view that is
    // not its window's first responder.
    view->setSelectedRange(NSMakeRange(NSNotFound, 0));
    EXPECT_EQ(describe(manager->selectedFont()), "DejaVuSerif 18");
    window->makeFirstResponder(nullptr);
    // The first character is in DejaVuSans 12, so the manager would show that font had the view
    // still reported to it.
    view->setSelectedRange(NSMakeRange(0, 1));
    EXPECT_EQ(describe(manager->selectedFont()), "DejaVuSerif 18");
}

TEST_F(TextView, AChoiceInTheFontPanelReachesTheTextThroughChangeFont)
{
    typeTwoRuns();
    view->setSelectedRange(NSMakeRange(1, 4));
    auto panel = manager->fontPanel(true);
    ASSERT_NE(panel, nullptr);
    // Asking without permission to create returns the panel made by the call before.
    EXPECT_EQ(manager->fontPanel(false), panel);
    manager->setSelectedFont(font("DejaVuSansMono", 30), false);
    manager->modifyFontViaPanel(panel);
    // Each run takes the chosen face at its own size.
    EXPECT_EQ(runs(view), "a:DejaVuSans 12|bc:DejaVuSansMono 12|de:DejaVuSansMono 18|f:DejaVuSerif 18");
    // The manager has been told of the changed text: it now holds the font of the first selected
    // character, at 12 points, and no longer the 30 points that were chosen.
    EXPECT_EQ(describe(manager->selectedFont()), "DejaVuSansMono 12");
    EXPECT_TRUE(manager->isMultiple());

    // At an insertion point only the typing font changes.
    view->setSelectedRange(NSMakeRange(6, 0));
    // The choice is made after the selection, because selecting tells the manager the font at that
    // place and would overwrite it. The size 8 is dropped in favour of the 18 points of the "f"
    // before the insertion point.
    manager->setSelectedFont(font("DejaVuSans-Bold", 8), false);
    manager->modifyFontViaPanel(panel);
    EXPECT_EQ(runs(view), "a:DejaVuSans 12|bc:DejaVuSansMono 12|de:DejaVuSansMono 18|f:DejaVuSerif 18");
    EXPECT_EQ(describe(cast<NSFont>(view->typingAttributes()->objectForKey(NSFontAttributeName))), "DejaVuSans-Bold 18");
}

TEST_F(TextView, AKeyPanelDoesNotKeepTheChangeFromTheMainDocument)
{
    typeTwoRuns();
    view->setSelectedRange(NSMakeRange(0, 3));
    auto panel = std::make_shared<NSPanel>();
    panel->setContentView(std::make_shared<NSView>());
    panel->makeKeyAndOrderFront(nullptr);
    // The panel takes the keys while the document stays main. Both must hold, or the test would
    // not show that the change finds its way past the key window.
    ASSERT_TRUE(panel->isKeyWindow());
    ASSERT_TRUE(window->isMainWindow());
    manager->setSelectedFont(font("DejaVuSerif", 40), false);
    manager->modifyFontViaPanel(manager->fontPanel(true));
    EXPECT_EQ(runs(view), "abc:DejaVuSerif 12|def:DejaVuSerif 18");
}

TEST_F(TextView, ConvertFontKeepsAFontItCannotChange)
{
    // Nobody to answer changeFont:, so that the selection stays empty.
    window->makeFirstResponder(nullptr);
    manager->setSelectedFont(nullptr, false);
    manager->modifyFontViaPanel(nullptr);
    ASSERT_EQ(manager->selectedFont(), nullptr);
    auto sans = font("DejaVuSans", 12);
    // With no font selected there is nothing to convert to, so the font handed in comes back, and
    // null stays null.
    EXPECT_EQ(manager->convertFont(sans), sans);
    EXPECT_EQ(manager->convertFont(nullptr), nullptr);
}

TEST_F(TextView, TheEditingKeysDeleteAClusterOrTheSelectionAndBreakTheLine)
{
    struct Case {
        const char* name;
        std::u16string text;
        NSRange selection;
        void (NSTextView::*command)(const id&);
        std::u16string after;
        NSRange selectionAfter;
    };
    // Ranges count UTF-16 units. In the text with the accent, "e" is at 1, its mark at 2 and "x"
    // at 3, so a backspace at 3 removes two units and leaves the insertion point at 1. The
    // surrogate pair likewise fills units 1 and 2.
    const std::vector<Case> cases = {
        {"backspace", u"abc", {2, 0}, &NSTextView::deleteBackward, u"ac", {1, 0}},
        {"backspace at the start", u"abc", {0, 0}, &NSTextView::deleteBackward, u"abc", {0, 0}},
        {"backspace over a letter with its mark", u"ae\u0301x", {3, 0}, &NSTextView::deleteBackward, u"ax", {1, 0}},
        {"backspace over a surrogate pair", u"a\U0001F600", {3, 0}, &NSTextView::deleteBackward, u"a", {1, 0}},
        {"backspace over a selection", u"abcd", {1, 2}, &NSTextView::deleteBackward, u"ad", {1, 0}},
        {"delete", u"abc", {1, 0}, &NSTextView::deleteForward, u"ac", {1, 0}},
        {"delete at the end", u"abc", {3, 0}, &NSTextView::deleteForward, u"abc", {3, 0}},
        {"delete of a letter with its mark", u"ae\u0301x", {1, 0}, &NSTextView::deleteForward, u"ax", {1, 0}},
        {"delete over a selection", u"abcd", {0, 3}, &NSTextView::deleteForward, u"d", {0, 0}},
        {"return", u"abcd", {1, 2}, &NSTextView::insertNewline, u"a\nd", {2, 0}},
    };
    for (const auto& testCase : cases) {
        // A fresh view for each case, outside any window, so the commands are shown to need
        // neither a window nor first responder status.
        auto edited = std::make_shared<NSTextView>();
        edited->insertText(NSString::fromUTF16(testCase.text));
        edited->setSelectedRange(testCase.selection);
        (edited.get()->*testCase.command)(nullptr);
        EXPECT_EQ(edited->string()->characters(), testCase.after) << testCase.name;
        EXPECT_EQ(edited->selectedRange(), testCase.selectionAfter) << testCase.name;
    }
}

TEST_F(TextView, TheEditingCommandsAreMessagesTheKeysCanSend)
{
    view->insertText("ab"_ns);
    view->performSelector(SEL("insertNewline:"));
    EXPECT_EQ(view->string()->UTF8String(), "ab\n");
    view->performSelector(SEL("deleteBackward:"));
    EXPECT_EQ(view->string()->UTF8String(), "ab");
    // After the backspace the insertion point is at the end, where a forward delete has nothing to
    // remove.
    view->setSelectedRange(NSMakeRange(0, 0));
    view->performSelector(SEL("deleteForward:"));
    EXPECT_EQ(view->string()->UTF8String(), "b");
}

} // namespace
