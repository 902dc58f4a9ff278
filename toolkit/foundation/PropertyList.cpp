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

// No real file nests deeper. libplist's readers recurse once per level, so
// the depth is judged on the bytes before they see them.
constexpr std::size_t maximumDepth = 512;

// The parts of a bplist00 file that its objects are found by: the offset
// table and the trailer that says where it is and how wide its numbers are.
class BinaryLayout {
public:
    struct Object {
        unsigned kind = 0;
        // Elements, entries, bytes or UTF-16 units, as the kind has them.
        std::uint64_t length = 0;
        std::uint64_t contents = 0;

        bool isContainer() const { return kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD; }
        std::uint64_t referenceCount() const { return kind == 0xD ? 2 * length : length; }
    };

    static std::optional<BinaryLayout> of(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() < headerSize + trailerSize)
            return std::nullopt;
        BinaryLayout layout(bytes);
        const std::uint64_t trailer = bytes.size() - trailerSize;
        layout.offsetSize_ = bytes[trailer + 6];
        layout.referenceSize_ = bytes[trailer + 7];
        layout.count_ = layout.number(trailer + 8, 8);
        layout.top_ = layout.number(trailer + 16, 8);
        layout.table_ = layout.number(trailer + 24, 8);
        if (layout.offsetSize_ < 1 || layout.offsetSize_ > 8 || layout.referenceSize_ < 1 || layout.referenceSize_ > 8 || layout.count_ == 0
            || layout.top_ >= layout.count_ || layout.table_ < headerSize || layout.table_ > trailer
            || layout.count_ > (trailer - layout.table_) / layout.offsetSize_)
            return std::nullopt;
        return layout;
    }

    std::uint64_t count() const { return count_; }
    std::uint64_t top() const { return top_; }

    // Nothing when the object, or the references of a container, would lie
    // outside the objects' part of the file.
    std::optional<Object> object(std::uint64_t index) const
    {
        const std::uint64_t offset = number(table_ + index * offsetSize_, offsetSize_);
        if (offset < headerSize || offset >= table_)
            return std::nullopt;
        Object object {static_cast<unsigned>(bytes_[offset] >> 4), static_cast<std::uint64_t>(bytes_[offset] & 0x0F), offset + 1};
        const bool counted = object.kind == 0x4 || object.kind == 0x5 || object.kind == 0x6 || object.isContainer();
        if (counted && object.length == 0x0F) {
            if (object.contents >= table_ || (bytes_[object.contents] >> 4) != 0x1 || (bytes_[object.contents] & 0x0F) > 3)
                return std::nullopt;
            const unsigned width = 1u << (bytes_[object.contents] & 0x0F);
            if (table_ - object.contents - 1 < width)
                return std::nullopt;
            object.length = number(object.contents + 1, width);
            object.contents += 1 + width;
        }
        if (object.isContainer() && object.length > (table_ - object.contents) / referenceSize_ / (object.kind == 0xD ? 2 : 1))
            return std::nullopt;
        return object;
    }

    std::uint64_t reference(const Object& container, std::uint64_t position) const
    {
        return number(container.contents + position * referenceSize_, referenceSize_);
    }

    // An ASCII (0x5) or UTF-16 (0x6) string with U+0000 in it.
    bool holdsNUL(const Object& object) const
    {
        const std::uint64_t width = object.kind == 0x5 ? 1 : object.kind == 0x6 ? 2 : 0;
        if (width == 0 || object.length > (table_ - object.contents) / width)
            return false;
        for (std::uint64_t unit = 0; unit < object.length; ++unit)
            if (bytes_[object.contents + width * unit] == 0 && (width == 1 || bytes_[object.contents + width * unit + 1] == 0))
                return true;
        return false;
    }

    // libplist reads an ASCII string only up to its first NUL, but a UTF-16
    // one whole. The same file with the given ASCII strings as UTF-16 ones:
    // each new object goes after the others, and a new offset table points
    // there instead; every reference stays as it was.
    std::vector<std::uint8_t> withUTF16Strings(const std::vector<std::uint64_t>& asciiStrings) const
    {
        std::vector<std::uint8_t> out(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(table_));
        std::vector<std::uint64_t> offsets(count_);
        for (std::uint64_t index = 0; index < count_; ++index)
            offsets[index] = number(table_ + index * offsetSize_, offsetSize_);
        auto append = [&](std::uint64_t value, unsigned width) {
            for (unsigned shift = width * 8; shift > 0; shift -= 8)
                out.push_back(static_cast<std::uint8_t>(value >> (shift - 8)));
        };
        for (auto index : asciiStrings) {
            const auto string = object(index);
            offsets[index] = out.size();
            if (string->length < 0x0F) {
                out.push_back(static_cast<std::uint8_t>(0x60 | string->length));
            } else {
                out.push_back(0x6F);
                out.push_back(0x13);
                append(string->length, 8);
            }
            for (std::uint64_t i = 0; i < string->length; ++i) {
                out.push_back(0);
                out.push_back(bytes_[string->contents + i]);
            }
        }
        const std::uint64_t table = out.size();
        for (auto offset : offsets)
            append(offset, 8);
        out.insert(out.end(), 6, 0);
        out.push_back(8);
        out.push_back(static_cast<std::uint8_t>(referenceSize_));
        append(count_, 8);
        append(top_, 8);
        append(table, 8);
        return out;
    }

