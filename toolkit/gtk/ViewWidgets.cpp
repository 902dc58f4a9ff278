/*
 * Mirrors a tree of views as GTK widgets. A view gets the widget its class and settings call for,
 * and an entry links the two in both directions; subviews and scrolled documents follow
 * recursively. Model changes arrive as notifications that refresh, move or replace the widget.
 * User input goes the other way, from a GTK signal through the entry to the view, on the next pass
 * of the main run loop. A flag in the entry keeps a refresh from coming back as user input, and a
 * destroyed widget takes its entry along.
 */
#include "gtk/ViewWidgets.h"

#include "appkit/NSButton.h"
#include "appkit/NSCell.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSScrollView.h"
#include "appkit/NSSecureTextField.h"
#include "appkit/NSTextField.h"
#include "appkit/NSTextView.h"
#include "foundation/NSNotification.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSString.h"
#include "gtk/PresenterSupport.h"
#include "gtk/TextViewWidget.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11.
int rounded(double value) { return static_cast<int>(std::lround(value)); }

// A widget takes its view's size; GTK has no widget without area.
void requestSizeOf(GtkWidget* widget, NSRect frame) { gtk_widget_set_size_request(widget, std::max(rounded(frame.size.width), 1), std::max(rounded(frame.size.height), 1)); }

// The kind selects the branch in both make and refresh, so a new one needs a case in each.
enum class Kind { Container, TextView, Scroll, Entry, SecureEntry, Label, PushButton, CheckBox, Radios };

// Derived classes are tested before their bases: a secure field is a text field too and would
// otherwise become a plain entry or a label. The answer can change while a view lives, as
// isEditable does, so the change observer asks again.
Kind kindOf(const NSView& view)
{
    if (dynamic_cast<const NSTextView*>(&view))
        return Kind::TextView;
    if (dynamic_cast<const NSScrollView*>(&view))
        return Kind::Scroll;
    if (dynamic_cast<const NSSecureTextField*>(&view))
        return Kind::SecureEntry;
    if (auto* field = dynamic_cast<const NSTextField*>(&view))
        return field->isEditable() ? Kind::Entry : Kind::Label;
    if (auto* button = dynamic_cast<const NSButton*>(&view))
        return button->buttonType() == NSSwitchButton || button->buttonType() == NSRadioButton ? Kind::CheckBox : Kind::PushButton;
    if (dynamic_cast<const NSMatrix*>(&view))
        return Kind::Radios;
    return Kind::Container;
}

} // namespace

struct ViewWidgets::State {
    struct Entry {
        std::weak_ptr<NSView> model;
        Kind kind = Kind::Container;
        GtkWidget* widget = nullptr;
        // Where the subviews go: the widget itself for a plain view.
        GtkFixed* children = nullptr;
        // Where the widget is; nil for a scroll view's document.
        GtkFixed* parent = nullptr;
        // The parent's height at the time of placing, needed to turn y over again when the view
        // moves.
        double parentHeight = 0;
        // Set while the presenter itself changes the widget, whose signals
        // must not reach the model then.
        bool updating = false;
    };

    // The keys are bare addresses and keep no view alive; forget() removes an entry when its
    // widget is destroyed. An unordered_map leaves references to its elements valid when others
    // are inserted, and the recursion from make() through refresh() to place() relies on that.
    std::unordered_map<const NSView*, Entry> byView;
    std::unordered_map<GtkWidget*, const NSView*> byWidget;
    std::vector<id> observers;

    Entry* find(const NSView* view)
    {
        auto found = byView.find(view);
        return found == byView.end() ? nullptr : &found->second;
    }

    Entry* entryOfWidget(GtkWidget* widget)
    {
        auto found = byWidget.find(widget);
        return found == byWidget.end() ? nullptr : find(found->second);
    }

    // The view behind a widget of a signal, alive, with its entry.
    template <class T> Ref<T> modelOf(GtkWidget* widget, Entry** entry = nullptr)
    {
        Entry* found = entryOfWidget(widget);
        if (entry)
            *entry = found;
        // Nil during an update as well, which stops the echo of a refresh: setting a toggle
        // button, for one, emits "clicked" just as the user does.
        return found && !found->updating ? cast<T>(found->model.lock()) : nullptr;
    }

