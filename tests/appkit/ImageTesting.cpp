/*
 * Supplies image tests with scratch folders, raw file access and a way to TIFF files and pixel
 * values through libtiff, against which NSBitmapImageRep can be compared. A LibtiffImage can be
 * written to a file with writeWithLibtiff and turned by expectedARGB into the pixels to expect, in
 * the same format in which pixelsOf reads them from a representation. In the other direction,
 * readWithLibtiff reports the tags and decoded samples of a file, and samplesOf lists a
 * representation's samples for comparison. makeImage builds the source images from a function of
 * the coordinates.
 */
#include "ImageTesting.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace {
using Tiff = std::unique_ptr<TIFF, decltype(&TIFFClose)>;
}

// The process id separates test programs that run at the same time, and the counter separates
// folders within one of them: process 4711 gets images-4711-0, then images-4711-1.
ScratchFolder::ScratchFolder()
{
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() / ("images-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

// Everything in the folder goes with the object, so its paths are of use only while it lives.
ScratchFolder::~ScratchFolder() { std::filesystem::remove_all(path_); }

// The stream buffer iterators take the bytes raw, without skipping white space. A file that can't
// be opened gives an empty vector.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read at once. Earlier contents are replaced.
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that libtiff can't open leaves `opened` false and the other fields at their initial
// values.
LibtiffReading readWithLibtiff(const std::filesystem::path& path)
{
    LibtiffReading reading;
    Tiff tiff(TIFFOpen(path.c_str(), "r"), &TIFFClose);
    if (!tiff)
        return reading;
    reading.opened = true;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &reading.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &reading.height);
    // The Defaulted calls fill in the value that TIFF prescribes for an absent tag, such as 1
    // sample per pixel; the plain calls leave the field untouched.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &reading.compression);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &reading.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &reading.bitsPerSample);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &reading.photometric);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &reading.planar);
    std::uint16_t count = 0;
    // The array belongs to libtiff, so it is copied while the file is still open.
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &extra))
        reading.extraSamples.assign(extra, extra + count);
    // Holds until a strip fails; the samples of the strips before that one are kept.
    reading.decoded = true;
    for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff.get()); ++strip) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TIFFStripSize(tiff.get())));
        tmsize_t got = TIFFReadEncodedStrip(tiff.get(), strip, buffer.data(), static_cast<tmsize_t>(buffer.size()));
        if (got < 0) {
            reading.decoded = false;
            break;
        }
        // The last strip may be shorter than the buffer, so only the bytes actually decoded count.
        // Five rows of 9 bytes in strips of two rows give 18, 18 and 9.
        reading.samples.insert(reading.samples.end(), buffer.begin(), buffer.begin() + got);
    }
    return reading;
}

// Returns void because the ASSERT macros need it. A failed one leaves this function but not the
// calling test.
void writeWithLibtiff(const std::filesystem::path& path, const LibtiffImage& image)
{
    Tiff tiff(TIFFOpen(path.c_str(), "w"), &TIFFClose);
    ASSERT_TRUE(tiff);
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, image.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, image.compression);
    // The predictor tag belongs to the compression scheme, so it can be set only after the
    // compression; 1 means no prediction.
    if (image.predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, image.predictor);
    // A negative value stands for an image without alpha.
    if (image.extraSample >= 0) {
        std::uint16_t extra = static_cast<std::uint16_t>(image.extraSample);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!image.onlyTheToolkitsTags)
        TIFFSetField(t, TIFFTAG_SOFTWARE, "image tests");
    // The samples are one byte each and packed without padding between rows.
    const std::size_t rowBytes = std::size_t(image.width) * image.samplesPerPixel;
    if (image.tileSize) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, image.tileSize);
        TIFFSetField(t, TIFFTAG_TILELENGTH, image.tileSize);
        std::vector<std::uint8_t> tile(std::size_t(image.tileSize) * image.tileSize * image.samplesPerPixel);
        for (std::uint32_t ty = 0; ty < image.height; ty += image.tileSize) {
            for (std::uint32_t tx = 0; tx < image.width; tx += image.tileSize) {
                // Tiles at the right and bottom edges are filled only in part, and without this
                // they would carry pixels of the previous tile.
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t y = ty; y < std::min(image.height, ty + image.tileSize); ++y) {
                    // With a width of 20 and tiles of 16, the second tile takes 4 columns, yet its
                    // rows still lie 16 pixels apart in the buffer.
                    const std::uint32_t columns = std::min(image.width - tx, image.tileSize);
                    std::memcpy(&tile[std::size_t(y - ty) * image.tileSize * image.samplesPerPixel], &image.samples[y * rowBytes + tx * image.samplesPerPixel], columns * image.samplesPerPixel);
                }
                ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
            }
        }
    } else {
        // Zero rows per strip puts the whole image into one strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, image.rowsPerStrip ? image.rowsPerStrip : image.height);
        std::vector<std::uint8_t> row(rowBytes);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            // Encoding may change the row in place, as a predictor does, so libtiff gets a copy
            // and the image stays as given.
            std::memcpy(row.data(), &image.samples[y * rowBytes], rowBytes);
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
    }
}

