/*
 * Keeps a tree of menus and menu items that several threads may edit, and reports the edits to
 * observers from the main run loop. A setter that alters what an item shows or does calls the
 * item's changedLocked, which passes the change to the menu holding the item, if there is one. The
 * menu folds changes into one pending record and queues at most one block, and deliverChanges
 * turns that record into a single notification. Methods whose names end in Locked expect the model
 * lock to be held already. Inserting, removing and setting a submenu keep the links between item,
 * menu and supermenu in step.
 */
#include "appkit/NSMenu.h"

#include "appkit/NSApplication.h"

#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSException.h"
#include "foundation/NSNotification.h"
#include "foundation/NSNumber.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSString.h"

#include <mutex>

namespace {

const auto menuItemRegistration = registerClass<NSMenuItem>("NSMenuItem", "");
const auto menuRegistration = registerClass<NSMenu>("NSMenu", "");

// One lock for the whole model: an item's change can touch its menu, its
// submenu and their links, and menus are small.
std::recursive_mutex& modelLock()
{
    // Recursive because locked methods call each other: removeItem holds it while indexOfItem and
    // removeItemAtIndex take it again on the same thread. With a plain mutex that would deadlock.
    static std::recursive_mutex lock;
    return lock;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Titles and key equivalents pass through here before being stored, so the setters can call
// isEqualToString on the new value without checking for null.
Ref<NSString> orEmpty(const Ref<NSString>& text) { return text ? text : NSString::string(); }

} // namespace

NSMenuItem::NSMenuItem(Ref<NSString> title, SEL action, Ref<NSString> keyEquivalent)
    : title_(orEmpty(title)), action_(std::move(action)), keyEquivalent_(orEmpty(keyEquivalent))
{
}

Ref<NSMenuItem> NSMenuItem::separatorItem()
{
    // No lock is needed for these writes, as no other thread can have the item yet.
    auto item = std::make_shared<NSMenuItem>(NSString::string(), SEL(), NSString::string());
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

Ref<NSString> NSMenuItem::title() const
{
    Guard guard(modelLock());
    return title_;
}

void NSMenuItem::setTitle(const Ref<NSString>& title)
{
    Guard guard(modelLock());
    auto newTitle = orEmpty(title);
    // Setting an equal title ends here and posts nothing, so refreshing a menu with unchanged
    // values costs observers no work.
    if (newTitle->isEqualToString(title_))
        return;
    title_ = std::move(newTitle);
    changedLocked();
}

SEL NSMenuItem::action() const
{
    Guard guard(modelLock());
    return action_;
}

void NSMenuItem::setAction(const SEL& action)
{
    Guard guard(modelLock());
    if (action == action_)
        return;
    action_ = action;
    changedLocked();
}

Ref<NSString> NSMenuItem::keyEquivalent() const
{
    Guard guard(modelLock());
    return keyEquivalent_;
}

void NSMenuItem::setKeyEquivalent(const Ref<NSString>& keyEquivalent)
{
    Guard guard(modelLock());
    auto newKey = orEmpty(keyEquivalent);
    if (newKey->isEqualToString(keyEquivalent_))
        return;
    keyEquivalent_ = std::move(newKey);
    changedLocked();
}

id NSMenuItem::target() const
{
    Guard guard(modelLock());
    return target_.lock();
}

void NSMenuItem::setTarget(const id& target)
{
    Guard guard(modelLock());
    // The target is held weakly, so the item does not keep it alive. A target that has gone reads
    // as null, and setting null then counts as no change.
    if (target_.lock() == target)
        return;
    target_ = target;
    changedLocked();
}

id NSMenuItem::representedObject() const
{
    Guard guard(modelLock());
    return representedObject_;
}

void NSMenuItem::setRepresentedObject(const id& object)
{
    Guard guard(modelLock());
    // Unlike the title or image, the represented object is stored without a notification; the tag
    // is treated the same way.
    representedObject_ = object;
}

Ref<NSImage> NSMenuItem::image() const
{
    Guard guard(modelLock());
    return image_;
}

void NSMenuItem::setImage(const Ref<NSImage>& image)
{
    Guard guard(modelLock());
    // Images are compared by identity, so setting the same image object again after drawing into
    // it reports nothing.
    if (image == image_)
        return;
    image_ = image;
    changedLocked();
}

bool NSMenuItem::isEnabled() const
{
    Guard guard(modelLock());
    return enabled_;
}

void NSMenuItem::setEnabled(bool enabled)
{
    Guard guard(modelLock());
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    changedLocked();
}

NSInteger NSMenuItem::tag() const
{
    Guard guard(modelLock());
    return tag_;
}

void NSMenuItem::setTag(NSInteger tag)
{
    Guard guard(modelLock());
    tag_ = tag;
}

Ref<NSMenu> NSMenuItem::submenu() const
{
    Guard guard(modelLock());
    return submenu_;
}

// Attaches, replaces or, with null, detaches the submenu. A menu that already hangs under another
// menu is refused before anything is altered; passing the item's current submenu again is allowed
// and posts nothing.
void NSMenuItem::setSubmenu(const Ref<NSMenu>& submenu)
{
    Guard guard(modelLock());
    if (submenu && submenu != submenu_ && submenu->supermenu_.lock())
        throw NSException(NSInternalInconsistencyException, "setSubmenu: the menu already has a supermenu");
    // The old link is cleared before the new one is set. In the other order, setting the current
    // submenu again would leave it without a supermenu.
    if (submenu_)
        submenu_->supermenu_.reset();
    const bool changed = submenu != submenu_;
    submenu_ = submenu;
    if (submenu) {
        // While the item is in no menu this copies an empty link; insertLocked fills it in when
        // the item is added.
        submenu->supermenu_ = menu_;
        target_ = submenu;
    }
    if (changed)
        changedLocked();
}

Ref<NSMenu> NSMenuItem::menu() const
{
    Guard guard(modelLock());
    return menu_.lock();
}

void NSMenuItem::changedLocked()
{
    // An item outside a menu has nobody to tell, so its change is only stored. The index is passed
    // as -1 because the delivery looks up the item's position itself.
    if (auto menu = menu_.lock())
        menu->changedLocked(NSMenu::Change::Item, -1, this);
}

NSMenu::NSMenu(Ref<NSString> title) : title_(orEmpty(title)) {}

Ref<NSString> NSMenu::title() const
{
    Guard guard(modelLock());
    return title_;
}

void NSMenu::setTitle(const Ref<NSString>& title)
{
    Guard guard(modelLock());
    title_ = orEmpty(title);
}

Ref<NSMenu> NSMenu::supermenu() const
{
    Guard guard(modelLock());
    return supermenu_.lock();
}

Ref<NSMenuItem> NSMenu::addItemWithTitle(const Ref<NSString>& title, const SEL& action, const Ref<NSString>& keyEquivalent)
{
    auto item = std::make_shared<NSMenuItem>(title, action, keyEquivalent);
    // The lock spans both reading the size and inserting, so another thread cannot change the item
    // count in between and make the append land elsewhere.
    Guard guard(modelLock());
    insertLocked(item, static_cast<NSInteger>(items_.size()));
    return item;
}

void NSMenu::addItem(const Ref<NSMenuItem>& item)
{
    Guard guard(modelLock());
    insertLocked(item, static_cast<NSInteger>(items_.size()));
}

Ref<NSMenuItem> NSMenu::insertItemWithTitle(const Ref<NSString>& title, const SEL& action, const Ref<NSString>& keyEquivalent, NSInteger atIndex)
{
    auto item = std::make_shared<NSMenuItem>(title, action, keyEquivalent);
    insertItem(item, atIndex);
    return item;
}

void NSMenu::insertItem(const Ref<NSMenuItem>& item, NSInteger atIndex)
{
    Guard guard(modelLock());
    insertLocked(item, atIndex);
}

// The common path of all insertions. The three checks come before the first change, so a refused
// item leaves the menu untouched. The menu must itself be owned by a shared pointer, since the
// item's back link is made from shared_from_this.
void NSMenu::insertLocked(const Ref<NSMenuItem>& item, NSInteger atIndex)
{
    if (!item)
        throw NSException(NSInvalidArgumentException, "insertItem:atIndex: nil item");
    if (item->menu_.lock())
        throw NSException(NSInternalInconsistencyException, "insertItem:atIndex: the item is already in a menu");
    // An index equal to the size is valid and appends: with 3 items, 0 to 3 are accepted and 4
    // raises.
    if (atIndex < 0 || static_cast<std::size_t>(atIndex) > items_.size())
        throw NSException(NSRangeException, "insertItem:atIndex: index " + std::to_string(atIndex) + " beyond bounds " + std::to_string(items_.size()));
    items_.insert(items_.begin() + atIndex, item);
    auto self = std::static_pointer_cast<NSMenu>(shared_from_this());
    item->menu_ = self;
    if (item->submenu_)
        item->submenu_->supermenu_ = self;
    changedLocked(Change::Add, atIndex, item.get());
}

void NSMenu::removeItem(const Ref<NSMenuItem>& item)
{
    Guard guard(modelLock());
    // Holding the lock across the search and the removal keeps the index valid. An item that is
    // not in this menu gives -1 and is ignored.
    auto index = indexOfItem(item);
    if (index >= 0)
        removeItemAtIndex(index);
}

void NSMenu::removeItemAtIndex(NSInteger index)
{
    Guard guard(modelLock());
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        throw NSException(NSRangeException, "removeItemAtIndex: index " + std::to_string(index) + " beyond bounds " + std::to_string(items_.size()));
    // This copy keeps the item alive after the erase, which may drop the last other reference, so
    // that its links can still be cleared.
    auto item = items_[index];
    items_.erase(items_.begin() + index);
    item->menu_.reset();
    if (item->submenu_)
        item->submenu_->supermenu_.reset();
    changedLocked(Change::Remove, index, nullptr);
}

void NSMenu::setSubmenu(const Ref<NSMenu>& submenu, const Ref<NSMenuItem>& forItem)
{
    if (forItem)
        forItem->setSubmenu(submenu);
}

// The item is looked up under the lock, but the action is sent after it is released, so the
// receiver may take its time or edit menus without holding up other threads. An index out of range
// raises in itemAtIndex. The item's enabled state is not consulted here.
void NSMenu::performActionForItemAtIndex(NSInteger index)
{
    auto item = itemAtIndex(index);
    NSApplication::sharedApplication()->sendAction(item->action(), item->target(), item);
}

// Decides in steps: an item switched off is disabled whatever its target says; one with a submenu
// or without an action is enabled without asking; otherwise the action's receiver decides if it
// implements validateMenuItem:. The receiver is asked with the lock released. The item must not be
// null.
bool NSMenu::isItemEnabled(const Ref<NSMenuItem>& item)
{
    if (!item->isEnabled())
        return false;
    const auto action = item->action();
    if (item->hasSubmenu() || action.empty())
        return true;
    const auto receiver = NSApplication::sharedApplication()->targetForAction(action, item->target());
    if (!receiver || !::respondsToSelector(receiver, "validateMenuItem:"))
        return true;
    // An answer that is not a number casts to null and counts as disabled.
    const auto answer = cast<NSNumber>(sendMessage(receiver, "validateMenuItem:", item));
    return answer && answer->boolValue();
}

Ref<NSMenuItem> NSMenu::itemWithTitle(const Ref<NSString>& title) const
{
    Guard guard(modelLock());
    for (const auto& item : items_)
        if (item->title_->isEqualToString(title))
            return item;
    return nullptr;
}

Ref<NSMenuItem> NSMenu::itemAtIndex(NSInteger index) const
{
    Guard guard(modelLock());
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        throw NSException(NSRangeException, "itemAtIndex: index " + std::to_string(index) + " beyond bounds " + std::to_string(items_.size()));
    return items_[index];
}

NSInteger NSMenu::indexOfItem(const Ref<NSMenuItem>& item) const
{
    Guard guard(modelLock());
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item)
            return static_cast<NSInteger>(i);
    return -1;
}

NSInteger NSMenu::indexOfItemWithSubmenu(const Ref<NSMenu>& submenu) const
{
    Guard guard(modelLock());
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (submenu && items_[i]->submenu_ == submenu)
            return static_cast<NSInteger>(i);
    return -1;
}

Ref<NSArray> NSMenu::itemArray() const
{
    Guard guard(modelLock());
    return std::make_shared<NSArray>(std::vector<id>(items_.begin(), items_.end()));
}

// Returns a copy of the list, so a caller can walk it without the lock while other threads insert
// or remove. The items themselves are shared, not copied.
std::vector<Ref<NSMenuItem>> NSMenu::items() const
{
    Guard guard(modelLock());
    return items_;
}

NSInteger NSMenu::numberOfItems() const
{
    Guard guard(modelLock());
    return static_cast<NSInteger>(items_.size());
}

bool NSMenu::menuChangedMessagesEnabled() const
{
    Guard guard(modelLock());
    return changedMessagesEnabled_;
}

// Changes are still recorded while messages are off, only not scheduled. Switching them on again
// reports whatever was recorded as one general change with index -1, even if it was a single new
// title.
void NSMenu::setMenuChangedMessagesEnabled(bool enabled)
{
    Guard guard(modelLock());
    if (enabled == changedMessagesEnabled_)
        return;
    changedMessagesEnabled_ = enabled;
    if (!enabled || pending_ == Pending::None)
        return;
    // A presenter has missed every change made meanwhile.
    pending_ = Pending::Many;
    scheduleDeliveryLocked();
}

// Merges a change into the pending record. The first is kept in detail; a later change to that
// same item adds nothing; anything else reduces the record to Many. Adding an item and then
// setting its title is still delivered as one addition, while adding two items becomes a general
// change.
void NSMenu::changedLocked(Change change, NSInteger index, const NSMenuItem* item)
{
    if (pending_ == Pending::None) {
        pending_ = Pending::One;
        pendingChange_ = change;
        pendingIndex_ = index;
        if (item)
            pendingItem_ = std::static_pointer_cast<NSMenuItem>(item->self());
        else
            pendingItem_.reset();
    } else if (pending_ == Pending::One && change == Change::Item && pendingChange_ != Change::Remove && pendingItem_.lock().get() == item) {
        // The same item again: the delivery shows it as it is by then.
    } else {
        pending_ = Pending::Many;
        pendingItem_.reset();
    }
    if (changedMessagesEnabled_)
        scheduleDeliveryLocked();
}

void NSMenu::scheduleDeliveryLocked()
{
    // However many changes arrive before the main loop runs, one block is queued: filling a menu
    // with 200 items posts one notification, not 200.
    if (deliveryScheduled_)
        return;
    deliveryScheduled_ = true;
    // The block holds the menu weakly, so a queued delivery does not prolong its life; if the menu
    // is gone by then, nothing is posted.
    NSRunLoop::mainRunLoop()->performBlock([menu = std::weak_ptr<NSMenu>(std::static_pointer_cast<NSMenu>(shared_from_this()))] {
        if (auto strong = menu.lock())
            strong->deliverChanges();
    });
}

void NSMenu::deliverChanges()
{
    Ref<NSString> name;
    NSInteger index = -1;
    {
        Guard guard(modelLock());
        // Cleared before the early return as well, or a block that ran while messages were off
        // would stop later deliveries from being scheduled.
        deliveryScheduled_ = false;
        if (!changedMessagesEnabled_ || pending_ == Pending::None)
            return;
        name = NSMenuDidChangeItemNotification;
        if (pending_ == Pending::One) {
            if (pendingChange_ == Change::Remove) {
                name = NSMenuDidRemoveItemNotification;
                // A removed item can no longer be looked up, so the index recorded at removal is
                // used. For an added or changed item the position is searched for now.
                index = pendingIndex_;
            } else {
                if (pendingChange_ == Change::Add)
                    name = NSMenuDidAddItemNotification;
                index = indexOfItem(pendingItem_.lock());
            }
        }
        // The record is emptied before posting, so a change an observer makes in response starts a
        // new record and gets its own delivery.
        pending_ = Pending::None;
        pendingItem_.reset();
    }
    // Outside the lock: observers read the menu, and workers filling other
    // menus need not wait for them.
    NSNotificationCenter::defaultCenter()->postNotificationName(name, self(),
        NSDictionary::dictionaryWithObjectsAndKeys({{NSMenuItemIndex, NSNumber::numberWithInteger(index)}}));
}

// Tracking notifications are posted at once by the caller, not merged or queued as item changes
// are.
void NSMenu::didBeginTracking() { NSNotificationCenter::defaultCenter()->postNotificationName(NSMenuDidBeginTrackingNotification, self()); }

void NSMenu::didEndTracking() { NSNotificationCenter::defaultCenter()->postNotificationName(NSMenuDidEndTrackingNotification, self()); }
