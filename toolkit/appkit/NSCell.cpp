/*
 * Holds a cell's title, enabled flag and state, and reports a change of these through the control
 * the cell belongs to. Setting a value it already has posts nothing.
 */
#include "appkit/NSCell.h"

#include "appkit/NSView.h"
#include "foundation/NSNotification.h"
#include "foundation/NSString.h"

namespace {

const auto cellRegistration = registerClass<NSCell>("NSCell", "").factory<NSCell>();

} // namespace

NSCell::NSCell() : title_(NSString::string()) {}

void NSCell::setTitle(const Ref<NSString>& title)
{
    auto newTitle = title ? title : NSString::string();
    if (newTitle->isEqualToString(title_))
        return;
    title_ = std::move(newTitle);
    postDidChange();
}

void NSCell::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    postDidChange();
}

void NSCell::setState(NSInteger state)
{
    const NSInteger newState = state == NSOffState || state == NSMixedState ? state : NSInteger{NSOnState};
    if (newState == state_)
        return;
    state_ = newState;
    postDidChange();
}

void NSCell::postDidChange() const
{
    // The notification's object is the control, not the cell. The link is weak, so a cell whose
    // control is gone, or was never set, changes silently.
    if (auto control = control_.lock())
        NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitViewDidChangeNotification, control);
}
