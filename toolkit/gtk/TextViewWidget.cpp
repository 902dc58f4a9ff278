/*
 * Shows and edits an NSTextView in a GTK drawing area, with a text layout and an input method of
 * its own. GTK's events reach the class functions of ToolkitTextArea, which pass them to the
 * TextViewState that each widget owns, and that turns them into calls on the view. An edit is not
 * drawn where it is made: the model's notifications come back to modelDidChange(), which drops the
 * cached layouts and queues a resize and a redraw. Text still being composed is the exception,
 * kept here and painted into a copy of the text until the input method commits it. The view is
 * held weakly, so methods lock it first and do without it once it is gone.
 */
#include "gtk/TextViewWidget.h"

#include "appkit/NSAttributedString.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "appkit/TextLayout.h"
#include "appkit/TextLine.h"
#include "foundation/NSNotification.h"
#include "gtk/PresenterSupport.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// What the widget keeps for its text view: the layout of the text as it is
// now, made again after each change, and the end of the selection that
// stays put while the user extends it.
class TextViewState {
public:
    TextViewState(GtkWidget* widget, const Ref<NSTextView>& view) : widget_(widget), view_(view), inputMethod_(gtk_im_multicontext_new())
    {
        auto center = NSNotificationCenter::defaultCenter();
        auto changed = [this](bool textChanged) {
            return [this, textChanged](const Ref<NSNotification>& notification) {
                auto view = view_.lock();
                if (!view)
                    return;
                // Storage notifications are observed for any object and compared here with the
                // storage the view has now, so the widget still follows a view that was given
                // another storage.
                if (textChanged ? notification->object() != std::static_pointer_cast<NSObject>(view->textStorage()) : notification->object() != std::static_pointer_cast<NSObject>(view))
                    return;
                modelDidChange();
            };
        };
        observers_.push_back(center->addObserverForName(NSTextStorageDidProcessEditingNotification, nullptr, changed(true)));
        for (const auto& name : {NSTextViewDidChangeSelectionNotification, ToolkitViewDidChangeNotification, NSViewFrameDidChangeNotification})
            observers_.push_back(center->addObserverForName(name, view, changed(false)));
        GtkIMContext* inputMethod = inputMethod_.get();
        g_signal_connect(inputMethod, "commit", G_CALLBACK(+[](GtkIMContext*, const gchar* text, gpointer state) { static_cast<TextViewState*>(state)->type(text); }), this);
        g_signal_connect(inputMethod, "preedit-changed", G_CALLBACK(+[](GtkIMContext*, gpointer state) { static_cast<TextViewState*>(state)->preeditChanged(); }), this);
        g_signal_connect(inputMethod, "retrieve-surrounding", G_CALLBACK(+[](GtkIMContext*, gpointer state) -> gboolean { return static_cast<TextViewState*>(state)->tellSurrounding(); }), this);
        g_signal_connect(inputMethod, "delete-surrounding", G_CALLBACK(+[](GtkIMContext*, gint offset, gint count, gpointer state) -> gboolean {
            return static_cast<TextViewState*>(state)->deleteSurrounding(offset, count);
        }), this);
    }

    ~TextViewState()
    {
        // The timer, the input method's handlers and the observers all carry a raw pointer to this
        // object, so they are taken away before its members go.
        stopBlinking();
        g_signal_handlers_disconnect_by_data(inputMethod_.get(), this);
        for (const auto& observer : observers_)
            NSNotificationCenter::defaultCenter()->removeObserver(observer);
    }
    TextViewState(const TextViewState&) = delete;
    TextViewState& operator=(const TextViewState&) = delete;

    GtkIMContext* inputMethod() const { return inputMethod_.get(); }

    // The height the text takes at its layout width, its caret included.
    int textHeight()
    {
        auto view = view_.lock();
        if (!view)
            return 1;
        const auto& layout = currentLayout(*view);
        // Empty text may have no line at all. caretRect() still gives the height of one, so the
        // widget does not shrink to nothing. The result is rounded up: a bottom of 33.2 asks for
        // 34, and the last row is not cut.
        const NSRect caret = caretRect(*view, layout, view->string()->length());
        CGFloat bottom = caret.origin.y + caret.size.height;
        if (!layout.lines().empty())
            bottom = std::max(bottom, layout.lines().back().y + layout.lines().back().height);
        return static_cast<int>(std::ceil(bottom));
    }

