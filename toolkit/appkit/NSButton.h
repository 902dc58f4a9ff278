#pragma once
// A push button or a check box. A check box's value is its state.

#include "appkit/NSCell.h"
#include "appkit/NSControl.h"

enum NSButtonType { NSMomentaryPushInButton = 7, NSSwitchButton = 3, NSRadioButton = 4 };

class NSButton : public NSControl {
public:
    explicit NSButton(NSRect frame = NSZeroRect);

    Ref<NSString> title() const { return title_; }
    // nil reads as the empty title.
    void setTitle(const Ref<NSString>& title);
    NSInteger state() const { return state_; }
    // Anything but off and mixed is on, as on the platform.
    void setState(NSInteger state);
    NSButtonType buttonType() const { return type_; }
    void setButtonType(NSButtonType type) { type_ = type; }

    // The state as a number: "1", "0", "-1".
    Ref<NSString> stringValue() const override;
    void setStringValue(const Ref<NSString>& value) override;

    // A check box or radio button turns on or off before the action goes.
    void performClick(const id& sender) override;

private:
    Ref<NSString> title_;
    NSInteger state_ = NSOffState;
    NSButtonType type_ = NSMomentaryPushInButton;
};
