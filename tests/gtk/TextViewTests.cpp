#include "GtkTesting.h"

#include "appkit/FontCatalogFixture.h"
#include "appkit/NSApplication.h"
#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSFontPanel.h"
#include "appkit/NSScrollView.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// DejaVu Sans Mono at 20 points: every character advances by 1233/2048 of
// the size, so a place in the text is a whole number of advances.
constexpr double size = 20;
// About 12.04 pixels, so five letters end near 60. The .0 matters: 1233 / 2048 in whole numbers
// would be 0.
constexpr double advance = 1233.0 / 2048 * size;

// Uses the one size that advance is worked out for; a font of another size would put the measured
// positions off.
Ref<NSFont> font(const char* name) { return NSFont::fontWithName(NSString::fromUTF8(name), size); }

class GtkTextView : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts());
        presenter = &startedPresenter();
        // A caret that shows all along, for the tests that read the ink.
        g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    }

    void TearDown() override
    {
        // A test that stops before calling show has no window to close.
        if (window)
            window->close();
        // The widget goes away as the main loop runs, not necessarily within close. Waiting here,
        // before the base class tears down, keeps this window from still being on the display when
        // the next test sends its input.
        runMainLoopUntil([&] { return !window || !presenter->windowWidget(window); });
        FontCatalogTest::TearDown();
    }

    // A window holding `view` (or a scroll view of `scrollHeight` holding
    // it), its first responder, on screen with the keyboard's focus.
    GtkWidget* show(const Ref<NSTextView>& view, double scrollHeight = 0)
    {
        const NSRect frame = NSMakeRect(200, 300, 400, 200);
        window = std::make_shared<NSWindow>(frame);
        auto content = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 200));
        window->setContentView(content);
        if (scrollHeight) {
            // The model's y runs upwards, so this keeps the scroll view against the top of the
            // content: a height of 120 gives y 80 and a top edge at 200.
            auto scrollView = std::make_shared<NSScrollView>(NSMakeRect(0, 200 - scrollHeight, 400, scrollHeight));
            scrollView->setDocumentView(view);
            content->addSubview(scrollView);
        } else {
            content->addSubview(view);
        }
        // The wait below asks for the keyboard focus on this view's widget, so the view has to be
        // the first responder.
        window->makeFirstResponder(view);
        window->makeKeyAndOrderFront(nullptr);
        GtkWidget* widget = nullptr;
        // Besides waiting, the lambda leaves the widget it found in the variable that is returned.
        // If the wait runs out, that may be null or a widget without the focus.
        EXPECT_TRUE(runMainLoopUntil([&] {
            widget = presenter->viewWidget(view);
            return widget && gtk_widget_get_mapped(widget) && gtk_widget_has_focus(widget);
        }));
        // The keystrokes xdotool sends go to the window holding the X server's focus. With --sync
        // the command returns only once that is this window.
        EXPECT_EQ(xdotool("windowfocus --sync " + windowIdOf(presenter->windowWidget(window))), 0);
        return widget;
    }

    static Ref<NSTextView> textView(const std::string& text, const char* fontName = "DejaVuSansMono")
    {
        // Inserting the text leaves the caret behind it, so a test that needs the caret elsewhere
        // sets the selection itself.
        auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, 400, 200));
        view->setFont(font(fontName));
        view->insertText(NSString::fromUTF8(text));
        return view;
    }

    // The screen position of a point of the widget.
    static std::string screenPoint(GtkWidget* widget, double x, double y)
    {
        // GTK's window origin is in screen coordinates with y running downwards, as xdotool
        // expects. Fractions are cut off: 2.4 advances are 28.9 pixels and become 28.
        int left = 0, top = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &left, &top);
        return std::to_string(left + static_cast<int>(x)) + " " + std::to_string(top + static_cast<int>(y));
    }

    GtkPresenter* presenter = nullptr;
    Ref<NSWindow> window;
};

