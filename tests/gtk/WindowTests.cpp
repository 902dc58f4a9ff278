/*
 * Shows model windows, drawers and controls through the GTK presenter and checks both directions:
 * the model's changes reach the widgets, and moves, clicks and typing by the user reach the model.
 * Tests look widgets up from model objects and run the main loop until the two sides agree. The
 * model measures y upwards from the bottom of the 1024-pixel screen to a window's bottom edge,
 * while X measures downwards to its top edge, so most expected positions are converted between the
 * two. The drawer test runs once for each entry in its list of edges.
 */
#include "GtkTesting.h"

#include "appkit/NSApplication.h"
#include "appkit/NSButton.h"
#include "appkit/NSCell.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSPanel.h"
#include "appkit/NSScreen.h"
#include "appkit/NSSecureTextField.h"
#include "appkit/NSTextField.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

#include <ostream>

namespace {

// The window's top-left corner on the X screen, as the X server has it.
std::pair<int, int> originOnScreen(GtkWidget* toplevel)
{
    // A window without a GdkWindow yields (-1, -1), which matches no position expected here, so a
    // wait simply goes on.
    int x = -1, y = -1;
    if (GdkWindow* window = gtk_widget_get_window(toplevel))
        gdk_window_get_origin(window, &x, &y);
    return {x, y};
}

TEST(GtkWindows, TheScreenIsTheVirtualDisplay)
{
    // The presenter has to be running before the model is asked for its screen.
    startedPresenter();
    EXPECT_EQ(NSScreen::mainScreen()->frame(), NSMakeRect(0, 0, 1280, 1024));
}

TEST(GtkWindows, AWindowShowsAtItsFrameAndTheUsersMoveAndResizeComeBackToTheModel)
{
    auto& presenter = startedPresenter();
    // The top edge is 200 + 150 = 350 above the bottom of the screen, which is 1024 - 350 = 674
    // from the top in X coordinates.
    auto window = std::make_shared<NSWindow>(NSMakeRect(100, 200, 300, 150));
    window->setTitle("Placed"_ns);
    window->makeKeyAndOrderFront(nullptr);
    GtkWidget* toplevel = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
        toplevel = presenter.windowWidget(window);
        return toplevel && gtk_widget_get_mapped(toplevel);
    }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "Placed");
    // A new title keeps what the window shows; a new content view shows anew.
    auto content = std::make_shared<NSView>(NSMakeRect(0, 0, 300, 150));
    window->setContentView(content);
    ASSERT_TRUE(runMainLoopUntil([&] { return presenter.viewWidget(content) != nullptr; }));
    // Remembered to show that a new title leaves the content's widget in place and does not build
    // another.
    GtkWidget* contentWidget = presenter.viewWidget(content);
    window->setTitle("Renamed"_ns);
    EXPECT_TRUE(runMainLoopUntil([&] { return std::string(gtk_window_get_title(GTK_WINDOW(toplevel))) == "Renamed"; }));
    EXPECT_EQ(presenter.viewWidget(content), contentWidget);
    auto replacement = std::make_shared<NSView>(NSMakeRect(0, 0, 300, 150));
    window->setContentView(replacement);
    // Both halves matter: the new view has a widget, and the replaced one no longer has any.
    EXPECT_TRUE(runMainLoopUntil([&] { return presenter.viewWidget(replacement) != nullptr && presenter.viewWidget(content) == nullptr; }));
    // The model's origin is the bottom-left of the 1024-pixel-high screen.
    EXPECT_TRUE(runMainLoopUntil([&] { return originOnScreen(toplevel) == std::pair(100, 1024 - 350); }))
        << originOnScreen(toplevel).first << "," << originOnScreen(toplevel).second;

    // X places the top edge at 60, so the model's bottom edge is at 1024 - 60 - 150 = 814.
    ASSERT_EQ(xdotool("windowmove " + windowIdOf(toplevel) + " 40 60"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return window->frame().origin == NSPoint{40, 1024 - 60 - 150}; }))
        << window->frame().origin.x << "," << window->frame().origin.y;
    // X keeps the top-left corner when the size changes. The height goes from 150 to 180, so the
    // model's y falls from 814 to 784.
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

    // Ordering out hides the window but keeps its widget, which the conditions here go on using;
    // only closing removes it.
    window->orderOut(nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return !gtk_widget_get_visible(presenter.windowWidget(window)); }));
    window->orderFront(nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_mapped(presenter.windowWidget(window)); }));

    // What a window manager's close button does: GTK's delete event.
    gtk_window_close(GTK_WINDOW(presenter.windowWidget(window)));
    // The model must follow what was asked of the GTK window, so the wait is on the model's own
    // visibility before the widget's removal is checked.
    EXPECT_TRUE(runMainLoopUntil([&] { return !window->isVisible(); }));
    // The closed window's widgets are gone with it.
    EXPECT_TRUE(runMainLoopUntil([&] { return presenter.windowWidget(window) == nullptr; }));
}

