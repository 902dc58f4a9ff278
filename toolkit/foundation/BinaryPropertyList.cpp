#include "foundation/BinaryPropertyList.h"

#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSDate.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BinaryPropertyList {

namespace {

// No real file nests deeper; the other forms refuse the same depth.
constexpr std::size_t maximumDepth = 512;

constexpr std::string_view signature = "bplist00";

std::uint64_t bigEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    for (auto byte : bytes)
        value = (value << 8) | byte;
    return value;
}

// The parts of a bplist00 file that its objects are found by: the offset
// table and the trailer that says where it is and how wide its numbers are.
class BinaryLayout {
public:
    struct Object {
        unsigned kind = 0;
        // Elements, entries, bytes or UTF-16 units, as the kind has them;
        // the width or the value for the kinds that have no length.
        std::uint64_t length = 0;
        std::uint64_t contents = 0;

        // 0xC is a set, read as an array; 0xB, an ordered set, is refused
        // where its contents would be read.
        bool isContainer() const { return kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD; }
        std::uint64_t referenceCount() const { return kind == 0xD ? 2 * length : length; }
    };

    static std::optional<BinaryLayout> of(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() < headerSize + trailerSize || !isBinary(bytes))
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

    // The `units` units of `width` bytes that an object's contents begin
    // with; nothing when they would run past the objects.
    std::optional<std::span<const std::uint8_t>> contents(const Object& object, std::uint64_t units, std::uint64_t width = 1) const
    {
        if (units > (table_ - object.contents) / width)
            return std::nullopt;
        return bytes_.subspan(object.contents, units * width);
    }

private:
    static constexpr std::uint64_t headerSize = signature.size(), trailerSize = 32;

    explicit BinaryLayout(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t number(std::uint64_t at, unsigned width) const { return bigEndian(bytes_.subspan(at, width)); }

    std::span<const std::uint8_t> bytes_;
    unsigned offsetSize_ = 0, referenceSize_ = 0;
    std::uint64_t count_ = 0, top_ = 0, table_ = 0;
};

// Anything but a container; nil for a kind a property list cannot hold
// (null, fill, UID) or a width no writer uses.
id scalar(const BinaryLayout& layout, const BinaryLayout::Object& object)
{
    switch (object.kind) {
    case 0x0:
        if (object.length == 0x8 || object.length == 0x9)
            return NSNumber::numberWithBool(object.length == 0x9);
        return nullptr;
    case 0x1: {
        // Integers of 1, 2 and 4 bytes are unsigned, of 8 two's complement;
        // of one of 16 the low 8 bytes are kept, as the XML reader keeps
        // them.
        const auto bytes = object.length <= 4 ? layout.contents(object, 1u << object.length) : std::nullopt;
        if (!bytes)
            return nullptr;
        return NSNumber::numberWithInteger(static_cast<long long>(bigEndian(bytes->last(std::min<std::size_t>(bytes->size(), 8)))));
    }
    case 0x2:
    case 0x3: {
        // Reals of 4 or 8 bytes; a date is a real of 8, seconds since the
        // reference date.
        const bool date = object.kind == 0x3;
        const auto bytes = object.length == 3 || (object.length == 2 && !date) ? layout.contents(object, 1u << object.length) : std::nullopt;
        if (!bytes)
            return nullptr;
        const double value = object.length == 2 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(*bytes))))
                                                : std::bit_cast<double>(bigEndian(*bytes));
        if (date)
            return NSDate::dateWithTimeIntervalSinceReferenceDate(value);
        return NSNumber::numberWithDouble(value);
    }
    case 0x4: {
        const auto bytes = layout.contents(object, object.length);
        return bytes ? NSData::dataWithBytes(bytes->data(), bytes->size()) : nullptr;
    }
    case 0x5: {
        // Every byte is kept, U+0000 too; bytes past ASCII read as UTF-8,
        // as the other readers take them.
        const auto bytes = layout.contents(object, object.length);
        return bytes ? NSString::fromUTF8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) : nullptr;
    }
    case 0x6: {
        // The units as they are, a lone surrogate too.
        const auto bytes = layout.contents(object, object.length, 2);
        if (!bytes)
            return nullptr;
        std::u16string units(object.length, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(((*bytes)[2 * i] << 8) | (*bytes)[2 * i + 1]);
        return NSString::fromUTF16(std::move(units));
    }
    default:
        return nullptr;
    }
}

} // namespace

