#pragma once
// The menu model. Menus may be built and filled on a worker thread while the
// main thread reads them, so every operation takes the model's lock; lists
// handed out are snapshots. Presenters learn of changes through the menu
// notifications, which are delivered on the main thread.

#include "foundation/NSObject.h"
#include "foundation/NSRange.h"

#include <vector>

class NSArray;
class NSImage;
class NSMenu;
class NSString;

class NSMenuItem : public NSObject {
public:
    NSMenuItem(Ref<NSString> title, SEL action, Ref<NSString> keyEquivalent);
    static Ref<NSMenuItem> separatorItem();

    Ref<NSString> title() const;
    void setTitle(const Ref<NSString>& title);
    SEL action() const;
    void setAction(const SEL& action);
    Ref<NSString> keyEquivalent() const;
    void setKeyEquivalent(const Ref<NSString>& keyEquivalent);
    // Not retained, as on the platform. Once a submenu is set, the submenu
    // is the item's target.
    id target() const;
    void setTarget(const id& target);
    id representedObject() const;
    void setRepresentedObject(const id& object);
    Ref<NSImage> image() const;
    void setImage(const Ref<NSImage>& image);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    NSInteger tag() const;
    void setTag(NSInteger tag);

    Ref<NSMenu> submenu() const;
    void setSubmenu(const Ref<NSMenu>& submenu);
    bool hasSubmenu() const { return submenu() != nullptr; }
    bool isSeparatorItem() const { return separator_; }
    Ref<NSMenu> menu() const;

private:
    friend class NSMenu;

    Ref<NSString> title_;
    SEL action_;
    Ref<NSString> keyEquivalent_;
    std::weak_ptr<NSObject> target_;
    id representedObject_;
    Ref<NSImage> image_;
    Ref<NSMenu> submenu_;
    std::weak_ptr<NSMenu> menu_;
    NSInteger tag_ = 0;
    bool enabled_ = true;
    bool separator_ = false;
};

class NSMenu : public NSObject {
public:
    explicit NSMenu(Ref<NSString> title);
    static Ref<NSMenu> menuWithTitle(const Ref<NSString>& title) { return std::make_shared<NSMenu>(title); }

    Ref<NSString> title() const;
    void setTitle(const Ref<NSString>& title);
    Ref<NSMenu> supermenu() const;

    Ref<NSMenuItem> addItemWithTitle(const Ref<NSString>& title, const SEL& action, const Ref<NSString>& keyEquivalent);
    void addItem(const Ref<NSMenuItem>& item);
    // Raises NSRangeException unless 0 <= index <= numberOfItems.
    Ref<NSMenuItem> insertItemWithTitle(const Ref<NSString>& title, const SEL& action, const Ref<NSString>& keyEquivalent, NSInteger atIndex);
    void insertItem(const Ref<NSMenuItem>& item, NSInteger atIndex);
    void removeItem(const Ref<NSMenuItem>& item);
    void removeItemAtIndex(NSInteger index);
    void setSubmenu(const Ref<NSMenu>& submenu, const Ref<NSMenuItem>& forItem);

    // What choosing the item does, on the main thread: its action goes to its
    // target, or along the responder chain when it has none
    // (NSApplication::sendAction), with the item as sender. An item without
    // an action, or whose target does not answer it, does nothing. Raises
    // NSRangeException for an index out of range.
    void performActionForItemAtIndex(NSInteger index);

    // Whether the item can be chosen now, decided afresh each time it is
    // shown or performed: an item set disabled (a separator is) cannot be;
    // otherwise the receiver of its action (its target, or when it has none
    // the one NSApplication::targetForAction finds) decides when it answers
    // validateMenuItem: (the item as argument, an NSNumber as result). An
    // item that opens a submenu, has no action or whose action nobody
    // answers stays enabled, as the toolkit's menus have always shown them
    // (the platform's automatic enabling would disable the last two).
    // Main thread only: the receiver is asked there.
    static bool isItemEnabled(const Ref<NSMenuItem>& item);

    // The first item whose title equals `title` exactly; nil when none does.
    Ref<NSMenuItem> itemWithTitle(const Ref<NSString>& title) const;
    Ref<NSMenuItem> itemAtIndex(NSInteger index) const;
    // By identity; -1 when the item is not in this menu.
    NSInteger indexOfItem(const Ref<NSMenuItem>& item) const;
    NSInteger indexOfItemWithSubmenu(const Ref<NSMenu>& submenu) const;
    Ref<NSArray> itemArray() const;
    std::vector<Ref<NSMenuItem>> items() const;
    NSInteger numberOfItems() const;

private:
    friend class NSMenuItem;
    void insertLocked(const Ref<NSMenuItem>& item, NSInteger atIndex);

    Ref<NSString> title_;
    std::vector<Ref<NSMenuItem>> items_;
    std::weak_ptr<NSMenu> supermenu_;
};
