#include "appkit/TIFFLZW.h"

#include <algorithm>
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

// Writes into space reserved beforehand, so that putting a code costs no
// capacity check.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* output) : output_(output) {}

    void put(unsigned code, int width)
    {
        bits_ = (bits_ << width) | code;
        pending_ += width;
        while (pending_ >= 8) {
            pending_ -= 8;
            *output_++ = static_cast<std::uint8_t>(bits_ >> pending_);
        }
    }

    std::uint8_t* finish()
    {
        if (pending_ > 0)
            *output_++ = static_cast<std::uint8_t>(bits_ << (8 - pending_));
        pending_ = 0;
        return output_;
    }

private:
    std::uint8_t* output_;
    std::uint64_t bits_ = 0;
    int pending_ = 0;
};

// Bits are kept left-aligned in a 64-bit word and refilled eight bytes at a
// time while the input has them; a byte loaded only in part is loaded again,
// whole, by the next refill.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> input) : next_(input.data()), end_(input.data() + input.size()) {}

    bool get(int width, unsigned& code)
    {
        if (count_ < width) {
            refill();
            if (count_ < width)
                return false;
        }
        code = static_cast<unsigned>(bits_ >> (64 - width));
        bits_ <<= width;
        count_ -= width;
        return true;
    }

private:
    void refill()
    {
        if (end_ - next_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, next_, 8);
            bits_ |= __builtin_bswap64(word) >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56 && next_ != end_) {
            bits_ |= std::uint64_t(*next_++) << (56 - count_);
            count_ += 8;
        }
    }

    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// The encoder's string table: a string is known by the code of its prefix
// and its last byte, and maps to its own code. Every byte of input waits on
// one lookup, so lookups must be quick. Strings that end in a zero byte (the
// grey half of black-on-transparent samples and their transparent
// background: most of the bytes the toolkit encodes) are found directly by
// their prefix. The others go through open addressing over at least twice
// as many slots as strings; a slot packs the 20-bit key above the 12-bit
// code, and a key of all ones never occurs because prefixes stop below
// kTableFull. That table starts at half size and doubles once half full, so
// that a small image's strings stay within the first-level cache.
class StringTable {
public:
    StringTable() { clear(); }

    void clear()
    {
        zeroEnded_.fill(0);
        bits_ = kSmallBits;
        count_ = 0;
        std::fill_n(slots_.begin(), std::size_t(1) << bits_, kEmpty);
    }

    // The code of the string, or 0 (a literal, never a table code) when
    // the table does not have it.
    unsigned find(unsigned prefix, std::uint8_t byte)
    {
        if (byte == 0)
            return zeroEnded_[prefix];
        const std::uint32_t slot = slotFor(keyOf(prefix, byte));
        return slot == kEmpty ? 0 : slot & largestCode(kMaximumWidth);
    }

    void add(unsigned prefix, std::uint8_t byte, unsigned code)
    {
        if (byte == 0) {
            zeroEnded_[prefix] = static_cast<std::uint16_t>(code);
            return;
        }
        const std::uint32_t key = keyOf(prefix, byte);
        slotFor(key) = (key << kMaximumWidth) | code;
        if (++count_ > (1u << bits_) / 2)
            grow();
    }

private:
    static constexpr int kSmallBits = kMaximumWidth;
    static constexpr int kLargeBits = kMaximumWidth + 1;
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

    static std::uint32_t keyOf(unsigned prefix, std::uint8_t byte) { return (prefix << 8) | byte; }

    // The slot where `key` is or would go.
    std::uint32_t& slotFor(std::uint32_t key)
    {
        const std::uint32_t mask = (1u << bits_) - 1;
        std::uint32_t index = (key * 0x9E3779B1u) >> (32 - bits_);
        for (;;) {
            std::uint32_t& slot = slots_[index];
            if (slot == kEmpty || (slot >> kMaximumWidth) == key)
                return slot;
            index = (index + 1) & mask;
        }
    }

    void grow()
    {
        std::array<std::uint32_t, std::size_t(1) << kSmallBits> old;
        std::copy_n(slots_.begin(), old.size(), old.begin());
        bits_ = kLargeBits;
        std::fill(slots_.begin(), slots_.end(), kEmpty);
        for (std::uint32_t slot : old) {
            if (slot != kEmpty)
                slotFor(slot >> kMaximumWidth) = slot;
        }
    }

