#pragma once
// Helpers for the image tests: scratch folders, and libtiff as the judge of
// what the toolkit writes and the source of files it did not write.

#include "appkit/NSBitmapImageRep.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// What libtiff finds in the first image of a file; `samples` holds every
// strip decoded, as stored (no conversion of colour or alpha).
struct LibtiffReading {
    bool opened = false;
    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = 0, samplesPerPixel = 0, bitsPerSample = 0, photometric = 0, planar = 0;
    std::vector<std::uint16_t> extraSamples;
    std::vector<std::uint8_t> samples;
    bool decoded = false;
};
LibtiffReading readWithLibtiff(const std::filesystem::path& path);

// A file that libtiff writes: 8-bit samples, interleaved, rows top down.
struct LibtiffImage {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = 1;
    std::uint16_t compression = 1;
    std::uint16_t predictor = 1;
    int extraSample = -1;      // none, else EXTRASAMPLE_*
    std::uint32_t rowsPerStrip = 0; // 0: one strip
    std::uint32_t tileSize = 0;     // 0: strips
    bool onlyTheToolkitsTags = false;
    std::vector<std::uint8_t> samples;
};
void writeWithLibtiff(const std::filesystem::path& path, const LibtiffImage& image);

// Premultiplied ARGB of an image as libtiff's RGBA interface reads it.
std::vector<std::uint32_t> expectedARGB(const LibtiffImage& image);
// An image's pixels as premultiplied ARGB, rows top down.
std::vector<std::uint32_t> pixelsOf(const NSBitmapImageRep& image);

// An image of the given layout whose pixel (x, y) is `pixel(x, y)`, given as
// premultiplied ARGB (only the alpha counts for coverage).
Ref<NSBitmapImageRep> makeImage(int wide, int high, NSBitmapImageRep::Layout layout, const std::function<std::uint32_t(int, int)>& pixel);
// The samples a TIFF of the image holds: grey and alpha, or RGBA.
std::vector<std::uint8_t> samplesOf(const NSBitmapImageRep& image);