    void draw(cairo_t* cairo)
    {
        cairo_set_source_rgb(cairo, 1, 1, 1);
        cairo_paint(cairo);
        auto view = view_.lock();
        if (!view)
            return;
        // A composition replaces the usual drawing altogether. The selection is not painted, as
        // the composed text stands where it was.
        if (!preedit_.empty() && view->selectedRange().location != NSNotFound) {
            drawComposing(cairo, *view);
            return;
        }
        const auto& text = *view->textStorage();
        const auto& layout = currentLayout(*view);
        const NSRange selection = view->selectedRange();
        // Painted before the lines, so that the text lies on top of the colour. A caret is drawn
        // only when the selection is empty.
        if (selection.location != NSNotFound && selection.length) {
            cairo_set_source_rgb(cairo, 0.71, 0.84, 1.0);
            for (const auto& rect : layout.rectsForRange(text, selection))
                cairo_rectangle(cairo, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
            cairo_fill(cairo);
        }
        drawLines(cairo, text, layout);
        if (selection.location != NSNotFound && !selection.length)
            drawCaret(cairo, caretRect(*view, layout, selection.location));
    }

    void press(const GdkEventButton& event)
    {
        gtk_widget_grab_focus(widget_);
        auto view = view_.lock();
        if (!view || event.button != 1)
            return;
        const NSUInteger index = indexAt(*view, event.x, event.y);
        // GTK sends an ordinary press before the double or triple one, so the anchor has already
        // moved to the click by now; it is set anew from the word or paragraph.
        if (event.type == GDK_2BUTTON_PRESS || event.type == GDK_3BUTTON_PRESS) {
            // Two clicks take the word, three the paragraph.
            const auto& text = *view->textStorage();
            NSRange range = text.doubleClickAtIndex(index);
            if (event.type == GDK_3BUTTON_PRESS) {
                const auto& characters = text.string()->characters();
                // The paragraph runs from behind the newline before the index through the newline
                // that ends it. In "ab\ncd\nef" a click at 4 moves start to 3 and end to 5, then
                // to 6 to take in the newline, which gives location 3 and length 3. The last
                // paragraph may have no newline to add.
                NSUInteger start = std::min(index, characters.size()), end = start;
                while (start > 0 && characters[start - 1] != u'\n')
                    --start;
                while (end < characters.size() && characters[end] != u'\n')
                    ++end;
                if (end < characters.size())
                    ++end;
                range = NSMakeRange(start, end - start);
            }
            // The anchor is at the range's start and the head at its end, so a drag or Shift-click
            // that follows extends from the start.
            anchor_ = range.location;
            select(*view, NSMaxRange(range));
            return;
        }
        if (event.type != GDK_BUTTON_PRESS)
            return;
        // Shift keeps the earlier anchor, so the click extends the selection. If something else
        // has changed the selection since, that anchor means nothing any more and the click starts
        // afresh.
        if (!(event.state & GDK_SHIFT_MASK) || !knowsAnchor(*view))
            anchor_ = index;
        select(*view, index);
    }

    void drag(const GdkEventMotion& event)
    {
        auto view = view_.lock();
        // If the selection is changed elsewhere in the middle of a drag, the anchor no longer
        // holds and the motion is ignored until the next press.
        if (view && (event.state & GDK_BUTTON1_MASK) && knowsAnchor(*view))
            select(*view, indexAt(*view, event.x, event.y));
    }

    bool key(GdkEventKey& event)
    {
        // The input method sees presses and releases first, as it may build a character from
        // several of them. What it accepts comes back through its "commit" signal to type(), which
        // is why the switch below has no case for ordinary characters.
        if (gtk_im_context_filter_keypress(inputMethod_.get(), &event))
            return true;
        auto view = view_.lock();
        // False leaves the event to GTK, so combinations with Ctrl or Alt can still be taken
        // elsewhere.
        if (!view || event.type != GDK_KEY_PRESS || (event.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)))
            return false;
        const NSRange selection = view->selectedRange();
        if (selection.location == NSNotFound)
            return false;
        const bool extending = event.state & GDK_SHIFT_MASK;
        // The end that moves: the one the user moved last while the
        // selection is theirs, else its end.
        auto head = [&] {
            // This call may rewrite both anchor_ and head_. The expressions below that use head_
            // directly depend on head() having run first in their condition.
            if (!extending || !knowsAnchor(*view)) {
                anchor_ = selection.location;
                head_ = NSMaxRange(selection);
            }
            return head_;
        };
        const auto string = view->string();
        const NSUInteger length = string->length();
        auto move = [&](NSUInteger to) {
            // Without Shift the anchor comes along, so the selection closes to a caret.
            if (!extending)
                anchor_ = to;
            select(*view, to);
            return true;
        };
        switch (event.keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            // An arrow key closes a selection to its own side and goes no further: with 3 to 7
            // selected, Left gives 3 and Right gives 7.
            if (!extending && selection.length)
                return move(selection.location);
            // Moves by a whole composed sequence, so the caret does not land inside a surrogate
            // pair or between a letter and its combining mark.
            return move(head() > 0 ? string->rangeOfComposedCharacterSequenceAtIndex(head_ - 1).location : 0);
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            if (!extending && selection.length)
                return move(NSMaxRange(selection));
            return move(head() < length ? NSMaxRange(string->rangeOfComposedCharacterSequenceAtIndex(head_)) : length);
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down: {
            const bool up = event.keyval == GDK_KEY_Up || event.keyval == GDK_KEY_KP_Up || event.keyval == GDK_KEY_Page_Up || event.keyval == GDK_KEY_KP_Page_Up;
            const bool page = event.keyval != GDK_KEY_Up && event.keyval != GDK_KEY_KP_Up && event.keyval != GDK_KEY_Down && event.keyval != GDK_KEY_KP_Down;
            const NSRect caret = caretRect(*view, currentLayout(*view), head());
            // A line, or what the scroll view shows, less a line that stays.
            const double step = page ? std::max(visibleHeight() - caret.size.height, caret.size.height) : caret.size.height;
            // Aims at the middle of the target line. A caret at y 40 and 20 high looks, for Down,
            // at 40 + 10 + 20 = 70, the middle of the line from 60 to 80. With 200 showing, a page
            // steps 180.
            const double y = caret.origin.y + caret.size.height / 2 + (up ? -step : step);
            // Going up and down keeps to the column it began in, across
            // shorter lines on the way.
            if (!goal_ || goal_->selection != selection)
                goal_ = Goal{caret.origin.x, {}};
            const double x = goal_->x;
            // Past the first line the caret goes to the start of the text, past the last to its
            // end.
            if (up && y < 0)
                move(0);
            else if (!up && y >= textHeight())
                move(length);
            else
                move(indexAt(*view, x, y));
            // Stored with the selection as the model took it, so that any other change of
            // selection makes the test above fail and the column is read anew. If the column is
            // 120 and a short line ends at 50, the caret stands at 50 there, yet the next Down
            // aims at 120 again.
            goal_ = Goal{x, view->selectedRange()};
            return true;
        }
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
        case GDK_KEY_End:
        case GDK_KEY_KP_End: {
            const bool home = event.keyval == GDK_KEY_Home || event.keyval == GDK_KEY_KP_Home;
            const NSRect caret = caretRect(*view, currentLayout(*view), head());
            // An x far beyond either edge makes the layout answer with the near end of the line.
            // The y is the middle of the caret's own line, so in wrapped text the keys go to the
            // ends of that line and not of the paragraph.
            return move(indexAt(*view, home ? -1e9 : 1e9, caret.origin.y + caret.size.height / 2));
        }
        case GDK_KEY_BackSpace:
            // The view does the editing and its notifications bring the result back, so nothing is
            // redrawn from this switch.
            view->deleteBackward(nullptr);
            return true;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete:
            view->deleteForward(nullptr);
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            view->insertNewline(nullptr);
            return true;
        case GDK_KEY_Tab:
            view->insertText("\t"_ns);
            return true;
        default:
            return false;
        }
    }

