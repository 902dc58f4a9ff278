/*
 * Holds one value as a Boolean, an integer or a real number, picked by the constructor or factory
 * used, and converts it on reading. The getters for narrower types go through longLongValue or
 * doubleValue, and the description is the text of stringValue.
 */
#pragma once

#include "foundation/NSObject.h"

#include <variant>

// A Boolean, an integer or a real number. Booleans stay Booleans so that a
// property list written back keeps <true/> and <false/>.
class NSNumber : public NSObject {
public:
    explicit NSNumber(bool value) : value_(value) {}
    explicit NSNumber(long long value) : value_(value) {}
    explicit NSNumber(double value) : value_(value) {}

    static Ref<NSNumber> numberWithBool(bool value) { return std::make_shared<NSNumber>(value); }
    static Ref<NSNumber> numberWithInteger(long long value) { return std::make_shared<NSNumber>(value); }
    // The cast picks the constructor: an int converts equally well to bool, long long and double,
    // so the plain call would be ambiguous.
    static Ref<NSNumber> numberWithInt(int value) { return std::make_shared<NSNumber>(static_cast<long long>(value)); }
    // With a 64-bit long, ULONG_MAX is stored as -1, and unsignedLongValue turns it back into
    // ULONG_MAX.
    static Ref<NSNumber> numberWithUnsignedLong(unsigned long value) { return std::make_shared<NSNumber>(static_cast<long long>(value)); }
    static Ref<NSNumber> numberWithDouble(double value) { return std::make_shared<NSNumber>(value); }
    static Ref<NSNumber> numberWithFloat(float value) { return std::make_shared<NSNumber>(static_cast<double>(value)); }

    bool isBoolean() const { return std::holds_alternative<bool>(value_); }
    bool isInteger() const { return std::holds_alternative<long long>(value_); }
    bool isReal() const { return std::holds_alternative<double>(value_); }

    bool boolValue() const;
    long long longLongValue() const;
    int intValue() const { return static_cast<int>(longLongValue()); }
    unsigned long unsignedLongValue() const { return static_cast<unsigned long>(longLongValue()); }
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    Ref<NSString> stringValue() const;

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override;
    Ref<NSString> description() const override { return stringValue(); }

private:
    // The alternative held is the number's kind; no method changes it after construction.
    std::variant<bool, long long, double> value_;
};
