/*
 * Keeps a button's title, state and kind, and registers the class so that these can be set by
 * name. The setters store a value and post a change only when it differs from the old one. A click
 * settles the state first and then hands over to NSControl, so whoever receives the action reads
 * the new state.
 */
#include "appkit/NSButton.h"

#include "appkit/NibValue.h"
#include "foundation/NSString.h"

namespace {

// The file names a button's kind as the platform's constants do, without
// their prefix and suffix.
std::optional<NSButtonType> buttonType(const Ref<NSString>& name)
{
    if (name->isEqualToString(u"MomentaryPushIn"))
        return NSMomentaryPushInButton;
    if (name->isEqualToString(u"Switch"))
        return NSSwitchButton;
    if (name->isEqualToString(u"Radio"))
        return NSRadioButton;
    return std::nullopt;
}

const auto buttonRegistration = registerClass<NSButton>("NSButton", "NSControl")
    .factory<NSButton>()
    .property<NSButton>("Title", [](NSButton& button, const id& value) { return withString(value, [&](const Ref<NSString>& title) { button.setTitle(title); }); })
    .property<NSButton>("State", [](NSButton& button, const id& value) { return withInteger(value, [&](NSInteger state) { button.setState(state); }); })
    .property<NSButton>("ButtonType", [](NSButton& button, const id& value) -> std::string {
        auto name = nibString(value);
        auto type = name ? buttonType(*name) : std::nullopt;
        if (!type)
            return "is none of MomentaryPushIn, Switch, Radio";
        button.setButtonType(*type);
        return {};
    });

} // namespace

NSButton::NSButton(NSRect frame) : NSControl(frame), title_(NSString::string()) {}

void NSButton::setTitle(const Ref<NSString>& title)
{
    auto newTitle = title ? title : NSString::string();
    if (newTitle->isEqualToString(title_))
        return;
    title_ = std::move(newTitle);
    postDidChange();
}

void NSButton::setState(NSInteger state)
{
    // With on as 1, a state of 5 becomes 1, so setting 5 on a button that is already on posts
    // nothing.
    const NSInteger newState = state == NSOffState || state == NSMixedState ? state : NSInteger{NSOnState};
    if (newState == state_)
        return;
    state_ = newState;
    postDidChange();
}

Ref<NSString> NSButton::stringValue() const { return NSString::fromUTF8(std::to_string(state_)); }

// Goes through setState, so the same normalisation applies: "-1" is mixed, "7" is on, nil is off.
void NSButton::setStringValue(const Ref<NSString>& value) { setState(value ? value->intValue() : NSOffState); }

void NSButton::performClick(const id& sender)
{
    // Tested here as well as in the base class, because otherwise a disabled button would still
    // change its state.
    if (!isEnabled())
        return;
    // A mixed check box turns on, since only the on state turns off. A radio button never turns
    // itself off: clicking one that is on changes nothing, yet its action still goes out.
    if (type_ == NSSwitchButton)
        setState(state_ == NSOnState ? NSOffState : NSOnState);
    else if (type_ == NSRadioButton)
        setState(NSOnState);
    NSControl::performClick(sender);
}
