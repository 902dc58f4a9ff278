#include "appkit/TIFFLZW.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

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

// Writes into space reserved beforehand, with a word's room behind the
// codes, so that putting a code costs no capacity check. Every code stores
// a whole word and keeps the bytes that are complete: no branch on how full
// the last byte is.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* output) : output_(output) {}

    void put(unsigned code, int width)
    {
        bits_ = (bits_ << width) | code;
        pending_ += width;
        std::uint64_t word = bits_ << (64 - pending_);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        std::memcpy(output_, &word, 8);
        output_ += pending_ >> 3;
        pending_ &= 7;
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

    // Whether a whole word of input is left; refillWord then brings the
    // bits to at least 56 at one load, whatever is left of them.
    bool wordAhead() const { return end_ - next_ >= 8; }
    void refillWord()
    {
        std::uint64_t word;
        std::memcpy(&word, next_, 8);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        bits_ |= word >> count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
    }

    // The code `index` places ahead among those that a refillWord brought;
    // skip then moves past `count` of them.
    template <int width>
    unsigned peek(int index) const
    {
        return static_cast<unsigned>((bits_ << (index * width)) >> (64 - width));
    }
    template <int width>
    void skip(int count)
    {
        bits_ <<= count * width;
        count_ -= count * width;
    }

private:
    void refill()
    {
        if (wordAhead()) {
            refillWord();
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
// kTableFull. A string looked for in vain goes into the slot where it was
// looked for. That table starts at half size and doubles once half full, so
// that a small image's strings stay within the first-level cache.
//
// The strings of nothing but zero bytes are also known by their length, so
// that a run of transparency takes as many bytes at once as the longest of
// them holds.
class StringTable {
public:
    StringTable() { clear(); }

    void clear()
    {
        zeroEnded_.fill(0);
        zeroRun_[0] = 0;
        zeroRuns_ = 1;
        bits_ = kSmallBits;
        count_ = 0;
        std::fill_n(slots_.begin(), std::size_t(1) << bits_, kEmpty);
    }

    // The code of the prefix followed by a zero, or 0 (a literal, never a
    // table code) when the table does not have it.
    unsigned findZeroEnded(unsigned prefix) const { return zeroEnded_[prefix]; }

    void addZeroEnded(unsigned prefix, unsigned code)
    {
        zeroEnded_[prefix] = static_cast<std::uint16_t>(code);
        if (prefix == zeroRun_[zeroRuns_ - 1])
            zeroRun_[zeroRuns_++] = static_cast<std::uint16_t>(code);
    }

    // The longest string of zeros known, in bytes.
    std::size_t longestZeroRun() const { return zeroRuns_; }
    // The code of the string of `length` zeros, 1 to longestZeroRun().
    unsigned zeroRun(std::size_t length) const { return zeroRun_[length - 1]; }

    // The slot of the prefix followed by a byte other than zero: the
    // string's code when it holds one, else where it goes.
    std::uint32_t& slotFor(unsigned prefix, std::uint8_t byte) { return slotForKey(keyOf(prefix, byte)); }

    static bool holdsString(std::uint32_t slot) { return slot != kEmpty; }
    static unsigned codeIn(std::uint32_t slot) { return slot & largestCode(kMaximumWidth); }

    // Puts the string into the empty slot that slotFor gave for it.
    void fill(std::uint32_t& slot, unsigned prefix, std::uint8_t byte, unsigned code)
    {
        slot = (keyOf(prefix, byte) << kMaximumWidth) | code;
        if (++count_ > (1u << bits_) / 2)
            grow();
    }

private:
    static constexpr int kSmallBits = kMaximumWidth;
    static constexpr int kLargeBits = kMaximumWidth + 1;
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

    static std::uint32_t keyOf(unsigned prefix, std::uint8_t byte) { return (prefix << 8) | byte; }

    std::uint32_t& slotForKey(std::uint32_t key)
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
                slotForKey(slot >> kMaximumWidth) = slot;
        }
    }

    std::array<std::uint16_t, kTableSize> zeroEnded_;
    std::array<std::uint16_t, kTableSize> zeroRun_;
    std::size_t zeroRuns_;
    std::array<std::uint32_t, std::size_t(1) << kLargeBits> slots_;
    int bits_;
    unsigned count_;
};

// Copies a string that lies wholly before `to` in whole 16-byte moves. The
// surplus of the last move lands behind the string, where the strings that
// follow overwrite it; a move that reads past the string's end reads only
// bytes that go to that surplus. Most strings take one move.
inline void copy16(std::uint8_t* to, const std::uint8_t* from)
{
    std::uint64_t chunk[2];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
}

inline void copyString(std::uint8_t* to, const std::uint8_t* from, std::uint32_t length)
{
    copy16(to, from);
    if (length > 16) [[unlikely]] {
        for (std::uint32_t done = 16; done < length; done += 16)
            copy16(to + done, from + done);
    }
}

// How many zero bytes `bytes` begins with, counting no further than `most`.
std::size_t zerosAhead(const std::uint8_t* bytes, std::size_t most)
{
    std::size_t run = 0;
    for (; run + 8 <= most; run += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + run, 8);
        if (word) {
            if constexpr (std::endian::native == std::endian::little)
                return run + std::countr_zero(word) / 8;
            return run + std::countl_zero(word) / 8;
        }
    }
    while (run < most && bytes[run] == 0)
        ++run;
    return run;
}

} // namespace

