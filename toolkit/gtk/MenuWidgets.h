#pragma once
// The application's main menu as a GtkMenuBar. A menu becomes widgets when
// it is first opened, not before, so that a menu of thousands of font items
// costs nothing until the user looks; just before a menu opens its items
// are validated (NSMenu::isItemEnabled). The menus' notifications show at
// once in the menus that have widgets: an item added, removed or changed,
// or the whole menu again, with the stale widgets dropped. Choosing an item
// performs it through its menu; a key equivalent typed with Ctrl (the
// platform's Command) performs the item that carries it. The main menu
// hears when the user's tracking of the bar begins and ends.

#include "foundation/NSObject.h"

#include <gtk/gtk.h>

#include <memory>

class NSMenu;
class NSMenuItem;

class MenuWidgets {
public:
    MenuWidgets();
    ~MenuWidgets();
    MenuWidgets(const MenuWidgets&) = delete;
    MenuWidgets& operator=(const MenuWidgets&) = delete;

    // The bar of `mainMenu`'s items, in place of any earlier one; nil, and
    // no bar, for a nil menu.
    void showMainMenu(const Ref<NSMenu>& mainMenu);
    // Held by this object, whichever window shows it.
    GtkWidget* menuBar() const;
    GtkWidget* menuWidget(const Ref<NSMenu>& menu) const;
    Ref<NSMenuItem> itemOfWidget(GtkWidget* widget) const;

    // Whether a key press was a key equivalent of an enabled item of the
    // main menu, which is then performed.
    bool performKeyEquivalent(const GdkEventKey& event);

private:
    struct State;
    std::unique_ptr<State> state_;
};
