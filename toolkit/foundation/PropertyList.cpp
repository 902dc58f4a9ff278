#include "foundation/PropertyList.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSDate.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"
#include "foundation/OpenStepPropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace PropertyList {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(char* text) const { std::free(text); }
};
using MallocText = std::unique_ptr<char, MallocFree>;

constexpr int maximumDepth = 512;

id fromNode(plist_t node, int depth)
{
    if (!node || depth > maximumDepth)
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
    case PLIST_STRING:
    case PLIST_KEY: {
        char* raw = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &raw);
        else
            plist_get_key_val(node, &raw);
        MallocText text(raw);
        return NSString::fromUTF8(text ? text.get() : "");
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        MallocText bytes(raw);
        return NSData::dataWithBytes(bytes.get(), bytes ? length : 0);
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return NSDate::dateWithTimeIntervalSinceReferenceDate(seconds + microseconds / 1e6);
    }
    case PLIST_ARRAY: {
        auto array = NSMutableArray::arrayWithCapacity(plist_array_get_size(node));
        for (uint32_t i = 0, count = plist_array_get_size(node); i < count; ++i) {
            auto element = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!element)
                return nullptr;
            array->addObject(element);
        }
        return array;
    }
    case PLIST_DICT: {
        auto dictionary = NSMutableDictionary::dictionary();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
        for (;;) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &value);
            MallocText key(rawKey);
            if (!value)
                break;
            auto object = fromNode(value, depth + 1);
            if (!object || !key)
                return nullptr;
            dictionary->setObject(object, NSString::fromUTF8(key.get()));
        }
        return dictionary;
    }
    default:
        return nullptr;
    }
}

PlistNode toNode(const id& object, int depth)
{
    if (!object || depth > maximumDepth)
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
        double seconds = std::floor(date->timeIntervalSinceReferenceDate());
        if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
            return nullptr;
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
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]);
        return units;
    }
    return utf8ToUTF16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

id fromData(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(text, length) || looksLikeXML(bytes)) {
        plist_t raw = nullptr;
        if (plist_is_binary(text, length))
            plist_from_bin(text, length, &raw);
        else
            plist_from_xml(text, length, &raw);
        PlistNode root(raw);
        return fromNode(root.get(), 0);
    }
    return OpenStepPropertyList::parse(textFromData(bytes));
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
    auto xml = XMLData(root);
    if (!xml)
        return false;
    auto target = HostFileSystem::hostPath(*path);
    return atomically ? HostFileSystem::writeFileAtomically(target, *xml, durable) : HostFileSystem::writeFile(target, *xml);
}

} // namespace PropertyList

Ref<NSDictionary> NSDictionary::dictionaryWithContentsOfFile(const Ref<NSString>& path)
{
    return cast<NSDictionary>(PropertyList::contentsOfFile(path));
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
