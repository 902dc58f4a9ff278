#pragma once
// The widgets of a window's views: a GtkFixed for a plain view, with its
// subviews at their frames (the model's origin is a view's bottom-left
// corner), a button or check box, a column of radio buttons for a matrix,
// an entry for an editable field (its text hidden for a secure one), a label
// for one that is not, a scrolled window for a scroll view, and the text
// view's own widget. Each widget follows its view's notifications; what the
// user does goes back as the control's click or the field's typing.

#include "foundation/NSObject.h"

#include <gtk/gtk.h>

#include <memory>

class NSView;

class ViewWidgets {
public:
    ViewWidgets();
    ~ViewWidgets();
    ViewWidgets(const ViewWidgets&) = delete;
    ViewWidgets& operator=(const ViewWidgets&) = delete;

    // Makes the widgets of `view` and its subviews and puts them into
    // `parent`, whose height is `parentHeight`. They go when their window's
    // widgets go.
    void place(const Ref<NSView>& view, GtkFixed* parent, double parentHeight);

    GtkWidget* widgetOf(const Ref<NSView>& view) const;
    Ref<NSView> viewOfWidget(GtkWidget* widget) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