TEST_F(GtkTextView, KeysTypeDeleteBreakLinesAndMoveTheSelection)
{
    auto view = textView("");
    show(view);
    struct Step {
        const char* xdotool;
        std::string text;
        NSRange selection;
    };
    // A line break counts as one character. In "He\nWorl" the second line starts at 3, so Down
    // from 2 lands on 5 and shift+Home selects {3, 2}. Later, Up Up from the end of Goal passes
    // column 4 of the middle line, index 7, and stops at 2, the end of He. Going Down again gives
    // 7, then 12 + 4 = 16.
    const std::vector<Step> steps = {
        {"type --delay 10 Hello", "Hello", {5, 0}},
        {"key Return", "Hello\n", {6, 0}},
        {"type --delay 10 World", "Hello\nWorld", {11, 0}},
        {"key BackSpace", "Hello\nWorl", {10, 0}},
        {"key shift+Left shift+Left", "Hello\nWorl", {8, 2}},
        {"key Left", "Hello\nWorl", {8, 0}},
        {"key Up", "Hello\nWorl", {2, 0}},
        {"key shift+End", "Hello\nWorl", {2, 3}},
        {"key Delete", "He\nWorl", {2, 0}},
        {"key Down shift+Home", "He\nWorl", {3, 2}},
        {"key End", "He\nWorl", {7, 0}},
        {"key Tab", "He\nWorl\t", {8, 0}},
        // Down and back up through a shorter line keeps the column.
        {"type --delay 10 Way", "He\nWorl\tWay", {11, 0}},
        {"key Return", "He\nWorl\tWay\n", {12, 0}},
        {"type --delay 10 Goal", "He\nWorl\tWay\nGoal", {16, 0}},
        {"key Up Up", "He\nWorl\tWay\nGoal", {2, 0}},
        {"key Down", "He\nWorl\tWay\nGoal", {7, 0}},
        {"key Down", "He\nWorl\tWay\nGoal", {16, 0}},
    };
    // The steps are one session: each starts from the text and selection left by the step before,
    // so adding or moving one changes what the later ones must expect.
    for (const auto& step : steps) {
        ASSERT_EQ(xdotool(step.xdotool), 0) << step.xdotool;
        EXPECT_TRUE(runMainLoopUntil([&] { return view->string()->UTF8String() == step.text && view->selectedRange() == step.selection; }))
            << step.xdotool << ": " << view->string()->UTF8String() << " {" << view->selectedRange().location << ", " << view->selectedRange().length << "}";
    }
}

TEST_F(GtkTextView, TheMouseSelectsByClickDragAndShiftClick)
{
    auto view = textView("Hello world\nSecond line");
    GtkWidget* widget = show(view);
    // Pixel heights that fall inside the first and the second line of text at this font size.
    const double firstLine = 10, secondLine = 35;
    struct Step {
        std::string xdotool;
        NSRange selection;
    };
    // A click goes to the nearest gap between letters: 2.4 gives 2, and a drag from 0.3 to 4.6
    // gives {0, 5}. The second line starts at 12, so the shift-click at 3.2 extends the selection
    // from 0 to 15. The upward drag starts at 12 + 6 = 18 and ends at 8, which is {8, 10}. The
    // points are computed once, so the window must stay where it is.
    const std::vector<Step> steps = {
        {"mousemove " + screenPoint(widget, 2.4 * advance, firstLine) + " click 1", {2, 0}},
        {"mousemove " + screenPoint(widget, 0.3 * advance, firstLine) + " mousedown 1 mousemove " + screenPoint(widget, 3 * advance, firstLine) + " mousemove "
                + screenPoint(widget, 4.6 * advance, firstLine) + " mouseup 1",
            {0, 5}},
        {"keydown shift mousemove " + screenPoint(widget, 3.2 * advance, secondLine) + " click 1 keyup shift", {0, 15}},
        // Two clicks take a word, three the paragraph with its line break.
        {"mousemove " + screenPoint(widget, 2.5 * advance, firstLine) + " click --repeat 2 --delay 80 1", {0, 5}},
        {"mousemove " + screenPoint(widget, 8.5 * advance, firstLine) + " click --repeat 3 --delay 80 1", {0, 12}},
        // Dragging upwards and to the left of where it began.
        {"mousemove " + screenPoint(widget, 6.1 * advance, secondLine) + " mousedown 1 mousemove " + screenPoint(widget, 4 * advance, firstLine) + " mousemove "
                + screenPoint(widget, 8.2 * advance, firstLine) + " mouseup 1",
            {8, 10}},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(xdotool(step.xdotool), 0) << step.xdotool;
        EXPECT_TRUE(runMainLoopUntil([&] { return view->selectedRange() == step.selection; }))
            << step.xdotool << ": {" << view->selectedRange().location << ", " << view->selectedRange().length << "}";
    }
}

