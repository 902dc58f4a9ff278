#pragma once
// The text that a text view shows and edits. After each edit it posts
// NSTextStorageDidProcessEditingNotification, with itself as the object,
// on the main thread.

#include "appkit/NSAttributedString.h"

inline const Ref<NSString> NSTextStorageDidProcessEditingNotification = "NSTextStorageDidProcessEditingNotification"_ns;

class NSTextStorage : public NSMutableAttributedString {
public:
    using NSMutableAttributedString::NSMutableAttributedString;
    explicit NSTextStorage(const NSAttributedString& other) : NSMutableAttributedString(other) {}

protected:
    void didEdit() override;
};
