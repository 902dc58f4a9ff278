/*
 * Converts a number among its three stored kinds, writes it as text, and compares and hashes it so
 * that equal values agree across kinds: true, 1 and 1.0 are equal and share a hash.
 */
#include "foundation/NSNumber.h"

#include "foundation/NSString.h"

#include <charconv>
#include <cmath>

namespace {
const auto numberRegistration = registerClass<NSNumber>("NSNumber", "");
}

bool NSNumber::boolValue() const
{
    return std::visit([](auto value) { return value != 0; }, value_);
}

long long NSNumber::longLongValue() const
{
    return std::visit([](auto value) { return static_cast<long long>(value); }, value_);
}

double NSNumber::doubleValue() const
{
    return std::visit([](auto value) { return static_cast<double>(value); }, value_);
}

Ref<NSString> NSNumber::stringValue() const
{
    if (auto* boolean = std::get_if<bool>(&value_))
        return *boolean ? "1"_ns : "0"_ns;
    if (auto* integer = std::get_if<long long>(&value_))
        return NSString::fromUTF8(std::to_string(*integer));
    double real = std::get<double>(value_);
    if (std::isnan(real))
        return "nan"_ns;
    if (std::isinf(real))
        return real < 0 ? "-inf"_ns : "inf"_ns;
    char buffer[64];
    // Without a precision argument to_chars gives the shortest text that reads back as the same
    // double: 0.5 gives "0.5" and 1.0 gives "1".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, real);
    return NSString::fromUTF8(std::string_view(buffer, result.ptr - buffer));
}

bool NSNumber::isEqual(const NSObject& other) const
{
    auto* number = dynamic_cast<const NSNumber*>(&other);
    if (!number)
        return false;
    if (isReal() || number->isReal())
        return doubleValue() == number->doubleValue();
    // Compared as integers, since a conversion to double would merge neighbouring values beyond
    // 2^53.
    return longLongValue() == number->longLongValue();
}

std::size_t NSNumber::hash() const
{
    double real = doubleValue();
    // The bound lies below 2^63, so the cast stays in range; NaN and the infinities fail this test
    // and hash as doubles.
    if (real == std::floor(real) && std::abs(real) < 9e18)
        return std::hash<long long>()(static_cast<long long>(real));
    return std::hash<double>()(real);
}
