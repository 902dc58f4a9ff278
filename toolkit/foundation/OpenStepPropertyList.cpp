/*
 * Turns property list objects into OpenStep text and reads such text back. Writing is one
 * recursive walk that appends to a single string and quotes each string that would not survive as
 * a bare word. Reading is a recursive descent over a view of the text, with one shared position
 * that moves only forward and nil passed up at the first error. Both halves have to agree on bare
 * words and escapes, so a change to one needs checking against the other. The text carries no type
 * for numbers or dates, so these come back as strings.
 */
#include "foundation/OpenStepPropertyList.h"

#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSDate.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace OpenStepPropertyList {

namespace {

// Has to stay a subset of what Parser::isUnquoted accepts, or the writer would emit bare words
// that the parser cuts short. It is narrower by "+", so a text such as "a+b" is written in quotes
// although it would also read back bare.
bool isUnquotedCharacter(unichar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.' || c == '/' || c == ':' || c == '-';
}

// A word goes unquoted only when the parser reads it back as one string:
// not empty, and not beginning as a comment would.
bool readsBackUnquoted(const std::u16string& text)
{
    // Only the beginning matters for comments, because the parser looks for them between tokens
    // and not inside a word: "a//b" can stay bare, while "//b" would vanish as a comment.
    return !text.empty() && !text.starts_with(u"//") && !text.starts_with(u"/*") && std::all_of(text.begin(), text.end(), isUnquotedCharacter);
}

std::u16string inQuotes(const std::u16string& text)
{
    std::u16string out = u"\"";
    for (unichar c : text) {
        switch (c) {
        case '"': out += u"\\\""; break;
        case '\\': out += u"\\\\"; break;
        case '\n': out += u"\\n"; break;
        case '\t': out += u"\\t"; break;
        case '\r': out += u"\\r"; break;
        default:
            if (c < 0x20) {
                // Always three octal digits, since the parser takes up to three. U+0001 followed
                // by "7" becomes \0017, which reads back as 001 and then a plain 7; a shorter \17
                // would read as one character, U+000F.
                static constexpr char16_t digits[] = u"01234567";
                out += u'\\';
                out += digits[(c >> 6) & 7];
                out += digits[(c >> 3) & 7];
                out += digits[c & 7];
            } else {
                out += c;
            }
        }
    }
    out += u'"';
    return out;
}

std::u16string quoted(const std::u16string& text) { return readsBackUnquoted(text) ? text : inQuotes(text); }

// Writes no indentation before the object itself, because the caller has already placed it after "
// = " or an array indent. Only the inner lines and the closing bracket are indented: at level 1
// entries get 8 spaces and the bracket 4. The level must not be negative, as it is cast to an
// unsigned length.
void append(std::u16string& out, const id& object, int level)
{
    const std::u16string indent(static_cast<std::size_t>(level + 1) * 4, u' ');
    const std::u16string closingIndent(static_cast<std::size_t>(level) * 4, u' ');
    if (auto string = cast<NSString>(object)) {
        out += quoted(string->characters());
    } else if (auto dictionary = cast<NSDictionary>(object)) {
        std::vector<std::pair<std::u16string, id>> entries;
        for (const auto& [key, value] : *dictionary)
            entries.emplace_back(key->description()->characters(), value);
        // Compares UTF-16 code units, not numbers or a locale's order: "10" comes before "9", and
        // "Z" before "a".
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out += u"{\n";
        for (const auto& [key, value] : entries) {
            out += indent + quoted(key) + u" = ";
            append(out, value, level + 1);
            out += u";\n";
        }
        out += closingIndent + u"}";
    } else if (auto array = cast<NSArray>(object)) {
        out += u"(\n";
        for (NSUInteger i = 0; i < array->count(); ++i) {
            out += indent;
            append(out, array->objectAtIndex(i), level + 1);
            out += i + 1 < array->count() ? u",\n" : u"\n";
        }
        out += closingIndent + u")";
    } else if (auto date = cast<NSDate>(object)) {
        // Quoted when its characters call for it, so that the parser meets one string here and not
        // several words.
        out += quoted(date->description()->characters());
    } else if (object) {
        out += object->description()->characters();
    } else {
        out += u"(null)";
    }
}

} // namespace

