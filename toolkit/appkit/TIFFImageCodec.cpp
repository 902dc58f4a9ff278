/*
 * Writes images as little-endian TIFF with a single strip, and reads TIFF bytes back. decode first
 * tries a strict reader for the layout that encode writes; when ownLayout turns the bytes down or
 * their strip does not decode, libtiff gets them. Both readers produce premultiplied pixels and
 * refuse sizes that NSBitmapImageRep::canHold rejects before they allocate any pixels. encode and
 * ownLayout share the tags and sizes declared here, so a change to what is written has to be
 * matched in the strict reader, or it will leave such images to libtiff.
 */
#include "appkit/TIFFImageCodec.h"

#include "appkit/TIFFLZW.h"

#include <tiffio.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace TIFFImageCodec {

namespace {

enum Tag : std::uint16_t {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometricInterpretation = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kPlanarConfiguration = 284,
    kExtraSamples = 338,
};
enum FieldType : std::uint16_t { kShort = 3, kLong = 4 };
constexpr std::uint16_t kMinIsBlack = 1;
constexpr std::uint16_t kRGB = 2;
constexpr std::uint16_t kContiguous = 1;
constexpr std::uint16_t kAssociatedAlpha = 1;

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kEntryCount = 11;
// A two-byte entry count, the entries, and the four-byte offset of a next directory: 2 + 11 * 12 +
// 4 = 138 bytes.
constexpr std::size_t kDirectorySize = 2 + kEntryCount * kEntrySize + 4;

// Low byte first, whatever the machine's own order. The vector must already reach past the bytes
// written; nothing is appended.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Neither this nor get32 checks bounds, so callers have to know that the bytes are there. The
// bytes 42, 0 give 42.
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); }

std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // Widened before shifting: a byte promotes to int, and one of 128 or more shifted by 24 would
    // not fit there.
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

// Sixteen bytes at a time; the compiler maps these onto the vector unit.
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

// Copying through memcpy allows any address, where dereferencing a vector pointer would demand
// alignment to 16.
Bytes16 load16(const std::uint8_t* from)
{
    Bytes16 bytes;
    std::memcpy(&bytes, from, 16);
    return bytes;
}

void store16(std::uint8_t* to, Bytes16 bytes) { std::memcpy(to, &bytes, 16); }

