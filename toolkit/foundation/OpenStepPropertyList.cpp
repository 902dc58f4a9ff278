#include "foundation/OpenStepPropertyList.h"

#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSDate.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

#include <algorithm>

namespace OpenStepPropertyList {

namespace {

bool isUnquotedCharacter(unichar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.' || c == '/' || c == ':' || c == '-';
}

std::u16string quoted(const std::u16string& text)
{
    if (!text.empty() && std::all_of(text.begin(), text.end(), isUnquotedCharacter))
        return text;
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

} // namespace OpenStepPropertyList
