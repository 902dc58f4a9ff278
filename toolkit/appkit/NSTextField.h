#pragma once
// A line of text: a label when it is not editable, an entry field when it
// is. An entry field sends its action when editing ends.

#include "appkit/NSControl.h"

class NSTextField : public NSControl {
public:
    explicit NSTextField(NSRect frame = NSZeroRect) : NSControl(frame) {}

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // What the user's typing does in an editable, enabled field: the text
    // becomes the string value, then editing ends and the action is sent.
    // Nothing otherwise.
    void typeTextAndEndEditing(const Ref<NSString>& text);

private:
    bool editable_ = true;
};
