/*
 * Stores a control's value as text and sends its action when clicked. The numeric getters and
 * setters all go through the virtual stringValue and setStringValue, so a subclass that overrides
 * those two changes what the numbers mean as well. For NSButton they read and write the state.
 */
#include "appkit/NSControl.h"

#include "appkit/NSApplication.h"
#include "appkit/NibValue.h"
#include "foundation/NSString.h"

#include <charconv>

namespace {

const auto controlRegistration = registerClass<NSControl>("NSControl", "NSView")
    .factory<NSControl>()
    .property<NSControl>("Tag", [](NSControl& control, const id& value) { return withInteger(value, [&](NSInteger tag) { control.setTag(tag); }); })
    .property<NSControl>("Enabled", [](NSControl& control, const id& value) { return withFlag(value, [&](bool enabled) { control.setEnabled(enabled); }); })
    .property<NSControl>("StringValue", [](NSControl& control, const id& value) { return withString(value, [&](const Ref<NSString>& text) { control.setStringValue(text); }); })
    .instanceMethod<NSControl>("performClick:", [](NSControl& control, const id& sender) { control.performClick(sender); });

// Without a precision argument, to_chars writes the fewest digits that read back as the same value
// of type N. A float must therefore stay a float: 0.1f gives 0.1, but widened to double it would
// give 0.10000000149011612.
template <class N> Ref<NSString> shortestText(N value)
{
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code needs no test.
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return NSString::fromUTF8(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

} // namespace

NSControl::NSControl(NSRect frame) : NSView(frame), value_(NSString::string()) {}

Ref<NSString> NSControl::stringValue() const { return value_; }

void NSControl::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    postDidChange();
}

void NSControl::setStringValue(const Ref<NSString>& value)
{
    auto newValue = value ? value : NSString::string();
    if (newValue->isEqualToString(value_))
        return;
    value_ = std::move(newValue);
    postDidChange();
}

float NSControl::floatValue() const { return stringValue()->floatValue(); }
double NSControl::doubleValue() const { return stringValue()->doubleValue(); }
int NSControl::intValue() const { return stringValue()->intValue(); }
NSInteger NSControl::integerValue() const { return static_cast<NSInteger>(stringValue()->longLongValue()); }

void NSControl::setFloatValue(float value) { setStringValue(shortestText(value)); }
void NSControl::setDoubleValue(double value) { setStringValue(shortestText(value)); }
void NSControl::setIntValue(int value) { setStringValue(shortestText(value)); }

bool NSControl::sendAction(const SEL& action, const id& to)
{
    return NSApplication::sharedApplication()->sendAction(action, to, self());
}

// The incoming sender is dropped: the receiver of the action sees this control as the sender. A
// target that has been destroyed reads as nil here, so its action takes the nil-target route.
void NSControl::performClick(const id&)
{
    if (isEnabled())
        sendAction(action(), target());
}