// The rightmost column of the widget's pixels that holds ink, as the X
// server shows it; -1 for none.
int inkRightEdge(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (!pixels)
        return -1;
    // A row may be padded, so rows are stride bytes apart and not width * channels.
    const int width = gdk_pixbuf_get_width(pixels), height = gdk_pixbuf_get_height(pixels), stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
    const guchar* data = gdk_pixbuf_get_pixels(pixels);
    int right = -1;
    // Each row is searched only to the right of the best column so far, so the result can only
    // grow. Ink is a pixel whose first channel is below 128, meaning dark text on a light ground.
    for (int y = 0; y < height; ++y)
        for (int x = right + 1; x < width; ++x)
            if (data[y * stride + x * channels] < 128)
                right = x;
    // The pixbuf is a new reference owned by the caller; its data must not be read after this.
    g_object_unref(pixels);
    return right;
}

TEST_F(GtkTextView, AFontChangeAndTextTypedThroughTheModelShowAtOnce)
{
    // Narrow letters in DejaVu Sans, each a full advance in the monospaced face.
    auto view = textView("iiiii", "DejaVuSans");
    GtkWidget* widget = show(view);
    ASSERT_TRUE(runMainLoopUntil([&] { return inkRightEdge(widget) > 0; }));
    // Kept as evidence that the proportional face really is narrower, so that the widening checked
    // below can only come from the font change.
    const int narrow = inkRightEdge(widget);
    EXPECT_LT(narrow, 4 * advance);

    // The new font is meant for the five letters, so they have to be selected before the manager
    // passes it on.
    view->setSelectedRange(NSMakeRange(0, 5));
    auto manager = NSFontManager::sharedFontManager();
    manager->setSelectedFont(font("DejaVuSansMono"), false);
    manager->modifyFontViaPanel(manager->fontPanel(true));
    // The fifth letter's ink lies inside the fifth cell, between 48.2 and 60.2 pixels.
    EXPECT_TRUE(runMainLoopUntil([&] { return inkRightEdge(widget) > 4 * advance && inkRightEdge(widget) < 5 * advance; })) << inkRightEdge(widget);

    // With the letters still selected, the insertion would replace them instead of adding five
    // more, and the tenth cell would stay empty.
    view->setSelectedRange(NSMakeRange(5, 0));
    view->insertText("iiiii"_ns);
    EXPECT_TRUE(runMainLoopUntil([&] { return inkRightEdge(widget) > 9 * advance && inkRightEdge(widget) < 10 * advance; })) << inkRightEdge(widget);
}

TEST_F(GtkTextView, AnInputMethodShowsWhatItComposesAndTypesWhatItCommits)
{
    auto view = textView("a");
    GtkWidget* widget = show(view);
    ASSERT_TRUE(runMainLoopUntil([&] { return inkRightEdge(widget) > 0; }));
    const int typed = inkRightEdge(widget);
    // GTK's own input method composes a character from its code.
    ASSERT_EQ(xdotool("key ctrl+shift+u e 9"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return inkRightEdge(widget) > typed + 2 * advance; })) << inkRightEdge(widget);
    EXPECT_EQ(view->string()->UTF8String(), "a");
    ASSERT_EQ(xdotool("key space"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return view->string()->UTF8String() == "a\u00e9" && view->selectedRange() == NSMakeRange(2, 0); }))
        << view->string()->UTF8String();
    EXPECT_TRUE(runMainLoopUntil([&] { return inkRightEdge(widget) < typed + 1.5 * advance; })) << inkRightEdge(widget);

    // Composed within the text, it moves what follows aside rather than
    // covering it: "a" + "ue9" + "b" reaches past the fifth advance.
    view->setSelectedRange(NSMakeRange(1, 0));
    runMainLoopFor(std::chrono::milliseconds(50));
    ASSERT_EQ(xdotool("key ctrl+shift+u e 9"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return inkRightEdge(widget) > 4.5 * advance; })) << inkRightEdge(widget);
    ASSERT_EQ(xdotool("key Escape"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return inkRightEdge(widget) < 3 * advance; })) << inkRightEdge(widget);
    EXPECT_EQ(view->string()->UTF8String(), "a\u00e9");
}

