#include "gtk/MenuWidgets.h"

#include "appkit/NSBitmapImageRep.h"
#include "appkit/NSImage.h"
#include "appkit/NSMenu.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNotification.h"
#include "foundation/NSNumber.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSString.h"
#include "gtk/PresenterSupport.h"

#include <cairo.h>
#include <gtk/gtk-a11y.h>

#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// What a screen reader speaks for the item: its title, or for an item that
// shows only a picture (a font item) the font name it stands for.
std::string accessibleNameOf(const NSMenuItem& item)
{
    std::string title = utf8(item.title());
    if (title.empty())
        if (auto name = cast<NSString>(item.representedObject()))
            title = name->UTF8String();
    return title;
}

// A picture at its pixel size, drawn from one cairo surface made from the
// image's bitmap the first time any of it is to be seen, against the start
// of what it is given as a label is. Lighter than a GtkImage, which works
// out a text baseline of its own for every picture as a menu of thousands
// measures itself; and of thousands of samples in a menu, only the screenful
// shown is decoded.
struct ToolkitPicture {
    GtkWidget parent;
    // The image until its surface is made.
    Ref<NSImage>* image;
    cairo_surface_t* surface;
    gint width, height;
};

struct ToolkitPictureClass {
    GtkWidgetClass parent;
};

G_DEFINE_TYPE(ToolkitPicture, toolkit_picture, GTK_TYPE_WIDGET)

ToolkitPicture* pictureOf(GtkWidget* widget) { return reinterpret_cast<ToolkitPicture*>(widget); }

// The surface of the picture's pixels, made now if need be; nil when the
// image has none to give.
cairo_surface_t* surfaceOf(ToolkitPicture* picture)
{
    if (picture->surface || !picture->image)
        return picture->surface;
    auto bitmap = cast<NSBitmapImageRep>((*picture->image)->representations()->firstObject());
    delete picture->image;
    picture->image = nullptr;
    if (!bitmap || bitmap->pixelsWide() <= 0 || bitmap->pixelsHigh() <= 0)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap->pixelsWide(), bitmap->pixelsHigh());
    cairo_surface_flush(surface);
    bitmap->getPremultipliedARGB(cairo_image_surface_get_data(surface), static_cast<std::size_t>(cairo_image_surface_get_stride(surface)));
    cairo_surface_mark_dirty(surface);
    picture->surface = surface;
    return surface;
}

void toolkit_picture_class_init(ToolkitPictureClass* pictureClass)
{
    auto* widgetClass = GTK_WIDGET_CLASS(pictureClass);
    widgetClass->get_preferred_width = [](GtkWidget* widget, gint* minimum, gint* natural) { *minimum = *natural = pictureOf(widget)->width; };
    widgetClass->get_preferred_height = [](GtkWidget* widget, gint* minimum, gint* natural) { *minimum = *natural = pictureOf(widget)->height; };
    widgetClass->draw = [](GtkWidget* widget, cairo_t* cr) -> gboolean {
        GdkRectangle clip;
        if (!gdk_cairo_get_clip_rectangle(cr, &clip))
            return FALSE;
        ToolkitPicture* picture = pictureOf(widget);
        cairo_surface_t* surface = surfaceOf(picture);
        if (!surface)
            return FALSE;
        const int x = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL ? gtk_widget_get_allocated_width(widget) - picture->width : 0;
        const int y = (gtk_widget_get_allocated_height(widget) - picture->height) / 2;
        cairo_set_source_surface(cr, surface, x, y);
        // Greyed with its item, as GTK dims a disabled item's icon.
        cairo_paint_with_alpha(cr, gtk_widget_is_sensitive(widget) ? 1.0 : 0.5);
        return FALSE;
    };
    G_OBJECT_CLASS(pictureClass)->finalize = [](GObject* object) {
        ToolkitPicture* picture = pictureOf(GTK_WIDGET(object));
        delete picture->image;
        if (picture->surface)
            cairo_surface_destroy(picture->surface);
        G_OBJECT_CLASS(toolkit_picture_parent_class)->finalize(object);
    };
}

void toolkit_picture_init(ToolkitPicture* picture)
{
    picture->image = nullptr;
    picture->surface = nullptr;
    picture->width = picture->height = 0;
    gtk_widget_set_has_window(GTK_WIDGET(picture), FALSE);
}

