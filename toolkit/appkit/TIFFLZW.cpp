#include "appkit/TIFFLZW.h"

#include <array>
#include <cstring>
#include <limits>

namespace TIFFLZW {

namespace {

constexpr unsigned kClearCode = 256;
constexpr unsigned kEndOfInformation = 257;
constexpr unsigned kFirstFreeCode = 258;
constexpr int kMinimumWidth = 9;
constexpr int kMaximumWidth = 12;
constexpr unsigned kTableSize = 1u << kMaximumWidth;
// libtiff clears when this code would be assigned next, one short of the
// 12-bit limit; doing the same keeps our streams byte for byte like its own.
constexpr unsigned kTableFull = kTableSize - 2;

constexpr unsigned largestCode(int width) { return (1u << width) - 1; }

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& output) : output_(output) {}

    void put(unsigned code, int width)
    {
        bits_ = (bits_ << width) | code;
        pending_ += width;
        while (pending_ >= 8) {
            pending_ -= 8;
            output_.push_back(static_cast<std::uint8_t>(bits_ >> pending_));
        }
    }

    void flush()
    {
        if (pending_ > 0)
            output_.push_back(static_cast<std::uint8_t>(bits_ << (8 - pending_)));
        pending_ = 0;
    }

private:
    std::vector<std::uint8_t>& output_;
    std::uint64_t bits_ = 0;
    int pending_ = 0;
};

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> input) : input_(input) {}

    bool get(int width, unsigned& code)
    {
        while (available_ < width) {
            if (next_ == input_.size())
                return false;
            bits_ = (bits_ << 8) | input_[next_++];
            available_ += 8;
        }
        available_ -= width;
        code = static_cast<unsigned>(bits_ >> available_) & largestCode(width);
        return true;
    }

private:
    std::span<const std::uint8_t> input_;
    std::size_t next_ = 0;
    std::uint64_t bits_ = 0;
    int available_ = 0;
};

// The encoder's string table: a string is known by the code of its prefix
// and its last byte, and maps to its own code. Open addressing over twice
// as many slots as the table can hold keeps probes short; a slot packs the
// 20-bit key above the 12-bit code, and a key of all ones never occurs
// because prefixes stop below kTableFull.
class StringTable {
public:
    StringTable() { clear(); }
    void clear() { slots_.fill(kEmpty); }

    // The slot where `key` is or would go.
    std::uint32_t& slotFor(std::uint32_t key)
    {
        std::uint32_t index = (key * 0x9E3779B1u) >> (32 - kSlotBits);
        for (;;) {
            std::uint32_t& slot = slots_[index];
            if (slot == kEmpty || (slot >> kMaximumWidth) == key)
                return slot;
            index = (index + 1) & (kSlots - 1);
        }
    }
    static bool isEmpty(std::uint32_t slot) { return slot == kEmpty; }
    static unsigned codeIn(std::uint32_t slot) { return slot & largestCode(kMaximumWidth); }
    static std::uint32_t make(std::uint32_t key, unsigned code) { return (key << kMaximumWidth) | code; }

private:
    static constexpr int kSlotBits = kMaximumWidth + 1;
    static constexpr std::uint32_t kSlots = 1u << kSlotBits;
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    std::array<std::uint32_t, kSlots> slots_;
};

} // namespace

void encode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output)
{
    // At most one 12-bit code per byte, and a few for clears and the end.
    output.reserve(output.size() + input.size() * 3 / 2 + input.size() / 2048 + 16);
    BitWriter writer(output);
    int width = kMinimumWidth;
    writer.put(kClearCode, width);
    if (input.empty()) {
        writer.put(kEndOfInformation, width);
        writer.flush();
        return;
    }

    StringTable table;
    unsigned nextCode = kFirstFreeCode;
    unsigned prefix = input[0];
    for (std::size_t i = 1; i < input.size(); ++i) {
        const std::uint8_t byte = input[i];
        const std::uint32_t key = (prefix << 8) | byte;
        std::uint32_t& slot = table.slotFor(key);
        if (!StringTable::isEmpty(slot)) {
            prefix = StringTable::codeIn(slot);
            continue;
        }
        writer.put(prefix, width);
        slot = StringTable::make(key, nextCode++);
        if (nextCode == kTableFull) {
            writer.put(kClearCode, width);
            table.clear();
            nextCode = kFirstFreeCode;
            width = kMinimumWidth;
        } else if (nextCode > largestCode(width)) {
            ++width;
        }
        prefix = byte;
    }
    writer.put(prefix, width);
    // The decoder adds one more entry on reading that last code, and may
    // widen its codes for it: EndOfInformation must come at that width.
    if (nextCode + 1 > largestCode(width))
        ++width;
    writer.put(kEndOfInformation, width);
    writer.flush();
}

bool decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    if (input.size() >= 2 && input[0] == 0 && (input[1] & 1))
        return false;
    if (output.size() > std::numeric_limits<std::uint32_t>::max())
        return false;

    // Every string in the table has been written out before, so an entry is
    // just where its first occurrence begins in the output and how long it
    // is; decoding a code is one copy from earlier output.
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::array<Entry, kTableSize> table;

    BitReader reader(input);
    const std::size_t end = output.size();
    std::size_t position = 0;
    int width = kMinimumWidth;
    unsigned nextCode = kFirstFreeCode;
    bool havePrevious = false;
    Entry previous{};
    while (position < end) {
        unsigned code;
        if (!reader.get(width, code) || code == kEndOfInformation)
            return false;
        if (code == kClearCode) {
            width = kMinimumWidth;
            nextCode = kFirstFreeCode;
            havePrevious = false;
            continue;
        }

        const auto room = static_cast<std::uint32_t>(end - position);
        Entry current{static_cast<std::uint32_t>(position), 1};
        if (code < kClearCode) {
            output[position] = static_cast<std::uint8_t>(code);
        } else if (code < nextCode) {
            const Entry& known = table[code];
            current.length = std::min(known.length, room);
            std::memcpy(&output[position], &output[known.offset], current.length);
        } else if (code == nextCode && havePrevious) {
            // The string being defined by this very code: the previous one
            // followed by its own first byte.
            current.length = std::min(previous.length + 1, room);
            std::memcpy(&output[position], &output[previous.offset], std::min(previous.length, current.length));
            if (current.length > previous.length)
                output[position + previous.length] = output[previous.offset];
        } else {
            return false;
        }

        if (havePrevious) {
            if (nextCode == kTableSize)
                return false;
            // The previous string and the first byte of this one, which
            // follows it directly in the output.
            table[nextCode++] = {previous.offset, previous.length + 1};
            if (nextCode >= largestCode(width) && width < kMaximumWidth)
                ++width;
        }
        position += current.length;
        previous = current;
        havePrevious = true;
    }
    return true;
}

} // namespace TIFFLZW
