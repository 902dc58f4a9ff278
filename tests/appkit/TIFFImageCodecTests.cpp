/*
 * Checks the TIFF codec against libtiff in both directions and then against damaged input. Images
 * written by the toolkit are read by libtiff and by the toolkit's own readers, while files written
 * by libtiff must decode to pixels worked out from their samples. The fast reader for the
 * toolkit's own layout must take exactly the files marked for it, and the check without decoding
 * must agree with it. Damaged files must yield no image without a large rise in memory. Noise and
 * damage come from fixed seeds, so a failure can be repeated.
 */
#include "ImageTesting.h"
#include "appkit/TIFFImageCodec.h"
#include "foundation/NSData.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <random>
#include <sys/resource.h>

namespace {

using Layout = NSBitmapImageRep::Layout;

// Looks at colour only and ignores alpha, so 0x80000000 and a fully transparent 0 both count as
// black. The tests use it to predict the layout a decoder picks. An empty vector counts as black
// too.
bool allBlack(const std::vector<std::uint32_t>& pixels)
{
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0x00FFFFFFu) == 0; });
}

// Keeps the rule of premultiplied colour that no channel exceeds alpha: with alpha 128 a channel
// falls in 0 to 128, and with alpha 0 all of them are 0.
std::uint32_t randomPremultiplied(std::mt19937& random)
{
    const std::uint32_t a = random() % 256;
    auto channel = [&] { return a ? std::uint32_t(random() % (a + 1)) : 0u; };
    const std::uint32_t r = channel(), g = channel(), b = channel();
    return a << 24 | r << 16 | g << 8 | b;
}

// Shapes with hard and soft edges, like antialiased text.
std::uint32_t textLike(int x, int y)
{
    // Stripes seven pixels wide: x from 0 to 6 is solid in rows 6 to 24, x from 7 to 13 is not,
    // and so on.
    if ((x / 7) % 2 == 0 && y > 5 && y < 25)
        return 0xFF000000u;
    // Thin diagonals of varying alpha between the stripes. At x 7, y 4 the sum is 11 and the alpha
    // is (259 + 44) % 256 = 47. Colour stays zero throughout, so the pattern fits a coverage
    // image.
    if ((x + y) % 11 == 0)
        return std::uint32_t((x * 37 + y * 11) % 256) << 24;
    return 0;
}

struct WriteCase {
    const char* name;
    int wide, high;
    Layout layout;
    NSTIFFCompression compression;
    // A factory, not the pixel function itself: the noise functions carry a generator, and a test
    // must start with a fresh one from its seed.
    std::function<std::uint32_t(int, int)> (*pixels)();
};

std::function<std::uint32_t(int, int)> transparent()
{
    return [](int, int) { return 0u; };
}
std::function<std::uint32_t(int, int)> halfCoverage()
{
    return [](int, int) { return 0x80000000u; };
}
std::function<std::uint32_t(int, int)> text() { return textLike; }
std::function<std::uint32_t(int, int)> coverageNoise()
{
    // The call operator of the lambda is const, so the generator sits behind a pointer to be able
    // to advance. Copies of the function share it, and a second pass continues the sequence
    // instead of repeating it. Expected pixels therefore have to be read back from the image, not
    // generated again.
    return [random = std::make_shared<std::mt19937>(7)](int, int) { return std::uint32_t((*random)() % 256) << 24; };
}
std::function<std::uint32_t(int, int)> colourNoise()
{
    return [random = std::make_shared<std::mt19937>(11)](int, int) { return randomPremultiplied(*random); };
}

class OwnWriter : public ::testing::TestWithParam<WriteCase> {
protected:
    ScratchFolder folder;
};