// Where a realized window is on the X screen.
GdkRectangle geometryOf(GtkWidget* toplevel)
{
    // Stays at this value, with no width or height, while there is no GdkWindow, so it equals none
    // of the expected rectangles.
    GdkRectangle area {-1, -1, 0, 0};
    if (GdkWindow* window = gtk_widget_get_window(toplevel)) {
        gdk_window_get_origin(window, &area.x, &area.y);
        area.width = gdk_window_get_width(window);
        area.height = gdk_window_get_height(window);
    }
    return area;
}

// GdkRectangle is a plain C struct without a comparison of its own; the drawer tests need one for
// their waits.
bool operator==(const GdkRectangle& a, const GdkRectangle& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }

struct DrawerCase {
    NSRectEdge edge;
    // Relative to the parent panel at (100, 200) of 300 x 150, which is
    // at x 100, y 674 on the X screen, with a drawer of 120 x 80.
    GdkRectangle expected;
};

// GoogleTest finds this by its name and argument type and uses it to describe the parameter in its
// messages, instead of printing the struct's bytes.
void PrintTo(const DrawerCase& c, std::ostream* out) { *out << "edge " << c.edge; }

// Has no state of its own; it only hands the DrawerCase to the test.
class GtkDrawers : public testing::TestWithParam<DrawerCase> {};

TEST_P(GtkDrawers, ADrawerShowsAgainstItsEdgeFromOpeningUntilClosedAndFollowsItsWindow)
{
    auto& presenter = startedPresenter();
    auto panel = std::make_shared<NSPanel>(NSMakeRect(100, 200, 300, 150));
    auto drawer = std::make_shared<NSDrawer>(NSMakeSize(120, 80), GetParam().edge);
    // The drawer takes its place from its parent, so the parent is set, and the panel shown and
    // mapped, before the drawer is opened.
    drawer->setParentWindow(panel);
    drawer->setContentView(std::make_shared<NSView>(NSMakeRect(0, 0, 120, 80)));
    panel->orderFront(nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return presenter.windowWidget(panel) && gtk_widget_get_mapped(presenter.windowWidget(panel)); }));

    drawer->open(nullptr);
    // Opening is not finished when open returns: the state is read before the main loop runs again
    // and must be the in-between one. The widget exists by then, and the open state is reached
    // only while the loop runs.
    EXPECT_EQ(drawer->state(), NSDrawerOpeningState);
    ASSERT_NE(presenter.drawerWidget(drawer), nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return drawer->state() == NSDrawerOpenState && gtk_widget_get_mapped(presenter.drawerWidget(drawer)); }));
    // Waits for the place as well as the state, since the X server may report the final geometry
    // later than the model reports the drawer open.
    EXPECT_TRUE(runMainLoopUntil([&] { return geometryOf(presenter.drawerWidget(drawer)) == GetParam().expected; }))
        << geometryOf(presenter.drawerWidget(drawer)).x << "," << geometryOf(presenter.drawerWidget(drawer)).y << " "
        << geometryOf(presenter.drawerWidget(drawer)).width << "x" << geometryOf(presenter.drawerWidget(drawer)).height;

    // Moved by the user, the window takes its drawer along.
    ASSERT_EQ(xdotool("windowmove " + windowIdOf(presenter.windowWidget(panel)) + " 150 300"), 0);
    // The panel goes from (100, 674) to (150, 300), a shift of +50 and -374. The drawer below it
    // therefore goes from y 824 to 450, keeping its size.
    GdkRectangle moved = GetParam().expected;
    moved.x += 50;
    moved.y += 300 - 674;
    EXPECT_TRUE(runMainLoopUntil([&] { return geometryOf(presenter.drawerWidget(drawer)) == moved; }))
        << geometryOf(presenter.drawerWidget(drawer)).x << "," << geometryOf(presenter.drawerWidget(drawer)).y;

    drawer->close(nullptr);
    // As with opening, close only begins the change: the widget is still there in the closing
    // state and is gone once the drawer is closed.
    EXPECT_EQ(drawer->state(), NSDrawerClosingState);
    EXPECT_NE(presenter.drawerWidget(drawer), nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return drawer->state() == NSDrawerClosedState && presenter.drawerWidget(drawer) == nullptr; }));
    panel->close();
}