    void focusChanged(bool in)
    {
        if (in)
            gtk_im_context_focus_in(inputMethod_.get());
        else
            gtk_im_context_focus_out(inputMethod_.get());
        // Reads the focus as it is now: the timer starts when the focus came and stays off when it
        // went.
        restartBlinking();
        gtk_widget_queue_draw(widget_);
    }

    // Text views begin with the focus where their window's first responder
    // is one.
    void mapped()
    {
        auto view = view_.lock();
        auto window = view ? view->window() : nullptr;
        if (window && window->firstResponder() == std::static_pointer_cast<NSResponder>(view))
            gtk_widget_grab_focus(widget_);
        showCaret();
    }

private:
    // Only the lines within what GTK asks to be drawn: a long text in a
    // scroll view shows a few of them.
    static void drawLines(cairo_t* cairo, const NSAttributedString& text, const TextLayout& layout)
    {
        double clipTop = 0, clipBottom = 0, ignored = 0;
        cairo_clip_extents(cairo, &ignored, &clipTop, &ignored, &clipBottom);
        const auto& lines = layout.lines();
        auto first = std::partition_point(lines.begin(), lines.end(), [&](const TextLayout::Line& line) { return line.y + line.height <= clipTop; });
        auto end = std::partition_point(first, lines.end(), [&](const TextLayout::Line& line) { return line.y < clipBottom; });
        layout.draw(cairo, text, static_cast<std::size_t>(first - lines.begin()), static_cast<std::size_t>(end - lines.begin()), 0, 0);
    }

