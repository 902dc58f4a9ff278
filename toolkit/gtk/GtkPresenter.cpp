/*
 * Mirrors the application's windows, drawers and menu bar in GTK 3 widgets and carries the user's
 * actions back. The model speaks through notifications, which the observers in State turn into
 * creating, placing, hiding or destroying widgets; GTK answers through signals, which become calls
 * on the model. Both directions meet in the frame recorded for a window: it is written before
 * either side is told, so that a change does not echo back. toolkitGtkPresenterConnect has to open
 * the display before start() can build the presenter, and start() makes the menu and view helpers
 * before it observes anything.
 */
#include "gtk/GtkPresenter.h"

#include "appkit/NSApplication.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSScreen.h"
#include "appkit/NSView.h"
#include "appkit/NSWindow.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNotification.h"
#include "foundation/NSNumber.h"
#include "foundation/NSRunLoop.h"
#include "gtk/GLibEventLoop.h"
#include "gtk/MenuWidgets.h"
#include "gtk/ModalDialogs.h"
#include "gtk/PresenterSupport.h"
#include "gtk/ViewWidgets.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

// Null until start() succeeds and not reset afterwards, which is how a second start() finds the
// first presenter.
GtkPresenter* startedPresenter = nullptr;

double screenHeight() { return NSScreen::mainScreen()->frame().size.height; }

// Whole pixels with y growing downwards, the menu bar included in the height. Equality is exact,
// and the tests against `shown` rest on it.
struct GdkFrame {
    int x, y, width, height;
    bool operator==(const GdkFrame&) const = default;
};

// The model's origin is the screen's bottom-left corner, GDK's its top-left.
// A window that holds the menu bar is taller by the bar, above its frame.
GdkFrame gdkFrameOf(NSRect frame, int barHeight)
{
    const int width = static_cast<int>(std::lround(frame.size.width));
    const int height = static_cast<int>(std::lround(frame.size.height));
    // The top edge is what GDK wants, so the frame's height is added before flipping. On a screen
    // 800 high, a frame at y 100 with height 300 has its top at 800 - 400 = 400; a bar of 25 gives
    // a GDK frame at y 375 with height 325.
    const int top = static_cast<int>(std::lround(screenHeight() - (frame.origin.y + frame.size.height)));
    // GTK takes no window size below one pixel, so an empty frame is widened to 1 before the bar
    // is added.
    return {static_cast<int>(std::lround(frame.origin.x)), top - barHeight, std::max(width, 1), std::max(height, 1) + barHeight};
}

// The inverse of gdkFrameOf: y 375 and height 325 with a bar of 25 on a screen 800 high give back
// y 800 - 700 = 100 and height 300. The bar comes off the height alone, since it sits above the
// frame and leaves the bottom edge where it was.
NSRect modelFrameOf(const GdkFrame& frame, int barHeight)
{
    return NSMakeRect(frame.x, screenHeight() - (frame.y + frame.height), frame.width, frame.height - barHeight);
}

// The screens GDK reports, the primary one first, so that frames saved and
// restored fit the display the windows are on.
void adoptScreens()
{
    GdkDisplay* display = gdk_display_get_default();
    const int count = gdk_display_get_n_monitors(display);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    GdkRectangle total {};
    std::vector<GdkMonitor*> monitors;
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        // With no primary monitor, `primary` is null, nothing matches, and GDK's own order stands.
        monitors.insert(monitor == primary ? monitors.begin() : monitors.end(), monitor);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        gdk_rectangle_union(&total, &area, &total);
    }
    std::vector<Ref<NSScreen>> screens;
    // A second pass, because flipping needs the height of the whole desktop, known after the first
    // has joined the monitors.
    for (GdkMonitor* monitor : monitors) {
        GdkRectangle area, work;
        gdk_monitor_get_geometry(monitor, &area);
        gdk_monitor_get_workarea(monitor, &work);
        // With a total height of 1080, a work area below a panel of 30 (y 30, height 1050) becomes
        // y 0 with height 1050: the panel's space is now missing at the top.
        auto flipped = [&total](const GdkRectangle& r) { return NSMakeRect(r.x, total.height - (r.y + r.height), r.width, r.height); };
        screens.push_back(std::make_shared<NSScreen>(flipped(area), flipped(work)));
    }
    if (!screens.empty())
        NSScreen::setScreens(screens);
}

} // namespace

