#pragma once
// A view the user acts on: it holds a value and, when the user is done
// with it, sends its action to its target (target/action). Controls belong
// to the main thread.

#include "appkit/NSView.h"

class NSString;

class NSControl : public NSView {
public:
    explicit NSControl(NSRect frame = NSZeroRect);

    // Not retained, as on the platform: the target is usually the
    // controller that owns the window. nil sends the action along the
    // responder chain.
    id target() const { return target_.lock(); }
    void setTarget(const id& target) { target_ = target; }
    // "" for none.
    SEL action() const { return action_; }
    void setAction(const SEL& action) { action_ = action; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    NSInteger tag() const override { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }

    // nil reads as the empty string.
    virtual Ref<NSString> stringValue() const;
    virtual void setStringValue(const Ref<NSString>& value);
    // The leading number of the string value, white space skipped; 0 when
    // there is none.
    float floatValue() const;
    double doubleValue() const;
    int intValue() const;
    NSInteger integerValue() const;
    // The shortest text that reads back as the same number: 14, 6.5.
    void setFloatValue(float value);
    void setDoubleValue(double value);
    void setIntValue(int value);

    // NSApp's sendAction with this control as the sender; an empty action
    // sends nothing.
    bool sendAction(const SEL& action, const id& to);
    // What a click does: nothing when the control is disabled; otherwise
    // the action goes to the target.
    virtual void performClick(const id& sender);

private:
    std::weak_ptr<NSObject> target_;
    SEL action_;
    bool enabled_ = true;
    NSInteger tag_ = 0;
    Ref<NSString> value_;
};
