#include "GtkTesting.h"

#include "appkit/NSApplication.h"
#include "appkit/NSScreen.h"
#include "appkit/NSWindow.h"

namespace {

// The window's top-left corner on the X screen, as the X server has it.
std::pair<int, int> originOnScreen(GtkWidget* toplevel)
{
    int x = -1, y = -1;
    if (GdkWindow* window = gtk_widget_get_window(toplevel))
        gdk_window_get_origin(window, &x, &y);
    return {x, y};
}

TEST(GtkWindows, TheScreenIsTheVirtualDisplay)
{
    startedPresenter();
    EXPECT_EQ(NSScreen::mainScreen()->frame(), NSMakeRect(0, 0, 1280, 1024));
}

TEST(GtkWindows, AWindowShowsAtItsFrameAndTheUsersMoveAndResizeComeBackToTheModel)
{
    auto& presenter = startedPresenter();
    auto window = std::make_shared<NSWindow>(NSMakeRect(100, 200, 300, 150));
    window->setTitle("Placed"_ns);
    window->makeKeyAndOrderFront(nullptr);
    GtkWidget* toplevel = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
        toplevel = presenter.windowWidget(window);
        return toplevel && gtk_widget_get_mapped(toplevel);
    }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "Placed");
    // The model's origin is the bottom-left of the 1024-pixel-high screen.
    EXPECT_TRUE(runMainLoopUntil([&] { return originOnScreen(toplevel) == std::pair(100, 1024 - 350); }))
        << originOnScreen(toplevel).first << "," << originOnScreen(toplevel).second;

    ASSERT_EQ(xdotool("windowmove " + windowIdOf(toplevel) + " 40 60"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return window->frame().origin == NSPoint{40, 1024 - 60 - 150}; }))
        << window->frame().origin.x << "," << window->frame().origin.y;
    ASSERT_EQ(xdotool("windowsize " + windowIdOf(toplevel) + " 320 180"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return window->frame().size == NSSize{320, 180}; }))
        << window->frame().size.width << "x" << window->frame().size.height;
    // Growing by 30 at the top edge kept, the bottom-left corner went down.
    EXPECT_EQ(window->frame().origin, (NSPoint{40, 1024 - 60 - 180}));
    window->close();
}

TEST(GtkWindows, ClosingByTheUserGoesThroughPerformCloseAndTheModelsOrderingShows)
{
    auto& presenter = startedPresenter();
    auto window = std::make_shared<NSWindow>(NSMakeRect(300, 300, 200, 100));
    window->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return presenter.windowWidget(window) && gtk_widget_get_mapped(presenter.windowWidget(window)); }));

    window->orderOut(nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return !gtk_widget_get_visible(presenter.windowWidget(window)); }));
    window->orderFront(nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(presenter.windowWidget(window)); }));

    // What a window manager's close button does: GTK's delete event.
    gtk_window_close(GTK_WINDOW(presenter.windowWidget(window)));
    EXPECT_TRUE(runMainLoopUntil([&] { return !window->isVisible(); }));
    // The closed window's widgets are gone with it.
    EXPECT_TRUE(runMainLoopUntil([&] { return presenter.windowWidget(window) == nullptr; }));
}

} // namespace