// The image at its pixel size (the next whole pixel each way), or nil for
// an image without pixels.
GtkWidget* imageWidgetOf(const Ref<NSImage>& image)
{
    const NSSize size = image->size();
    if (!image->isValid() || !(size.width > 0) || !(size.height > 0))
        return nullptr;
    auto* picture = static_cast<ToolkitPicture*>(g_object_new(toolkit_picture_get_type(), nullptr));
    picture->image = new Ref<NSImage>(image);
    picture->width = static_cast<gint>(std::ceil(size.width));
    picture->height = static_cast<gint>(std::ceil(size.height));
    return GTK_WIDGET(picture);
}

// A key equivalent as GDK's key and modifiers: an upper-case letter asks
// for Shift too.
bool acceleratorOf(const NSString& keyEquivalent, guint& key, GdkModifierType& modifiers)
{
    if (keyEquivalent.length() != 1)
        return false;
    const gunichar character = keyEquivalent.characterAtIndex(0);
    modifiers = GDK_CONTROL_MASK;
    if (g_unichar_isupper(character))
        modifiers = static_cast<GdkModifierType>(modifiers | GDK_SHIFT_MASK);
    key = gdk_unicode_to_keyval(g_unichar_tolower(character));
    return key != 0;
}

// A menu item, with the name that its accessible object gives a screen
// reader when the item shows only a picture, and that accessible object.
struct ToolkitMenuItem {
    GtkMenuItem parent;
    gchar* accessibleName;
};

struct ToolkitMenuItemClass {
    GtkMenuItemClass parent;
};

// GTK's accessible object of a menu item notifies each item of its submenu
// as the item is selected or deselected (a menu opening under its title in
// the bar, or closing), and finds each of them by listing the submenu's
// items afresh: with a menu of thousands of fonts that cost a hundred
// milliseconds each time. This one lists them once, until the submenu
// changes.
struct ToolkitMenuItemAccessible {
    GtkMenuItemAccessible parent;
    // The submenu that `items` lists (not held), and its items; nil until
    // asked for, and again once the submenu gains, loses or changes items.
    GtkWidget* listedMenu;
    GPtrArray* items;
};

struct ToolkitMenuItemAccessibleClass {
    GtkMenuItemAccessibleClass parent;
};

G_DEFINE_TYPE(ToolkitMenuItem, toolkit_menu_item, GTK_TYPE_MENU_ITEM)
G_DEFINE_TYPE(ToolkitMenuItemAccessible, toolkit_menu_item_accessible, GTK_TYPE_MENU_ITEM_ACCESSIBLE)

void forgetListedItems(ToolkitMenuItemAccessible* accessible)
{
    if (accessible->listedMenu)
        g_signal_handlers_disconnect_by_data(accessible->listedMenu, accessible);
    accessible->listedMenu = nullptr;
    g_clear_pointer(&accessible->items, g_ptr_array_unref);
}

// The items of the item's submenu, or nil when it has none.
GPtrArray* listedItems(ToolkitMenuItemAccessible* accessible)
{
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    GtkWidget* submenu = widget ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)) : nullptr;
    if (submenu != accessible->listedMenu)
        forgetListedItems(accessible);
    if (!submenu)
        return nullptr;
    if (!accessible->items) {
        accessible->listedMenu = submenu;
        accessible->items = g_ptr_array_new();
        gtk_container_foreach(GTK_CONTAINER(submenu), [](GtkWidget* child, gpointer items) { g_ptr_array_add(static_cast<GPtrArray*>(items), child); }, accessible->items);
        g_signal_connect(submenu, "insert", G_CALLBACK(+[](GtkMenuShell*, GtkWidget*, gint, ToolkitMenuItemAccessible* accessible) { forgetListedItems(accessible); }), accessible);
        g_signal_connect(submenu, "remove", G_CALLBACK(+[](GtkContainer*, GtkWidget*, ToolkitMenuItemAccessible* accessible) { forgetListedItems(accessible); }), accessible);
        g_signal_connect_swapped(submenu, "destroy", G_CALLBACK(forgetListedItems), accessible);
    }
    return accessible->items;
}