void encode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output)
{
    // At most one 12-bit code per byte, a few for clears and the end, and
    // the writer's word behind them.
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
        if (byte == 0) {
            if (const unsigned code = table.findZeroEnded(prefix)) {
                prefix = code;
                continue;
            }
            writer.put(prefix, width);
            table.addZeroEnded(prefix, nextCode);
        } else {
            std::uint32_t& slot = table.slotFor(prefix, byte);
            if (StringTable::holdsString(slot)) {
                prefix = StringTable::codeIn(slot);
                continue;
            }
            writer.put(prefix, width);
            table.fill(slot, prefix, byte, nextCode);
        }
        if (++nextCode == kTableFull) {
            writer.put(kClearCode, width);
            table.clear();
            nextCode = kFirstFreeCode;
            width = kMinimumWidth;
        } else if (nextCode > largestCode(width)) {
            ++width;
        }
        prefix = byte;
        if (byte == 0) {
            // A run of zeros from here on extends this string exactly as
            // far as the strings of zeros go that the table knows.
            const std::size_t run = zerosAhead(&input[i + 1], std::min(table.longestZeroRun() - 1, input.size() - i - 1));
            prefix = table.zeroRun(run + 1);
            i += run;
        }
    }
    writer.put(prefix, width);
    // The decoder adds one more entry on reading that last code, and may
    // widen its codes for it: EndOfInformation must come at that width.
    if (nextCode + 1 > largestCode(width))
        ++width;
    writer.put(kEndOfInformation, width);
    output.resize(static_cast<std::size_t>(writer.finish() - output.data()));
}

Decoded::Decoded(std::size_t size) : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(kLiteralBytes + size + kRoomBehind)), size_(size) {}

namespace {

// Decoding keeps, for every string of the table, where it begins in the
// output and how long it is: every string has been written out before, so
// decoding a code is one copy. The literals are strings too, of the 256
// byte values laid out ahead of the output, so that no code needs a test of
// its kind. ClearCode and EndOfInformation are the strings of length 0. A
// string packs its length above its offset: the string one byte longer is
// the string plus kOneLonger.
class Output {
public:
    using String = std::uint64_t;
    static constexpr String kOneLonger = String(1) << 32;
    static constexpr bool kKnowsEveryCode = false;

    explicit Output(std::uint8_t* base) : base_(base) {}

    static String string(std::size_t offset, std::uint32_t length) { return String(length) << 32 | offset; }
    static std::uint32_t lengthOf(String string) { return static_cast<std::uint32_t>(string >> 32); }
    static std::uint32_t offsetOf(String string) { return static_cast<std::uint32_t>(string); }

    String at(unsigned code) const { return table_[code]; }
    void set(unsigned code, String string) { table_[code] = string; }

    void putLiteral(std::size_t position, unsigned code) { base_[position] = static_cast<std::uint8_t>(code); }
    void putLiteralTable()
    {
        for (unsigned code = 0; code < kClearCode; ++code)
            putLiteral(code, code);
    }
    void put(std::size_t position, String known) { copyString(base_ + position, base_ + offsetOf(known), lengthOf(known)); }
    // The string being defined by the code that names it: the previous
    // one, which ends where this one begins, and its first byte.
    void putPreviousAndItsFirstByte(std::size_t position, String previous)
    {
        put(position, previous);
        base_[position + lengthOf(previous)] = base_[offsetOf(previous)];
    }