    void drawCaret(cairo_t* cairo, const NSRect& caret)
    {
        if (!gtk_widget_has_focus(widget_) || !caretShown_)
            return;
        cairo_set_source_rgb(cairo, 0, 0, 0);
        cairo_set_line_width(cairo, 1);
        // A line one unit wide fills a single column of pixels when centred on a half: x 12.3
        // becomes 12.5. On a whole number it would be smeared over two.
        cairo_move_to(cairo, std::floor(caret.origin.x) + 0.5, caret.origin.y);
        cairo_rel_line_to(cairo, 0, caret.size.height);
        cairo_stroke(cairo);
    }

    // What an input method composes stands in the text in place of the
    // selection, in the typing attributes and underlined, with the input
    // method's caret in it; it is not the text's until the input method
    // commits it.
    void drawComposing(cairo_t* cairo, const NSTextView& view)
    {
        const NSRange selection = view.selectedRange();
        const Composition& shown = currentComposition(view);
        drawLines(cairo, *shown.text, shown.layout);
        cairo_set_source_rgb(cairo, 0, 0, 0);
        cairo_set_line_width(cairo, 1);
        // The composed text replaced the selection, so it begins at the selection's location but
        // has its own length.
        for (const auto& rect : shown.layout.rectsForRange(*shown.text, NSMakeRange(selection.location, shown.length))) {
            const double underline = std::floor(rect.origin.y + rect.size.height) - 1.5;
            cairo_move_to(cairo, rect.origin.x, underline);
            cairo_rel_line_to(cairo, rect.size.width, 0);
        }
        cairo_stroke(cairo);
        // The caret's offset is limited to the composed length, so it cannot point past the
        // composition into the text behind it.
        drawCaret(cairo, shown.layout.caretRect(*shown.text, selection.location + std::min<NSUInteger>(preeditCaret_, shown.length)));
    }

    // The text with what is composed in it, and its layout, made again only
    // when either changes: the caret's blinking redraws it often.
    struct Composition {
        Ref<NSMutableAttributedString> text;
        NSUInteger length;
        TextLayout layout;
    };

    const Composition& currentComposition(const NSTextView& view)
    {
        // The width is tested at each use. Changes to either text need no test, as
        // preeditChanged() and modelDidChange() empty composition_.
        if (!composition_ || composition_->layout.width() != view.layoutWidth()) {
            const NSAttributedString composing(NSString::fromUTF8(preedit_), view.typingAttributes());
            // A copy takes the composed text, so the storage stays as it is and announces no edit.
            auto text = view.textStorage()->mutableCopy();
            text->replaceCharactersInRange(view.selectedRange(), composing);
            TextLayout layout(*text, view.layoutWidth());
            composition_.emplace(Composition{std::move(text), composing.length(), std::move(layout)});
        }
        return *composition_;
    }