gint toolkitMenuItemAccessibleChildCount(AtkObject* object)
{
    GPtrArray* items = listedItems(reinterpret_cast<ToolkitMenuItemAccessible*>(object));
    // An empty submenu may fill itself as it shows: GTK's own count sees to that.
    if (items && items->len)
        return static_cast<gint>(items->len);
    return ATK_OBJECT_CLASS(toolkit_menu_item_accessible_parent_class)->get_n_children(object);
}

AtkObject* toolkitMenuItemAccessibleChild(AtkObject* object, gint index)
{
    GPtrArray* items = listedItems(reinterpret_cast<ToolkitMenuItemAccessible*>(object));
    if (!items || !items->len)
        return ATK_OBJECT_CLASS(toolkit_menu_item_accessible_parent_class)->ref_child(object, index);
    if (index < 0 || static_cast<guint>(index) >= items->len)
        return nullptr;
    return ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(GTK_WIDGET(g_ptr_array_index(items, index)))));
}

const gchar* toolkitMenuItemAccessibleName(AtkObject* object)
{
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    if (widget && reinterpret_cast<ToolkitMenuItem*>(widget)->accessibleName && !object->name)
        return reinterpret_cast<ToolkitMenuItem*>(widget)->accessibleName;
    return ATK_OBJECT_CLASS(toolkit_menu_item_accessible_parent_class)->get_name(object);
}

void toolkitMenuItemAccessibleFinalize(GObject* object)
{
    forgetListedItems(reinterpret_cast<ToolkitMenuItemAccessible*>(object));
    G_OBJECT_CLASS(toolkit_menu_item_accessible_parent_class)->finalize(object);
}

void toolkit_menu_item_accessible_class_init(ToolkitMenuItemAccessibleClass* accessibleClass)
{
    ATK_OBJECT_CLASS(accessibleClass)->get_n_children = toolkitMenuItemAccessibleChildCount;
    ATK_OBJECT_CLASS(accessibleClass)->ref_child = toolkitMenuItemAccessibleChild;
    ATK_OBJECT_CLASS(accessibleClass)->get_name = toolkitMenuItemAccessibleName;
    G_OBJECT_CLASS(accessibleClass)->finalize = toolkitMenuItemAccessibleFinalize;
}

void toolkit_menu_item_accessible_init(ToolkitMenuItemAccessible* accessible)
{
    accessible->listedMenu = nullptr;
    accessible->items = nullptr;
}

void toolkitMenuItemFinalize(GObject* object)
{
    g_free(reinterpret_cast<ToolkitMenuItem*>(object)->accessibleName);
    G_OBJECT_CLASS(toolkit_menu_item_parent_class)->finalize(object);
}

void toolkit_menu_item_class_init(ToolkitMenuItemClass* itemClass)
{
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(itemClass), toolkit_menu_item_accessible_get_type());
    G_OBJECT_CLASS(itemClass)->finalize = toolkitMenuItemFinalize;
}

void toolkit_menu_item_init(ToolkitMenuItem* item) { item->accessibleName = nullptr; }

GtkWidget* toolkitMenuItemNew() { return GTK_WIDGET(g_object_new(toolkit_menu_item_get_type(), nullptr)); }

void toolkitMenuItemSetAccessibleName(GtkWidget* widget, const std::string& name)
{
    auto* item = reinterpret_cast<ToolkitMenuItem*>(widget);
    g_free(item->accessibleName);
    item->accessibleName = g_strdup(name.c_str());
}

} // namespace

struct MenuWidgets::State {
    struct MenuEntry {
        std::weak_ptr<NSMenu> model;
        // The GtkMenuBar or GtkMenu that holds the item widgets.
        GtkWidget* shell = nullptr;
        bool filled = false;
    };

    GtkWidget* bar = nullptr;
    std::weak_ptr<NSMenu> mainMenu;
    std::unordered_map<const NSMenu*, MenuEntry> menus;
    std::unordered_map<GtkWidget*, std::weak_ptr<NSMenuItem>> items;
    std::vector<id> observers;
    bool tracking = false;
    guint selectSignal = 0;
    gulong selectHook = 0;

    MenuEntry* find(const NSMenu* menu)
    {
        auto found = menus.find(menu);
        return found == menus.end() ? nullptr : &found->second;
    }

