#pragma once
// In-process tests of the GTK presenter: it is started once per process on
// the virtual display that the test runs under, and the main run loop is run
// until the widgets show what a test waits for. Real input goes in through
// xdotool, so that it reaches the widgets as the X server's events.

#include "foundation/MainLoop.h"

#include "appkit/Presenter.h"
#include "gtk/GtkPresenter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>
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
// What this process asked of the server (a window mapped or moved) is done
// first, so that the events find the windows where the widgets show them.
inline int xdotool(const std::string& arguments)
{
    gdk_display_sync(gdk_display_get_default());
    const int status = std::system(("xdotool " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The output of a shell command.
inline std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    return text;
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

// The centre of a widget on the X screen.
inline std::pair<int, int> centreOnScreen(GtkWidget* widget)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0, originX = 0, originY = 0;
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
    if (GdkWindow* window = gtk_widget_get_window(toplevel))
        gdk_window_get_origin(window, &originX, &originY);
    return {originX + x + gtk_widget_get_allocated_width(widget) / 2, originY + y + gtk_widget_get_allocated_height(widget) / 2};
}

// A real click of the first button at the centre of the widget.
inline void clickOn(GtkWidget* widget)
{
    const auto [x, y] = centreOnScreen(widget);
    ASSERT_EQ(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
}

inline std::vector<GtkWidget*> childrenOf(GtkWidget* container)
{
    std::vector<GtkWidget*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* child = list; child; child = child->next)
        children.push_back(static_cast<GtkWidget*>(child->data));
    g_list_free(list);
    return children;
}

// The first descendant of `widget` (itself included) of the GType.
inline GtkWidget* findDescendant(GtkWidget* widget, GType type)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    for (GtkWidget* child : childrenOf(widget))
        if (GtkWidget* found = findDescendant(child, type))
            return found;
    return nullptr;
}

// The text of a menu item's label; "" for one without.
inline std::string labelOf(GtkWidget* widget)
{
    GtkWidget* label = findDescendant(widget, GTK_TYPE_LABEL);
    return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

