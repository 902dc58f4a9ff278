#pragma once
// In-process tests of the GTK presenter: it is started once per process on
// the virtual display that the test runs under, and the main run loop is run
// until the widgets show what a test waits for. Real input goes in through
// xdotool, so that it reaches the widgets as the X server's events.

#include "foundation/MainLoop.h"

#include "appkit/Presenter.h"
#include "gtk/GtkPresenter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

inline GtkPresenter& startedPresenter()
{
    ::setenv("TOOLKIT_PRESENTER", "gtk", 1);
    if (startPresenter() != PresenterKind::gtk || !GtkPresenter::running())
        throw std::runtime_error("the GTK presenter did not start on DISPLAY");
    return *GtkPresenter::running();
}

// Runs xdotool with `arguments`; its exit status. It talks to the X server
// alone, so the events it sends wait there until the main loop takes them.
inline int xdotool(const std::string& arguments)
{
    const int status = std::system(("xdotool " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// From <gdk/gdkx.h>, whose Xlib macros (None, Bool, Status) would break
// the test framework's headers.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

// The X window id of a realized toplevel widget, as xdotool names windows.
inline std::string windowIdOf(GtkWidget* toplevel)
{
    GdkWindow* window = gtk_widget_get_window(toplevel);
    return window ? std::to_string(gdk_x11_window_get_xid(window)) : std::string();
}
