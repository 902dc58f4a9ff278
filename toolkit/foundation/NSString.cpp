/*
 * Keeps text as UTF-16 code units and converts it to and from UTF-8 where bytes come in or go out.
 * Indexes, lengths and ranges count units, so a character beyond the Basic Multilingual Plane
 * takes two and can be cut in half by a substring. Methods that derive a string build a new one
 * and leave the receiver alone. The path methods work on the text only, without looking at the
 * disk, and share one rule for trailing slashes. The number parsers read the longest usable
 * beginning and give zero when there is none, while an index or range outside the string raises
 * NSRangeException.
 */
#include "foundation/NSString.h"

#include "foundation/NSArray.h"
#include "foundation/NSException.h"

#include <unicode/ubrk.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>

namespace {

const auto stringRegistration = registerClass<NSString>("NSString", "");

// Stands in for whatever cannot be converted: an unpaired surrogate on the way to UTF-8, a
// malformed byte on the way to UTF-16.
constexpr char32_t replacementCharacter = 0xFFFD;

// Writes one code point as one to four bytes. U+20AC takes the third branch: 0xE0 | 2, 0x80 |
// 0x02, 0x80 | 0x2C, which is E2 82 AC. It does not check `c`, so the caller must have replaced
// surrogates beforehand.
void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Writes one code point as one unit or a surrogate pair. For U+1F600 the remainder is 0xF600; its
// upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
void appendUTF16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// These six ASCII characters are what the number parsers pass over at the front. Other Unicode
// spaces, such as the no-break space, end the parse instead.
bool isWhiteSpace(unichar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The part of a path that the extension rules look at: the path without
// trailing slashes (a lone "/" stays).
std::u16string_view withoutTrailingSlashes(std::u16string_view path)
{
    // "/usr//" becomes "/usr" and "///" becomes "/". The size test comes first, so back() is not
    // called on an empty path.
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    // The result is a view into the caller's characters and must not outlive them.
    return path;
}

} // namespace

// Appends to `out` and keeps what it already holds. An unpaired surrogate comes out as U+FFFD, so
// such text does not survive a round trip.
void appendUTF16AsUTF8(std::string& out, std::u16string_view units)
{
    // Paths and names are mostly ASCII: that part goes unit for byte, eight
    // at a time, into room made once.
    typedef std::uint16_t Units8 __attribute__((vector_size(16)));
    typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));
    const std::size_t start = out.size();
    // One byte per unit is the exact size if everything is ASCII. Otherwise the string is cut back
    // to the ASCII part below, before the general loop appends.
    out.resize(start + units.size());
    char* to = out.data() + start;
    std::size_t ascii = 0;
    for (; ascii + 8 <= units.size(); ascii += 8) {
        Units8 eight;
        std::memcpy(&eight, units.data() + ascii, 16);
        // A unit of 0x80 or more keeps at least one bit under this mask. Looking at the result as
        // two 64-bit halves tests all eight units with one branch.
        const Units8 beyondASCII = eight & 0xFF80;
        std::uint64_t halves[2];
        std::memcpy(halves, &beyondASCII, 16);
        if (halves[0] | halves[1])
            break;
        // Narrowing drops the upper byte of each unit, which the test above has shown to be zero.
        const Bytes8 bytes = __builtin_convertvector(eight, Bytes8);
        std::memcpy(to + ascii, &bytes, 8);
    }
    // Takes the last units, fewer than eight, or the ASCII units at the front of the block that
    // stopped the loop above.
    for (; ascii < units.size() && units[ascii] < 0x80; ++ascii)
        to[ascii] = static_cast<char>(units[ascii]);
    if (ascii == units.size())
        return;
    out.resize(start + ascii);
    // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
    // pair needs four for its two. The loop therefore never has to grow the string.
    out.reserve(start + ascii + (units.size() - ascii) * 3);
    for (std::size_t i = ascii; i < units.size(); ++i) {
        char32_t c = units[i];
        // Only a high surrogate directly followed by a low one makes a pair. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra increment passes over the second
        // half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate left on its own has no valid UTF-8 form.
            c = replacementCharacter;
        }
        appendUTF8(out, c);
    }
}

