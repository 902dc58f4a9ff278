#include "appkit/NSTextField.h"

#include "foundation/NSString.h"

namespace {

const auto textFieldRegistration = registerClass<NSTextField>("NSTextField", "NSControl").factory<NSTextField>();

} // namespace

void NSTextField::typeTextAndEndEditing(const Ref<NSString>& text)
{
    if (!isEditable() || !isEnabled())
        return;
    setStringValue(text);
    sendAction(action(), target());
}