// The observers and the GTK signal handlers hold a bare pointer to this object, so it must stay at
// one address and outlive them. The maps are keyed by the model's address, while the models
// themselves are held weakly: the presenter keeps no window or drawer alive.
struct GtkPresenter::State {
    struct WindowWidgets {
        std::weak_ptr<NSWindow> model;
        GtkWidget* window = nullptr;
        GtkWidget* box = nullptr;
        GtkWidget* content = nullptr;
        // What GDK last showed or was asked to show, to tell the user's
        // moves from the presenter's own.
        GdkFrame shown {};
        // Nonzero while this window holds the menu bar. Both frame conversions take it, so it must
        // be up to date before placeWindow runs.
        int barHeight = 0;
        // The content view the widgets show.
        std::weak_ptr<NSView> contentView;
    };

    // A drawer is a window of its own without decorations, held against
    // its parent's edge from the moment it starts opening until it has
    // closed.
    struct DrawerWidgets {
        std::weak_ptr<NSDrawer> model;
        GtkWidget* window = nullptr;
    };

    // Set by start(), like `views`, before observeModel; the handlers use both without a test.
    std::unique_ptr<MenuWidgets> menus;
    std::unordered_map<const NSDrawer*, DrawerWidgets> drawers;
    std::unique_ptr<ViewWidgets> views;
    std::unordered_map<const NSWindow*, WindowWidgets> windows;
    // The way back from a widget to its window, for signal handlers. drop() erases the entry
    // before it destroys the widget, so a signal sent during destruction finds no window.
    std::unordered_map<GtkWidget*, std::weak_ptr<NSWindow>> windowsByWidget;
    std::vector<id> observers;
    // The window whose top holds the menu bar.
    const NSWindow* barWindow = nullptr;

    // Null is a valid argument and finds nothing, which callers use when no window holds the bar.
    // The pointer stays good while other windows are added, as an unordered_map does not move its
    // elements, but ends with the window's own entry.
    WindowWidgets* find(const NSWindow* window)
    {
        auto found = windows.find(window);
        return found == windows.end() ? nullptr : &found->second;
    }

    Ref<NSWindow> windowOfWidget(GtkWidget* widget) const
    {
        auto found = windowsByWidget.find(widget);
        return found == windowsByWidget.end() ? nullptr : found->second.lock();
    }

    static Ref<NSWindow> windowOf(const Ref<NSNotification>& notification) { return cast<NSWindow>(notification->object()); }