std::string utf16ToUTF8(std::u16string_view units)
{
    std::string out;
    appendUTF16AsUTF8(out, units);
    return out;
}

// Never fails: each byte that cannot start a valid sequence becomes one U+FFFD, and decoding
// resumes at the byte after it.
std::u16string utf8ToUTF16(std::string_view utf8)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    // The ASCII part goes byte for unit, into room made once.
    std::size_t ascii = 0;
    while (ascii < size && bytes[ascii] < 0x80)
        ++ascii;
    std::u16string out(ascii, u'\0');
    for (std::size_t i = 0; i < ascii; ++i)
        out[i] = bytes[i];
    if (ascii == size)
        return out;
    // No sequence yields more units than it has bytes (four bytes give two units), so the byte
    // count is room enough.
    out.reserve(size);
    for (std::size_t i = ascii; i < size;) {
        unsigned char lead = bytes[i];
        // The lead byte's upper bits tell how many continuation bytes follow. Stray continuation
        // bytes (80 to BF) and F8 to FF match no pattern and give -1. F5 to F7 pass here and are
        // refused by the 0x10FFFF limit below.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            appendUTF16(out, replacementCharacter);
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            // The bounds test must come before the read, since the input may end in the middle of
            // a sequence.
            if (i + k >= size || (bytes[i + k] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest code point that needs each length, indexed by the number of extra bytes;
        // anything below it is an overlong form. C0 AF decodes to 0x2F, under 0x80, so it gives
        // two U+FFFD and not a slash.
        static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (!valid || c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            appendUTF16(out, replacementCharacter);
            // Advances by one byte, not by the length the lead announced, so a good character
            // after a broken sequence is kept: E2 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        appendUTF16(out, c);
        i += extra + 1;
    }
    return out;
}

Ref<NSString> NSString::string() { return std::make_shared<NSString>(); }
Ref<NSString> NSString::fromUTF8(std::string_view utf8) { return std::make_shared<NSString>(utf8ToUTF16(utf8)); }
Ref<NSString> NSString::fromUTF16(std::u16string units) { return std::make_shared<NSString>(std::move(units)); }
// Takes one unit, so a character outside the Basic Multilingual Plane cannot be made with it.
Ref<NSString> NSString::stringWithCharacter(unichar character) { return std::make_shared<NSString>(std::u16string(1, character)); }

// Knows %%, %@, %C, %d, %i, %u and %f, with an optional precision and any number of l's, which
// change nothing. Flags and widths are not read: "%5d" raises for the directive "5". Too few
// arguments or one of the wrong type raises NSInvalidArgumentException; surplus arguments are
// ignored.
Ref<NSString> NSString::stringWithFormat(std::string_view format, std::initializer_list<FormatArgument> arguments)
{
    auto next = arguments.begin();
    auto take = [&](char directive) -> const FormatArgument& {
        if (next == arguments.end())
            throw NSException(NSInvalidArgumentException, std::string("stringWithFormat: no argument for %") + directive);
        return *next++;
    };
    auto integer = [](const FormatArgument& argument, char directive) -> long long {
        if (auto* number = std::get_if<long long>(&argument.value()))
            return *number;
        throw NSException(NSInvalidArgumentException, std::string("stringWithFormat: %") + directive + " needs an integer");
    };

    // The format's bytes and the digits gather in `pendingUTF8` and are converted together, so a
    // multi-byte character of the format is not split. Whatever appends units straight to `out`
    // must flush first, or the text would come out in the wrong order.
    std::u16string out;
    std::string pendingUTF8;
    auto flush = [&] {
        out += utf8ToUTF16(pendingUTF8);
        pendingUTF8.clear();
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            pendingUTF8 += c;
            continue;
        }
        if (++i >= format.size())
            throw NSException(NSInvalidArgumentException, "stringWithFormat: format ends in %");
        int precision = -1;
        if (format[i] == '.') {
            // A point without digits means zero, so "%.f" prints no decimals. The loop stops on
            // the first character that is not a digit, where the directive is looked for.
            precision = 0;
            while (++i < format.size() && format[i] >= '0' && format[i] <= '9')
                precision = precision * 10 + (format[i] - '0');
        }
        while (i < format.size() && format[i] == 'l')
            ++i;
        if (i >= format.size())
            throw NSException(NSInvalidArgumentException, "stringWithFormat: incomplete directive");
        char directive = format[i];
        switch (directive) {
        case '%':
            pendingUTF8 += '%';
            break;
        case '@': {
            const auto& argument = take(directive);
            flush();
            // Any object prints as its description, which for a string is the string itself; nil
            // prints as "(null)".
            if (auto* object = std::get_if<id>(&argument.value()))
                out += *object ? (*object)->description()->characters() : u"(null)";
            else
                throw NSException(NSInvalidArgumentException, "stringWithFormat: %@ needs an object");
            break;
        }
        case 'C':
            flush();
            // Keeps the low 16 bits. A character beyond the Basic Multilingual Plane needs two %C
            // in a row, one for each surrogate.
            out += static_cast<char16_t>(integer(take(directive), directive));
            break;
        case 'd':
        case 'i':
            // Prints the whole 64-bit value, with or without an l in the directive.
            pendingUTF8 += std::to_string(integer(take(directive), directive));
            break;
        case 'u':
            // A negative argument wraps to its unsigned 64-bit value: -1 prints as
            // 18446744073709551615.
            pendingUTF8 += std::to_string(static_cast<unsigned long long>(integer(take(directive), directive)));
            break;
        case 'f': {
            const auto& argument = take(directive);
            double value;
            if (auto* real = std::get_if<double>(&argument.value()))
                value = *real;
            else if (auto* number = std::get_if<long long>(&argument.value()))
                value = static_cast<double>(*number);
            else
                throw NSException(NSInvalidArgumentException, "stringWithFormat: %f needs a number");
            // Handled ahead of to_chars to fix the spelling; a NaN prints without its sign.
            if (std::isnan(value)) {
                pendingUTF8 += "nan";
            } else if (std::isinf(value)) {
                pendingUTF8 += value < 0 ? "-inf" : "inf";
            } else {
                char buffer[400];
                // to_chars ignores the locale, so the decimal mark is a point everywhere. With no
                // precision given there are six decimals: 1.5 prints as "1.500000", and with
                // "%.2f" as "1.50".
                auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision < 0 ? 6 : precision);
                pendingUTF8.append(buffer, result.ptr);
            }
            break;
        }
        default:
            throw NSException(NSInvalidArgumentException, std::string("stringWithFormat: unsupported directive %") + directive);
        }
    }
    flush();
    return fromUTF16(std::move(out));
}