// Whatever the toolkit writes, libtiff reads as the same samples in the
// cache's layout, and the toolkit's own reader takes it back unchanged.
TEST_P(OwnWriter, LibtiffReadsTheSamePixelsAndOurReaderTakesThemBack)
{
    const auto& test = GetParam();
    auto image = makeImage(test.wide, test.high, test.layout, test.pixels());
    auto data = image->TIFFRepresentationUsingCompression(test.compression, 0);
    ASSERT_TRUE(data);
    const auto file = folder / "image.tiff";
    writeBytes(file, data->byteVector());

    auto reading = readWithLibtiff(file);
    ASSERT_TRUE(reading.opened);
    ASSERT_TRUE(reading.decoded);
    EXPECT_EQ(reading.width, std::uint32_t(test.wide));
    EXPECT_EQ(reading.height, std::uint32_t(test.high));
    // Only LZW and uncompressed files are written in these cases, so anything but LZW must carry
    // the tag for no compression.
    EXPECT_EQ(reading.compression, test.compression == NSTIFFCompressionLZW ? COMPRESSION_LZW : COMPRESSION_NONE);
    EXPECT_EQ(reading.bitsPerSample, 8);
    EXPECT_EQ(reading.planar, PLANARCONFIG_CONTIG);
    // A coverage image is stored as grey plus alpha, two samples a pixel, and a colour image as
    // RGB plus alpha, four. In both the alpha is declared as associated, because the colours are
    // already multiplied by it.
    const bool coverage = test.layout == Layout::BlackCoverage;
    EXPECT_EQ(reading.samplesPerPixel, coverage ? 2 : 4);
    EXPECT_EQ(reading.photometric, coverage ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    EXPECT_EQ(reading.extraSamples, std::vector<std::uint16_t>{EXTRASAMPLE_ASSOCALPHA});
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the sample vectors.
    EXPECT_TRUE(reading.samples == samplesOf(*image));

    auto own = TIFFImageCodec::decodeOwnLayout(data->byteVector());
    ASSERT_TRUE(own) << "the toolkit's files must take the fast way";
    EXPECT_EQ(own->pixelsWide(), test.wide);
    EXPECT_EQ(own->pixelsHigh(), test.high);
    // The check reports the size without handing out an image, and it must accept whatever the
    // fast reader accepts.
    const auto checked = TIFFImageCodec::checkOwnLayout(data->byteVector());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->wide, test.wide);
    EXPECT_EQ(checked->high, test.high);
    const auto expected = pixelsOf(*image);
    EXPECT_TRUE(pixelsOf(*own) == expected);
    // The layout follows the pixels, not the layout that was written. AllTransparentInColour goes
    // out with four samples a pixel but has no colour anywhere, so it comes back as coverage.
    EXPECT_EQ(own->layout(), allBlack(expected) ? Layout::BlackCoverage : Layout::PremultipliedARGB);
    // The same bytes take the general way as well, so the two readers are held to the same result.
    auto viaLibtiff = TIFFImageCodec::decodeWithLibtiff(data->byteVector());
    ASSERT_TRUE(viaLibtiff);
    EXPECT_TRUE(pixelsOf(*viaLibtiff) == expected);
}

// The case name becomes part of the test name, so it has to be unique within the list and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Images, OwnWriter,
    ::testing::Values(WriteCase{"OnePixel", 1, 1, Layout::BlackCoverage, NSTIFFCompressionLZW, halfCoverage},
        WriteCase{"AllTransparent", 64, 64, Layout::BlackCoverage, NSTIFFCompressionLZW, transparent},
        WriteCase{"AllTransparentInColour", 64, 64, Layout::PremultipliedARGB, NSTIFFCompressionLZW, transparent},
        WriteCase{"OddWidthPaddedRows", 7, 3, Layout::BlackCoverage, NSTIFFCompressionLZW, text},
        WriteCase{"Text", 121, 31, Layout::BlackCoverage, NSTIFFCompressionLZW, text},
        WriteCase{"TextUncompressed", 121, 31, Layout::BlackCoverage, NSTIFFCompressionNone, text},
        // Large enough for 12-bit codes and several table resets.
        WriteCase{"CoverageNoise", 300, 300, Layout::BlackCoverage, NSTIFFCompressionLZW, coverageNoise},
        WriteCase{"ColourNoise", 200, 150, Layout::PremultipliedARGB, NSTIFFCompressionLZW, colourNoise},
        WriteCase{"ColourUncompressed", 33, 7, Layout::PremultipliedARGB, NSTIFFCompressionNone, colourNoise}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OwnWriterTest, SchemesItDoesNotWriteComeOutUncompressed)
{
    auto image = makeImage(5, 4, Layout::BlackCoverage, textLike);
    // The cast passes a scheme the writer has no case for. The request must not fail, but give the
    // same bytes as the default representation.
    auto packBits = image->TIFFRepresentationUsingCompression(static_cast<NSTIFFCompression>(32773), 0);
    ASSERT_TRUE(packBits);
    EXPECT_TRUE(packBits->isEqual(*image->TIFFRepresentation()));
}