    void preeditChanged()
    {
        gchar* text = nullptr;
        // Counted in characters. After a single character beyond U+FFFF it is 1; the UTF-8 text
        // before the caret is then 4 bytes, and preeditCaret_ becomes 2.
        gint caret = 0;
        gtk_im_context_get_preedit_string(inputMethod_.get(), &text, nullptr, &caret);
        preedit_ = text ? text : "";
        g_free(text);
        // The input method counts characters; the text, UTF-16 units.
        preeditCaret_ = NSString::fromUTF8(std::string(preedit_, 0, static_cast<std::size_t>(g_utf8_offset_to_pointer(preedit_.c_str(), caret) - preedit_.c_str())))->length();
        composition_.reset();
        gtk_widget_queue_draw(widget_);
    }

    // The paragraph around the insertion point, for input methods that
    // compose from what is already there.
    bool tellSurrounding()
    {
        auto view = view_.lock();
        if (!view || view->selectedRange().location == NSNotFound)
            return false;
        const auto string = view->string();
        const auto& characters = string->characters();
        const NSUInteger at = view->selectedRange().location;
        // The start of the selection counts as the insertion point. The newlines on either side
        // are left out.
        NSUInteger start = at, end = at;
        while (start > 0 && characters[start - 1] != u'\n')
            --start;
        while (end < characters.size() && characters[end] != u'\n')
            ++end;
        // GTK wants the cursor as a byte offset into UTF-8, hence the split at the insertion
        // point: with "né" before it, the offset is 3, not 2.
        const auto before = string->substringWithRange(NSMakeRange(start, at - start))->UTF8String();
        const auto paragraph = before + string->substringWithRange(NSMakeRange(at, end - at))->UTF8String();
        gtk_im_context_set_surrounding(inputMethod_.get(), paragraph.c_str(), static_cast<gint>(paragraph.size()), static_cast<gint>(before.size()));
        return true;
    }

    // Removes `count` characters `offset` characters from the insertion
    // point (both in code points), as an input method replaces what it
    // composed from.
    bool deleteSurrounding(gint offset, gint count)
    {
        auto view = view_.lock();
        if (!view || view->selectedRange().location == NSNotFound || count <= 0)
            return false;
        const auto& characters = view->string()->characters();
        // Walks by code points through UTF-16, taking a surrogate pair as one step of two units,
        // and stops at the ends of the text. After "a" and one such pair the insertion point is 3;
        // offset -1 and count 1 give start 1 and end 3.
        auto step = [&](NSUInteger index, gint points) {
            for (; points > 0 && index < characters.size(); --points)
                index += (characters[index] >= 0xD800 && characters[index] < 0xDC00 && index + 1 < characters.size()) ? 2 : 1;
            for (; points < 0 && index > 0; ++points)
                index -= (index >= 2 && characters[index - 1] >= 0xDC00 && characters[index - 1] < 0xE000) ? 2 : 1;
            return index;
        };
        const NSUInteger start = step(view->selectedRange().location, offset);
        const NSUInteger end = step(start, count);
        // At the edge of the text there may be nothing left to remove. With an empty selection
        // deleteForward() would take the character after it instead.
        if (end <= start)
            return false;
        view->setSelectedRange(NSMakeRange(start, end - start));
        view->deleteForward(nullptr);
        return true;
    }

    const TextLayout& currentLayout(const NSTextView& view)
    {
        // Changes of the text are covered by modelDidChange(), which empties layout_, so only the
        // width is compared here. The reference returned lasts until then: do not keep it across
        // an edit or a change of selection.
        if (!layout_ || layout_->width() != view.layoutWidth())
            layout_.emplace(*view.textStorage(), view.layoutWidth());
        return *layout_;
    }

    // The layout's caret; in empty text, one as high as a line of the
    // typing attributes.
    static NSRect caretRect(const NSTextView& view, const TextLayout& layout, NSUInteger index)
    {
        NSRect caret = layout.caretRect(*view.textStorage(), index);
        if (caret.size.height == 0)
            caret.size.height = TextLine(NSAttributedString(" "_ns, view.typingAttributes())).height();
        return caret;
    }