unichar NSString::characterAtIndex(NSUInteger index) const
{
    // The length itself is already out of bounds here, unlike in the substring methods, where it
    // is a valid end.
    if (index >= units_.size())
        throw NSException(NSRangeException, "characterAtIndex: index " + std::to_string(index) + " beyond bounds " + std::to_string(units_.size()));
    return units_[index];
}

std::string NSString::UTF8String() const { return utf16ToUTF8(units_); }

// Orders by the numeric value of the units, with no regard to language or case, so "Z" comes
// before "a". Surrogates lie below U+E000, so a character beyond the Basic Multilingual Plane
// sorts before one at U+E000 to U+FFFF.
NSComparisonResult NSString::compare(const NSString& other) const
{
    // The first unit that differs is found four units at a time: sorting a
    // font list compares thousands of names that share long beginnings.
    const char16_t* left = units_.data();
    const char16_t* right = other.units_.data();
    const std::size_t common = std::min(units_.size(), other.units_.size());
    std::size_t at = 0;
    for (; at + 4 <= common; at += 4) {
        std::uint64_t leftUnits, rightUnits;
        std::memcpy(&leftUnits, left + at, 8);
        std::memcpy(&rightUnits, right + at, 8);
        if (leftUnits != rightUnits) {
            // On a little-endian machine the first unit sits in the lowest 16 bits, so the zero
            // bits below the first difference, divided by 16, count the equal units. If the third
            // unit differs there are 32 to 47 of them, which gives 2. On a big-endian machine the
            // count starts from the other end.
            if constexpr (std::endian::native == std::endian::little)
                at += static_cast<std::size_t>(std::countr_zero(leftUnits ^ rightUnits)) / 16;
            else
                at += static_cast<std::size_t>(std::countl_zero(leftUnits ^ rightUnits)) / 16;
            return left[at] < right[at] ? NSOrderedAscending : NSOrderedDescending;
        }
    }
    for (; at < common; ++at)
        if (left[at] != right[at])
            return left[at] < right[at] ? NSOrderedAscending : NSOrderedDescending;
    // One string is the beginning of the other, so the shorter comes first: "ab" before "abc".
    return units_.size() < other.units_.size() ? NSOrderedAscending : units_.size() > other.units_.size() ? NSOrderedDescending : NSOrderedSame;
}