std::vector<std::uint32_t> expectedARGB(const LibtiffImage& image)
{
    std::vector<std::uint32_t> pixels;
    const int spp = image.samplesPerPixel;
    const bool hasAlpha = image.extraSample >= 0;
    for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i) {
        const std::uint8_t* s = &image.samples[i * spp];
        const bool grey = image.photometric == PHOTOMETRIC_MINISBLACK;
        std::uint32_t r = s[0], g = grey ? s[0] : s[1], b = grey ? s[0] : s[2];
        // Alpha is the last sample: the second of grey with alpha, the fourth of RGB with alpha.
        std::uint32_t a = hasAlpha ? s[spp - 1] : 255;
        // Only unassociated alpha still has to be multiplied in. Adding 127 rounds to the nearest
        // value: 200 at alpha 128 gives 25727 / 255, which is 100.
        if (image.extraSample == EXTRASAMPLE_UNASSALPHA) {
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
        }
        pixels.push_back(a << 24 | r << 16 | g << 8 | b);
    }
    return pixels;
}

// Rows follow each other without gaps, so the result compares directly with that of expectedARGB.
std::vector<std::uint32_t> pixelsOf(const NSBitmapImageRep& image)
{
    std::vector<std::uint32_t> pixels(std::size_t(image.pixelsWide()) * image.pixelsHigh());
    image.getPremultipliedARGB(reinterpret_cast<std::uint8_t*>(pixels.data()), std::size_t(image.pixelsWide()) * 4);
    return pixels;
}

Ref<NSBitmapImageRep> makeImage(int wide, int high, NSBitmapImageRep::Layout layout, const std::function<std::uint32_t(int, int)>& pixel)
{
    auto image = std::make_shared<NSBitmapImageRep>(wide, high, layout);
    for (int y = 0; y < high; ++y) {
        // Steps by the image's own row length, which need not equal the width times the pixel
        // size.
        std::uint8_t* row = image->bitmapData() + y * image->bytesPerRow();
        for (int x = 0; x < wide; ++x) {
            const std::uint32_t value = pixel(x, y);
            // A coverage image keeps one byte per pixel, the top byte of the value: 0x80000000 is
            // stored as 0x80. Other layouts take the 32-bit word unchanged.
            if (layout == NSBitmapImageRep::Layout::BlackCoverage)
                row[x] = static_cast<std::uint8_t>(value >> 24);
            else
                std::memcpy(row + 4 * x, &value, 4);
        }
    }
    return image;
}

std::vector<std::uint8_t> samplesOf(const NSBitmapImageRep& image)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < image.pixelsHigh(); ++y) {
        for (int x = 0; x < image.pixelsWide(); ++x) {
            unsigned pixel[4];
            image.getPixel(pixel, x, y);
            // Takes just as many entries as the image has samples, at most the four that the array
            // holds, and narrows each to a byte.
            samples.insert(samples.end(), pixel, pixel + image.samplesPerPixel());
        }
    }
    return samples;
}