// A row of coverage as grey and alpha pairs, the grey black.
void putPairs(std::uint8_t* pairs, const std::uint8_t* row, int wide)
{
    int x = 0;
    // Whole blocks of 16 pixels first, then the rest singly: of 20 pixels, one block writes 32
    // bytes and the second loop does the last 4. A block never reads past the row's width.
    for (; x + 16 <= wide; x += 16) {
        const Bytes16 alphas = load16(row + x);
        const Bytes16 black{};
        // Indices 0 to 15 pick from black and 16 to 31 from the alphas, so 0, 16, 1, 17 gives
        // black, first alpha, black, second alpha. The next line does the same for the upper eight
        // pixels.
        store16(pairs + 2 * x, __builtin_shufflevector(black, alphas, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
        store16(pairs + 2 * x + 16, __builtin_shufflevector(black, alphas, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
    }
    for (; x < wide; ++x) {
        pairs[2 * x] = 0;
        pairs[2 * x + 1] = row[x];
    }
}

// The alpha samples of a row of grey and alpha pairs, into `row`; answers
// whether every grey sample is zero.
bool takeAlphas(std::uint8_t* row, const std::uint8_t* pairs, int wide)
{
    int x = 0;
    // Collects the bits of all blocks, so that the greys are tested once per row and not per
    // pixel.
    Bytes16 seen{};
    for (; x + 16 <= wide; x += 16) {
        const Bytes16 low = load16(pairs + 2 * x);
        const Bytes16 high = load16(pairs + 2 * x + 16);
        // Both halves have their grey samples at the even places.
        seen |= low | high;
        store16(row + x, __builtin_shufflevector(low, high, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31));
    }
    std::uint8_t greys = 0;
    // Only the even places count; the odd ones have gathered alpha bits, which may well be set.
    for (int i = 0; i < 16; i += 2)
        greys |= seen[i];
    for (; x < wide; ++x) {
        greys |= pairs[2 * x];
        row[x] = pairs[2 * x + 1];
    }
    return greys == 0;
}

// The image as TIFF samples: rows top down, samples of a pixel together.
std::vector<std::uint8_t> interleavedSamples(const NSBitmapImageRep& image)
{
    const int wide = image.pixelsWide();
    const int high = image.pixelsHigh();
    std::vector<std::uint8_t> samples(std::size_t(wide) * high * image.samplesPerPixel());
    std::uint8_t* out = samples.data();
    for (int y = 0; y < high; ++y) {
        // Rows are found through bytesPerRow, which need not equal the width in bytes, while the
        // samples written are packed without gaps.
        const std::uint8_t* row = image.bitmapData() + y * image.bytesPerRow();
        if (image.layout() == NSBitmapImageRep::Layout::BlackCoverage) {
            putPairs(out, row, wide);
            out += 2 * wide;
        } else {
            for (int x = 0; x < wide; ++x) {
                // The pixel is read as one native 32-bit number with alpha on top, so the shifts
                // work in either byte order: 0x80402010 is written as 0x40, 0x20, 0x10, 0x80.
                std::uint32_t pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                *out++ = static_cast<std::uint8_t>(pixel >> 16);
                *out++ = static_cast<std::uint8_t>(pixel >> 8);
                *out++ = static_cast<std::uint8_t>(pixel);
                *out++ = static_cast<std::uint8_t>(pixel >> 24);
            }
        }
    }
    return samples;
}

// Interleaved 8-bit samples as an image: grey and associated alpha (2) or
// RGBA with associated alpha (4).
Ref<NSBitmapImageRep> imageFromSamples(int wide, int high, int samplesPerPixel, const std::uint8_t* samples)
{
    const std::size_t pixels = std::size_t(wide) * high;
    if (samplesPerPixel == 2) {
        // Taken as coverage at once, and given up should any grey not be
        // black.
        auto image = std::make_shared<NSBitmapImageRep>(wide, high, NSBitmapImageRep::Layout::BlackCoverage);
        // &= does not short-circuit, so the remaining rows are still taken after a grey that is
        // not black. The coverage image is then dropped and the samples are read afresh as colour.
        bool black = true;
        for (int y = 0; y < high; ++y)
            black &= takeAlphas(image->bitmapData() + y * image->bytesPerRow(), samples + std::size_t(y) * wide * 2, wide);
        if (black)
            return image;
    }
    std::vector<std::uint32_t> argb(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* in = samples + i * samplesPerPixel;
        const std::uint32_t red = in[0];
        // A grey sample is repeated in all three colours: the pair 0x30, 0x80 becomes 0x80303030.
        const std::uint32_t green = samplesPerPixel == 2 ? in[0] : in[1];
        const std::uint32_t blue = samplesPerPixel == 2 ? in[0] : in[2];
        const std::uint32_t alpha = in[samplesPerPixel - 1];
        argb[i] = alpha << 24 | red << 16 | green << 8 | blue;
    }
    return NSBitmapImageRep::imageRepWithPremultipliedARGB(wide, high, reinterpret_cast<const std::uint8_t*>(argb.data()), std::size_t(wide) * 4);
}

// The values of one directory entry, as far as the toolkit's layout uses
// them: short or long integers, at most four of them.
struct Field {
    std::uint32_t count = 0;
    std::array<std::uint32_t, 4> values{};
};

// An entry is a tag at 0, a type at 2, a count at 4 and a value at 8. Values of up to four bytes
// sit in the entry itself, otherwise it holds their offset: two shorts fit, four shorts take 8
// bytes and lie elsewhere. The caller has to make sure that the 12 bytes of the entry are there.
std::optional<Field> readField(std::span<const std::uint8_t> bytes, std::size_t entry)
{
    const std::uint16_t type = get16(bytes, entry + 2);
    const std::uint32_t count = get32(bytes, entry + 4);
    if ((type != kShort && type != kLong) || count == 0 || count > 4)
        return std::nullopt;
    const std::size_t size = type == kShort ? 2 : 4;
    std::size_t location = entry + 8;
    if (count * size > 4) {
        location = get32(bytes, entry + 8);
        // Comparing the location first keeps the subtraction from wrapping below zero.
        if (location > bytes.size() || bytes.size() - location < count * size)
            return std::nullopt;
    }
    Field field;
    field.count = count;
    for (std::uint32_t i = 0; i < count; ++i)
        field.values[i] = type == kShort ? get16(bytes, location + i * 2) : get32(bytes, location + i * 4);
    return field;
}

// A missing field answers false, so callers need no test of their own for a tag they require.
bool isSingle(const std::optional<Field>& field, std::uint32_t value) { return field && field->count == 1 && field->values[0] == value; }

// libtiff over bytes in memory; it maps them rather than copying strips.
struct MemoryFile {
    // Borrowed from the caller; neither this nor the procedures below free or change them.
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
};

// Gives fewer bytes than asked for near the end and none beyond it: with 100 bytes and the
// position at 90, a read of 16 returns 10.
tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    auto& file = *static_cast<MemoryFile*>(handle);
    if (size <= 0 || file.position >= file.bytes.size())
        return 0;
    const auto count = std::min<std::uint64_t>(std::uint64_t(size), file.bytes.size() - file.position);
    std::memcpy(buffer, file.bytes.data() + file.position, count);
    file.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto& file = *static_cast<MemoryFile*>(handle);
    // Anything but SEEK_SET and SEEK_CUR counts from the end. The limit is tested by subtraction,
    // because base + offset could wrap.
    std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position : file.bytes.size();
    // Positions past the end are allowed, as on a file; reads there give nothing.
    if (offset > std::numeric_limits<std::uint64_t>::max() - base)
        return static_cast<toff_t>(-1);
    file.position = base + offset;
    return file.position;
}

// Called as the TIFF is closed; the bytes belong to the caller, so there is nothing to let go.
int closeNothing(thandle_t) { return 0; }

toff_t sizeOfMemory(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

// Hands out the caller's own bytes, which therefore have to outlive the TIFF handle. The const is
// cast away only to suit the signature, as the file is opened for reading.
int mapMemory(thandle_t handle, void** base, toff_t* size)
{
    auto& file = *static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(file.bytes.data());
    *size = file.bytes.size();
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// Unreadable images are simply absent: libtiff's complaints about them are
// not for the user's terminal.
int ignoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

using OpenOptions = std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)>;

OpenOptions makeOpenOptions()
{
    OpenOptions options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ignoreMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreMessage, nullptr);
    // Enough for one strip of the largest image held, at 16 bits a sample.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), NSBitmapImageRep::kMaximumPixels * 8);
    return options;
}

// False when the stored strips or tiles cannot decode to the image that the
// directory declares, for the schemes where that is known: a header that
// lies about its size would otherwise have libtiff allocate and clear
// strip buffers of that size before the first code fails. Other schemes
// are bounded by NSBitmapImageRep::canHold only.
bool storedDataCanHoldImage(TIFF* tiff, std::uint32_t high, std::uint64_t fileSize)
{
    // The defaulted getter fills in the standard's value where the directory has no such tag, so
    // an absent compression counts as none.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW)
        return true;
    const std::uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::uint64_t decodable = 0;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        // Each claimed size is capped at that of the file: a strip that declares 4 GB in a file of
        // 1000 bytes counts as 1000. An uncompressed RGBA image of 100 by 100 at 8 bits needs 400
        // * 100 = 40000 bytes in total to pass.
        const std::uint64_t stored = std::min<std::uint64_t>(TIFFGetStrileByteCount(tiff, i), fileSize);
        decodable += compression == COMPRESSION_LZW ? TIFFLZW::largestDecodedSize(stored) : stored;
    }
    // One plane's worth of rows is less than any layout decodes to.
    return decodable >= TIFFScanlineSize64(tiff) * high;
}

} // namespace

// An image without pixels gives an empty vector, not a file. The strip is produced before the
// directory is filled in, since the directory records the strip's size.
std::vector<std::uint8_t> encode(const NSBitmapImageRep& image, NSTIFFCompression compression)
{
    const int wide = image.pixelsWide();
    const int high = image.pixelsHigh();
    if (wide == 0 || high == 0)
        return {};
    const auto samplesPerPixel = static_cast<std::uint16_t>(image.samplesPerPixel());
    // Any other compression asked for is written uncompressed, and the directory says so.
    const bool lzw = compression == NSTIFFCompressionLZW;

    // Header, directory, the bits per sample when they do not fit in their
    // entry, then the strip.
    const std::size_t bitsOffset = kHeaderSize + kDirectorySize;
    // An entry has room for two shorts. Grey and alpha therefore put the strip at 8 + 138 = 146,
    // while the four shorts of RGBA occupy 146 to 153 and move it to 154.
    const bool bitsInline = samplesPerPixel <= 2;
    const std::size_t stripOffset = bitsOffset + (bitsInline ? 0 : 2 * samplesPerPixel);
    // Starts as zeros up to the strip, which is appended next; the header and directory are then
    // written over the zeros. stripBytes relies on the encoder only appending.
    std::vector<std::uint8_t> out(stripOffset);
    const auto samples = interleavedSamples(image);
    if (lzw)
        TIFFLZW::encode(samples, out);
    else
        out.insert(out.end(), samples.begin(), samples.end());
    const auto stripBytes = static_cast<std::uint32_t>(out.size() - stripOffset);

    // "II" declares low byte first, as put16 and put32 write, and 42 marks a TIFF. The directory's
    // offset follows.
    out[0] = 'I';
    out[1] = 'I';
    put16(out, 2, 42);
    put32(out, 4, kHeaderSize);
    put16(out, kHeaderSize, kEntryCount);
    std::size_t entry = kHeaderSize + 2;
    // Writes one entry and moves on to the next. The value is taken as given: the caller passes
    // the number itself, or an offset when the values do not fit in four bytes.
    auto add = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put16(out, entry, tag);
        put16(out, entry + 2, type);
        put32(out, entry + 4, count);
        if (type == kShort && count == 1)
            put16(out, entry + 8, static_cast<std::uint16_t>(value));
        else
            put32(out, entry + 8, value);
        entry += kEntrySize;
    };
    // TIFF wants entries in ascending order of tag, so a new one belongs in its sorted place.
    // kEntryCount has to grow with it, because the directory's size and the offsets after it are
    // derived from that.
    add(kImageWidth, kLong, 1, wide);
    add(kImageLength, kLong, 1, high);
    if (bitsInline) {
        add(kBitsPerSample, kShort, samplesPerPixel, 0);
        // add has already moved on, so the value of the entry just written lies at entry - 4.
        for (std::uint16_t i = 0; i < samplesPerPixel; ++i)
            put16(out, entry - 4 + 2 * i, 8);
    } else {
        add(kBitsPerSample, kShort, samplesPerPixel, static_cast<std::uint32_t>(bitsOffset));
        for (std::uint16_t i = 0; i < samplesPerPixel; ++i)
            put16(out, bitsOffset + 2 * i, 8);
    }
    // The enumeration's numbers go into the file as they are, and ownLayout compares against the
    // same ones.
    add(kCompression, kShort, 1, lzw ? NSTIFFCompressionLZW : NSTIFFCompressionNone);
    add(kPhotometricInterpretation, kShort, 1, samplesPerPixel == 2 ? kMinIsBlack : kRGB);
    add(kStripOffsets, kLong, 1, static_cast<std::uint32_t>(stripOffset));
    add(kSamplesPerPixel, kShort, 1, samplesPerPixel);
    // As many rows as the image has, which makes the one strip hold all of it.
    add(kRowsPerStrip, kLong, 1, high);
    add(kStripByteCounts, kLong, 1, stripBytes);
    add(kPlanarConfiguration, kShort, 1, kContiguous);
    add(kExtraSamples, kShort, 1, kAssociatedAlpha);
    // A next-directory offset of zero ends the chain: the file holds one image.
    put32(out, entry, 0);
    return out;
}