// Along the bottom and top edges the drawer takes the panel's width of 300 and keeps its own
// height of 80, at y 824 or 594. Along the sides it takes the panel's height of 150 and keeps its
// width of 120, at x -20 or 400. The left one is therefore partly off the screen, and is not
// pushed back onto it.
INSTANTIATE_TEST_SUITE_P(Edges, GtkDrawers, testing::Values(
    DrawerCase{NSMinYEdge, {100, 674 + 150, 300, 80}},
    DrawerCase{NSMaxYEdge, {100, 674 - 80, 300, 80}},
    DrawerCase{NSMinXEdge, {100 - 120, 674, 120, 150}},
    DrawerCase{NSMaxXEdge, {100 + 300, 674, 120, 150}}));

// Records the actions the controls send.
class ControlTarget : public NSObject {
public:
    // Identifiers of the senders in the order their actions arrived, one entry for each action.
    std::vector<std::string> sent;
};

// Runs during static initialization, before any test, so that the name "acted:" given to setAction
// leads to this function. A sender that is no view, or has no identifier, is recorded as "?" so
// that its action still counts.
const auto controlTargetRegistration = registerClass<ControlTarget>("GtkWindowTestControlTarget", "")
    .instanceMethod<ControlTarget>("acted:", [](ControlTarget& target, const id& sender) {
        auto view = cast<NSView>(sender);
        target.sent.push_back(view && view->identifier() ? view->identifier()->UTF8String() : "?");
    });