    void track(const Ref<NSMenu>& menu, GtkWidget* shell, bool filled)
    {
        menus[menu.get()] = {menu, shell, filled};
        g_object_set_data(G_OBJECT(shell), "toolkit-menu", const_cast<NSMenu*>(menu.get()));
        g_signal_connect(shell, "destroy", G_CALLBACK(+[](GtkWidget* shell, gpointer data) {
            auto* state = static_cast<State*>(data);
            auto* menu = static_cast<const NSMenu*>(g_object_get_data(G_OBJECT(shell), "toolkit-menu"));
            if (auto* entry = state->find(menu); entry && entry->shell == shell)
                state->menus.erase(menu);
        }), this);
    }

    void fill(const Ref<NSMenu>& menu, MenuEntry& entry)
    {
        gtk_container_foreach(GTK_CONTAINER(entry.shell), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
        // Last to first: a shell appends at the end of a list it walks.
        const auto items = menu->items();
        for (auto item = items.rbegin(); item != items.rend(); ++item)
            gtk_menu_shell_prepend(GTK_MENU_SHELL(entry.shell), make(*item, entry.shell));
        entry.filled = true;
        gtk_widget_show_all(entry.shell);
    }

    GtkWidget* make(const Ref<NSMenuItem>& item, GtkWidget* shell)
    {
        if (item->isSeparatorItem()) {
            GtkWidget* separator = gtk_separator_menu_item_new();
            remember(separator, item);
            return separator;
        }
        // As few widgets as the item needs: a menu of thousands of fonts
        // measures each of them as it opens.
        GtkWidget* widget = toolkitMenuItemNew();
        GtkWidget* picture = item->image() ? imageWidgetOf(item->image()) : nullptr;
        const std::string title = utf8(item->title());
        GtkWidget* label = nullptr;
        if (!title.empty() || !picture) {
            label = gtk_accel_label_new(title.c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            guint key = 0;
            GdkModifierType modifiers {};
            if (auto equivalent = item->keyEquivalent(); equivalent && acceleratorOf(*equivalent, key, modifiers))
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
        }
        if (picture && label) {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            gtk_box_pack_start(GTK_BOX(box), picture, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
            gtk_container_add(GTK_CONTAINER(widget), box);
        } else {
            gtk_container_add(GTK_CONTAINER(widget), picture ? picture : label);
        }
        // A label names its item for screen readers; a picture alone does
        // not, so the item carries the name for its accessible object.
        if (!label)
            toolkitMenuItemSetAccessibleName(widget, accessibleNameOf(*item));
        gtk_widget_set_sensitive(widget, item->isEnabled());
        remember(widget, item);

        if (auto submenu = item->submenu()) {
            GtkWidget* submenuShell = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenuShell);
            track(submenu, submenuShell, false);
            g_signal_connect(submenuShell, "show", G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<State*>(data)->trackingBegan(); }), this);
            // A title of the bar pops its menu up at once, before GTK's
            // "select" reaches the hook; the pointer on its way comes first.
            if (shell == bar)
                g_signal_connect(widget, "enter-notify-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                    auto* state = static_cast<State*>(data);
                    if (gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(state->bar)))
                        state->opening(widget);
                    return FALSE;
                }), this);
        } else {
            g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkWidget* widget, gpointer data) { static_cast<State*>(data)->chosen(widget); }), this);
        }
        return widget;
    }

    void remember(GtkWidget* widget, const Ref<NSMenuItem>& item)
    {
        items[widget] = item;
        g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) { static_cast<State*>(data)->items.erase(widget); }), this);
    }

    // The bar's tracking: from the first menu shown until the bar lets go.
    void trackingBegan()
    {
        if (tracking)
            return;
        tracking = true;
        if (auto menu = mainMenu.lock())
            menu->didBeginTracking();
    }

    void trackingEnded()
    {
        if (!tracking)
            return;
        tracking = false;
        if (auto menu = mainMenu.lock())
            menu->didEndTracking();
    }

    Ref<NSMenuItem> itemOf(GtkWidget* widget)
    {
        auto found = items.find(widget);
        return found == items.end() ? nullptr : found->second.lock();
    }

    // The submenu of the item is about to show: its widgets, made now if
    // this is the first time, and whether each item can be chosen now.
    void opening(GtkWidget* widget)
    {
        auto item = itemOf(widget);
        auto submenu = item ? item->submenu() : nullptr;

        auto* entry = submenu ? find(submenu.get()) : nullptr;
        if (!entry)
            return;
        if (!entry->filled) {
            fill(submenu, *entry);
            // A title of the bar reached with the arrow keys pops its menu
            // up before the hook above hears of it: the menu measured itself
            // empty, and takes its size again now.
            if (GTK_IS_MENU(entry->shell) && gtk_widget_get_visible(entry->shell) && gtk_widget_get_parent(widget) == bar)
                reopenTitle(widget);
        }
        validate(*entry);
    }

    // Opens the title's menu again on the next pass, now that it has its
    // items, if the bar still has the title selected.
    void reopenTitle(GtkWidget* title)
    {
        g_object_ref(title);
        NSRunLoop::mainRunLoop()->performBlock([this, title] {
            if (bar && gtk_widget_get_parent(title) == bar && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar)) == title) {
                gtk_menu_shell_deselect(GTK_MENU_SHELL(bar));
                gtk_menu_shell_select_item(GTK_MENU_SHELL(bar), title);
            }
            g_object_unref(title);
        });
    }

    void validate(MenuEntry& entry)
    {
        GList* children = gtk_container_get_children(GTK_CONTAINER(entry.shell));
        for (GList* child = children; child; child = child->next) {
            auto* widget = static_cast<GtkWidget*>(child->data);
            if (auto item = itemOf(widget); item && !item->isSeparatorItem())
                gtk_widget_set_sensitive(widget, NSMenu::isItemEnabled(item));
        }
        g_list_free(children);
    }

    void chosen(GtkWidget* widget) { perform(itemOf(widget)); }

    // Performed on the next pass, once GTK has closed the menu, when the
    // item is still in its menu and enabled.
    static void perform(const Ref<NSMenuItem>& chosenItem)
    {
        std::weak_ptr<NSMenuItem> weak = chosenItem;
        performUserAction([weak] {
            auto item = weak.lock();
            auto menu = item ? item->menu() : nullptr;
            if (!menu)
                return;
            if (const NSInteger index = menu->indexOfItem(item); index >= 0 && NSMenu::isItemEnabled(item))
                menu->performActionForItemAtIndex(index);
        });
    }

    GtkWidget* childAt(const MenuEntry& entry, NSInteger index)
    {
        GList* children = gtk_container_get_children(GTK_CONTAINER(entry.shell));
        auto* widget = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
        g_list_free(children);
        return widget;
    }

    void changed(const Ref<NSMenu>& menu, const Ref<NSString>& name, NSInteger index)
    {
        auto* entry = find(menu.get());
        // A menu not opened yet is made from the model when it opens.
        if (!entry || !entry->filled)
            return;
        const NSInteger count = menu->numberOfItems();
        if (index < 0 || index > count) {
            fill(menu, *entry);
            return;
        }
        if (name->isEqualToString(NSMenuDidAddItemNotification)) {
            GtkWidget* widget = make(menu->itemAtIndex(index), entry->shell);
            gtk_menu_shell_insert(GTK_MENU_SHELL(entry->shell), widget, static_cast<gint>(index));
            gtk_widget_show_all(widget);
        } else if (name->isEqualToString(NSMenuDidRemoveItemNotification)) {
            if (GtkWidget* widget = childAt(*entry, index))
                gtk_widget_destroy(widget);
        } else if (index < count) {
            if (GtkWidget* widget = childAt(*entry, index))
                gtk_widget_destroy(widget);
            GtkWidget* widget = make(menu->itemAtIndex(index), entry->shell);
            gtk_menu_shell_insert(GTK_MENU_SHELL(entry->shell), widget, static_cast<gint>(index));
            gtk_widget_show_all(widget);
        }
    }

    Ref<NSMenuItem> itemWithKeyEquivalent(const Ref<NSMenu>& menu, guint key, GdkModifierType modifiers)
    {
        for (const auto& item : menu->items()) {
            if (auto submenu = item->submenu()) {
                if (auto found = itemWithKeyEquivalent(submenu, key, modifiers))
                    return found;
                continue;
            }
            guint itemKey = 0;
            GdkModifierType itemModifiers {};
            if (auto equivalent = item->keyEquivalent(); equivalent && acceleratorOf(*equivalent, itemKey, itemModifiers) && itemKey == key && itemModifiers == modifiers)
                return item;
        }
        return nullptr;
    }
};