    NSUInteger indexAt(NSTextView& view, double x, double y) { return currentLayout(view).characterIndexAtPoint(*view.textStorage(), NSMakePoint(x, y)); }

    // Whether the selection is still the one the user last made here, so
    // that its anchor holds.
    bool knowsAnchor(const NSTextView& view) const
    {
        // The model's selection has no direction, so the two ends are put in order before they are
        // compared: anchor 7 and head 3 match location 3, length 4.
        const NSRange selection = view.selectedRange();
        return selection.location != NSNotFound && selection == NSMakeRange(std::min(anchor_, head_), std::max(anchor_, head_) - std::min(anchor_, head_));
    }

    // From the anchor to `head`, through the model.
    void select(NSTextView& view, NSUInteger head)
    {
        // Both ends are cut to the text, which may have become shorter since the anchor was set.
        // They are stored before the view is told, because its notification leads to showCaret(),
        // which follows head_.
        head_ = std::min(head, view.string()->length());
        anchor_ = std::min(anchor_, view.string()->length());
        view.setSelectedRange(NSMakeRange(std::min(anchor_, head_), std::max(anchor_, head_) - std::min(anchor_, head_)));
    }

    void type(const gchar* text)
    {
        auto view = view_.lock();
        if (view && view->selectedRange().location != NSNotFound)
            view->insertText(NSString::fromUTF8(text));
    }

    void modelDidChange()
    {
        // The caches go first: showCaret() below asks for a layout and has to get one of the new
        // text.
        layout_.reset();
        composition_.reset();
        gtk_widget_queue_resize(widget_);
        gtk_widget_queue_draw(widget_);
        showCaret();
        restartBlinking();
    }

    // The caret blinks as GTK's settings ask, on for two thirds of a cycle
    // and off for one, while the view has the focus; it shows solid again
    // at each change, and stays so once it has blinked for the settings'
    // timeout without one.
    void restartBlinking()
    {
        stopBlinking();
        if (!caretShown_) {
            caretShown_ = true;
            gtk_widget_queue_draw(widget_);
        }
        gboolean blinks = FALSE;
        gint cycle = 0;
        g_object_get(gtk_widget_get_settings(widget_), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &cycle, nullptr);
        // No timer is started then, and the caret stays as it was set above, showing.
        if (!blinks || cycle <= 0 || !gtk_widget_has_focus(widget_))
            return;
        blinkingSince_ = g_get_monotonic_time();
        // With a cycle of 1200 milliseconds the caret shows for 800 and hides for 400.
        blinkAfter(cycle * 2 / 3);
    }

    void blinkAfter(gint milliseconds)
    {
        // Each timer fires once, as the two parts of the cycle differ in length, and blink()
        // starts the next. The minimum of 1 guards against a tiny cycle: for 1, the division gives
        // 0.
        blinkSource_ = g_timeout_add(static_cast<guint>(std::max(milliseconds, 1)), [](gpointer state) -> gboolean {
            static_cast<TextViewState*>(state)->blink();
            return G_SOURCE_REMOVE;
        }, this);
    }

    void blink()
    {
        // The source that is running now ends by itself, so its id is forgotten; stopBlinking()
        // would otherwise try to remove a source that no longer exists.
        blinkSource_ = 0;
        gint cycle = 0, timeout = 0;
        g_object_get(gtk_widget_get_settings(widget_), "gtk-cursor-blink-time", &cycle, "gtk-cursor-blink-timeout", &timeout, nullptr);
        // Blinking ends only at a turn that finds the caret showing, so it is not left hidden. The
        // setting is in seconds and the clock in microseconds: 10 becomes 10,000,000.
        if (caretShown_ && g_get_monotonic_time() - blinkingSince_ >= gint64(timeout) * G_USEC_PER_SEC)
            return;
        caretShown_ = !caretShown_;
        gtk_widget_queue_draw(widget_);
        blinkAfter(caretShown_ ? cycle * 2 / 3 : cycle / 3);
    }

    void stopBlinking()
    {
        if (blinkSource_)
            g_source_remove(blinkSource_);
        blinkSource_ = 0;
    }