TEST(OwnWriterTest, AnImageWithoutPixelsHasNoTIFF)
{
    // One side of zero is enough for there to be no file, whichever side it is and whatever the
    // layout.
    EXPECT_FALSE(NSBitmapImageRep(0, 7, Layout::BlackCoverage).TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0));
    EXPECT_FALSE(NSBitmapImageRep(7, 0, Layout::PremultipliedARGB).TIFFRepresentation());
}

struct ForeignCase {
    const char* name;
    LibtiffImage image;
    bool ownLayout; // written with exactly the toolkit's tags, so the fast reader takes it
};

// Makes interleaved samples, pixel by pixel, with alpha last where there is one. With `associated`
// set the colours are kept within alpha, as premultiplied data requires; with `black` set only
// alpha varies.
std::vector<std::uint8_t> foreignSamples(std::uint32_t wide, std::uint32_t high, int spp, bool associated, unsigned seed, bool black = false)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> samples;
    for (std::uint32_t i = 0; i < wide * high; ++i) {
        const std::uint8_t alpha = static_cast<std::uint8_t>(random() % 256);
        // Two or four samples include an alpha, one or three do not: 2 gives 1 colour, 4 gives 3,
        // and 3 stays 3.
        const int colours = spp == 2 || spp == 4 ? spp - 1 : spp;
        for (int c = 0; c < colours; ++c) {
            std::uint8_t value = black ? 0 : static_cast<std::uint8_t>(random() % 256);
            // Folds the value into the range 0 to alpha: with alpha 100, a value of 250 becomes
            // 250 % 101 = 48. Alpha 0 leaves no colour at all.
            if (associated && colours != spp)
                value = static_cast<std::uint8_t>(alpha ? value % (alpha + 1) : 0);
            samples.push_back(value);
        }
        if (colours != spp)
            samples.push_back(alpha);
    }
    return samples;
}

// `extra` is the kind of alpha, or -1 for none, and has to match `spp`. Predictor, strip height,
// tile size and the choice of tags keep their defaults here; the cases that need others set them
// afterwards.
LibtiffImage foreign(std::uint32_t wide, std::uint32_t high, std::uint16_t spp, std::uint16_t photometric, std::uint16_t compression, int extra, unsigned seed)
{
    LibtiffImage image;
    image.width = wide;
    image.height = high;
    image.samplesPerPixel = spp;
    image.photometric = photometric;
    image.compression = compression;
    image.extraSample = extra;
    image.samples = foreignSamples(wide, high, spp, extra == EXTRASAMPLE_ASSOCALPHA, seed);
    return image;
}

