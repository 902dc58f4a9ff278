/*
 * Turns property list bytes into the toolkit's objects and objects back into XML. Reading meets in
 * fromData, which picks the binary, OpenStep or XML path from the bytes; XML must pass
 * acceptableXML before libplist builds a tree, which fromNode then converts. Writing runs the
 * other way: toNode builds a libplist tree, XMLData serialises it and writeToFile stores it. An
 * element that cannot be converted fails its whole tree, so callers get a complete result or
 * nothing. The NSDictionary and NSArray readers at the end also give nil when the root is of
 * another class.
 */
#include "foundation/PropertyList.h"

#include "foundation/BinaryPropertyList.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSDate.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"
#include "foundation/NSURL.h"
#include "foundation/OpenStepPropertyList.h"
#include "foundation/URLLoading.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace PropertyList {

namespace {

// plist_free releases a node with everything below it, so a PlistNode may hold only a root or a
// subtree not yet attached to a parent.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(char* text) const { std::free(text); }
};
using MallocText = std::unique_ptr<char, MallocFree>;

// No real file nests deeper. libplist's XML reader recurses once per level,
// so the depth is judged on the bytes before it sees them.
constexpr std::size_t maximumDepth = 512;

// libplist's XML reader recurses once per element; counts the containers
// open at once in a single pass over the tags, stepping over what is not an
// element (comments, CDATA sections, processing instructions, the DOCTYPE
// with its internal subset). XML allows no U+0000 in any form, and libplist
// cannot keep what follows one, so a NUL byte refuses the file as well.
bool acceptableXML(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.find('\0') != std::string_view::npos)
        return false;
    auto isName = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::size_t depth = 0;
    std::size_t i = text.find('<');
    while (i != std::string_view::npos) {
        const auto rest = text.substr(i);
        std::size_t end;
        // Comments and CDATA sections also begin with "<!", so they are tested before the DOCTYPE
        // branch. An unclosed construct leaves end at npos, which refuses the file after the
        // branches.
        if (rest.starts_with("<!--")) {
            end = text.find("-->", i + 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            end = text.find("]]>", i + 9);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (rest.starts_with("<?")) {
            end = text.find("?>", i + 2);
            end = end == std::string_view::npos ? end : end + 2;
        } else if (rest.starts_with("<!")) {
            // A DOCTYPE: its internal subset in brackets may hold comments
            // and quoted text with any character in them.
            end = std::string_view::npos;
            // Open brackets of the internal subset. A '>' met while the count is 1 closes only an
            // inner declaration; one met at 0 ends the DOCTYPE.
            int brackets = 0;
            for (std::size_t j = i + 2; j < text.size(); ++j) {
                const char c = text[j];
                if (c == '"' || c == '\'') {
                    j = text.find(c, j + 1);
                    if (j == std::string_view::npos)
                        break;
                } else if (text.substr(j).starts_with("<!--")) {
                    j = text.find("-->", j + 4);
                    if (j == std::string_view::npos)
                        break;
                    // Moves j onto the comment's final '>', and the loop's own increment steps
                    // past it; stopping earlier would let that '>' end the DOCTYPE.
                    j += 2;
                } else if (c == '[') {
                    ++brackets;
                } else if (c == ']') {
                    --brackets;
                } else if (c == '>' && brackets <= 0) {
                    end = j + 1;
                    break;
                }
            }
        } else {
            const bool closing = rest.starts_with("</");
            std::size_t nameEnd = i + (closing ? 2 : 1);
            while (nameEnd < text.size() && isName(text[nameEnd]))
                ++nameEnd;
            const auto name = text.substr(i + (closing ? 2 : 1), nameEnd - i - (closing ? 2 : 1));
            end = text.find('>', nameEnd);
            // Must be caught here: end is advanced by one below, and npos plus one would wrap to 0
            // and restart the scan from the top.
            if (end == std::string_view::npos)
                return false;
            // Other tags leave the depth alone. For an array holding an empty self-closed array
            // and then a dict, the depth becomes 1, stays 1, then becomes 2.
            const bool container = name == "array" || name == "dict";
            // A stray closing tag at depth 0 is ignored, as the unsigned count would otherwise
            // wrap to a huge value. The 512th open container passes and the 513th refuses the
            // file.
            if (container && closing && depth > 0)
                --depth;
            else if (container && !closing && text[end - 1] != '/' && ++depth > maximumDepth)
                return false;
            ++end;
        }
        if (end == std::string_view::npos)
            return false;
        i = text.find('<', end);
    }
    return true;
}

Ref<NSString> keyOf(plist_t key)
{
    char* raw = nullptr;
    plist_get_key_val(key, &raw);
    MallocText text(raw);
    return NSString::fromUTF8(text ? text.get() : "");
}

// Every container is walked with libplist's iterators: reaching an element
// by its index walks the list from its start.
id fromNode(plist_t node)
{
    // Also catches the null root left behind when libplist cannot parse the XML.
    if (!node)
        return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return NSNumber::numberWithBool(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // libplist keeps negative integers in two's complement.
        return NSNumber::numberWithInteger(static_cast<long long>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return NSNumber::numberWithDouble(value);
    }
    case PLIST_STRING: {
        // With its length: the platform's strings may hold U+0000.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return NSString::fromUTF8(text ? std::string_view(text, length) : std::string_view());
    }
    case PLIST_KEY:
        return keyOf(node);
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return NSData::dataWithBytes(bytes, bytes ? length : 0);
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        // libplist counts from the start of 2001, the same reference date as NSDate, so no offset
        // is added: 5 seconds and 250000 microseconds give 5.25.
        plist_get_date_val(node, &seconds, &microseconds);
        return NSDate::dateWithTimeIntervalSinceReferenceDate(seconds + microseconds / 1e6);
    }
    case PLIST_ARRAY: {
        auto array = NSMutableArray::arrayWithCapacity(plist_array_get_size(node));
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        // The caller owns the malloc'd iterator; holding it here frees it on every way out,
        // including the early return for a failed element.
        std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item)
                return array;
            auto element = fromNode(item);
            if (!element)
                return nullptr;
            array->addObject(element);
        }
    }
    case PLIST_DICT: {
        auto dictionary = NSMutableDictionary::dictionary();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
        for (;;) {
            plist_t value = nullptr;
            // The key is not asked for here, because libplist would hand out a copy to be freed.
            // The key node is fetched from the value instead and stays owned by the tree.
            plist_dict_next_item(node, iterator, nullptr, &value);
            if (!value)
                return dictionary;
            plist_t key = plist_dict_item_get_key(value);
            auto object = fromNode(value);
            if (!object || !key)
                return nullptr;
            dictionary->setObject(object, keyOf(key));
        }
    }
    default:
        return nullptr;
    }
}