namespace {

// An image of the toolkit's own layout whose directory holds up, and whose
// strip lies in the file and is large enough for the pixels it declares.
struct OwnLayout {
    std::uint32_t wide;
    std::uint32_t high;
    std::uint32_t samplesPerPixel;
    bool lzw;
    // Points into the bytes given to ownLayout, so it is usable only as long as they are.
    std::span<const std::uint8_t> strip;
    std::size_t decodedSize;
};

// Nullopt means only that the bytes are not in this layout; they may still be a TIFF that libtiff
// reads. The checks run from the header inwards, each relying on the bounds that earlier ones
// settled, so their order matters.
std::optional<OwnLayout> ownLayout(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeaderSize || bytes[0] != 'I' || bytes[1] != 'I' || get16(bytes, 2) != 42)
        return std::nullopt;
    const std::size_t directory = get32(bytes, 4);
    // At least 8 bytes are known to be there, so the subtraction cannot wrap; it leaves room for
    // the entry count read next.
    if (directory < kHeaderSize || directory > bytes.size() - 2)
        return std::nullopt;
    const std::size_t entries = get16(bytes, directory);
    // Counts the whole entries that fit behind the count. With the directory at 8 in a file of 200
    // bytes that is 190 / 12, so 15.
    if ((bytes.size() - directory - 2) / kEntrySize < entries)
        return std::nullopt;