MenuWidgets::MenuWidgets() : state_(std::make_unique<State>())
{
    // An item's "select" pops its submenu up in GTK's own handler, which
    // runs before any connected one; a hook of the emission comes first, so
    // that the submenu measures itself with its items in it. The class is
    // kept: its signals are made with it.
    g_type_class_ref(GTK_TYPE_MENU_ITEM);
    state_->selectSignal = g_signal_lookup("select", GTK_TYPE_MENU_ITEM);
    state_->selectHook = g_signal_add_emission_hook(state_->selectSignal, 0, +[](GSignalInvocationHint*, guint, const GValue* parameters, gpointer data) -> gboolean {
        static_cast<State*>(data)->opening(GTK_WIDGET(g_value_get_object(&parameters[0])));
        return TRUE;
    }, state_.get(), nullptr);
    for (const auto& name : {NSMenuDidAddItemNotification, NSMenuDidRemoveItemNotification, NSMenuDidChangeItemNotification})
        state_->observers.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(name, nullptr, [state = state_.get(), name](const Ref<NSNotification>& notification) {
            auto menu = cast<NSMenu>(notification->object());
            auto info = notification->userInfo();
            auto index = info ? cast<NSNumber>(info->objectForKey(NSMenuItemIndex)) : nullptr;
            if (menu)
                state->changed(menu, name, index ? static_cast<NSInteger>(index->longLongValue()) : -1);
        }));
}