bool NSString::hasPrefix(std::u16string_view prefix) const
{
    // An empty prefix is no match. substr stops at the string's end, so a prefix longer than the
    // string simply compares unequal.
    return !prefix.empty() && std::u16string_view(units_).substr(0, prefix.size()) == prefix;
}

bool NSString::hasSuffix(std::u16string_view suffix) const
{
    // The size test must come before the subtraction, which would wrap for a suffix longer than
    // the string.
    return !suffix.empty() && units_.size() >= suffix.size() && std::u16string_view(units_).substr(units_.size() - suffix.size()) == suffix;
}

NSRange NSString::rangeOfString(std::u16string_view needle) const
{
    // find would report an empty needle at 0; here it counts as not found.
    if (needle.empty())
        return {NSNotFound, 0};
    auto found = units_.find(needle);
    return found == std::u16string::npos ? NSRange{NSNotFound, 0} : NSRange{found, needle.size()};
}

Ref<NSString> NSString::substringToIndex(NSUInteger index) const
{
    if (index > units_.size())
        throw NSException(NSRangeException, "substringToIndex: index " + std::to_string(index) + " beyond bounds " + std::to_string(units_.size()));
    return fromUTF16(units_.substr(0, index));
}

Ref<NSString> NSString::substringFromIndex(NSUInteger index) const
{
    if (index > units_.size())
        throw NSException(NSRangeException, "substringFromIndex: index " + std::to_string(index) + " beyond bounds " + std::to_string(units_.size()));
    return fromUTF16(units_.substr(index));
}

Ref<NSString> NSString::substringWithRange(NSRange range) const
{
    // The length is compared with what remains after `location`, because location + length could
    // wrap around and pass. The first test keeps that subtraction from wrapping. A "not found"
    // range from rangeOfString raises here, since its location is beyond any string.
    if (range.location > units_.size() || range.length > units_.size() - range.location)
        throw NSException(NSRangeException, "substringWithRange: range beyond bounds " + std::to_string(units_.size()));
    return fromUTF16(units_.substr(range.location, range.length));
}

Ref<NSString> NSString::stringByAppendingString(const Ref<NSString>& other) const
{
    if (!other)
        throw NSException(NSInvalidArgumentException, "stringByAppendingString: nil argument");
    return fromUTF16(units_ + other->units_);
}

// A leading slash and a trailing one each give a component "/", and repeated slashes between names
// give nothing: "/usr//lib/" becomes "/", "usr", "lib", "/". The path "/" gives a single "/".
Ref<NSArray> NSString::pathComponents() const
{
    auto components = NSMutableArray::array();
    std::u16string_view path(units_);
    if (path.empty())
        return components;
    if (path[0] == u'/')
        components->addObject("/"_ns);
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find(u'/', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start)
            components->addObject(fromUTF16(std::u16string(path.substr(start, end - start))));
        // After the last name this can be one past the size, which the loop condition accepts as
        // the end.
        start = end + 1;
    }
    if (path.size() > 1 && path.back() == u'/')
        components->addObject("/"_ns);
    return components;
}

// "/usr/lib/" gives "lib", a name without slashes gives itself, and an empty path gives an empty
// string.
Ref<NSString> NSString::lastPathComponent() const
{
    auto path = withoutTrailingSlashes(units_);
    if (path == u"/")
        return "/"_ns;
    auto slash = path.rfind(u'/');
    return fromUTF16(std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1)));
}

