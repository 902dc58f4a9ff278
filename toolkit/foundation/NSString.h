#pragma once
// Immutable UTF-16 strings. Lengths, cuts, %C and compare: are defined on
// UTF-16 code units, so the string keeps them; UTF-8 exists only at the
// edges (paths, libraries, logs).

#include "foundation/NSObject.h"
#include "foundation/NSRange.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

using unichar = char16_t;

class NSArray;

// One argument of stringWithFormat. Only the directives consume arguments;
// the text of an argument is copied as it is and never read as a format.
class FormatArgument {
public:
    FormatArgument(std::nullptr_t) : value_(id()) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<NSObject, T>>>
    FormatArgument(const Ref<T>& object) : value_(std::static_pointer_cast<NSObject>(object)) {}
    template <class T, class = std::enable_if_t<std::is_integral_v<T>>, class = void>
    FormatArgument(T number) : value_(static_cast<long long>(number)) {}
    FormatArgument(double number) : value_(number) {}
    FormatArgument(float number) : value_(static_cast<double>(number)) {}

    const std::variant<id, long long, double>& value() const { return value_; }

private:
    std::variant<id, long long, double> value_;
};

class NSString : public NSObject {
public:
    NSString() = default;
    explicit NSString(std::u16string units) : units_(std::move(units)) {}

    static Ref<NSString> string();
    static Ref<NSString> fromUTF8(std::string_view utf8);
    static Ref<NSString> fromUTF16(std::u16string units);
    static Ref<NSString> stringWithCharacter(unichar character);

    // Directives: %@ (an object's description, "(null)" for nil), %C (one
    // UTF-16 unit), %d %i %u %ld %lu %lld %llu (integers), %f with an
    // optional precision (fixed notation, "." as decimal point whatever the
    // locale), %%. Anything else, or too few arguments, raises
    // NSInvalidArgumentException.
    static Ref<NSString> stringWithFormat(std::string_view format, std::initializer_list<FormatArgument> arguments = {});
    template <class... A> static Ref<NSString> format(std::string_view fmt, const A&... arguments)
    {
        return stringWithFormat(fmt, {FormatArgument(arguments)...});
    }

    NSUInteger length() const { return units_.size(); }
    unichar characterAtIndex(NSUInteger index) const;
    const std::u16string& characters() const { return units_; }
    std::string UTF8String() const;

    // Ordering by UTF-16 code units, case-sensitive and not localised.
    NSComparisonResult compare(const NSString& other) const;
    bool isEqualToString(const Ref<NSString>& other) const { return other && units_ == other->units_; }
    bool isEqualToString(std::u16string_view other) const { return units_ == other; }
    // As on the platform, the empty prefix or suffix is never found.
    bool hasPrefix(std::u16string_view prefix) const;
    bool hasPrefix(const Ref<NSString>& prefix) const { return prefix && hasPrefix(std::u16string_view(prefix->units_)); }
    bool hasSuffix(std::u16string_view suffix) const;
    NSRange rangeOfString(std::u16string_view needle) const;
    // The user-perceived character (a cluster: a letter with its marks, a
    // surrogate pair, an emoji sequence) that holds the code unit at
    // `index`. Raises NSRangeException at or beyond the end.
    NSRange rangeOfComposedCharacterSequenceAtIndex(NSUInteger index) const;

    Ref<NSString> substringToIndex(NSUInteger index) const;
    Ref<NSString> substringFromIndex(NSUInteger index) const;
    Ref<NSString> substringWithRange(NSRange range) const;
    Ref<NSString> stringByAppendingString(const Ref<NSString>& other) const;

    // Paths, with the platform's rules for "/" and for extensions.
    bool isAbsolutePath() const { return !units_.empty() && units_[0] == u'/'; }
    Ref<NSArray> pathComponents() const;
    Ref<NSString> lastPathComponent() const;
    Ref<NSString> stringByAppendingPathComponent(const Ref<NSString>& component) const;
    Ref<NSString> stringByAppendingPathComponent(std::string_view component) const { return stringByAppendingPathComponent(fromUTF8(component)); }
    Ref<NSString> stringByDeletingLastPathComponent() const;
    Ref<NSString> pathExtension() const;
    Ref<NSString> stringByAppendingPathExtension(const Ref<NSString>& extension) const;
    Ref<NSString> stringByAppendingPathExtension(std::string_view extension) const { return stringByAppendingPathExtension(fromUTF8(extension)); }
    Ref<NSString> stringByDeletingPathExtension() const;

    // Numeric readings with the platform's rules: leading white space is
    // skipped, trailing text ignored, and no number reads as 0.
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    int intValue() const;
    long long longLongValue() const;
    // YES for text starting (after white space, signs and zeros) with
    // Y, y, T, t or a digit 1 to 9.
    bool boolValue() const;

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override { return std::hash<std::u16string>()(units_); }
    Ref<NSString> description() const override;

private:
    std::u16string units_;
};

std::string utf16ToUTF8(std::u16string_view units);
// The same, onto the end of `out`: a caller that converts many names keeps
// one buffer for them.
void appendUTF16AsUTF8(std::string& out, std::u16string_view units);
std::u16string utf8ToUTF16(std::string_view utf8);

inline Ref<NSString> operator""_ns(const char* text, std::size_t length) { return NSString::fromUTF8(std::string_view(text, length)); }
inline Ref<NSString> operator""_ns(const char16_t* text, std::size_t length) { return NSString::fromUTF16(std::u16string(text, length)); }