// `depth` counts the containers around `object`; a tree nested deeper than
// the readers accept is not written.
PlistNode toNode(const id& object, std::size_t depth)
{
    // The limit matches acceptableXML: a container may have at most 511 others around it. At depth
    // 512 a string or number is still written, while an array or dictionary would be the 513th
    // level and is refused.
    if (!object || depth > maximumDepth || (depth == maximumDepth && (cast<NSDictionary>(object) || cast<NSArray>(object))))
        return nullptr;
    if (auto string = cast<NSString>(object))
        return PlistNode(plist_new_string(string->UTF8String().c_str()));
    if (auto number = cast<NSNumber>(object)) {
        if (number->isBoolean())
            return PlistNode(plist_new_bool(number->boolValue()));
        if (number->isInteger())
            return PlistNode(plist_new_uint(static_cast<uint64_t>(number->longLongValue())));
        return PlistNode(plist_new_real(number->doubleValue()));
    }
    if (auto data = cast<NSData>(object))
        return PlistNode(plist_new_data(reinterpret_cast<const char*>(data->bytes()), data->length()));
    if (auto date = cast<NSDate>(object)) {
        // libplist holds a date's seconds in 32 bits; a date read from a
        // binary file may be beyond them, or not a number at all.
        double seconds = std::floor(date->timeIntervalSinceReferenceDate());
        // A negated range test, so that NaN, which fails every comparison, is refused as well.
        if (!(seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max()))
            return nullptr;
        // Flooring keeps the fraction non-negative for dates before 2001: -1.5 becomes -2 seconds
        // and 500000 microseconds, which add up to -1.5 again.
        auto microseconds = static_cast<int32_t>((date->timeIntervalSinceReferenceDate() - seconds) * 1e6);
        return PlistNode(plist_new_date(static_cast<int32_t>(seconds), microseconds));
    }
    if (auto dictionary = cast<NSDictionary>(object)) {
        PlistNode node(plist_new_dict());
        for (const auto& [key, value] : *dictionary) {
            auto keyString = cast<NSString>(key);
            auto child = toNode(value, depth + 1);
            if (!keyString || !child)
                return nullptr;
            // release() hands the child to the dictionary node, which frees it from now on; a
            // PlistNode still holding it would free it a second time.
            plist_dict_set_item(node.get(), keyString->UTF8String().c_str(), child.release());
        }
        return node;
    }
    if (auto array = cast<NSArray>(object)) {
        PlistNode node(plist_new_array());
        for (const auto& element : *array) {
            auto child = toNode(element, depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(node.get(), child.release());
        }
        return node;
    }
    return nullptr;
}

// Decides between XML and OpenStep text, where '<' can also open a data value in hexadecimal. Only
// '?', '!' or 'p' after the '<' means XML, and as none of these is a hex digit, "<0fbd77>" goes to
// the text reader. A UTF-8 byte-order mark and leading blanks are passed over first.
bool looksLikeXML(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r'))
        ++i;
    return i < bytes.size() && bytes[i] == '<' && i + 1 < bytes.size() && (bytes[i + 1] == '?' || bytes[i + 1] == '!' || bytes[i + 1] == 'p');
}

} // namespace