// Puts exactly one slash at the joint: "/a/" and "/b/" give "/a/b". A nil or empty component
// returns the base without its trailing slashes.
Ref<NSString> NSString::stringByAppendingPathComponent(const Ref<NSString>& component) const
{
    std::u16string_view base = withoutTrailingSlashes(units_);
    std::u16string_view tail = component ? std::u16string_view(component->units_) : std::u16string_view();
    while (!tail.empty() && tail.front() == u'/')
        tail.remove_prefix(1);
    tail = withoutTrailingSlashes(tail);
    if (tail == u"/")
        tail = {};
    std::u16string joined;
    joined.reserve(base.size() + 1 + tail.size());
    joined = base;
    if (!tail.empty()) {
        // An empty base gets no slash, which would turn a relative path into an absolute one; the
        // base "/" already ends in one.
        if (!joined.empty() && joined.back() != u'/')
            joined += u'/';
        joined += tail;
    }
    return fromUTF16(std::move(joined));
}

Ref<NSString> NSString::stringByDeletingLastPathComponent() const
{
    auto path = withoutTrailingSlashes(units_);
    if (path == u"/")
        return "/"_ns;
    auto slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos)
        return string();
    // The only slash is the root's, so the parent of "/usr" is "/" and not an empty string.
    if (slash == 0)
        return "/"_ns;
    // Trims again because the names may have been parted by several slashes: "/a//b" is cut to
    // "/a/" and then to "/a".
    return fromUTF16(std::u16string(withoutTrailingSlashes(path.substr(0, slash))));
}

Ref<NSString> NSString::pathExtension() const
{
    auto last = lastPathComponent();
    std::u16string_view name(last->units_);
    auto dot = name.rfind(u'.');
    // A point at the very start marks a hidden file, not an extension: ".profile" has none.
    // "a.tar.gz" gives "gz", and "name." gives an empty string.
    if (dot == std::u16string_view::npos || dot == 0)
        return string();
    return fromUTF16(std::u16string(name.substr(dot + 1)));
}

// Trailing slashes go first, so "/tmp/a/" with "txt" becomes "/tmp/a.txt". A nil or empty
// extension still adds the point.
Ref<NSString> NSString::stringByAppendingPathExtension(const Ref<NSString>& extension) const
{
    const auto base = withoutTrailingSlashes(units_);
    std::u16string path;
    path.reserve(base.size() + 1 + (extension ? extension->units_.size() : 0));
    path = base;
    path += u'.';
    if (extension)
        path += extension->units_;
    return fromUTF16(std::move(path));
}

Ref<NSString> NSString::stringByDeletingPathExtension() const
{
    auto path = withoutTrailingSlashes(units_);
    auto slash = path.rfind(u'/');
    auto nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    auto dot = path.rfind(u'.');
    // The point must lie inside the last name, after its first character, to match pathExtension.
    // "/a.b/c" has its last point at 2 and its name at 5, so it stays whole, as does
    // "/a/.profile". Trailing slashes are dropped either way.
    if (dot == std::u16string_view::npos || dot <= nameStart)
        return fromUTF16(std::u16string(path));
    return fromUTF16(std::u16string(path.substr(0, dot)));
}

// Copies the characters that form a decimal number into `text` and lets from_chars convert them,
// which keeps the result free of the locale. "  -12.5e3kg" collects "12.5e3" and gives -12500.
// Words such as "inf" or "nan" have no digits and give 0.0.
double NSString::doubleValue() const
{
    std::string text;
    std::size_t i = 0;
    while (i < units_.size() && isWhiteSpace(units_[i]))
        ++i;
    // The sign is kept apart because from_chars does not accept a leading plus.
    bool negative = false;
    if (i < units_.size() && (units_[i] == '+' || units_[i] == '-'))
        negative = units_[i++] == '-';
    auto digits = [&] {
        std::size_t start = text.size();
        while (i < units_.size() && units_[i] >= '0' && units_[i] <= '9')
            text += static_cast<char>(units_[i++]);
        return text.size() - start;
    };
    std::size_t mantissaDigits = digits();
    if (i < units_.size() && units_[i] == '.') {
        text += '.';
        ++i;
        mantissaDigits += digits();
    }
    // At least one digit is needed before or after the point: ".5" and "5." are numbers, "." is
    // not.
    if (mantissaDigits == 0)
        return 0.0;
    if (i < units_.size() && (units_[i] == 'e' || units_[i] == 'E')) {
        std::size_t mark = i, textMark = text.size();
        text += 'e';
        ++i;
        if (i < units_.size() && (units_[i] == '+' || units_[i] == '-'))
            text += static_cast<char>(units_[i++]);
        // An "e" without digits after it belongs to the text that follows, so it is taken back:
        // "3em" reads as 3.
        if (digits() == 0) {
            i = mark;
            text.resize(textMark);
        }
    }
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = text.find('e') != std::string::npos && text[text.find('e') + 1] == '-' ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
}

