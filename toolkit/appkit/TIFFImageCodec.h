#pragma once
// Reading and writing TIFF. The toolkit writes one layout of its own (one
// strip, 8-bit samples, associated alpha, uncompressed or LZW) and reads it
// back with a reader made for exactly that layout: libtiff's per-file cost
// (tag tables set up at every open, strip buffers) is several times the cost
// of reading a small file, and the font menu loads hundreds of them at every
// launch. Every other TIFF goes through libtiff.

#include "appkit/NSBitmapImageRep.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace TIFFImageCodec {

// Empty for an image without pixels.
std::vector<std::uint8_t> encode(const NSBitmapImageRep& image, NSTIFFCompression compression);

// The first image of `bytes`, or nil: damaged, truncated or foreign data and
// images beyond NSBitmapImageRep::canHold are never decoded.
Ref<NSBitmapImageRep> decode(std::span<const std::uint8_t> bytes);

// The two ways decode takes. The first gives nil for anything but the
// toolkit's own layout, the second reads whatever libtiff reads.
Ref<NSBitmapImageRep> decodeOwnLayout(std::span<const std::uint8_t> bytes);
Ref<NSBitmapImageRep> decodeWithLibtiff(std::span<const std::uint8_t> bytes);

// The size of the image that decodeOwnLayout would give, found without
// decoding it: the directory is read and the strip's codes are walked, but
// no pixel is made. Nothing where decodeOwnLayout gives nil.
struct PixelSize {
    int wide;
    int high;
};
std::optional<PixelSize> checkOwnLayout(std::span<const std::uint8_t> bytes);

} // namespace TIFFImageCodec