TEST_F(GtkTextView, TheCaretBlinksWithTheFocusShowsAtEachChangeAndStopsBlinkingAfterTheTimeout)
{
    // On for two seconds of the cycle, off for one.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", 3000, "gtk-cursor-blink-timeout", 4, nullptr);
    auto view = textView("a");
    GtkWidget* widget = show(view);
    // The caret stands after the letter, right of its ink.
    const int caretColumn = static_cast<int>(std::floor(advance));
    auto caretShows = [&] { return inkRightEdge(widget) >= caretColumn; };
    ASSERT_TRUE(runMainLoopUntil(caretShows));
    ASSERT_TRUE(runMainLoopUntil([&] { return !caretShows(); }, std::chrono::seconds(5)));
    // A change shows it at once, well within the second it would stay off.
    view->insertText("b"_ns);
    runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_GE(inkRightEdge(widget), static_cast<int>(std::floor(2 * advance)));
    // Four seconds after that change it stays on.
    runMainLoopFor(std::chrono::milliseconds(4500));
    bool hid = false;
    for (int look = 0; look < 40; ++look) {
        runMainLoopFor(std::chrono::milliseconds(50));
        hid = hid || inkRightEdge(widget) < static_cast<int>(std::floor(2 * advance));
    }
    EXPECT_FALSE(hid);
}

TEST_F(GtkTextView, InAScrollViewTheTextScrollsToTheCaret)
{
    std::string lines;
    for (int line = 1; line <= 40; ++line)
        lines += "Line " + std::to_string(line) + "\n";
    auto view = textView(lines);
    // Moves the caret from the end of the text, where inserting left it, to the top, so that the
    // view starts unscrolled.
    view->setSelectedRange(NSMakeRange(0, 0));
    GtkWidget* widget = show(view, 120);
    GtkWidget* scrolled = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_NE(scrolled, nullptr);
    GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    // The whole text is there to scroll through, more than the view shows.
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_adjustment_get_upper(vertical) > 40 * size; })) << gtk_adjustment_get_upper(vertical);
    EXPECT_EQ(gtk_adjustment_get_value(vertical), 0);

    // Page Down goes by what shows less a line: four lines, then eight,
    // which scrolls.
    ASSERT_EQ(xdotool("key Page_Down"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return view->selectedRange() == NSMakeRange(4 * 7, 0); })) << view->selectedRange().location;
    ASSERT_EQ(xdotool("key Page_Down"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return view->selectedRange() == NSMakeRange(8 * 7, 0) && gtk_adjustment_get_value(vertical) > 0; }))
        << view->selectedRange().location << " at " << gtk_adjustment_get_value(vertical);

    // Setting the selection through the model must scroll too, not just keys. The bottom counts as
    // reached to within one pixel.
    view->setSelectedRange(NSMakeRange(view->string()->length(), 0));
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_adjustment_get_value(vertical) + gtk_adjustment_get_page_size(vertical) >= gtk_adjustment_get_upper(vertical) - 1; }))
        << gtk_adjustment_get_value(vertical) << " of " << gtk_adjustment_get_upper(vertical);
    ASSERT_EQ(xdotool("type --delay 10 End"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return view->string()->UTF8String() == lines + "End"; }));
}

} // namespace