    void observe(const Ref<NSString>& name, std::function<void(const Ref<NSNotification>&)> handler)
    {
        observers.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(name, nullptr, std::move(handler)));
    }

    void observeModel()
    {
        // A notification without a "visible" number counts as hiding.
        observe(ToolkitWindowDidOrderNotification, [this](const Ref<NSNotification>& notification) {
            auto info = notification->userInfo();
            auto visible = info ? cast<NSNumber>(info->objectForKey("visible"_ns)) : nullptr;
            if (auto window = windowOf(notification))
                visible && visible->boolValue() ? show(window) : hide(window);
        });
        observe(NSWindowWillCloseNotification, [this](const Ref<NSNotification>& notification) {
            if (auto window = windowOf(notification))
                drop(window.get());
        });
        // These also arrive when userConfigured has set the frame. placeWindow then finds the
        // frame it already recorded and stops, so the user's drag is not answered with another
        // move.
        for (const auto& name : {NSWindowDidMoveNotification, NSWindowDidResizeNotification})
            observe(name, [this](const Ref<NSNotification>& notification) {
                if (auto window = windowOf(notification))
                    placeWindow(window);
            });
        observe(ToolkitWindowDidChangeNotification, [this](const Ref<NSNotification>& notification) {
            auto window = windowOf(notification);
            auto* widgets = window ? find(window.get()) : nullptr;
            if (!widgets)
                return;
            // The temporary UTF-8 string lives until the call returns, and GTK keeps its own copy
            // of the title.
            gtk_window_set_title(GTK_WINDOW(widgets->window), window->title() ? window->title()->UTF8String().c_str() : "");
            // A new title keeps the widgets; a new content view is made anew.
            if (widgets->contentView.lock() != window->contentView())
                fillContent(window, *widgets);
        });
        observe(NSWindowDidBecomeKeyNotification, [this](const Ref<NSNotification>& notification) {
            auto window = windowOf(notification);
            // A window that the user activated is already active when the model makes it key.
            // Presenting it again would be needless, and the test ends the round trip that began
            // with focus-in-event.
            if (auto* widgets = window ? find(window.get()) : nullptr; widgets && !gtk_window_is_active(GTK_WINDOW(widgets->window)))
                gtk_window_present(GTK_WINDOW(widgets->window));
        });
        observe(NSDrawerWillOpenNotification, [this](const Ref<NSNotification>& notification) {
            if (auto drawer = cast<NSDrawer>(notification->object()))
                openDrawer(drawer);
        });
        observe(NSDrawerDidCloseNotification, [this](const Ref<NSNotification>& notification) {
            if (auto drawer = cast<NSDrawer>(notification->object()))
                closeDrawer(drawer.get());
        });
        observe(ToolkitApplicationDidChangeMainMenuNotification, [this](const Ref<NSNotification>&) { replaceMainMenu(); });
        observe(NSWindowDidBecomeMainNotification, [this](const Ref<NSNotification>& notification) {
            if (auto window = windowOf(notification))
                moveMenuBarTo(window);
        });
    }

    void show(const Ref<NSWindow>& window)
    {
        auto* widgets = find(window.get());
        if (!widgets)
            widgets = &realize(window);
        // The first eligible window takes the bar even before it is main, so the bar shows from
        // the start. This comes before placing, because the bar changes the height to ask for.
        if (window->isMainWindow() || !barWindow)
            moveMenuBarTo(window);
        placeWindow(window);
        gtk_widget_show_all(widgets->window);
        gtk_window_present(GTK_WINDOW(widgets->window));
        // Drawers hidden along with the window come back with it; those that are not open have no
        // widget and are passed over.
        for (const auto& drawer : window->drawers())
            if (GtkWidget* drawerWindow = drawerWidget(drawer.get()))
                gtk_widget_show_all(drawerWindow);
        // On screen now, not after whatever the run loop serves before GLib.
        gdk_display_flush(gtk_widget_get_display(widgets->window));
    }

    // The widgets are kept, so a later show() reuses them; destroying them is left to drop().
    void hide(const Ref<NSWindow>& window)
    {
        if (auto* widgets = find(window.get()))
            gtk_widget_hide(widgets->window);
        for (const auto& drawer : window->drawers())
            if (GtkWidget* drawerWindow = drawerWidget(drawer.get()))
                gtk_widget_hide(drawerWindow);
    }

    WindowWidgets& realize(const Ref<NSWindow>& window)
    {
        WindowWidgets& widgets = windows[window.get()];
        widgets.model = window;
        widgets.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* gtkWindow = GTK_WINDOW(widgets.window);
        gtk_window_set_title(gtkWindow, window->title() ? window->title()->UTF8String().c_str() : "");
        if (!window->canBecomeMainWindow())
            gtk_window_set_type_hint(gtkWindow, GDK_WINDOW_TYPE_HINT_UTILITY);
        widgets.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(widgets.window), widgets.box);
        widgets.content = gtk_fixed_new();
        // Packed from the end, so that a menu bar packed from the start later lands above the
        // content.
        gtk_box_pack_end(GTK_BOX(widgets.box), widgets.content, TRUE, TRUE, 0);
        windowsByWidget[widgets.window] = window;
        fillContent(window, widgets);

        // TRUE keeps GTK from destroying the window itself. The model decides in performClose, and
        // if it does close, NSWindowWillCloseNotification leads to drop(). The window is captured
        // weakly, as it may be gone when the action runs.
        g_signal_connect(widgets.window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
            auto* state = static_cast<State*>(data);
            std::weak_ptr<NSWindow> model = state->windowOfWidget(widget);
            performUserAction([model] {
                if (auto window = model.lock())
                    window->performClose(nullptr);
            });
            return TRUE;
        }), this);
        g_signal_connect(widgets.window, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure* event, gpointer data) -> gboolean {
            static_cast<State*>(data)->userConfigured(widget, {event->x, event->y, event->width, event->height});
            return FALSE;
        }), this);
        // Before GTK hands the key to the focused widget.
        g_signal_connect(widgets.window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            // A true answer ends the handling of the key here, so a menu shortcut does not also
            // reach the focused widget.
            return static_cast<State*>(data)->menus->performKeyEquivalent(*event);
        }), this);
        g_signal_connect(widgets.window, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
            std::weak_ptr<NSWindow> model = static_cast<State*>(data)->windowOfWidget(widget);
            performUserAction([model] {
                // Checked when the action runs, not when the focus arrived: by then the window may
                // be hidden, or already key.
                if (auto window = model.lock(); window && window->isVisible() && !window->isKeyWindow())
                    window->makeKeyWindow();
            });
            return FALSE;
        }), this);
        return widgets;
    }

    // Empties the fixed container and builds the current content view in it. The view is
    // remembered even when it is nil, since the change handler compares against it to tell a new
    // view from a mere new title.
    void fillContent(const Ref<NSWindow>& window, WindowWidgets& widgets)
    {
        gtk_container_foreach(GTK_CONTAINER(widgets.content), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
        widgets.contentView = window->contentView();
        if (auto content = window->contentView())
            views->place(content, GTK_FIXED(widgets.content), window->frame().size.height);
        // New GTK widgets start hidden. Showing them inside a toplevel that is itself hidden does
        // not bring the window up.
        gtk_widget_show_all(widgets.content);
    }

    // A frame GDK reports that differs from what the presenter asked for is
    // the user's move or resize, which the model takes (and saves under the
    // window's autosave name).
    void userConfigured(GtkWidget* widget, GdkFrame reported)
    {
        auto window = windowOfWidget(widget);
        auto* widgets = window ? find(window.get()) : nullptr;
        if (!widgets || reported == widgets->shown)
            return;
        // Recorded before anything else: placeDrawersOf reads it to find the parent's edge, and
        // the notifications that setFrame causes are compared with it in placeWindow.
        widgets->shown = reported;
        placeDrawersOf(*window);
        const NSRect frame = modelFrameOf(reported, widgets->barHeight);
        if (frame != window->frame())
            window->setFrame(frame, true);
    }

    // The drawer's size: its content size, or its content view's when it
    // has none.
    static NSSize drawerSize(const NSDrawer& drawer)
    {
        // One missing dimension discards both: a content size of 200 by 0 with a view of 180 by
        // 240 gives 180 by 240. Without a view the size is returned as it is, and placeDrawer
        // raises it to at least 1.
        NSSize size = drawer.contentSize();
        if ((size.width <= 0 || size.height <= 0) && drawer.contentView())
            size = drawer.contentView()->frame().size;
        return size;
    }

    void openDrawer(const Ref<NSDrawer>& drawer)
    {
        auto parent = drawer->parentWindow();
        // A drawer needs its parent's widgets to be placed against, and a repeated opening must
        // not make a second window over the first.
        if (!parent || !find(parent.get()) || drawers.count(drawer.get()))
            return;
        DrawerWidgets& widgets = drawers[drawer.get()];
        widgets.model = drawer;
        widgets.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(widgets.window), FALSE);
        // Named as its window, for the window list of the desktop.
        gtk_window_set_title(GTK_WINDOW(widgets.window), parent->title() ? parent->title()->UTF8String().c_str() : "");
        gtk_window_set_type_hint(GTK_WINDOW(widgets.window), GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_transient_for(GTK_WINDOW(widgets.window), GTK_WINDOW(find(parent.get())->window));
        GtkWidget* content = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(widgets.window), content);
        const NSSize size = drawerSize(*drawer);
        if (auto view = drawer->contentView())
            views->place(view, GTK_FIXED(content), size.height);
        // Placed before it is shown, so it does not first appear elsewhere, and after the content
        // is added, since placeDrawer sizes the window's child.
        placeDrawer(*drawer, widgets);
        gtk_widget_show_all(widgets.window);
    }

    void closeDrawer(const NSDrawer* drawer)
    {
        auto found = drawers.find(drawer);
        if (found == drawers.end())
            return;
        GtkWidget* window = found->second.window;
        // Erasing ends the entry that `found` points to, hence the copy of the widget first.
        drawers.erase(found);
        gtk_widget_destroy(window);
    }

    // Against the parent's edge, as wide or as high as the parent.
    void placeDrawer(const NSDrawer& drawer, DrawerWidgets& widgets)
    {
        auto parent = drawer.parentWindow();
        auto* parentWidgets = parent ? find(parent.get()) : nullptr;
        if (!parentWidgets)
            return;
        // The parent's frame as GDK has it, so no flipping is needed and the side drawers span the
        // menu bar as well.
        const GdkFrame around = parentWidgets->shown;
        const NSSize size = drawerSize(drawer);
        const int width = std::max(static_cast<int>(std::lround(size.width)), 1);
        const int height = std::max(static_cast<int>(std::lround(size.height)), 1);
        GdkFrame frame {};
        // Take a parent at 100,375 of 400 by 325. A bottom drawer 120 high goes to 100,700 and a
        // top one to 100,255, both 400 wide; a left drawer 150 wide goes to -50,375 and a right
        // one to 500,375, both 325 high.
        switch (drawer.edge()) {
        case NSMinYEdge: frame = {around.x, around.y + around.height, around.width, height}; break;
        case NSMaxYEdge: frame = {around.x, around.y - height, around.width, height}; break;
        case NSMinXEdge: frame = {around.x - width, around.y, width, around.height}; break;
        case NSMaxXEdge: frame = {around.x + around.width, around.y, width, around.height}; break;
        }
        gtk_window_move(GTK_WINDOW(widgets.window), frame.x, frame.y);
        gtk_window_resize(GTK_WINDOW(widgets.window), frame.width, frame.height);
        gtk_widget_set_size_request(gtk_bin_get_child(GTK_BIN(widgets.window)), frame.width, frame.height);
    }

    void placeDrawersOf(const NSWindow& window)
    {
        for (const auto& drawer : window.drawers())
            if (auto found = drawers.find(drawer.get()); found != drawers.end())
                placeDrawer(*drawer, found->second);
    }

    GtkWidget* drawerWidget(const NSDrawer* drawer)
    {
        auto found = drawers.find(drawer);
        return found == drawers.end() ? nullptr : found->second.window;
    }

    void placeWindow(const Ref<NSWindow>& window)
    {
        auto* widgets = find(window.get());
        if (!widgets)
            return;
        const GdkFrame wanted = gdkFrameOf(window->frame(), widgets->barHeight);
        if (wanted == widgets->shown)
            return;
        // Stored before the move, so that the configure-event reporting this same frame is not
        // taken for the user's. A frame that the window manager altered does differ, and goes to
        // the model.
        widgets->shown = wanted;
        GtkWindow* gtkWindow = GTK_WINDOW(widgets->window);
        gtk_window_move(gtkWindow, wanted.x, wanted.y);
        gtk_window_resize(gtkWindow, wanted.width, wanted.height);
        // The bar has its own row in the box, so its height is taken off: 325 with a bar of 25
        // leaves 300 for the content.
        gtk_widget_set_size_request(widgets->content, wanted.width, wanted.height - widgets->barHeight);
        placeDrawersOf(*window);
    }

    // One menu bar for the application, at the top of its main window.
    void moveMenuBarTo(const Ref<NSWindow>& window)
    {
        auto* target = find(window.get());
        // Leaves the bar where it is when the window has no widgets, already holds it, or cannot
        // be main, as a panel cannot.
        if (!target || barWindow == window.get() || !window->canBecomeMainWindow())
            return;
        GtkWidget* bar = menus->menuBar();
        if (!bar)
            return;
        // A GTK widget has one parent at a time, so the bar must leave the old box first. That
        // drops the box's reference, and the code counts on another one keeping the bar alive.
        if (auto* former = find(barWindow)) {
            gtk_container_remove(GTK_CONTAINER(former->box), bar);
            // Cleared before placing, so the former holder shrinks from the top: y 375 and height
            // 325 become y 400 and height 300, and its content stays where it was on the screen.
            former->barHeight = 0;
            if (auto model = former->model.lock())
                placeWindow(model);
        }
        gtk_box_pack_start(GTK_BOX(target->box), bar, FALSE, FALSE, 0);
        gtk_widget_show_all(bar);
        // Measured after the bar is shown, because GTK counts hidden widgets as taking no room.
        gint natural = 0;
        gtk_widget_get_preferred_height(bar, nullptr, &natural);
        target->barHeight = natural;
        barWindow = window.get();
        placeWindow(window);
    }

    void replaceMainMenu()
    {
        Ref<NSWindow> holder;
        if (auto* widgets = find(barWindow)) {
            holder = widgets->model.lock();
            widgets->barHeight = 0;
        }
        // Forgotten before the new menu is built. Otherwise moveMenuBarTo would return early for
        // the same window, or try to take the new bar out of a box it was never in.
        barWindow = nullptr;
        auto application = NSApplication::sharedApplication();
        menus->showMainMenu(application->mainMenu());
        // With no main window, the bar goes back to the window that held it.
        auto target = application->mainWindow() ? application->mainWindow() : holder;
        // A holder that loses the bar gives up the extra height here; moveMenuBarTo cannot do it,
        // as barWindow is already null.
        if (holder && holder != target)
            placeWindow(holder);
        if (target)
            moveMenuBarTo(target);
    }

    void drop(const NSWindow* window)
    {
        auto* widgets = find(window);
        if (!widgets)
            return;
        // Destroying a toplevel destroys its children too, so the shared bar is taken out first.
        // With barWindow null, the next eligible window shown or made main receives it.
        if (barWindow == window) {
            if (GtkWidget* bar = menus->menuBar())
                gtk_container_remove(GTK_CONTAINER(widgets->box), bar);
            barWindow = nullptr;
        }
        if (auto model = widgets->model.lock())
            for (const auto& drawer : model->drawers())
                closeDrawer(drawer.get());
        windowsByWidget.erase(widgets->window);
        // `widgets` dangles once its entry is erased, so the toplevel is copied out. The
        // destruction comes last, when both maps have forgotten the window.
        GtkWidget* toplevel = widgets->window;
        windows.erase(window);
        gtk_widget_destroy(toplevel);
    }
};