std::u16string textFromData(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        bool little = bytes[0] == 0xFF;
        std::u16string units;
        units.reserve(bytes.size() / 2);
        // FF FE marks low byte first, FE FF high byte first: after FF FE the bytes 41 00 give
        // U+0041. The mark itself is left out, and an odd last byte is dropped because the loop
        // needs a full pair.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]);
        return units;
    }
    return utf8ToUTF16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

id fromData(std::span<const std::uint8_t> bytes)
{
    // libplist takes the length as 32 bits; a larger size would be cut down by the cast below and
    // only part of the data read.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return nullptr;
    if (BinaryPropertyList::isBinary(bytes))
        return BinaryPropertyList::read(bytes);
    if (!looksLikeXML(bytes))
        return OpenStepPropertyList::parse(textFromData(bytes));
    if (!acceptableXML(bytes))
        return nullptr;
    plist_t raw = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &raw);
    PlistNode root(raw);
    return fromNode(root.get());
}

id contentsOfFile(const Ref<NSString>& path)
{
    if (!path)
        return nullptr;
    auto bytes = HostFileSystem::readFile(HostFileSystem::hostPath(*path), HostFileSystem::ReadLimit::propertyList);
    return bytes ? fromData(*bytes) : nullptr;
}

std::optional<std::vector<std::uint8_t>> XMLData(const id& root)
{
    auto node = toNode(root, 0);
    if (!node)
        return std::nullopt;
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &raw, &length);
    MallocText xml(raw);
    if (!xml)
        return std::nullopt;
    return std::vector<std::uint8_t>(xml.get(), xml.get() + length);
}

bool writeToFile(const id& root, const Ref<NSString>& path, bool atomically, bool durable)
{
    if (!path)
        return false;
    // Everything is serialised before the target is touched, so a tree that cannot be written
    // leaves an existing file as it was.
    auto xml = XMLData(root);
    if (!xml)
        return false;
    auto target = HostFileSystem::hostPath(*path);
    // durable has an effect only together with atomically; the plain write does not receive it.
    return atomically ? HostFileSystem::writeFileAtomically(target, *xml, durable) : HostFileSystem::writeFile(target, *xml);
}

} // namespace PropertyList

Ref<NSDictionary> NSDictionary::dictionaryWithContentsOfFile(const Ref<NSString>& path)
{
    return cast<NSDictionary>(PropertyList::contentsOfFile(path));
}

Ref<NSDictionary> NSDictionary::dictionaryWithContentsOfURL(const Ref<NSURL>& url)
{
    if (!url)
        return nullptr;
    // URLLoading applies this limit to file URLs only; bodies from the network have a fixed limit
    // of their own.
    auto contents = URLLoading::contentsOfURL(*url, HostFileSystem::ReadLimit::propertyList);
    return contents ? cast<NSDictionary>(PropertyList::fromData(*contents)) : nullptr;
}

bool NSDictionary::writeToFile(const Ref<NSString>& path, bool atomically) const
{
    return PropertyList::writeToFile(self(), path, atomically);
}

Ref<NSArray> NSArray::arrayWithContentsOfFile(const Ref<NSString>& path)
{
    return cast<NSArray>(PropertyList::contentsOfFile(path));
}

bool NSArray::writeToFile(const Ref<NSString>& path, bool atomically) const
{
    return PropertyList::writeToFile(self(), path, atomically);
}