TEST(GtkControls, ControlsShowTheModelAndTheUsersClicksAndTypingGoBackThroughIt)
{
    auto& presenter = startedPresenter();
    auto target = std::make_shared<ControlTarget>();
    auto panel = std::make_shared<NSPanel>(NSMakeRect(100, 300, 400, 300));
    auto content = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 300));
    // Gives a control the shared target, an identifier to be recorded under, and its place in the
    // content view. The label and the narrow field are added without it, so they record nothing.
    auto aimed = [&](const Ref<NSControl>& control, const char* identifier) {
        control->setIdentifier(NSString::fromUTF8(identifier));
        control->setTarget(target);
        control->setAction("acted:");
        content->addSubview(control);
    };
    auto push = std::make_shared<NSButton>(NSMakeRect(10, 250, 100, 30));
    push->setTitle("Push"_ns);
    aimed(push, "push");
    auto check = std::make_shared<NSButton>(NSMakeRect(10, 210, 150, 30));
    // The button type decides the widget: this one must come out as a GTK check button, the plain
    // one above as a push button.
    check->setButtonType(NSSwitchButton);
    check->setTitle("Check"_ns);
    aimed(check, "check");
    auto matrix = std::make_shared<NSMatrix>(NSMakeRect(10, 130, 150, 60));
    // Two cells with tags 1 and 2, the first one on, so a later click on the second has a
    // selection to change.
    for (int tag : {1, 2}) {
        auto cell = std::make_shared<NSCell>();
        cell->setTitle(NSString::fromUTF8(tag == 1 ? "One" : "Two"));
        cell->setTag(tag);
        cell->setState(tag == 1 ? NSOnState : NSOffState);
        matrix->addCell(cell);
    }
    aimed(matrix, "matrix");
    auto field = std::make_shared<NSTextField>(NSMakeRect(200, 250, 150, 30));
    aimed(field, "field");
    auto secure = std::make_shared<NSSecureTextField>(NSMakeRect(200, 210, 150, 30));
    secure->setStringValue("hidden"_ns);
    aimed(secure, "secure");
    auto label = std::make_shared<NSTextField>(NSMakeRect(200, 170, 150, 30));
    // A text field that cannot be edited is shown as a GTK label and not as an entry.
    label->setEditable(false);
    label->setStringValue("A label"_ns);
    content->addSubview(label);
    // Narrower than an entry's own wish for room.
    auto narrow = std::make_shared<NSTextField>(NSMakeRect(200, 130, 56, 22));
    content->addSubview(narrow);
    panel->setContentView(content);
    panel->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return presenter.viewWidget(push) && gtk_widget_get_mapped(presenter.viewWidget(push)); }));

    GtkWidget* pushWidget = presenter.viewWidget(push);
    // GTK's check and toggle buttons are buttons too, so the second half is needed to tell a push
    // button from them.
    EXPECT_TRUE(GTK_IS_BUTTON(pushWidget) && !GTK_IS_TOGGLE_BUTTON(pushWidget));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(pushWidget)), "Push");
    EXPECT_TRUE(GTK_IS_CHECK_BUTTON(presenter.viewWidget(check)));
    EXPECT_TRUE(GTK_IS_ENTRY(presenter.viewWidget(field)));
    EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(presenter.viewWidget(field))));
    // The entry holds the real text and merely hides it, which is why the next check can still
    // read it.
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(presenter.viewWidget(secure))));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(presenter.viewWidget(secure))), "hidden");
    ASSERT_TRUE(GTK_IS_LABEL(presenter.viewWidget(label)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(presenter.viewWidget(label))), "A label");
    EXPECT_EQ(gtk_widget_get_allocated_width(presenter.viewWidget(narrow)), 56);
    // The push button's top-left corner: 300 - (250 + 30) below the panel's top.
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(pushWidget, gtk_widget_get_toplevel(pushWidget), 0, 0, &x, &y);
    EXPECT_EQ(std::pair(x, y), std::pair(10, 20));
    const auto radios = childrenOf(presenter.viewWidget(matrix));
    // Stops the test here unless there is one child for each cell, because both are used by index
    // below.
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radios[0])));

    clickOn(pushWidget);
    clickOn(presenter.viewWidget(check));
    clickOn(radios[1]);
    EXPECT_TRUE(runMainLoopUntil([&] { return target->sent.size() == 3; }));
    // Choosing the second radio button also switches the first one off, yet the matrix must send
    // its action once, not once for each button that changed.
    EXPECT_EQ(target->sent, (std::vector<std::string>{"push", "check", "matrix"}));
    EXPECT_EQ(check->state(), NSOnState);
    EXPECT_EQ(matrix->selectedTag(), 2);

    // The click gives the field the focus for the typing, and Return ends the editing, which
    // stores the text in the model and sends the action.
    clickOn(presenter.viewWidget(field));
    ASSERT_EQ(xdotool("type --delay 20 typed"), 0);
    ASSERT_EQ(xdotool("key Return"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return field->stringValue()->UTF8String() == "typed"; }));
    EXPECT_EQ(target->sent.back(), "field");

    // The model's own changes show, and do not come back as clicks.
    check->setState(NSOffState);
    push->setTitle("Pushed"_ns);
    matrix->selectCellWithTag(1);
    // The widgets are looked up afresh in each round and not taken from the variables above, so
    // the check holds even if a change builds new ones.
    EXPECT_TRUE(runMainLoopUntil([&] {
        return !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(presenter.viewWidget(check)))
            && std::string(gtk_button_get_label(GTK_BUTTON(presenter.viewWidget(push)))) == "Pushed"
            && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(childrenOf(presenter.viewWidget(matrix))[0]));
    }));
    // A wait for something that must not happen has no condition to end it, so the loop runs for a
    // fixed time in which a stray action could arrive.
    runMainLoopFor(std::chrono::milliseconds(50));
    // Still only push, check, matrix and field from the user's own input.
    EXPECT_EQ(target->sent.size(), 4u);
    EXPECT_EQ(check->state(), NSOffState);
    EXPECT_EQ(matrix->selectedTag(), 1);
    panel->close();
}

} // namespace