std::vector<ForeignCase> foreignCases()
{
    std::vector<ForeignCase> cases;
    auto cacheLayout = foreign(150, 24, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, EXTRASAMPLE_ASSOCALPHA, 1);
    // Replaces the random grey by black, so that the file holds what a coverage image would. Size
    // and sample count must repeat those given above.
    cacheLayout.samples = foreignSamples(150, 24, 2, true, 1, true);
    cacheLayout.onlyTheToolkitsTags = true;
    cases.push_back({"CacheLayoutFromLibtiff", cacheLayout, true});
    // Has the toolkit's tags but real grey values, so the fast reader takes it and must still
    // return a colour image.
    auto greyAlpha = foreign(100, 40, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, EXTRASAMPLE_ASSOCALPHA, 2);
    greyAlpha.onlyTheToolkitsTags = true;
    cases.push_back({"GreyAndAlphaNotBlack", greyAlpha, true});
    // This case and those below are stored in ways the fast reader has to refuse, and the general
    // way must still find the right pixels.
    cases.push_back({"GreyUnassociatedUncompressed", foreign(40, 30, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA, 3), false});
    auto predictor = foreign(64, 20, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, EXTRASAMPLE_ASSOCALPHA, 4);
    predictor.predictor = PREDICTOR_HORIZONTAL;
    cases.push_back({"LZWWithPredictor", predictor, false});
    auto strips = foreign(50, 33, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, EXTRASAMPLE_ASSOCALPHA, 5);
    // 33 rows make nine strips, the last of them with a single row.
    strips.rowsPerStrip = 4;
    cases.push_back({"RGBAInManyStrips", strips, false});
    cases.push_back({"RGBAUnassociatedUncompressed", foreign(31, 17, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA, 6), false});
    cases.push_back({"RGBWithoutAlpha", foreign(45, 12, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, -1, 7), false});
    cases.push_back({"GreyWithoutAlphaPackBits", foreign(45, 12, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, -1, 8), false});
    cases.push_back({"RGBADeflate", foreign(45, 12, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, EXTRASAMPLE_ASSOCALPHA, 9), false});
    auto tiled = foreign(40, 20, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, EXTRASAMPLE_ASSOCALPHA, 10);
    // Neither 40 nor 20 is a multiple of 16, so the tiles at the right and bottom edges are only
    // partly filled.
    tiled.tileSize = 16;
    cases.push_back({"RGBATiled", tiled, false});
    return cases;
}

class ForeignFile : public ::testing::TestWithParam<ForeignCase> {
protected:
    ScratchFolder folder;
};

TEST_P(ForeignFile, ReadsAsLibtiffDoes)
{
    const auto& test = GetParam();
    const auto file = folder / "foreign.tiff";
    writeWithLibtiff(file, test.image);
    const auto bytes = readBytes(file);
    auto image = TIFFImageCodec::decode(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelsWide(), int(test.image.width));
    EXPECT_EQ(image->pixelsHigh(), int(test.image.height));
    // Worked out from the samples that went into the file, so it does not depend on any reader.
    const auto expected = expectedARGB(test.image);
    EXPECT_TRUE(pixelsOf(*image) == expected);
    EXPECT_EQ(image->layout(), allBlack(expected) ? Layout::BlackCoverage : Layout::PremultipliedARGB);
    // For the other files a refusal is required; pixels from the fast reader would be a failure
    // even if they were right.
    EXPECT_EQ(TIFFImageCodec::decodeOwnLayout(bytes) != nullptr, test.ownLayout);
    EXPECT_EQ(TIFFImageCodec::checkOwnLayout(bytes).has_value(), test.ownLayout);
}

INSTANTIATE_TEST_SUITE_P(Files, ForeignFile, ::testing::ValuesIn(foreignCases()), [](const auto& info) { return std::string(info.param.name); });

// Damage to a good file, as (name, change).
struct DamageCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
};

// Writes the low byte first, so 16384 becomes 00 40 00 00. It overwrites in place, and the four
// bytes must already exist.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The offset of the value of directory entry `tag` in a file the toolkit wrote.
std::size_t valueOf(const std::vector<std::uint8_t>& bytes, std::uint16_t tag)
{
    // The directory starts right after the header of 8 bytes: a count of two bytes, then entries
    // of 12 bytes from offset 10. An entry begins with its tag and holds its value in the last
    // four bytes, so the first entry's value is at 18.
    const std::size_t count = bytes[8] | bytes[9] << 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 10 + 12 * i;
        if ((bytes[entry] | bytes[entry + 1] << 8) == tag)
            return entry + 8;
    }
    // This does not end the function, and a fatal assertion is not possible in one that returns a
    // value, so a dummy offset follows.
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