GtkPresenter::GtkPresenter() : state_(std::make_unique<State>()) {}

// Defaulted here because unique_ptr needs the complete State to delete it.
GtkPresenter::~GtkPresenter() = default;

GtkPresenter* GtkPresenter::running() { return startedPresenter; }

GtkPresenter* GtkPresenter::start()
{
    if (startedPresenter)
        return startedPresenter;
    // No display has been opened. Nothing has been set up yet, so a later call may still succeed.
    if (!gdk_display_get_default())
        return nullptr;
    // What gtk_init would have set, now that the main thread takes GTK
    // over (toolkitGtkPresenterConnect).
    std::setlocale(LC_ALL, "");
    // Reads the locale, so it must follow setlocale.
    gtk_widget_set_default_direction(gtk_get_locale_direction());
    adoptScreens();
    // The presenter lives as long as the process: the model may post to it
    // until the very end.
    static Immortal<GtkPresenter> presenter;
    startedPresenter = &*presenter;
    State& state = *startedPresenter->state_;
    NSRunLoop::mainRunLoop()->setForeignEventLoop(std::make_shared<GLibEventLoop>());
    state.menus = std::make_unique<MenuWidgets>();
    state.views = std::make_unique<ViewWidgets>();
    state.observeModel();
    auto application = NSApplication::sharedApplication();
    // Before any window is shown, so that the first one can take the bar in show().
    state.menus->showMainMenu(application->mainMenu());
    // Front to back: the front one is presented last.
    auto windows = application->windows();
    for (auto it = windows->objects().rbegin(); it != windows->objects().rend(); ++it)
        if (auto window = cast<NSWindow>(*it))
            state.show(window);
    startModalDialogs();
    return startedPresenter;
}

