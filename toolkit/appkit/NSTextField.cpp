/*
 * Registers the text field with its Editable property, and carries out changes of editability and
 * the user's typing.
 */
#include "appkit/NSTextField.h"

#include "appkit/NibValue.h"
#include "foundation/NSString.h"

namespace {

const auto textFieldRegistration = registerClass<NSTextField>("NSTextField", "NSControl")
    .factory<NSTextField>()
    .property<NSTextField>("Editable", [](NSTextField& field, const id& value) { return withFlag(value, [&](bool editable) { field.setEditable(editable); }); });

} // namespace

void NSTextField::setEditable(bool editable)
{
    // Setting the same value again posts no change.
    if (editable == editable_)
        return;
    editable_ = editable;
    postDidChange();
}

void NSTextField::typeTextAndEndEditing(const Ref<NSString>& text)
{
    if (!isEditable() || !isEnabled())
        return;
    // The value comes first, so that the action's receiver finds the new text in the field.
    setStringValue(text);
    sendAction(action(), target());
}
