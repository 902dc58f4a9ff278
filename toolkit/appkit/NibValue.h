#pragma once
// The values of interface-file properties, as the classes that declare the
// properties read them. A file may be XML, binary or OpenStep text, so a
// number or a flag may come as a real number or Boolean or as its text:
//
//   string     a string
//   integer    a number without fraction, or its decimal text: 3, "-1"
//   flag       a Boolean, or YES or NO
//   rectangle  the platform's text form "{{x, y}, {w, h}}", no size below 0
//   size       the platform's text form "{w, h}", neither below 0
//
// Each `with...` applies a value of its kind through `apply` and returns an
// empty text, or says what is wrong with the value and applies nothing, as
// a property declared with ClassRegistration::property returns.

#include "appkit/NSGeometry.h"
#include "foundation/NSObject.h"
#include "foundation/NSRange.h"

#include <optional>
#include <string>

class NSString;

std::optional<Ref<NSString>> nibString(const id& value);
std::optional<NSInteger> nibInteger(const id& value);
std::optional<bool> nibFlag(const id& value);
std::optional<NSRect> nibRect(const id& value);
std::optional<NSSize> nibSize(const id& value);

template <class F> std::string withString(const id& value, F apply)
{
    auto text = nibString(value);
    if (!text)
        return "is not a string";
    apply(*text);
    return {};
}

template <class F> std::string withInteger(const id& value, F apply)
{
    auto number = nibInteger(value);
    if (!number)
        return "is not an integer";
    apply(*number);
    return {};
}

template <class F> std::string withFlag(const id& value, F apply)
{
    auto flag = nibFlag(value);
    if (!flag)
        return "is neither YES nor NO";
    apply(*flag);
    return {};
}

template <class F> std::string withRect(const id& value, F apply)
{
    auto rect = nibRect(value);
    if (!rect)
        return "is not a rectangle {{x, y}, {w, h}}";
    apply(*rect);
    return {};
}

template <class F> std::string withSize(const id& value, F apply)
{
    auto size = nibSize(value);
    if (!size)
        return "is not a size {w, h}";
    apply(*size);
    return {};
}