    void observe(const Ref<NSString>& name, std::function<void(const Ref<NSView>&)> handler)
    {
        // Registered for all senders, so a handler also hears of views that have no widget here
        // and must look its view up first.
        observers.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(name, nullptr, [handler = std::move(handler)](const Ref<NSNotification>& notification) {
            if (auto view = cast<NSView>(notification->object()))
                handler(view);
        }));
    }

    void place(const Ref<NSView>& view, GtkFixed* parent, double parentHeight)
    {
        Entry& entry = make(view);
        entry.parent = parent;
        entry.parentHeight = parentHeight;
        const NSRect frame = view->frame();
        // Views measure y upwards from the bottom, GtkFixed downwards from the top: in a parent
        // 200 high, a frame at y 20 with height 30 goes to 200 - 50 = 150.
        gtk_fixed_put(parent, entry.widget, rounded(frame.origin.x), rounded(parentHeight - (frame.origin.y + frame.size.height)));
        requestSizeOf(entry.widget, frame);
    }

    // Leaves it to the caller to put the widget into a parent and to size it. A view that is made
    // again has its former entry overwritten.
    Entry& make(const Ref<NSView>& view)
    {
        Entry entry;
        entry.model = view;
        entry.kind = kindOf(*view);
        switch (entry.kind) {
        case Kind::Container:
            entry.widget = gtk_fixed_new();
            entry.children = GTK_FIXED(entry.widget);
            break;
        case Kind::TextView:
            entry.widget = makeTextViewWidget(std::static_pointer_cast<NSTextView>(view));
            break;
        case Kind::Scroll:
            entry.widget = gtk_scrolled_window_new(nullptr, nullptr);
            break;
        case Kind::Entry:
        case Kind::SecureEntry:
            entry.widget = gtk_entry_new();
            gtk_entry_set_visibility(GTK_ENTRY(entry.widget), entry.kind == Kind::Entry);
            // An entry asks for room for 20 characters by default, wider
            // than many a field's frame; the frame alone gives its width.
            gtk_entry_set_width_chars(GTK_ENTRY(entry.widget), 1);
            // Return and the loss of focus both end the editing. One edit may bring both, and the
            // second then finds the value already in the field.
            connect(entry.widget, "activate", G_CALLBACK(+[](GtkWidget* widget, gpointer data) { static_cast<State*>(data)->endEditing(widget); }));
            connect(entry.widget, "focus-out-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                static_cast<State*>(data)->endEditing(widget);
                return FALSE;
            }));
            break;
        case Kind::Label:
            entry.widget = gtk_label_new("");
            gtk_label_set_xalign(GTK_LABEL(entry.widget), 0);
            gtk_label_set_line_wrap(GTK_LABEL(entry.widget), TRUE);
            break;
        case Kind::PushButton:
            entry.widget = gtk_button_new_with_label("");
            connect(entry.widget, "clicked", G_CALLBACK(+[](GtkWidget* widget, gpointer data) { static_cast<State*>(data)->clicked(widget); }));
            break;
        case Kind::CheckBox:
            entry.widget = gtk_check_button_new_with_label("");
            connect(entry.widget, "clicked", G_CALLBACK(+[](GtkWidget* widget, gpointer data) { static_cast<State*>(data)->clicked(widget); }));
            break;
        case Kind::Radios:
            entry.widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            break;
        }
        const NSView* key = view.get();
        // Both maps are filled before refresh(), which makes the entries of the subviews and sets
        // off signals that look this one up.
        byWidget[entry.widget] = key;
        g_signal_connect(entry.widget, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) { static_cast<State*>(data)->forget(widget); }), this);
        Entry& stored = byView[key] = entry;
        refresh(view, stored);
        return stored;
    }

    // The handlers get the State as a bare pointer, so it has to exist for as long as the widget
    // can emit signals.
    void connect(GtkWidget* widget, const char* signal, GCallback callback) { g_signal_connect(widget, signal, callback, this); }

    void forget(GtkWidget* widget)
    {
        auto found = byWidget.find(widget);
        if (found == byWidget.end())
            return;
        auto entry = byView.find(found->second);
        // The view may have got a newer widget before the old one is destroyed; its entry then
        // belongs to the new one and stays.
        if (entry != byView.end() && entry->second.widget == widget)
            byView.erase(entry);
        byWidget.erase(found);
    }

    // Shows what the view holds now.
    void refresh(const Ref<NSView>& view, Entry& entry)
    {
        entry.updating = true;
        if (auto control = cast<NSControl>(view))
            gtk_widget_set_sensitive(entry.widget, control->isEnabled());
        switch (entry.kind) {
        case Kind::Container:
            fillChildren(view, entry);
            break;
        // The widget of a text view listens to the model on its own.
        case Kind::TextView:
            break;
        case Kind::Scroll:
            fillScrollView(std::static_pointer_cast<NSScrollView>(view), entry);
            break;
        case Kind::Entry:
        case Kind::SecureEntry: {
            const std::string value = utf8(std::static_pointer_cast<NSControl>(view)->stringValue());
            // Setting the text would put the cursor back to the start, so an entry that already
            // shows the value is left alone.
            if (value != gtk_entry_get_text(GTK_ENTRY(entry.widget)))
                gtk_entry_set_text(GTK_ENTRY(entry.widget), value.c_str());
            break;
        }
        case Kind::Label:
            gtk_label_set_text(GTK_LABEL(entry.widget), utf8(std::static_pointer_cast<NSControl>(view)->stringValue()).c_str());
            break;
        case Kind::PushButton:
            gtk_button_set_label(GTK_BUTTON(entry.widget), utf8(std::static_pointer_cast<NSButton>(view)->title()).c_str());
            break;
        case Kind::CheckBox: {
            auto button = std::static_pointer_cast<NSButton>(view);
            gtk_button_set_label(GTK_BUTTON(entry.widget), utf8(button->title()).c_str());
            // The mixed state shows as inconsistent and not active. Both are set each time, so
            // that leaving it clears the mark.
            gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(entry.widget), button->state() == NSMixedState);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(entry.widget), button->state() == NSOnState);
            break;
        }
        case Kind::Radios:
            fillRadios(std::static_pointer_cast<NSMatrix>(view), entry);
            break;
        }
        // Keeps a hidden view hidden when gtk_widget_show_all runs on one of its parents.
        gtk_widget_set_no_show_all(entry.widget, view->isHidden());
        gtk_widget_set_visible(entry.widget, !view->isHidden());
        entry.updating = false;
    }

    void fillChildren(const Ref<NSView>& view, Entry& entry)
    {
        // The children are made anew each time. Destroying one runs forget() for it and for the
        // view widgets below it, so pointers to their widgets or entries must not be kept across
        // this call.
        gtk_container_foreach(GTK_CONTAINER(entry.children), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
        const double height = view->frame().size.height;
        for (const auto& subview : view->subviews())
            place(subview, entry.children, height);
        gtk_widget_show_all(entry.widget);
    }

    void fillScrollView(const Ref<NSScrollView>& scrollView, Entry& entry)
    {
        // The child may be a viewport that GTK put around a document that can't scroll by itself;
        // destroying it takes the document along.
        if (GtkWidget* former = gtk_bin_get_child(GTK_BIN(entry.widget)))
            gtk_widget_destroy(former);
        auto document = scrollView->documentView();
        if (!document)
            return;
        // The entry's parent stays nil: the scrolled window decides where the document is, and
        // moved() then only changes its size.
        Entry& inner = make(document);
        const NSRect frame = document->frame();
        requestSizeOf(inner.widget, frame);
        gtk_container_add(GTK_CONTAINER(entry.widget), inner.widget);
    }

    void fillRadios(const Ref<NSMatrix>& matrix, Entry& entry)
    {
        gtk_container_foreach(GTK_CONTAINER(entry.widget), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
        GtkRadioButton* group = nullptr;
        auto selected = matrix->selectedCell();
        for (const auto& cell : matrix->cells()) {
            // Each button joins the group of the one before it; the first gets a null group and so
            // starts one.
            GtkWidget* radio = gtk_radio_button_new_with_label_from_widget(group, utf8(cell->title()).c_str());
            group = GTK_RADIO_BUTTON(radio);
            // The tag itself is stored as the pointer's value, so there is nothing to free.
            g_object_set_data(G_OBJECT(radio), "toolkit-cell-tag", reinterpret_cast<gpointer>(static_cast<intptr_t>(cell->tag())));
            gtk_widget_set_sensitive(radio, cell->isEnabled());
            // Set before this button's handler is connected. An earlier button that goes off
            // because of it does emit, but radioToggled() ignores buttons that are not active.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), cell == selected);
            gtk_box_pack_start(GTK_BOX(entry.widget), radio, FALSE, FALSE, 0);
            g_signal_connect(radio, "toggled", G_CALLBACK(+[](GtkWidget* radio, gpointer data) { static_cast<State*>(data)->radioToggled(radio); }), this);
        }
        gtk_widget_show_all(entry.widget);
    }

    void clicked(GtkWidget* widget)
    {
        if (auto control = modelOf<NSControl>(widget)) {
            // Held weakly, since the view may be gone by the time the action runs.
            std::weak_ptr<NSControl> weak = control;
            performUserAction([weak] {
                if (auto control = weak.lock())
                    control->performClick(nullptr);
            });
        }
    }

    void radioToggled(GtkWidget* radio)
    {
        // One choice emits "toggled" twice, for the button that goes off and for the one that goes
        // on; only the second counts.
        if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio)))
            return;
        // The radio buttons have no entries of their own; the box around them is the matrix's
        // widget.
        auto matrix = modelOf<NSMatrix>(gtk_widget_get_parent(radio));
        if (!matrix)
            return;
        const auto tag = static_cast<NSInteger>(reinterpret_cast<intptr_t>(g_object_get_data(G_OBJECT(radio), "toolkit-cell-tag")));
        std::weak_ptr<NSMatrix> weak = matrix;
        performUserAction([weak, tag] {
            // Asked when the action runs, not at the signal, so a cell that was selected in the
            // meantime is not clicked again.
            if (auto matrix = weak.lock(); matrix && matrix->selectedTag() != tag)
                matrix->performClickOnCellWithTag(tag);
        });
    }

    void endEditing(GtkWidget* widget)
    {
        auto field = modelOf<NSTextField>(widget);
        if (!field)
            return;
        // Copied now, as the widget may be destroyed before the action runs.
        const std::string typed = gtk_entry_get_text(GTK_ENTRY(widget));
        std::weak_ptr<NSTextField> weak = field;
        performUserAction([weak, typed] {
            // A field that is left without a change sends nothing.
            if (auto field = weak.lock(); field && utf8(field->stringValue()) != typed)
                field->typeTextAndEndEditing(NSString::fromUTF8(typed));
        });
    }

    void moved(const Ref<NSView>& view)
    {
        Entry* entry = find(view.get());
        if (!entry)
            return;
        const NSRect frame = view->frame();
        requestSizeOf(entry->widget, frame);
        // The height stored at placing still fits here: when the parent view itself is resized,
        // its own call refills its children with the new one.
        if (entry->parent)
            gtk_fixed_move(entry->parent, entry->widget, rounded(frame.origin.x), rounded(entry->parentHeight - (frame.origin.y + frame.size.height)));
        // The subviews stand on the view's bottom edge, which moved.
        if (entry->children)
            fillChildren(view, *entry);
    }
};

