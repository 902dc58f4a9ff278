#pragma once
// The menu model. Menus may be built and filled on a worker thread while the
// main thread reads them, so every operation takes the model's lock; lists
// handed out are snapshots. Presenters learn of changes through the menu
// notifications, which are delivered on the main thread.
//
// A menu's notifications are batched, because a build fills thousands of
// items at launch: the first change since the last delivery asks the main
// run loop for one delivery at its next pass, and the changes until then
// are only counted. That delivery is DidAdd, DidRemove or DidChange with
// the item's index (NSMenuItemIndex) when exactly one item was added,
// removed or changed (an item added and then changed, or changed several
// times, counts once), and otherwise one DidChange with the index -1:
// reload the whole menu. An item's change is one of its title, image,
// enabled flag, key equivalent, submenu, target or action.

#include "foundation/NSObject.h"
#include "foundation/NSRange.h"
#include "foundation/NSString.h"

#include <vector>

class NSArray;
class NSImage;
class NSMenu;

inline const Ref<NSString> NSMenuDidAddItemNotification = "NSMenuDidAddItemNotification"_ns;
inline const Ref<NSString> NSMenuDidRemoveItemNotification = "NSMenuDidRemoveItemNotification"_ns;
inline const Ref<NSString> NSMenuDidChangeItemNotification = "NSMenuDidChangeItemNotification"_ns;
// The user's tracking of a menu began (the menu bar: its first menu
// opened) and ended (every menu closed again: an item chosen, Escape, a
// click elsewhere), with the menu as object. A presenter reports them
// (didBeginTracking, didEndTracking); they are posted on the main thread.
inline const Ref<NSString> NSMenuDidBeginTrackingNotification = "NSMenuDidBeginTrackingNotification"_ns;
inline const Ref<NSString> NSMenuDidEndTrackingNotification = "NSMenuDidEndTrackingNotification"_ns;
// The userInfo key of the menu notifications: an NSNumber, the item's index,
// or -1 for a change of the whole menu.
inline const Ref<NSString> NSMenuItemIndex = "NSMenuItemIndex"_ns;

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
    // Tells the item's menu, if any, that the item changed. Under the lock.
    void changedLocked();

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

    // What a presenter reports of the user's tracking of the menu; each
    // posts its notification. Main thread only.
    void didBeginTracking();
    void didEndTracking();

    // The first item whose title equals `title` exactly; nil when none does.
    Ref<NSMenuItem> itemWithTitle(const Ref<NSString>& title) const;
    Ref<NSMenuItem> itemAtIndex(NSInteger index) const;
    // By identity; -1 when the item is not in this menu.
    NSInteger indexOfItem(const Ref<NSMenuItem>& item) const;
    NSInteger indexOfItemWithSubmenu(const Ref<NSMenu>& submenu) const;
    Ref<NSArray> itemArray() const;
    std::vector<Ref<NSMenuItem>> items() const;
    NSInteger numberOfItems() const;

    // While off, the menu posts nothing and keeps count of its changes;
    // turned on again, it posts one change of the whole menu when anything
    // changed meanwhile. On by default.
    void setMenuChangedMessagesEnabled(bool enabled);
    bool menuChangedMessagesEnabled() const;

private:
    friend class NSMenuItem;
    enum class Change : unsigned char { Add, Remove, Item };

    void insertLocked(const Ref<NSMenuItem>& item, NSInteger atIndex);
    // Counts a change and asks for a delivery when none is on its way. The
    // whole cost of a change when nobody listens: a few stores under the
    // lock, and one queued block per batch.
    void changedLocked(Change change, NSInteger index, const NSMenuItem* item);
    void scheduleDeliveryLocked();
    // On the main thread: posts what changed since the last delivery.
    void deliverChanges();

    Ref<NSString> title_;
    std::vector<Ref<NSMenuItem>> items_;
    std::weak_ptr<NSMenu> supermenu_;

    // What changed since the last delivery: nothing, one change (its kind,
    // and the index of an item removed or the item added or changed), or
    // more (a change of the whole menu).
    enum class Pending : unsigned char { None, One, Many };
    Pending pending_ = Pending::None;
    Change pendingChange_ = Change::Item;
    NSInteger pendingIndex_ = -1;
    std::weak_ptr<NSMenuItem> pendingItem_;
    bool deliveryScheduled_ = false;
    bool changedMessagesEnabled_ = true;
};