    std::optional<Field> width, length, bits, compression, photometric, stripOffsets, samplesPerPixel, rowsPerStrip, stripByteCounts, planar, extra;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * kEntrySize;
        auto field = readField(bytes, entry);
        if (!field)
            return std::nullopt;
        // The order of entries does not matter here, and of a repeated tag the last one wins. An
        // unfamiliar tag could change what the pixels mean, so it turns the whole file down.
        switch (get16(bytes, entry)) {
        case kImageWidth: width = field; break;
        case kImageLength: length = field; break;
        case kBitsPerSample: bits = field; break;
        case kCompression: compression = field; break;
        case kPhotometricInterpretation: photometric = field; break;
        case kStripOffsets: stripOffsets = field; break;
        case kSamplesPerPixel: samplesPerPixel = field; break;
        case kRowsPerStrip: rowsPerStrip = field; break;
        case kStripByteCounts: stripByteCounts = field; break;
        case kPlanarConfiguration: planar = field; break;
        case kExtraSamples: extra = field; break;
        default: return std::nullopt;
        }
    }

    // The planar configuration may be missing, because its default in TIFF is the contiguous one
    // required below.
    if (!width || !length || !bits || !compression || !photometric || !stripOffsets || !samplesPerPixel || !rowsPerStrip || !stripByteCounts || !extra)
        return std::nullopt;
    if (width->count != 1 || length->count != 1 || stripOffsets->count != 1 || stripByteCounts->count != 1 || rowsPerStrip->count != 1)
        return std::nullopt;
    const std::uint32_t wide = width->values[0];
    const std::uint32_t high = length->values[0];
    // More rows per strip than the image has still means a single strip, so only a smaller number
    // is refused.
    if (wide == 0 || high == 0 || !NSBitmapImageRep::canHold(wide, high) || rowsPerStrip->values[0] < high)
        return std::nullopt;
    const bool grey = isSingle(samplesPerPixel, 2) && isSingle(photometric, kMinIsBlack);
    const bool rgb = isSingle(samplesPerPixel, 4) && isSingle(photometric, kRGB);
    if (!(grey || rgb) || !isSingle(extra, kAssociatedAlpha) || (planar && !isSingle(planar, kContiguous)))
        return std::nullopt;
    const std::uint32_t spp = samplesPerPixel->values[0];
    // One depth per sample. The sample count is 2 or 4 by now, which keeps the loop within the
    // four values of a Field.
    if (bits->count != spp)
        return std::nullopt;
    for (std::uint32_t i = 0; i < spp; ++i) {
        if (bits->values[i] != 8)
            return std::nullopt;
    }
    const bool lzw = isSingle(compression, NSTIFFCompressionLZW);
    if (!lzw && !isSingle(compression, NSTIFFCompressionNone))
        return std::nullopt;

    const std::uint64_t stripOffset = stripOffsets->values[0];
    const std::uint64_t stripBytes = stripByteCounts->values[0];
    if (stripOffset > bytes.size() || bytes.size() - stripOffset < stripBytes)
        return std::nullopt;
    const auto strip = bytes.subspan(stripOffset, stripBytes);
    // Computed in 64 bits, as the product of three 32-bit numbers could wrap: 10 by 10 in RGBA is
    // 400 bytes. A raw strip must hold that many and may hold more; for LZW this is only an upper
    // bound, and decoding can still fail.
    const std::uint64_t decodedSize = std::uint64_t(wide) * high * spp;
    if (decodedSize > (lzw ? TIFFLZW::largestDecodedSize(strip.size()) : strip.size()))
        return std::nullopt;
    return OwnLayout{wide, high, spp, lzw, strip, static_cast<std::size_t>(decodedSize)};
}

} // namespace

