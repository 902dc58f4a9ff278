#pragma once
// An entry field for a secret: whatever reports on the interface (the
// automation channel) never shows its value.

#include "appkit/NSTextField.h"

class NSSecureTextField : public NSTextField {
public:
    using NSTextField::NSTextField;
};
