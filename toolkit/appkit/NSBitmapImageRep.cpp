/*
 * Holds an image's pixels either as one byte of black coverage each or as four bytes of
 * premultiplied ARGB, and converts between the two. Pixels taken in get the smaller layout when
 * none has colour, and getPremultipliedARGB gives either layout back in full form. TIFF reading
 * and writing is left to TIFFImageCodec. Rows can be padded, so each row is reached through its
 * bytes per row, not its width.
 */
#include "appkit/NSBitmapImageRep.h"

#include "appkit/TIFFImageCodec.h"
#include "foundation/NSData.h"
#include "foundation/NSException.h"

#include <cairo.h>

#include <cstring>

namespace {
const auto bitmapImageRepRegistration = registerClass<NSBitmapImageRep>("NSBitmapImageRep", "");
}

bool NSBitmapImageRep::canHold(std::int64_t pixelsWide, std::int64_t pixelsHigh)
{
    // The sides are checked first, so the product is only taken of sides within their limit. Zero
    // is allowed.
    return pixelsWide >= 0 && pixelsHigh >= 0 && pixelsWide <= kMaximumPixelsPerSide && pixelsHigh <= kMaximumPixelsPerSide && pixelsWide * pixelsHigh <= kMaximumPixels;
}

NSBitmapImageRep::NSBitmapImageRep(int pixelsWide, int pixelsHigh, Layout layout) : pixelsWide_(pixelsWide), pixelsHigh_(pixelsHigh), layout_(layout)
{
    if (!canHold(pixelsWide, pixelsHigh))
        throw NSException(NSInvalidArgumentException, "NSBitmapImageRep: " + std::to_string(pixelsWide) + " x " + std::to_string(pixelsHigh) + " pixels is more than an image can hold");
    // Cairo rounds a row up to a multiple of four bytes: 5 pixels take 8 bytes as coverage and 20
    // as ARGB.
    bytesPerRow_ = static_cast<std::size_t>(cairo_format_stride_for_width(layout == Layout::BlackCoverage ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, pixelsWide));
    // The array starts zeroed, so a new image is fully transparent.
    pixels_ = std::make_unique<std::uint8_t[]>(bytesPerRow_ * pixelsHigh);
}

Ref<NSBitmapImageRep> NSBitmapImageRep::imageRepWithPremultipliedARGB(int pixelsWide, int pixelsHigh, const std::uint8_t* pixels, std::size_t bytesPerRow)
{
    // Taken as coverage in one pass, and done again in full colour should
    // any pixel turn out not to be black.
    auto coverage = std::make_shared<NSBitmapImageRep>(pixelsWide, pixelsHigh, Layout::BlackCoverage);
    std::uint32_t colour = 0;
    for (int y = 0; y < pixelsHigh; ++y) {
        const std::uint8_t* in = pixels + y * bytesPerRow;
        std::uint8_t* out = coverage->bitmapData() + y * coverage->bytesPerRow();
        for (int x = 0; x < pixelsWide; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, in + 4 * x, 4);
            // Gathers the bits of all pixels, so that one test after the loop tells whether any
            // had colour: 0x80000000 adds none, 0x80400000 does.
            colour |= pixel;
            out[x] = static_cast<std::uint8_t>(pixel >> 24);
        }
    }
    // Premultiplied black is zero in its colour bytes at any alpha, so the alpha already copied is
    // the whole image.
    if ((colour & 0x00FFFFFFu) == 0)
        return coverage;
    auto image = std::make_shared<NSBitmapImageRep>(pixelsWide, pixelsHigh, Layout::PremultipliedARGB);
    for (int y = 0; y < pixelsHigh; ++y)
        std::memcpy(image->bitmapData() + y * image->bytesPerRow(), pixels + y * bytesPerRow, std::size_t(pixelsWide) * 4);
    return image;
}

Ref<NSBitmapImageRep> NSBitmapImageRep::imageRepWithData(const Ref<NSData>& data)
{
    if (!data)
        return nullptr;
    return TIFFImageCodec::decode(data->byteVector());
}

// The caller's array needs room for two samples, grey and alpha, in a coverage image, and for
// four, red, green, blue and alpha, otherwise. Colours come out premultiplied, as stored.
void NSBitmapImageRep::getPixel(unsigned* samples, int x, int y) const
{
    if (x < 0 || y < 0 || x >= pixelsWide_ || y >= pixelsHigh_)
        throw NSException(NSRangeException, "NSBitmapImageRep: pixel " + std::to_string(x) + ", " + std::to_string(y) + " lies outside the image");
    const std::uint8_t* row = pixels_.get() + y * bytesPerRow_;
    if (layout_ == Layout::BlackCoverage) {
        samples[0] = 0;
        samples[1] = row[x];
        return;
    }
    std::uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4);
    samples[0] = pixel >> 16 & 0xFF;
    samples[1] = pixel >> 8 & 0xFF;
    samples[2] = pixel & 0xFF;
    samples[3] = pixel >> 24;
}

// Each row of the destination must have room for four bytes per pixel; padding beyond that is left
// as it was.
void NSBitmapImageRep::getPremultipliedARGB(std::uint8_t* pixels, std::size_t bytesPerRow) const
{
    for (int y = 0; y < pixelsHigh_; ++y) {
        const std::uint8_t* in = pixels_.get() + y * bytesPerRow_;
        std::uint8_t* out = pixels + y * bytesPerRow;
        if (layout_ == Layout::PremultipliedARGB) {
            std::memcpy(out, in, std::size_t(pixelsWide_) * 4);
            continue;
        }
        for (int x = 0; x < pixelsWide_; ++x) {
            // Coverage becomes the alpha of a black pixel: 0x80 gives 0x80000000.
            const std::uint32_t pixel = std::uint32_t(in[x]) << 24;
            std::memcpy(out + 4 * x, &pixel, 4);
        }
    }
}

Ref<NSData> NSBitmapImageRep::TIFFRepresentationUsingCompression(NSTIFFCompression compression, float factor) const
{
    auto bytes = TIFFImageCodec::encode(*this, compression);
    // An encoder that returns no bytes gives nil, not empty data.
    return bytes.empty() ? nullptr : std::make_shared<NSData>(std::move(bytes));
}
