// TIFF's LZW: the first two bytes give how many bytes to decode, the rest is
// the code stream. Checking must agree with decoding, and the same bytes
// encoded must decode to themselves.
#include "appkit/TIFFLZW.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    const std::size_t wanted = data[0] | data[1] << 8;
    const std::span<const std::uint8_t> stream(data + 2, size - 2);

    TIFFLZW::Decoded decoded(wanted);
    if (TIFFLZW::decode(stream, decoded) != TIFFLZW::check(stream, wanted))
        std::abort();

    std::vector<std::uint8_t> encoded;
    TIFFLZW::encode(stream, encoded);
    TIFFLZW::Decoded again(stream.size());
    if (!TIFFLZW::decode(encoded, again) || !std::equal(stream.begin(), stream.end(), again.bytes().begin()))
        std::abort();
    return 0;
}
