// TIFF files as the image cache and NSImage read them. Checking a file of
// the toolkit's own layout must agree with decoding it.
#include "appkit/TIFFImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    auto own = TIFFImageCodec::decodeOwnLayout(bytes);
    auto checked = TIFFImageCodec::checkOwnLayout(bytes);
    if (bool(own) != checked.has_value())
        std::abort();
    if (own && (own->pixelsWide() != checked->wide || own->pixelsHigh() != checked->high))
        std::abort();
    TIFFImageCodec::decode(bytes);
    return 0;
}
