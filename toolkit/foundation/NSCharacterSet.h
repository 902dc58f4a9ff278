#pragma once
// Immutable sets of Unicode characters, defined by their Unicode properties
// (through ICU) rather than by lists, so that they cover every script.
// Shared sets are built once and may be read from any thread.

#include "foundation/NSObject.h"
#include "foundation/NSString.h"

#include <functional>

class NSCharacterSet : public NSObject {
public:
    using Membership = std::function<bool(char32_t)>;
    explicit NSCharacterSet(Membership membership) : membership_(std::move(membership)) {}

    // General category Nd: the decimal digits of every script.
    static Ref<NSCharacterSet> decimalDigitCharacterSet();
    // General category Z (spaces, line and paragraph separators), the
    // controls U+0009 to U+000D, and NEXT LINE U+0085.
    static Ref<NSCharacterSet> whitespaceAndNewlineCharacterSet();

    // One UTF-16 unit: a lone surrogate is never a member, so characters
    // outside the Basic Multilingual Plane are asked with the long form.
    bool characterIsMember(unichar character) const { return membership_(character); }
    bool longCharacterIsMember(char32_t character) const { return membership_(character); }

private:
    Membership membership_;
};