Ref<NSString> describe(const id& object, int level)
{
    std::u16string out;
    append(out, object, level);
    return NSString::fromUTF16(std::move(out));
}

Ref<NSString> quotedString(const Ref<NSString>& string) { return NSString::fromUTF16(inQuotes(string->characters())); }

} // namespace OpenStepPropertyList

namespace OpenStepPropertyList {

namespace {

class Parser {
public:
    explicit Parser(std::u16string_view text) : text_(text) {}

    // A strings table may still have its braces; then it is read as an ordinary value. Empty text
    // gives an empty dictionary for a table, but nil otherwise.
    id parseDocument(bool topLevelDictionary)
    {
        skipSpaceAndComments();
        id result = topLevelDictionary && peek() != '{' ? parseEntries(true) : parseValue();
        if (!result)
            return nullptr;
        skipSpaceAndComments();
        // The position alone is not enough: an unterminated comment also moves it to the end, and
        // only failed_ tells that apart from a clean finish.
        return failed_ || position_ != text_.size() ? nullptr : result;
    }

private:
    // Containers open at once, as the XML and binary readers allow.
    static constexpr int maximumDepth = 512;

    bool atEnd() const { return position_ >= text_.size(); }
    // Gives 0 at the end, so comparisons with a real delimiter simply fail there and need no
    // bounds check of their own.
    unichar peek() const { return atEnd() ? 0 : text_[position_]; }

    static bool isUnquoted(unichar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    void skipSpaceAndComments()
    {
        while (!atEnd()) {
            unichar c = peek();
            // U+FEFF counts as white space, so a byte order mark at the start of the text does no
            // harm.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xFEFF) {
                ++position_;
            } else if (c == '/' && position_ + 1 < text_.size() && text_[position_ + 1] == '/') {
                while (!atEnd() && peek() != '\n')
                    ++position_;
            } else if (c == '/' && position_ + 1 < text_.size() && text_[position_ + 1] == '*') {
                auto end = text_.find(u"*/", position_ + 2);
                if (end == std::u16string_view::npos) {
                    failed_ = true;
                    position_ = text_.size();
                    return;
                }
                position_ = end + 2;
            } else {
                return;
            }
        }
    }

    bool expect(unichar c)
    {
        skipSpaceAndComments();
        if (peek() != c)
            return false;
        ++position_;
        return true;
    }

    id parseValue()
    {
        skipSpaceAndComments();
        if (atEnd() || failed_)
            return nullptr;
        switch (peek()) {
        case '(':
        case '{': {
            // Bounds the recursion, so that deeply nested input ends in nil and not in an
            // exhausted stack. The 513th bracket open at once is refused.
            if (depth_ == maximumDepth)
                return nullptr;
            ++depth_;
            id value;
            if (peek() == '(') {
                value = parseArray();
            } else {
                ++position_;
                value = parseEntries(false);
            }
            --depth_;
            return value;
        }
        case '<': return parseData();
        case '"':
        case '\'': return parseQuoted();
        default: return parseUnquoted();
        }
    }

    id parseArray()
    {
        ++position_;
        auto array = NSMutableArray::array();
        skipSpaceAndComments();
        if (peek() == ')') {
            ++position_;
            return array;
        }
        for (;;) {
            auto element = parseValue();
            if (!element)
                return nullptr;
            array->addObject(element);
            skipSpaceAndComments();
            if (peek() == ',') {
                ++position_;
                skipSpaceAndComments();
                // A comma may trail: "(a, )" has one element. "(a,,b)" fails, because parseValue
                // finds no word at the second comma.
                if (peek() == ')') {
                    ++position_;
                    return array;
                }
                continue;
            }
            if (peek() == ')') {
                ++position_;
                return array;
            }
            return nullptr;
        }
    }