    // How much of the text shows: a scroll view's page, or all of it.
    double visibleHeight() const
    {
        // Page Up and Page Down step by this. In a scroll view the widget is as tall as its text,
        // so its own height would be too much.
        if (GtkWidget* scrolled = gtk_widget_get_ancestor(widget_, GTK_TYPE_SCROLLED_WINDOW))
            return gtk_adjustment_get_page_size(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)));
        return gtk_widget_get_allocated_height(widget_);
    }

    // Tells the input method where the caret is, and scrolls it into sight
    // in a scroll view.
    void showCaret()
    {
        auto view = view_.lock();
        if (!view || view->selectedRange().location == NSNotFound)
            return;
        const NSRange selection = view->selectedRange();
        // While the user extends a selection the end they move is followed, even when it is the
        // start. For a selection made elsewhere it is the end.
        const NSUInteger head = knowsAnchor(*view) ? head_ : NSMaxRange(selection);
        const NSRect caret = caretRect(*view, currentLayout(*view), head);
        GdkRectangle area{static_cast<int>(caret.origin.x), static_cast<int>(caret.origin.y), 1, static_cast<int>(std::ceil(caret.size.height))};
        gtk_im_context_set_cursor_location(inputMethod_.get(), &area);
        GtkWidget* scrolled = gtk_widget_get_ancestor(widget_, GTK_TYPE_SCROLLED_WINDOW);
        if (!scrolled)
            return;
        GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        const double top = gtk_adjustment_get_value(vertical), page = gtk_adjustment_get_page_size(vertical);
        // Scrolls no further than needed: a caret above the page goes to its top, one below to its
        // bottom. With 200 showing from 100 and a caret from 290 to 310, the value becomes 310 -
        // 200 = 110.
        if (caret.origin.y < top)
            gtk_adjustment_set_value(vertical, caret.origin.y);
        else if (caret.origin.y + caret.size.height > top + page)
            gtk_adjustment_set_value(vertical, caret.origin.y + caret.size.height - page);
    }

    // Not owned: the widget owns this object and deletes it when it is finalized.
    GtkWidget* widget_;
    std::weak_ptr<NSTextView> view_;
    GObjectRef<GtkIMContext> inputMethod_;
    std::vector<id> observers_;
    std::optional<TextLayout> layout_;
    // What the input method composes, in UTF-8, and where its caret
    // stands in it, in UTF-16 units.
    std::string preedit_;
    NSUInteger preeditCaret_ = 0;
    std::optional<Composition> composition_;
    // The caret's blinking: whether it shows now, the timer of its next
    // turn, and since when it has blinked without a change.
    bool caretShown_ = true;
    guint blinkSource_ = 0;
    gint64 blinkingSince_ = 0;
    // Both count UTF-16 units, and either may be the larger. They mean something only while
    // knowsAnchor() holds.
    NSUInteger anchor_ = 0;
    NSUInteger head_ = 0;
    // The column of a run of Up and Down keys, while the selection is the
    // one the last of them made.
    struct Goal {
        double x;
        NSRange selection;
    };
    std::optional<Goal> goal_;
};

// A drawing area whose natural height is its text's, so that in a scroll
// view the text scrolls; the frame's height is the least it takes.
struct ToolkitTextArea {
    // Has to come first, as GObject uses a pointer to the instance as a pointer to its parent
    // type.
    GtkDrawingArea parent;
    // Owned. Null from toolkit_text_area_init() until makeTextViewWidget() sets it, and deleted in
    // finalize.
    TextViewState* state;
};
struct ToolkitTextAreaClass {
    GtkDrawingAreaClass parent;
};

// The macro also declares toolkit_text_area_parent_class, through which the overrides below call
// the drawing area's own behaviour.
G_DEFINE_TYPE(ToolkitTextArea, toolkit_text_area, GTK_TYPE_DRAWING_AREA)

TextViewState& stateOf(gpointer widget) { return *reinterpret_cast<ToolkitTextArea*>(widget)->state; }