std::vector<std::uint8_t> goodFile()
{
    // The same image as the "Text" case, which is known to be read by the fast way, so a refusal
    // later on is due to the damage.
    return makeImage(121, 31, Layout::BlackCoverage, textLike)->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0)->byteVector();
}

// Takes a function, not a number, because some cuts depend on how long the finished file is.
std::function<void(std::vector<std::uint8_t>&)> truncateTo(std::function<std::size_t(const std::vector<std::uint8_t>&)> length)
{
    return [length](std::vector<std::uint8_t>& bytes) { bytes.resize(length(bytes)); };
}

std::function<void(std::vector<std::uint8_t>&)> setLong(std::uint16_t tag, std::uint32_t value)
{
    // The entry is looked up when the damage is applied, not when the case is built. All four
    // value bytes are overwritten.
    return [tag, value](std::vector<std::uint8_t>& bytes) { put32(bytes, valueOf(bytes, tag), value); };
}

// With `keepHeader` the first 8 bytes survive, so the reader gets past the magic and parses noise
// as a directory. The length must then be at least 8; with 12, four bytes of noise are left.
std::function<void(std::vector<std::uint8_t>&)> replaceWithRandom(std::size_t length, unsigned seed, bool keepHeader)
{
    return [=](std::vector<std::uint8_t>& bytes) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> noise(length);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(random());
        if (keepHeader)
            std::copy(bytes.begin(), bytes.begin() + 8, noise.begin());
        bytes = noise;
    };
}

std::vector<DamageCase> damageCases()
{
    // Header, entry count, 11 entries and the four-byte offset of the next directory add up to
    // 146, where the strip begins. A further tag in the writer's output would move it, here and in
    // the DamagedStrip test.
    const std::size_t stripStart = 8 + 2 + 11 * 12 + 4;
    // Some values aim at the arithmetic of a reader. With the strip at 146, a byte count of
    // 0xFFFFFFF0 added in 32 bits wraps around to 130 and would seem to lie within the file.
    return {
        {"Empty", truncateTo([](auto&) { return 0; })},
        {"HeaderOnly", truncateTo([](auto&) { return 8; })},
        {"CutInTheDirectory", truncateTo([](auto&) { return 40; })},
        {"CutBeforeTheStrip", truncateTo([=](auto&) { return stripStart; })},
        {"CutInTheStrip", truncateTo([=](const auto& bytes) { return stripStart + (bytes.size() - stripStart) / 2; })},
        {"OneByteShort", truncateTo([](const auto& bytes) { return bytes.size() - 1; })},
        {"WrongMagic", [](auto& bytes) { bytes[0] = bytes[1] = 'X'; }},
        {"WrongVersion", [](auto& bytes) { bytes[2] = 43; }},
        {"BigEndianMark", [](auto& bytes) { bytes[0] = bytes[1] = 'M'; }},
        {"DirectoryPastTheEnd", [](auto& bytes) { put32(bytes, 4, 1u << 30); }},
        {"DirectoryInTheHeader", [](auto& bytes) { put32(bytes, 4, 2); }},
        {"HugeEntryCount", [](auto& bytes) { bytes[8] = bytes[9] = 0xFF; }},
        {"StripPastTheEnd", setLong(TIFFTAG_STRIPOFFSETS, 1u << 30)},
        {"StripCountPastTheEnd", setLong(TIFFTAG_STRIPBYTECOUNTS, 0xFFFFFFF0u)},
        {"ZeroWidth", setLong(TIFFTAG_IMAGEWIDTH, 0)},
        {"AbsurdWidth", setLong(TIFFTAG_IMAGEWIDTH, 100000)},
        {"AbsurdArea", [](auto& bytes) {
             // Each side is far below the absurd width above, but the product is 268435456 pixels.
             // The strip height grows along, so the file still describes one strip.
             put32(bytes, valueOf(bytes, TIFFTAG_IMAGEWIDTH), 16384);
             put32(bytes, valueOf(bytes, TIFFTAG_IMAGELENGTH), 16384);
             put32(bytes, valueOf(bytes, TIFFTAG_ROWSPERSTRIP), 16384);
         }},
        // Within what an image may hold, but far more than the strip can encode.
        {"LargestAreaInATinyStrip", [](auto& bytes) {
             // 67108864 pixels at two bytes each would take 128 MiB, four times what the test
             // allows, so a reader that fills its buffer before looking at the strip is noticed.
             put32(bytes, valueOf(bytes, TIFFTAG_IMAGEWIDTH), 8192);
             put32(bytes, valueOf(bytes, TIFFTAG_IMAGELENGTH), 8192);
             put32(bytes, valueOf(bytes, TIFFTAG_ROWSPERSTRIP), 8192);
         }},
        {"RandomBytes", replaceWithRandom(3000, 1, false)},
        {"RandomBytesAfterAHeader", replaceWithRandom(3000, 2, true)},
        {"FewRandomBytesAfterAHeader", replaceWithRandom(12, 3, true)},
    };
}

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

