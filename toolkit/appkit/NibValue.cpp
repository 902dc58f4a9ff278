/*
 * Turns loosely typed interface-file values into strings, integers, flags, rectangles and sizes,
 * and gives nullopt for a value of the wrong kind or form. Each function tests the value's class
 * with a cast, and all but the string one then check its content. Rectangles and sizes share a
 * cursor that consumes the text from left to right, so its calls must follow the order of the
 * text.
 */
#include "appkit/NibValue.h"

#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// A cursor over the text form of a rectangle.
class RectText {
public:
    explicit RectText(std::string_view text) : text_(text) {}

    // Consumes the character only when it matches; on a mismatch just the blanks before it are
    // gone.
    bool expect(char wanted)
    {
        skipSpace();
        if (text_.empty() || text_.front() != wanted)
            return false;
        text_.remove_prefix(1);
        return true;
    }
    std::optional<CGFloat> number()
    {
        skipSpace();
        double value = 0;
        auto result = std::from_chars(text_.data(), text_.data() + text_.size(), value);
        // from_chars also accepts "inf" and "nan", which isfinite turns away.
        if (result.ec != std::errc() || !std::isfinite(value))
            return std::nullopt;
        text_.remove_prefix(static_cast<std::size_t>(result.ptr - text_.data()));
        return value;
    }
    bool atEnd()
    {
        skipSpace();
        return text_.empty();
    }

private:
    void skipSpace()
    {
        while (!text_.empty() && (text_.front() == ' ' || text_.front() == '\t' || text_.front() == '\n'))
            text_.remove_prefix(1);
    }

    std::string_view text_;
};

std::optional<NSPoint> pair(RectText& text)
{
    if (!text.expect('{'))
        return std::nullopt;
    auto first = text.number();
    if (!first || !text.expect(','))
        return std::nullopt;
    auto second = text.number();
    if (!second || !text.expect('}'))
        return std::nullopt;
    return NSPoint{*first, *second};
}

} // namespace

std::optional<Ref<NSString>> nibString(const id& value)
{
    if (auto text = cast<NSString>(value))
        return text;
    return std::nullopt;
}

std::optional<NSInteger> nibInteger(const id& value)
{
    if (auto number = cast<NSNumber>(value); number && !number->isBoolean()) {
        double exact = number->doubleValue();
        // 2.5 fails the trunc test, and so does NaN, which equals nothing; infinity passes it but
        // fails the range test.
        if (std::trunc(exact) != exact || std::fabs(exact) > 1e15)
            return std::nullopt;
        return static_cast<NSInteger>(exact);
    }
    if (auto text = cast<NSString>(value)) {
        auto utf8 = text->UTF8String();
        NSInteger result = 0;
        const char* begin = utf8.data();
        auto parsed = std::from_chars(begin, begin + utf8.size(), result);
        // The whole text must be consumed: "12px" stops at the "p" and is refused, and an empty
        // text is an error too.
        if (parsed.ec != std::errc() || parsed.ptr != begin + utf8.size())
            return std::nullopt;
        return result;
    }
    return std::nullopt;
}

std::optional<bool> nibFlag(const id& value)
{
    // Only a real Boolean counts here; the number 1 falls through and ends as nullopt.
    if (auto number = cast<NSNumber>(value); number && number->isBoolean())
        return number->boolValue();
    if (auto text = cast<NSString>(value)) {
        if (text->isEqualToString(u"YES"))
            return true;
        if (text->isEqualToString(u"NO"))
            return false;
    }
    return std::nullopt;
}

std::optional<NSRect> nibRect(const id& value)
{
    auto text = cast<NSString>(value);
    if (!text)
        return std::nullopt;
    auto utf8 = text->UTF8String();
    RectText cursor(utf8);
    if (!cursor.expect('{'))
        return std::nullopt;
    auto origin = pair(cursor);
    if (!origin || !cursor.expect(','))
        return std::nullopt;
    auto size = pair(cursor);
    // pair returns a point, so for "{{10, 20}, {300, 40}}" the width 300 is in x and the height 40
    // in y. The origin may be negative, the size may not.
    if (!size || !cursor.expect('}') || !cursor.atEnd() || size->x < 0 || size->y < 0)
        return std::nullopt;
    return NSMakeRect(origin->x, origin->y, size->x, size->y);
}

std::optional<NSSize> nibSize(const id& value)
{
    auto text = cast<NSString>(value);
    if (!text)
        return std::nullopt;
    auto utf8 = text->UTF8String();
    RectText cursor(utf8);
    auto size = pair(cursor);
    if (!size || !cursor.atEnd() || size->x < 0 || size->y < 0)
        return std::nullopt;
    return NSMakeSize(size->x, size->y);
}
