#pragma once
// TIFF's LZW (compression scheme 5): codes of 9 to 12 bits packed from the most
// significant bit down, ClearCode 256 and EndOfInformation 257, and the
// "early change": the code width grows one code before the table strictly
// needs it, as libtiff and every other TIFF reader expect.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace TIFFLZW {

// Appends the code stream of `input` to `output`: a ClearCode first, a
// ClearCode whenever the table is full, EndOfInformation last.
void encode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output);

// Room for `size` decoded bytes. The decoder copies strings in whole 16-byte
// moves that may run past the end of a string and of the output, so the
// buffer has room ahead of the bytes (for the literals) and behind them (for
// the longest string and one move).
class Decoded {
public:
    static constexpr std::size_t kLiteralBytes = 256;
    static constexpr std::size_t kRoomBehind = 4096 + 16;

    explicit Decoded(std::size_t size);
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {bytes_.get() + kLiteralBytes, size_}; }

private:
    friend bool decode(std::span<const std::uint8_t> input, Decoded& output);
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

// Decodes until `output` is full. False when the stream ends, breaks off or
// holds an impossible code before that, and for the old bit-reversed LZW of
// early TIFF writers, which this decoder leaves to libtiff.
bool decode(std::span<const std::uint8_t> input, Decoded& output);

// Whether decode would fill `size` bytes: the same walk through the codes,
// without writing the bytes anywhere.
bool check(std::span<const std::uint8_t> input, std::size_t size);

// The most bytes that `inputBytes` of code stream can decode to: every code
// takes at least 9 bits and stands for at most 4096 bytes. A declared image
// larger than this cannot be backed by the data, whatever its header says.
inline std::uint64_t largestDecodedSize(std::uint64_t inputBytes) { return inputBytes * 8 / 9 * 4096; }

} // namespace TIFFLZW