Ref<NSBitmapImageRep> decodeOwnLayout(std::span<const std::uint8_t> bytes)
{
    const auto layout = ownLayout(bytes);
    if (!layout)
        return nullptr;
    // Raw samples are read straight from the input without a copy; ownLayout has checked that the
    // strip covers them.
    if (!layout->lzw)
        return imageFromSamples(layout->wide, layout->high, layout->samplesPerPixel, layout->strip.data());
    TIFFLZW::Decoded samples(layout->decodedSize);
    // A strip that does not decode gives null, which makes decode turn to libtiff.
    if (!TIFFLZW::decode(layout->strip, samples))
        return nullptr;
    return imageFromSamples(layout->wide, layout->high, layout->samplesPerPixel, samples.bytes().data());
}

// Answers the size without building an image. A raw strip needs nothing beyond ownLayout's checks,
// while an LZW strip is also checked against the size it should decode to.
std::optional<PixelSize> checkOwnLayout(std::span<const std::uint8_t> bytes)
{
    const auto layout = ownLayout(bytes);
    if (!layout || (layout->lzw && !TIFFLZW::check(layout->strip, layout->decodedSize)))
        return std::nullopt;
    return PixelSize{static_cast<int>(layout->wide), static_cast<int>(layout->high)};
}

Ref<NSBitmapImageRep> decodeWithLibtiff(std::span<const std::uint8_t> bytes)
{
    // Made on the first call and shared by later ones.
    static const OpenOptions options = makeOpenOptions();
    // Declared before the handle so that it is destroyed after it: closing the TIFF still passes
    // this pointer to the procedures above.
    MemoryFile file{bytes};
    std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
        TIFFClientOpenExt("memory", "r", &file, readMemory, writeNothing, seekMemory, closeNothing, sizeOfMemory, mapMemory, unmapNothing, options.get()),
        &TIFFClose);
    if (!tiff)
        return nullptr;
    std::uint32_t wide = 0;
    std::uint32_t high = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &wide) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &high))
        return nullptr;
    if (wide == 0 || high == 0 || !NSBitmapImageRep::canHold(wide, high))
        return nullptr;
    char message[1024];
    // The stored sizes are compared first, before libtiff is asked whether it can convert the
    // image and before the raster is allocated. The message is required by the call and goes
    // unused.
    if (!storedDataCanHoldImage(tiff.get(), high, bytes.size()) || !TIFFRGBAImageOK(tiff.get(), message))
        return nullptr;
    // Not zeroed: a header that lies about its size costs address space
    // only, until the decoder actually fills the pixels.
    auto raster = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(wide) * high);
    // The last argument makes libtiff stop at the first error, so a damaged image gives null and
    // not a partial picture. The orientation puts the top row first, as the image expects.
    if (!TIFFReadRGBAImageOriented(tiff.get(), wide, high, raster.get(), ORIENTATION_TOPLEFT, 1))
        return nullptr;
    // libtiff gives red in the low byte, cairo wants blue there. libtiff
    // premultiplies unassociated alpha for colour images but passes grey
    // with unassociated alpha through as it is, so that is done here.
    std::uint16_t photometric = 0;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    const bool grey = TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    // The extra samples are looked at only for grey images; premultiplying colour here would apply
    // alpha twice.
    const bool premultiply = grey && TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra[0] == EXTRASAMPLE_UNASSALPHA;
    const std::size_t pixels = std::size_t(wide) * high;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t abgr = raster[i];
        const std::uint32_t alpha = abgr >> 24;
        std::uint32_t red = abgr & 0xFF, green = abgr >> 8 & 0xFF, blue = abgr >> 16 & 0xFF;
        if (premultiply) {
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100,
            // and alpha 255 leaves 200 as it is.
            red = (red * alpha + 127) / 255;
            green = (green * alpha + 127) / 255;
            blue = (blue * alpha + 127) / 255;
        }
        // Red and blue change places: 0x80112233 from libtiff becomes 0x80332211.
        raster[i] = alpha << 24 | red << 16 | green << 8 | blue;
    }
    return NSBitmapImageRep::imageRepWithPremultipliedARGB(wide, high, reinterpret_cast<const std::uint8_t*>(raster.get()), std::size_t(wide) * 4);
}

// Null only when both readers fail. The strict one goes first and costs little on foreign files,
// since ownLayout rejects them from the header or directory.
Ref<NSBitmapImageRep> decode(std::span<const std::uint8_t> bytes)
{
    if (auto image = decodeOwnLayout(bytes))
        return image;
    return decodeWithLibtiff(bytes);
}

} // namespace TIFFImageCodec