GtkWidget* GtkPresenter::windowWidget(const Ref<NSWindow>& window) const
{
    auto* widgets = state_->find(window.get());
    return widgets ? widgets->window : nullptr;
}

GtkWidget* GtkPresenter::drawerWidget(const Ref<NSDrawer>& drawer) const { return state_->drawerWidget(drawer.get()); }

// This and the lookups below go through helpers that start() creates, so they need a started
// presenter.
GtkWidget* GtkPresenter::viewWidget(const Ref<NSView>& view) const { return state_->views->widgetOf(view); }

GtkWidget* GtkPresenter::menuBar() const { return state_->menus->menuBar(); }

GtkWidget* GtkPresenter::menuWidget(const Ref<NSMenu>& menu) const { return state_->menus->menuWidget(menu); }

Ref<NSMenuItem> GtkPresenter::itemOfWidget(GtkWidget* widget) const { return state_->menus->itemOfWidget(widget); }

Ref<NSView> GtkPresenter::viewOfWidget(GtkWidget* widget) const { return state_->views->viewOfWidget(widget); }

extern "C" bool toolkitGtkPresenterConnect()
{
    // The main thread may read the locale meanwhile; start() sets it.
    gtk_disable_setlocale();
    // Unlike gtk_init, this reports a missing display instead of ending the process. The locale
    // call above works only when made before it.
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    // The theme, which the first widget's style would read: most of what
    // the first window costs.
    gtk_settings_get_default();
    return true;
}

// Also true when the presenter was already running; false when no display is open.
extern "C" bool toolkitGtkPresenterStart() { return GtkPresenter::start() != nullptr; }