    // Key = value; pairs up to "}" (or up to the end for a strings table).
    // A strings table may also hold a bare "key"; that stands for key = key.
    id parseEntries(bool untilEnd)
    {
        auto dictionary = NSMutableDictionary::dictionary();
        for (;;) {
            skipSpaceAndComments();
            // Must come before the end test: a table that breaks off inside a comment has also
            // reached its end and would otherwise look complete.
            if (failed_)
                return nullptr;
            if (untilEnd ? atEnd() : peek() == '}') {
                if (!untilEnd)
                    ++position_;
                return dictionary;
            }
            if (atEnd())
                return nullptr;
            auto key = parseValue();
            // A key may be quoted or bare, but an array, dictionary or data in its place fails the
            // whole parse.
            if (!cast<NSString>(key))
                return nullptr;
            skipSpaceAndComments();
            if (untilEnd && peek() == ';') {
                ++position_;
                dictionary->setObject(key, key);
                continue;
            }
            if (!expect('='))
                return nullptr;
            auto value = parseValue();
            // The semicolon is required after the last pair too, so "{ a = 1 }" is refused. When a
            // key repeats, the later value replaces the earlier one.
            if (!value || !expect(';'))
                return nullptr;
            dictionary->setObject(value, key);
        }
    }

    id parseData()
    {
        ++position_;
        std::vector<std::uint8_t> bytes;
        // Holds the first hex digit of a byte until the second arrives; -1 means none, since 0 is
        // a valid digit. Spaces may fall anywhere, even within a byte: "<0 f 1 0>" gives 0x0F,
        // 0x10. An odd number of digits leaves one pending and fails.
        int pending = -1;
        for (;;) {
            skipSpaceAndComments();
            if (atEnd())
                return nullptr;
            unichar c = text_[position_++];
            if (c == '>')
                break;
            int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (digit < 0)
                return nullptr;
            if (pending < 0) {
                pending = digit;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
                pending = -1;
            }
        }
        if (pending >= 0)
            return nullptr;
        return std::make_shared<NSData>(std::move(bytes));
    }

    id parseQuoted()
    {
        // Either quote mark opens a string and only the same one closes it, so the other can stand
        // inside without a backslash. Line breaks inside are taken as they are.
        unichar quote = text_[position_++];
        std::u16string out;
        for (;;) {
            if (atEnd())
                return nullptr;
            unichar c = text_[position_++];
            if (c == quote)
                return NSString::fromUTF16(std::move(out));
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd())
                return nullptr;
            c = text_[position_++];
            switch (c) {
            case 'n': out += u'\n'; break;
            case 't': out += u'\t'; break;
            case 'r': out += u'\r'; break;
            case 'a': out += u'\a'; break;
            case 'b': out += u'\b'; break;
            case 'f': out += u'\f'; break;
            case 'v': out += u'\v'; break;
            case 'U':
            case 'u': {
                unichar value = 0;
                int digits = 0;
                // One to four hex digits, so the value fits one UTF-16 unit: \U41 followed by "g"
                // gives "A" and then "g". A character beyond U+FFFF takes two escapes, one for
                // each surrogate.
                while (digits < 4 && !atEnd()) {
                    unichar h = peek();
                    int digit = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
                    if (digit < 0)
                        break;
                    value = static_cast<unichar>(value * 16 + digit);
                    ++position_;
                    ++digits;
                }
                if (digits == 0)
                    return nullptr;
                out += value;
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    unsigned value = c - '0';
                    // Stops after three digits or at the first non-octal one: \101 is 1*64 + 0*8 +
                    // 1 = 65, "A". The largest, \777, is 511 and still fits a unichar.
                    for (int digits = 1; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits)
                        value = value * 8 + (text_[position_++] - '0');
                    out += static_cast<unichar>(value);
                } else {
                    out += c; // \" \\ \' and any other character stand for themselves
                }
            }
        }
    }

    id parseUnquoted()
    {
        std::size_t start = position_;
        while (!atEnd() && isUnquoted(peek()))
            ++position_;
        // An empty run means that a character such as ";" or ")" stands where a value should be.
        // Failing here also keeps callers from looping without progress.
        if (position_ == start)
            return nullptr;
        return NSString::fromUTF16(std::u16string(text_.substr(start, position_ - start)));
    }

    std::u16string_view text_;
    std::size_t position_ = 0;
    int depth_ = 0;
    // Set only by an unterminated comment, as skipSpaceAndComments has no result to report it
    // with; other errors travel as nil.
    bool failed_ = false;
};

} // namespace

// The parser only views the text, which must stay alive during the call; the strings in the result
// are copies.
id parse(std::u16string_view text, bool topLevelDictionary)
{
    return Parser(text).parseDocument(topLevelDictionary);
}

} // namespace OpenStepPropertyList