void toolkit_text_area_class_init(ToolkitTextAreaClass* areaClass)
{
    auto widgetClass = GTK_WIDGET_CLASS(areaClass);
    widgetClass->get_preferred_height = [](GtkWidget* widget, gint* minimum, gint* natural) {
        // Worked out for the view's own layout width, so it does not depend on the width GTK
        // allots to the widget.
        const int height = stateOf(widget).textHeight();
        *minimum = *natural = height;
    };
    widgetClass->draw = [](GtkWidget* widget, cairo_t* cairo) -> gboolean {
        stateOf(widget).draw(cairo);
        return TRUE;
    };
    widgetClass->button_press_event = [](GtkWidget* widget, GdkEventButton* event) -> gboolean {
        stateOf(widget).press(*event);
        return TRUE;
    };
    widgetClass->motion_notify_event = [](GtkWidget* widget, GdkEventMotion* event) -> gboolean {
        stateOf(widget).drag(*event);
        return TRUE;
    };
    widgetClass->key_press_event = [](GtkWidget* widget, GdkEventKey* event) -> gboolean { return stateOf(widget).key(*event); };
    // Releases go the same way for the input method's sake; key() does nothing else with them.
    widgetClass->key_release_event = [](GtkWidget* widget, GdkEventKey* event) -> gboolean { return stateOf(widget).key(*event); };
    widgetClass->focus_in_event = [](GtkWidget* widget, GdkEventFocus*) -> gboolean {
        stateOf(widget).focusChanged(true);
        return FALSE;
    };
    widgetClass->focus_out_event = [](GtkWidget* widget, GdkEventFocus*) -> gboolean {
        stateOf(widget).focusChanged(false);
        return FALSE;
    };
    widgetClass->realize = [](GtkWidget* widget) {
        // The parent's realize makes the window that the cursor and the input method need, so it
        // runs first. Unrealize goes in the opposite order and detaches the input method while the
        // window still exists.
        GTK_WIDGET_CLASS(toolkit_text_area_parent_class)->realize(widget);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (GdkCursor* beam = gdk_cursor_new_from_name(gdk_window_get_display(window), "text")) {
            gdk_window_set_cursor(window, beam);
            // The window keeps its own reference to the cursor. Where the theme has no "text"
            // cursor none is made, and the usual pointer stays.
            g_object_unref(beam);
        }
        gtk_im_context_set_client_window(stateOf(widget).inputMethod(), gtk_widget_get_window(widget));
    };
    widgetClass->unrealize = [](GtkWidget* widget) {
        gtk_im_context_set_client_window(stateOf(widget).inputMethod(), nullptr);
        GTK_WIDGET_CLASS(toolkit_text_area_parent_class)->unrealize(widget);
    };
    widgetClass->map = [](GtkWidget* widget) {
        GTK_WIDGET_CLASS(toolkit_text_area_parent_class)->map(widget);
        stateOf(widget).mapped();
    };
    G_OBJECT_CLASS(areaClass)->finalize = [](GObject* object) {
        // The state goes while the instance still exists, as the parent's finalize comes last. Its
        // destructor does not touch the widget, which is already being torn down, and a null state
        // is allowed.
        delete reinterpret_cast<ToolkitTextArea*>(object)->state;
        G_OBJECT_CLASS(toolkit_text_area_parent_class)->finalize(object);
    };
}

void toolkit_text_area_init(ToolkitTextArea* area)
{
    area->state = nullptr;
    GtkWidget* widget = GTK_WIDGET(area);
    // A drawing area by itself takes no focus and asks for no input events, so without these two
    // calls the handlers above would get no keys or clicks. Motion is asked for only while the
    // first button is down, which is all drag() uses.
    gtk_widget_set_can_focus(widget, TRUE);
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
}

} // namespace

GtkWidget* makeTextViewWidget(const Ref<NSTextView>& textView)
{
    // The state needs the finished widget, so it is added after g_object_new(). The class
    // functions use it without a null check, so nothing may measure, draw or show the widget in
    // between. The reference returned is floating, and the container the widget is put in takes it
    // over.
    auto area = static_cast<ToolkitTextArea*>(g_object_new(toolkit_text_area_get_type(), nullptr));
    area->state = new TextViewState(GTK_WIDGET(area), textView);
    return GTK_WIDGET(area);
}