private:
    static constexpr std::uint64_t headerSize = 8, trailerSize = 32;

    explicit BinaryLayout(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t number(std::uint64_t at, unsigned width) const
    {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | bytes_[at + i];
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    unsigned offsetSize_ = 0, referenceSize_ = 0;
    std::uint64_t count_ = 0, top_ = 0, table_ = 0;
};

struct BinaryShape {
    bool acceptable = false;
    // A dictionary key holds U+0000, which libplist's key accessors assert
    // on.
    bool keyHoldsNUL = false;
    // The file with its ASCII strings that hold U+0000 as UTF-16 strings;
    // empty when it has none.
    std::vector<std::uint8_t> rewritten;
};

// libplist's binary reader recurses once per level and copies an object at
// every reference to it: a file of a few kilobytes whose arrays each refer
// twice to the next would become billions of nodes. This walk follows each
// object's references once, on a stack of its own, and refuses nesting
// deeper than maximumDepth, references that loop back, and a file that would
// expand to more than twice as many nodes as it has bytes. Without shared
// containers a file makes at most one node per reference, and a reference
// takes at least a byte.
BinaryShape binaryShape(std::span<const std::uint8_t> bytes)
{
    BinaryShape shape;
    const auto layout = BinaryLayout::of(bytes);
    if (!layout)
        return shape;
    const std::uint64_t nodeLimit = 2 * static_cast<std::uint64_t>(bytes.size()) + 1024;

    enum class State : std::uint8_t { unseen, open, done };
    std::vector<State> states(layout->count(), State::unseen);
    // The nodes an object expands to, once it is done.
    std::vector<std::uint64_t> nodes(layout->count(), 0);
    std::vector<bool> keyChecked(layout->count(), false);
    std::vector<std::uint64_t> asciiStringsWithNUL;
    struct Frame {
        std::uint64_t index;
        BinaryLayout::Object container;
        std::uint64_t nextReference = 0;
        std::uint64_t nodes = 1;
    };
    std::vector<Frame> open;

    // Finishes a leaf at once; a container stays open until its references
    // are followed.
    auto enter = [&](std::uint64_t index) {
        auto object = layout->object(index);
        if (!object)
            return false;
        if (!object->isContainer()) {
            if (object->kind == 0x5 && layout->holdsNUL(*object))
                asciiStringsWithNUL.push_back(index);
            states[index] = State::done;
            nodes[index] = 1;
            return true;
        }
        if (open.size() == maximumDepth)
            return false;
        states[index] = State::open;
        open.push_back({index, *object});
        return true;
    };

    if (!enter(layout->top()))
        return shape;
    while (!open.empty()) {
        auto& frame = open.back();
        if (frame.nextReference == frame.container.referenceCount()) {
            states[frame.index] = State::done;
            nodes[frame.index] = frame.nodes;
            open.pop_back();
            if (!open.empty() && (open.back().nodes += nodes[frame.index]) > nodeLimit)
                return shape;
            continue;
        }
        const bool isKey = frame.container.kind == 0xD && frame.nextReference < frame.container.length;
        const std::uint64_t child = layout->reference(frame.container, frame.nextReference++);
        if (child >= layout->count() || states[child] == State::open)
            return shape;
        if (isKey && !keyChecked[child]) {
            keyChecked[child] = true;
            auto key = layout->object(child);
            shape.keyHoldsNUL = shape.keyHoldsNUL || (key && layout->holdsNUL(*key));
        }
        if (states[child] == State::unseen) {
            // A container entered goes on the stack, which may move `frame`.
            if (!enter(child))
                return shape;
            if (states[child] == State::open)
                continue;
        }
        if ((open.back().nodes += nodes[child]) > nodeLimit)
            return shape;
    }
    shape.acceptable = nodes[layout->top()] <= nodeLimit;
    if (shape.acceptable && !asciiStringsWithNUL.empty())
        shape.rewritten = layout->withUTF16Strings(asciiStringsWithNUL);
    return shape;
}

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
            if (end == std::string_view::npos)
                return false;
            const bool container = name == "array" || name == "dict";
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

// libplist 2.2 hands out a key only as a C string and asserts that it holds
// no NUL; its XML writer, though, writes a key node with all its bytes.
std::string keyWithNUL(plist_t key)
{
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_xml(key, &raw, &length);
    MallocText xml(raw);
    if (!xml)
        return {};
    const std::string_view text(xml.get(), length);
    const auto start = text.find("<key>"), end = text.rfind("</key>");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start + 5)
        return {};
    std::string out;
    const auto escaped = text.substr(start + 5, end - start - 5);
    static constexpr std::pair<std::string_view, char> entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (std::size_t i = 0; i < escaped.size();) {
        bool replaced = false;
        if (escaped[i] == '&') {
            for (const auto& [entity, character] : entities) {
                if (escaped.substr(i).starts_with(entity)) {
                    out += character;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += escaped[i++];
    }
    return out;
}

Ref<NSString> keyOf(plist_t key, bool mayHoldNUL)
{
    if (mayHoldNUL)
        return NSString::fromUTF8(keyWithNUL(key));
    char* raw = nullptr;
    plist_get_key_val(key, &raw);
    MallocText text(raw);
    return NSString::fromUTF8(text ? text.get() : "");
}

// Every container is walked with libplist's iterators: reaching an element
// by its index walks the list from its start.
id fromNode(plist_t node, bool keysMayHoldNUL)
{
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
        return keyOf(node, keysMayHoldNUL);
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return NSData::dataWithBytes(bytes, bytes ? length : 0);
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return NSDate::dateWithTimeIntervalSinceReferenceDate(seconds + microseconds / 1e6);
    }
    case PLIST_ARRAY: {
        auto array = NSMutableArray::arrayWithCapacity(plist_array_get_size(node));
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> ownedIterator(iterator, &std::free);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item)
                return array;
            auto element = fromNode(item, keysMayHoldNUL);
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
            plist_dict_next_item(node, iterator, nullptr, &value);
            if (!value)
                return dictionary;
            plist_t key = plist_dict_item_get_key(value);
            auto object = fromNode(value, keysMayHoldNUL);
            if (!object || !key)
                return nullptr;
            dictionary->setObject(object, keyOf(key, keysMayHoldNUL));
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
    plist_t raw = nullptr;
    bool keysMayHoldNUL = false;
    if (plist_is_binary(text, length)) {
        const auto shape = binaryShape(bytes);
        if (!shape.acceptable)
            return nullptr;
        keysMayHoldNUL = shape.keyHoldsNUL;
        if (shape.rewritten.empty())
            plist_from_bin(text, length, &raw);
        else if (shape.rewritten.size() <= std::numeric_limits<uint32_t>::max())
            plist_from_bin(reinterpret_cast<const char*>(shape.rewritten.data()), static_cast<uint32_t>(shape.rewritten.size()), &raw);
    } else if (looksLikeXML(bytes)) {
        if (!acceptableXML(bytes))
            return nullptr;
        plist_from_xml(text, length, &raw);
    } else {
        return OpenStepPropertyList::parse(textFromData(bytes));
    }
    PlistNode root(raw);
    return fromNode(root.get(), keysMayHoldNUL);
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