MenuWidgets::~MenuWidgets()
{
    g_signal_remove_emission_hook(state_->selectSignal, state_->selectHook);
    for (const auto& observer : state_->observers)
        NSNotificationCenter::defaultCenter()->removeObserver(observer);
    if (state_->bar)
        g_object_unref(state_->bar);
}

void MenuWidgets::showMainMenu(const Ref<NSMenu>& mainMenu)
{
    state_->trackingEnded();
    if (state_->bar) {
        // Out of its window, with its menus' widgets; the reference held
        // here goes last.
        gtk_widget_destroy(state_->bar);
        g_object_unref(state_->bar);
        state_->bar = nullptr;
    }
    state_->mainMenu = mainMenu;
    if (!mainMenu)
        return;
    state_->bar = gtk_menu_bar_new();
    // Held here, so that moving it from one window to another keeps it.
    g_object_ref_sink(state_->bar);
    g_signal_connect(state_->bar, "deactivate", G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<State*>(data)->trackingEnded(); }), state_.get());
    // Before the bar's own handler, which pops the menu up.
    g_signal_connect(state_->bar, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
        GtkWidget* widget = gtk_get_event_widget(reinterpret_cast<GdkEvent*>(event));
        while (widget && !GTK_IS_MENU_ITEM(widget))
            widget = gtk_widget_get_parent(widget);
        if (widget)
            static_cast<State*>(data)->opening(widget);
        return FALSE;
    }), state_.get());
    state_->track(mainMenu, state_->bar, false);
    state_->fill(mainMenu, *state_->find(mainMenu.get()));
}

GtkWidget* MenuWidgets::menuBar() const { return state_->bar; }

GtkWidget* MenuWidgets::menuWidget(const Ref<NSMenu>& menu) const
{
    auto* entry = state_->find(menu.get());
    return entry && entry->filled ? entry->shell : nullptr;
}

Ref<NSMenuItem> MenuWidgets::itemOfWidget(GtkWidget* widget) const { return state_->itemOf(widget); }

bool MenuWidgets::performKeyEquivalent(const GdkEventKey& event)
{
    auto mainMenu = state_->mainMenu.lock();
    auto modifiers = static_cast<GdkModifierType>(event.state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK));
    // Shift tells an upper-case letter; any other character ("?") may need
    // it only to be typed at all.
    if (!g_unichar_isalpha(gdk_keyval_to_unicode(event.keyval)))
        modifiers = static_cast<GdkModifierType>(modifiers & ~GDK_SHIFT_MASK);
    if (!mainMenu || !(modifiers & GDK_CONTROL_MASK))
        return false;
    auto item = state_->itemWithKeyEquivalent(mainMenu, gdk_keyval_to_lower(event.keyval), modifiers);
    if (!item || !NSMenu::isItemEnabled(item))
        return false;
    State::perform(item);
    return true;
}
