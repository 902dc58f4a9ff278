#include "appkit/NSButton.h"

#include "foundation/NSString.h"

namespace {

const auto buttonRegistration = registerClass<NSButton>("NSButton", "NSControl").factory<NSButton>();

} // namespace

NSButton::NSButton(NSRect frame) : NSControl(frame), title_(NSString::string()) {}

void NSButton::setTitle(const Ref<NSString>& title) { title_ = title ? title : NSString::string(); }

void NSButton::setState(NSInteger state)
{
    state_ = state;
    if (state != NSOffState && state != NSMixedState)
        state_ = NSOnState;
}

Ref<NSString> NSButton::stringValue() const { return NSString::fromUTF8(std::to_string(state_)); }

void NSButton::setStringValue(const Ref<NSString>& value) { setState(value ? value->intValue() : NSOffState); }

void NSButton::performClick(const id& sender)
{
    if (!isEnabled())
        return;
    if (type_ == NSSwitchButton)
        setState(state_ == NSOnState ? NSOffState : NSOnState);
    else if (type_ == NSRadioButton)
        setState(NSOnState);
    NSControl::performClick(sender);
}