// Stops at the first character that is not a digit, so "42abc" gives 42 and "abc" gives 0. Values
// out of range stick at the nearest limit.
long long NSString::longLongValue() const
{
    std::size_t i = 0;
    while (i < units_.size() && isWhiteSpace(units_[i]))
        ++i;
    bool negative = false;
    if (i < units_.size() && (units_[i] == '+' || units_[i] == '-'))
        negative = units_[i++] == '-';
    constexpr long long limit = std::numeric_limits<long long>::max();
    long long value = 0;
    for (; i < units_.size() && units_[i] >= '0' && units_[i] <= '9'; ++i) {
        int digit = units_[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 a 7 still fits and an 8 does not. For a negative number that 8
        // returns the minimum, which is exactly the value written.
        if (value > (limit - digit) / 10)
            return negative ? std::numeric_limits<long long>::min() : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Clamps instead of cutting off the upper bits: "3000000000" gives 2147483647.
int NSString::intValue() const
{
    long long value = longLongValue();
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Passes over white space, signs and zeros, then decides by one character. "Yes", "true" and "007"
// are YES; "no", "0" and "0.5" are NO, the last because the point ends the zeros.
bool NSString::boolValue() const
{
    std::size_t i = 0;
    while (i < units_.size() && isWhiteSpace(units_[i]))
        ++i;
    while (i < units_.size() && (units_[i] == '+' || units_[i] == '-'))
        ++i;
    while (i < units_.size() && units_[i] == '0')
        ++i;
    if (i >= units_.size())
        return false;
    unichar c = units_[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Compares unit by unit without Unicode normalization: an accented letter stored as one character
// differs from the same letter followed by a combining accent. An object of another class is
// unequal.
bool NSString::isEqual(const NSObject& other) const
{
    auto* string = dynamic_cast<const NSString*>(&other);
    return string && string->units_ == units_;
}

// Returns this very object, not a copy. The string must be owned by a Ref, as the factory methods
// arrange, or shared_from_this throws.
Ref<NSString> NSString::description() const
{
    return std::static_pointer_cast<NSString>(std::const_pointer_cast<NSObject>(shared_from_this()));
}

// Finds the user-perceived character around `index` with ICU's character break iterator. For "e"
// followed by U+0301, both index 0 and index 1 give {0, 2}.
NSRange NSString::rangeOfComposedCharacterSequenceAtIndex(NSUInteger index) const
{
    if (index >= units_.size())
        throw NSException(NSRangeException, "rangeOfComposedCharacterSequenceAtIndex: index " + std::to_string(index) + " beyond the length " + std::to_string(units_.size()));
    struct Close {
        void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, Close> clusters;
    // ICU counts in 32 bits, so a longer string gets no iterator. The iterator reads the units in
    // place rather than copying them.
    if (units_.size() <= static_cast<NSUInteger>(std::numeric_limits<int32_t>::max()))
        clusters.reset(ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units_.data()), static_cast<int32_t>(units_.size()), &status));
    // Without an iterator the single unit at `index` is the answer, so a caller still gets a range
    // that lies in the string and moves it forward.
    if (!clusters || U_FAILURE(status))
        return NSMakeRange(index, 1);
    // The cluster's end first: an index inside a surrogate pair counts as
    // the pair's start, so that stepping back from it would skip a cluster.
    const int32_t end = ubrk_following(clusters.get(), static_cast<int32_t>(index));
    // Stepping back one boundary from the cluster's end lands on its start, wherever in the
    // cluster `index` was.
    const int32_t start = ubrk_preceding(clusters.get(), end);
    return NSMakeRange(static_cast<NSUInteger>(start), static_cast<NSUInteger>(end - start));
}