// This is the high-water mark of the whole process, in kilobytes on Linux. It never falls, so a
// difference of two readings shows only growth beyond the earlier peak.
long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A header may declare any size; the memory actually used must follow the
// data, not the declaration.
TEST_P(DamagedFile, IsNoImageAndCostsLittleMemory)
{
    auto bytes = goodFile();
    GetParam().damage(bytes);
    // Taken after the good file was made and damaged, so that this work is not counted.
    const long peakBefore = peakResidentKilobytes();
    EXPECT_FALSE(TIFFImageCodec::decodeOwnLayout(bytes));
    EXPECT_FALSE(TIFFImageCodec::checkOwnLayout(bytes));
    // The general way must refuse too, and not rescue a file the fast reader has turned down.
    EXPECT_FALSE(TIFFImageCodec::decode(bytes));
    // The limit is 32 MiB, for all three calls together.
    EXPECT_LT(peakResidentKilobytes() - peakBefore, 32 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFile, ::testing::ValuesIn(damageCases()), [](const auto& info) { return std::string(info.param.name); });

// Changed code bits can still make a valid stream of other pixels; what
// must never happen is a read out of bounds or an image of another size.
// Checking a file finds exactly the files that decode.
TEST(DamagedStrip, GivesNoImageOrOneOfTheDeclaredSize)
{
    const auto good = goodFile();
    const std::size_t stripStart = 8 + 2 + 11 * 12 + 4;
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        // Starts from the good file each round, so damage does not add up.
        auto bytes = good;
        // One to four changes, by round. The mask is 1 to 255 and never 0, so each change really
        // alters its byte, and the position is at or after the strip's start, so header and
        // directory stay intact.
        for (int flips = 0; flips < 1 + round % 4; ++flips)
            bytes[stripStart + random() % (bytes.size() - stripStart)] ^= static_cast<std::uint8_t>(1 + random() % 255);
        for (auto image : {TIFFImageCodec::decodeOwnLayout(bytes), TIFFImageCodec::decode(bytes)}) {
            if (image) {
                // Having no image is a valid outcome; only an image of another size is wrong.
                EXPECT_EQ(image->pixelsWide(), 121);
                EXPECT_EQ(image->pixelsHigh(), 31);
            }
        }
        // The directory is still good, so the two can differ only over the strip: the check has to
        // judge the compressed data as strictly as the decoder does.
        EXPECT_EQ(TIFFImageCodec::checkOwnLayout(bytes).has_value(), TIFFImageCodec::decodeOwnLayout(bytes) != nullptr);
    }
}

} // namespace
