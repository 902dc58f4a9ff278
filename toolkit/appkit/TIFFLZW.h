#pragma once
// TIFF's LZW (compression scheme 5): codes of 9 to 12 bits packed from the most
// significant bit down, ClearCode 256 and EndOfInformation 257, and the
// "early change": the code width grows one code before the table strictly
// needs it, as libtiff and every other TIFF reader expect.

#include <cstdint>
#include <span>
#include <vector>

namespace TIFFLZW {

// Appends the code stream of `input` to `output`: a ClearCode first, a
// ClearCode whenever the table is full, EndOfInformation last.
void encode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output);

// Decodes until `output` is full. False when the stream ends, breaks off or
// holds an impossible code before that, and for the old bit-reversed LZW of
// early TIFF writers, which this decoder leaves to libtiff.
bool decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// The most bytes that `inputBytes` of code stream can decode to: every code
// takes at least 9 bits and stands for at most 4096 bytes. A declared image
// larger than this cannot be backed by the data, whatever its header says.
inline std::uint64_t largestDecodedSize(std::uint64_t inputBytes) { return inputBytes * 8 / 9 * 4096; }

} // namespace TIFFLZW