bool isBinary(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

// The objects are made on a stack of our own, not by recursion. A container
// may be referred to from several places, but ours are mutable, so each
// reference makes its own: the file is read as the tree it expands to, and
// that tree may have no more than about two nodes per byte of the file. A
// file without shared containers never comes near that, as each node takes
// a reference of at least a byte; a few kilobytes whose arrays each refer
// twice to the next would otherwise expand to billions of nodes. Nesting
// deeper than maximumDepth and references that loop back are refused too.
id read(std::span<const std::uint8_t> bytes)
{
    const auto layout = BinaryLayout::of(bytes);
    if (!layout)
        return nullptr;
    const std::uint64_t nodeLimit = 2 * static_cast<std::uint64_t>(bytes.size()) + 1024;
    std::uint64_t nodes = 0;
    std::vector<id> scalars(layout->count());
    // The containers on the stack, by index.
    std::vector<bool> beingRead(layout->count(), false);
    struct Frame {
        std::uint64_t index = 0;
        BinaryLayout::Object container;
        std::uint64_t nextReference = 0;
        Ref<NSMutableArray> array;
        Ref<NSMutableDictionary> dictionary;
        std::vector<Ref<NSString>> keys;
    };
    std::vector<Frame> stack;

    // A scalar is made at once; a container goes on the stack, to be filled
    // as its references are followed, and `made` stays nil.
    auto enter = [&](std::uint64_t index, id& made) {
        if (index >= layout->count() || beingRead[index] || ++nodes > nodeLimit)
            return false;
        if ((made = scalars[index]))
            return true;
        const auto object = layout->object(index);
        if (!object)
            return false;
        if (!object->isContainer()) {
            made = scalars[index] = scalar(*layout, *object);
            return made != nullptr;
        }
        if (object->kind == 0xB || stack.size() == maximumDepth)
            return false;
        Frame frame;
        frame.index = index;
        frame.container = *object;
        if (object->kind == 0xD) {
            frame.dictionary = NSMutableDictionary::dictionary();
            frame.keys.reserve(object->length);
        } else {
            frame.array = NSMutableArray::arrayWithCapacity(object->length);
        }
        beingRead[index] = true;
        stack.push_back(std::move(frame));
        return true;
    };

    id made;
    if (!enter(layout->top(), made))
        return nullptr;
    while (!stack.empty()) {
        auto& frame = stack.back();
        if (frame.nextReference == frame.container.referenceCount()) {
            made = frame.array ? id(frame.array) : id(frame.dictionary);
            beingRead[frame.index] = false;
            stack.pop_back();
            if (stack.empty())
                return made;
        } else {
            const std::uint64_t position = frame.nextReference++;
            const std::uint64_t child = layout->reference(frame.container, position);
            if (frame.dictionary && position < frame.container.length) {
                // A key is a string, never a container.
                const auto key = child < layout->count() ? layout->object(child) : std::nullopt;
                if (!key || (key->kind != 0x5 && key->kind != 0x6))
                    return nullptr;
            }
            // Entering a container may move `frame`.
            if (!enter(child, made))
                return nullptr;
            if (!made)
                continue;
        }
        auto& parent = stack.back();
        const std::uint64_t position = parent.nextReference - 1;
        if (parent.array)
            parent.array->addObject(made);
        else if (position < parent.container.length)
            parent.keys.push_back(cast<NSString>(made));
        else
            parent.dictionary->setObject(made, parent.keys[position - parent.container.length]);
    }
    return made;
}

} // namespace BinaryPropertyList
