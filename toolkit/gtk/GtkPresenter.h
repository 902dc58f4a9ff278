#pragma once
// The GTK presenter: real windows for the model's windows, a menu bar for
// its main menu. It observes the model through the notifications that the
// model posts on the main thread, turns model objects into widgets when they
// are first shown, keeps a map from each model object to its widgets and
// back, and drops the widgets when the model object goes. What the user does
// goes back through the model's own operations (performing an item, a
// control's click, setFrame, performClose); the presenter's own updates of
// its widgets never reach the model again.
//
// Everything here runs on the main thread; GTK's events are served by the
// main run loop (GLibEventLoop).

#include "foundation/NSObject.h"

#include <gtk/gtk.h>

#include <memory>

class NSDrawer;
class NSMenu;
class NSMenuItem;
class NSView;
class NSWindow;

class GtkPresenter {
public:
    // Takes GTK, connected to the default display by
    // toolkitGtkPresenterConnect, over to the main thread: joins GLib's main
    // context to the main run loop and shows what the model has on screen,
    // a modal session that runs already included. nil without a display.
    static GtkPresenter* start();
    // The presenter started in this process, or nil.
    static GtkPresenter* running();

    // The widgets that show a model object now; nil when it has none (not
    // shown yet, or gone).
    GtkWidget* windowWidget(const Ref<NSWindow>& window) const;
    GtkWidget* viewWidget(const Ref<NSView>& view) const;
    // A drawer's window, from the moment it starts opening until it closed.
    GtkWidget* drawerWidget(const Ref<NSDrawer>& drawer) const;
    // The menu bar, while some window holds it.
    GtkWidget* menuBar() const;
    // The GtkMenu of a menu once it was first opened.
    GtkWidget* menuWidget(const Ref<NSMenu>& menu) const;
    // The model object behind a widget that shows one.
    Ref<NSMenuItem> itemOfWidget(GtkWidget* widget) const;
    Ref<NSView> viewOfWidget(GtkWidget* widget) const;

    GtkPresenter(const GtkPresenter&) = delete;
    GtkPresenter& operator=(const GtkPresenter&) = delete;
    ~GtkPresenter();

    // Use start().
    GtkPresenter();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Opens the default display and reads the theme, on any one thread while
// no other uses GTK; false when the display cannot be opened.
extern "C" bool toolkitGtkPresenterConnect();
// GtkPresenter::start() on the main thread, once connected.
extern "C" bool toolkitGtkPresenterStart();