    void startTable(unsigned) {}
    void reach(int) {}
    void announce(std::size_t, String) {}

private:
    std::uint8_t* base_;
    std::array<String, kTableSize> table_;
};

// Checking keeps only how long every string is, which makes a table that
// stays in the first-level cache, and writes nothing. The table also knows
// every code that could come next: the free code that would name the
// previous string and its own first byte has that string's length already,
// and every code beyond it, ClearCode and EndOfInformation have length 0.
// A code is valid exactly when its length is not 0, at one test.
class Lengths {
public:
    using String = std::uint32_t;
    static constexpr bool kKnowsEveryCode = true;

    static String string(std::size_t, std::uint32_t length) { return length; }
    static std::uint32_t lengthOf(String string) { return string; }

    String at(unsigned code) const { return table_[code]; }
    void set(unsigned code, String string) { table_[code] = static_cast<std::uint16_t>(string); }

    void putLiteral(std::size_t, unsigned) {}
    void putLiteralTable() {}
    void put(std::size_t, String) {}
    void putPreviousAndItsFirstByte(std::size_t, String) {}

    // Forgets the strings of codes below `used`, as a ClearCode does.
    void startTable(unsigned used) { std::fill(table_.begin() + kFirstFreeCode, table_.begin() + used, 0); }
    // Codes of `width` bits reach every entry below 2^width. Entries are
    // cleared as the codes first grow wide enough to reach them: a small
    // image's table never touches the most of its room.
    void reach(int width)
    {
        const unsigned reached = 1u << width;
        if (reached > cleared_) {
            std::fill(table_.begin() + cleared_, table_.begin() + reached, 0);
            cleared_ = reached;
        }
    }
    // `code` is the next free one, after `previous`.
    void announce(std::size_t code, String previous) { table_[code] = static_cast<std::uint16_t>(previous + 1); }

private:
    // One more than the codes, for the code announced as the table fills.
    std::array<std::uint16_t, kTableSize + 1> table_;
    // Entries from here on have never been cleared.
    unsigned cleared_ = kFirstFreeCode;
};

template <class Strings>
struct Decoding {
    BitReader reader;
    Strings& strings;
    std::size_t position;
    std::size_t end;
    typename Strings::String previous;
    unsigned nextCode;
};

enum class Outcome { Widen, Cleared, TableFull, OutputFull, Failed };

// Decodes the codes of one width, which the table's size fixes: a width
// known to the compiler keeps the loop's state in registers. Stops when the
// table grows past the width, at a ClearCode, and when the output is full.
template <class Strings, int width>
Outcome decodeCodesOfWidth(Decoding<Strings>& decoding)
{
    using String = typename Strings::String;
    constexpr unsigned widenAt = width < kMaximumWidth ? largestCode(width) : kTableSize;
    BitReader reader = decoding.reader;
    Strings& strings = decoding.strings;
    strings.reach(width);
    const std::size_t end = decoding.end;
    std::size_t position = decoding.position;
    String previous = decoding.previous;
    unsigned nextCode = decoding.nextCode;
    Outcome outcome = Outcome::OutputFull;
    if constexpr (Strings::kKnowsEveryCode) {
        // A check writes nothing, so it may read past the code that fills
        // the output to the end of a group: it takes as many codes at a
        // time as one refill brings (at least 56 bits), testing only
        // between groups whether a word of input is left for the refill,
        // the output is full and the width stays. The last few bytes go
        // code by code below.
        constexpr int group = 56 / width;
        while (position < end && nextCode + group < widenAt && reader.wordAhead()) {
            reader.refillWord();
            int taken = 0;
            // The entries that the group's codes announce, counted in a
            // full word so that each is a constant step from the first.
            const std::size_t announced = std::size_t(nextCode) + 1;
            // Spelled out code by code, so that each takes its place in the
            // group as a constant.
            auto take = [&]<int index>() {
                const std::uint32_t length = Strings::lengthOf(strings.at(reader.template peek<width>(index)));
                if (length == 0) [[unlikely]]
                    return false;
                previous = Strings::string(position, length);
                position += length;
                strings.announce(announced + index, previous);
                taken = index + 1;
                return true;
            };
            [&]<int... index>(std::integer_sequence<int, index...>) { (take.template operator()<index>() && ...); }(std::make_integer_sequence<int, group>());
            if (taken < group) [[unlikely]] {
                const unsigned code = reader.template peek<width>(taken);
                reader.template skip<width>(taken + 1);
                nextCode += taken;
                // The output may have been full before this code.
                decoding.reader = reader;
                decoding.position = position;
                decoding.previous = previous;
                decoding.nextCode = nextCode;
                return position >= end ? Outcome::OutputFull : code == kClearCode ? Outcome::Cleared : Outcome::Failed;
            }
            reader.template skip<width>(group);
            nextCode += group;
        }
    }
    while (position < end) {
        unsigned code;
        if (!reader.get(width, code)) {
            outcome = Outcome::Failed;
            break;
        }
        std::uint32_t length;
        if (Strings::kKnowsEveryCode || code < nextCode) [[likely]] {
            const String known = strings.at(code);
            length = Strings::lengthOf(known);
            if (length == 0) [[unlikely]] {
                outcome = code == kClearCode ? Outcome::Cleared : Outcome::Failed;
                break;
            }
            strings.put(position, known);
        } else {
            if (code != nextCode) {
                outcome = Outcome::Failed;
                break;
            }
            strings.putPreviousAndItsFirstByte(position, previous);
            length = Strings::lengthOf(previous) + 1;
        }
        // The previous string and the first byte of this one.
        if constexpr (!Strings::kKnowsEveryCode)
            strings.set(nextCode, previous + Strings::kOneLonger);
        previous = Strings::string(position, length);
        position += length;
        strings.announce(++nextCode, previous);
        if (nextCode >= widenAt) [[unlikely]] {
            outcome = width < kMaximumWidth ? Outcome::Widen : Outcome::TableFull;
            break;
        }
    }
    decoding.reader = reader;
    decoding.position = position;
    decoding.previous = previous;
    decoding.nextCode = nextCode;
    return outcome;
}

// `size` bytes from `input`, placed past the literals.
template <class Strings>
bool decodeStream(std::span<const std::uint8_t> input, Strings& strings, std::size_t size)
{
    if (input.size() >= 2 && input[0] == 0 && (input[1] & 1))
        return false;
    if (size > std::numeric_limits<std::uint32_t>::max() - Decoded::kLiteralBytes - Decoded::kRoomBehind)
        return false;

    Decoding<Strings> decoding{BitReader(input), strings, Decoded::kLiteralBytes, Decoded::kLiteralBytes + size, 0, 0};
    strings.putLiteralTable();
    for (unsigned code = 0; code < kClearCode; ++code)
        strings.set(code, Strings::string(code, 1));
    strings.set(kClearCode, Strings::string(0, 0));
    strings.set(kEndOfInformation, Strings::string(0, 0));

    unsigned used = kFirstFreeCode;
    while (decoding.position < decoding.end) {
        // The table afresh, at the start and after every ClearCode: the
        // next code must be a literal.
        unsigned code;
        do {
            if (!decoding.reader.get(kMinimumWidth, code))
                return false;
        } while (code == kClearCode);
        if (code >= kClearCode)
            return false;
        strings.putLiteral(decoding.position, code);
        decoding.previous = Strings::string(decoding.position, 1);
        ++decoding.position;
        decoding.nextCode = kFirstFreeCode;
        strings.reach(kMinimumWidth);
        strings.startTable(used);
        strings.announce(kFirstFreeCode, decoding.previous);

        Outcome outcome = decodeCodesOfWidth<Strings, 9>(decoding);
        if (outcome == Outcome::Widen)
            outcome = decodeCodesOfWidth<Strings, 10>(decoding);
        if (outcome == Outcome::Widen)
            outcome = decodeCodesOfWidth<Strings, 11>(decoding);
        if (outcome == Outcome::Widen)
            outcome = decodeCodesOfWidth<Strings, 12>(decoding);
        used = decoding.nextCode + 1;
        switch (outcome) {
        case Outcome::Cleared:
            continue;
        case Outcome::TableFull:
            // A full table takes no more strings: only a ClearCode may
            // come next.
            if (decoding.position < decoding.end && (!decoding.reader.get(kMaximumWidth, code) || code != kClearCode))
                return false;
            continue;
        case Outcome::OutputFull:
            return true;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

bool decode(std::span<const std::uint8_t> input, Decoded& output)
{
    Output strings(output.bytes_.get());
    return decodeStream(input, strings, output.size());
}

bool check(std::span<const std::uint8_t> input, std::size_t size)
{
    Lengths strings;
    return decodeStream(input, strings, size);
}

} // namespace TIFFLZW
