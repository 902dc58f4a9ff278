#pragma once
// The text that a text view shows and edits.

#include "appkit/NSAttributedString.h"

class NSTextStorage : public NSMutableAttributedString {
public:
    using NSMutableAttributedString::NSMutableAttributedString;
    explicit NSTextStorage(const NSAttributedString& other) : NSMutableAttributedString(other) {}
};