// The observers capture the State's address, which stays the same as long as this object lives;
// the destructor removes them before the State goes.
ViewWidgets::ViewWidgets() : state_(std::make_unique<State>())
{
    state_->observe(ToolkitViewDidChangeNotification, [state = state_.get()](const Ref<NSView>& view) {
        auto* entry = state->find(view.get());
        if (!entry)
            return;
        if (entry->kind == kindOf(*view)) {
            state->refresh(view, *entry);
            return;
        }
        // A field that became editable, or stopped being so, is another widget.
        GtkFixed* parent = entry->parent;
        const double height = entry->parentHeight;
        GtkWidget* former = entry->widget;
        if (!parent)
            return;
        // By way of forget() this erases the entry too. Parent and height were copied out for that
        // reason, and the entry must not be used from here on.
        gtk_widget_destroy(former);
        state->place(view, parent, height);
        // Looked up again because place() made a new entry. A hidden view stays hidden, as
        // refresh() has excluded its widget from show_all.
        gtk_widget_show_all(state->find(view.get())->widget);
    });
    state_->observe(NSViewFrameDidChangeNotification, [state = state_.get()](const Ref<NSView>& view) { state->moved(view); });
}

ViewWidgets::~ViewWidgets()
{
    for (const auto& observer : state_->observers)
        NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

void ViewWidgets::place(const Ref<NSView>& view, GtkFixed* parent, double parentHeight) { state_->place(view, parent, parentHeight); }

// The pointer is borrowed and may be short-lived: a refill of the parent replaces the widget, so
// ask again after a change.
GtkWidget* ViewWidgets::widgetOf(const Ref<NSView>& view) const
{
    auto* entry = state_->find(view.get());
    return entry ? entry->widget : nullptr;
}

// Knows just the widgets made for views; a radio button within a matrix gives nil, the box around
// it gives the matrix.
Ref<NSView> ViewWidgets::viewOfWidget(GtkWidget* widget) const
{
    auto* entry = state_->entryOfWidget(widget);
    return entry ? entry->model.lock() : nullptr;
}