    std::array<std::uint16_t, kTableSize> zeroEnded_;
    std::array<std::uint32_t, std::size_t(1) << kLargeBits> slots_;
    int bits_;
    unsigned count_;
};

// Copies a string of `length` bytes that lies wholly before `to`. Most
// strings are short: with room behind them they go as one 16-byte move,
// whose surplus is overwritten by the strings that follow.
inline void copyString(std::uint8_t* to, const std::uint8_t* from, std::size_t length, std::size_t room)
{
    if (length <= 16 && room >= 16) {
        std::uint64_t chunk[2];
        std::memcpy(chunk, from, 16);
        std::memcpy(to, chunk, 16);
        return;
    }
    std::memcpy(to, from, length);
}

// Every byte value, with room for copyString's 16-byte moves after each.
constexpr auto kLiterals = [] {
    std::array<std::uint8_t, 256 + 16> literals{};
    for (unsigned i = 0; i < 256; ++i)
        literals[i] = static_cast<std::uint8_t>(i);
    return literals;
}();

} // namespace

void encode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output)
{
    // At most one 12-bit code per byte, and a few for clears and the end.
    const std::size_t start = output.size();
    output.resize(start + input.size() * 3 / 2 + input.size() / 2048 + 16);
    BitWriter writer(output.data() + start);
    int width = kMinimumWidth;
    writer.put(kClearCode, width);
    if (input.empty()) {
        writer.put(kEndOfInformation, width);
        output.resize(static_cast<std::size_t>(writer.finish() - output.data()));
        return;
    }

    StringTable table;
    unsigned nextCode = kFirstFreeCode;
    unsigned prefix = input[0];
    for (std::size_t i = 1; i < input.size(); ++i) {
        const std::uint8_t byte = input[i];
        if (const unsigned code = table.find(prefix, byte)) {
            prefix = code;
            continue;
        }
        writer.put(prefix, width);
        table.add(prefix, byte, nextCode++);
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
    output.resize(static_cast<std::size_t>(writer.finish() - output.data()));
}

bool decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    if (input.size() >= 2 && input[0] == 0 && (input[1] & 1))
        return false;
    if (output.size() > std::numeric_limits<std::uint32_t>::max())
        return false;

    // Every string of the table has been written out before, so an entry is
    // where it begins and how long it is, and decoding a code is one copy.
    // Literals are entries too, into a table of all bytes: whether a code is
    // one picks the place to copy from instead of a branch, which data this
    // varied would mispredict at every other code. The previous string has
    // length 0 right after a ClearCode.
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::array<Entry, kTableSize> table;
    for (unsigned code = 0; code < kClearCode; ++code)
        table[code] = {code, 1};

    BitReader reader(input);
    std::uint8_t* const out = output.data();
    const std::uint8_t* const sources[2] = {kLiterals.data(), out};
    const std::size_t end = output.size();
    std::size_t position = 0;
    int width = kMinimumWidth;
    unsigned nextCode = kFirstFreeCode;
    Entry previous{0, 0};
    while (position < end) {
        unsigned code;
        if (!reader.get(width, code))
            return false;
        if (code - kClearCode < 2) {
            if (code == kEndOfInformation)
                return false;
            width = kMinimumWidth;
            nextCode = kFirstFreeCode;
            previous.length = 0;
            continue;
        }

        const std::size_t room = end - position;
        Entry current{static_cast<std::uint32_t>(position), 0};
        if (code < nextCode) {
            const Entry known = table[code];
            current.length = static_cast<std::uint32_t>(std::min<std::size_t>(known.length, room));
            copyString(out + position, sources[code >= kClearCode] + known.offset, current.length, room);
        } else if (code == nextCode && previous.length) {
            // The string being defined by this very code: the previous one
            // followed by its own first byte.
            current.length = static_cast<std::uint32_t>(std::min<std::size_t>(previous.length + 1, room));
            copyString(out + position, out + previous.offset, std::min(previous.length, current.length), room);
            if (current.length > previous.length)
                out[position + previous.length] = out[previous.offset];
        } else {
            return false;
        }

        if (previous.length) {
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
    }
    return true;
}

} // namespace TIFFLZW
