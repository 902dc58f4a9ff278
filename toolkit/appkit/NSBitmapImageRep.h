#pragma once
// The pixels of an image, held as compactly as their content allows. Most
// images the toolkit makes are text drawn in black on transparency (the font
// menu's samples, held for the life of every application), so an image whose
// every pixel is black is kept as one coverage byte per pixel with the
// colour implied; anything else as premultiplied ARGB, four bytes per pixel
// in cairo's native-endian layout. Rows run from the top down; a row of
// coverage is padded to four bytes, as cairo requires of the surfaces that
// draw it.

#include "appkit/NSGeometry.h"
#include "foundation/NSObject.h"

#include <cstdint>
#include <memory>

class NSData;

enum NSTIFFCompression : unsigned {
    NSTIFFCompressionNone = 1,
    NSTIFFCompressionLZW = 5,
};

class NSBitmapImageRep : public NSObject {
public:
    enum class Layout : std::uint8_t { BlackCoverage, PremultipliedARGB };

    // The largest images the toolkit holds: bigger ones are neither decoded
    // nor drawn, so a file's header can never make it allocate without bound.
    static constexpr std::int64_t kMaximumPixelsPerSide = 16384;
    static constexpr std::int64_t kMaximumPixels = std::int64_t(1) << 26;
    static bool canHold(std::int64_t pixelsWide, std::int64_t pixelsHigh);

    // Transparent pixels. Raises NSInvalidArgumentException beyond canHold.
    NSBitmapImageRep(int pixelsWide, int pixelsHigh, Layout layout);

    // A copy of cairo ARGB32 pixels, black ones kept as coverage.
    static Ref<NSBitmapImageRep> imageRepWithPremultipliedARGB(int pixelsWide, int pixelsHigh, const std::uint8_t* pixels, std::size_t bytesPerRow);
    // nil for anything that is not a TIFF image the toolkit can hold.
    static Ref<NSBitmapImageRep> imageRepWithData(const Ref<NSData>& data);

    int pixelsWide() const { return pixelsWide_; }
    int pixelsHigh() const { return pixelsHigh_; }
    NSSize size() const { return NSMakeSize(pixelsWide_, pixelsHigh_); }
    Layout layout() const { return layout_; }
    // Grey and alpha for coverage, red, green, blue and alpha otherwise.
    int samplesPerPixel() const { return layout_ == Layout::BlackCoverage ? 2 : 4; }
    int bitsPerSample() const { return 8; }
    bool hasAlpha() const { return true; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::uint8_t* bitmapData() { return pixels_.get(); }
    const std::uint8_t* bitmapData() const { return pixels_.get(); }

    // The samples of the pixel in column x of row y (row 0 at the top), in
    // the order samplesPerPixel names them, colour premultiplied by alpha.
    // Raises NSRangeException outside the image.
    void getPixel(unsigned* samples, int x, int y) const;
    // The pixels as cairo ARGB32, whatever the layout, into rows of
    // `bytesPerRow` bytes.
    void getPremultipliedARGB(std::uint8_t* pixels, std::size_t bytesPerRow) const;

    // A TIFF of one strip: grey and associated alpha for coverage, RGBA with
    // associated alpha otherwise. Schemes other than LZW are written
    // uncompressed, as the platform does with a scheme that does not apply;
    // `factor` only matters to JPEG, which this toolkit does not write.
    // nil for an image without pixels, which TIFF cannot hold.
    Ref<NSData> TIFFRepresentationUsingCompression(NSTIFFCompression compression, float factor) const;
    Ref<NSData> TIFFRepresentation() const { return TIFFRepresentationUsingCompression(NSTIFFCompressionNone, 0); }

private:
    int pixelsWide_;
    int pixelsHigh_;
    Layout layout_;
    std::size_t bytesPerRow_;
    std::unique_ptr<std::uint8_t[]> pixels_;
};
