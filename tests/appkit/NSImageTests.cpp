/*
 * Checks that an image drawn on with lockFocus and unlockFocus ends up with the right bitmap, and
 * that this bitmap survives being written as TIFF and read back. Most tests follow one path: make
 * an image, fill rectangles between the two calls, then look at the pixels through bitmapOf and
 * pixelAt or compare whole bitmaps with pixelsOf. The current graphics context is state that the
 * tests share, so a test that sets one clears it again. The file tests also redirect TOOLKIT_ROOT
 * to a scratch folder for as long as each runs. The last two hand a written sample to outside
 * tools, and are skipped where these are not installed.
 */
#include "ImageTesting.h"
#include "appkit/NSGraphicsContext.h"
#include "appkit/NSImage.h"
#include "appkit/TIFFImageCodec.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <functional>

namespace {

using Layout = NSBitmapImageRep::Layout;

// Null for an image that has no representation yet, which is why the tests assert the result
// before using it wherever that is in question.
Ref<NSBitmapImageRep> bitmapOf(const NSImage& image)
{
    auto representations = image.representations();
    return representations->count() ? cast<NSBitmapImageRep>(representations->firstObject()) : nullptr;
}

// Fills a rectangle given in the platform's coordinates in the current context.
void fill(NSRect rect, double red, double green, double blue, double alpha)
{
    auto context = NSGraphicsContext::currentContext();
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(context);
    // Cairo's y axis runs downwards, so the rectangle is converted by the context before cairo
    // gets it.
    NSRect device = context->deviceRect(rect);
    cairo_t* cairo = context->cairo();
    cairo_set_source_rgba(cairo, red, green, blue, alpha);
    cairo_rectangle(cairo, device.origin.x, device.origin.y, device.size.width, device.size.height);
    cairo_fill(cairo);
}

// The number of samples depends on the layout: two for black coverage, with alpha at index 1, and
// four for ARGB, with alpha at index 3. A test that reads [1] as alpha therefore relies on the
// image holding nothing but black.
std::vector<unsigned> pixelAt(const NSBitmapImageRep& image, int x, int y)
{
    std::vector<unsigned> samples(image.samplesPerPixel());
    image.getPixel(samples.data(), x, y);
    return samples;
}

struct SizeCase {
    NSSize size;
    int pixelsWide, pixelsHigh;
};

class ImageSizes : public ::testing::TestWithParam<SizeCase> {};

// One pixel per point, fractions rounded up; the size stays as given.
TEST_P(ImageSizes, PixelsCoverTheSize)
{
    const auto& test = GetParam();
    auto image = NSImage::initWithSize(test.size);
    // Taking and giving back the focus is enough to create the bitmap, even with nothing drawn.
    image->lockFocus();
    image->unlockFocus();
    EXPECT_EQ(image->size(), test.size);
    auto bitmap = bitmapOf(*image);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixelsWide(), test.pixelsWide);
    EXPECT_EQ(bitmap->pixelsHigh(), test.pixelsHigh);
    auto data = image->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0);
    // A side of zero pixels still gives a bitmap, but there is no TIFF for it.
    EXPECT_EQ(data != nullptr, test.pixelsWide > 0 && test.pixelsHigh > 0);
    if (data) {
        auto back = NSImage::initWithData(data);
        ASSERT_TRUE(back);
        // The size read back is the whole pixel size, not the fractional one the image was made
        // with: 120.4 x 30.2 comes back as 121 x 31.
        EXPECT_EQ(back->size(), NSMakeSize(test.pixelsWide, test.pixelsHigh));
    }
}

// The edges are covered too: 0.01 still takes a whole pixel, 16384 is the longest side accepted
// (16385 raises in a later test), and a negative side counts as zero pixels while size() keeps the
// -3.
INSTANTIATE_TEST_SUITE_P(Sizes, ImageSizes,
    ::testing::Values(SizeCase{{120.4, 30.2}, 121, 31}, SizeCase{{10, 10}, 10, 10}, SizeCase{{0.01, 0.99}, 1, 1}, SizeCase{{1, 16384}, 1, 16384}, SizeCase{{0, 5}, 0, 5},
        SizeCase{{-3, 4}, 0, 4}));

TEST(ImageFocus, DrawingLandsInThePixelsWithTheOriginAtTheBottomLeft)
{
    auto image = NSImage::initWithSize(NSMakeSize(9.5, 5.5));
    image->lockFocus();
    fill(NSMakeRect(0, 0, 2, 1), 0, 0, 0, 1);
    // Covers points 8 to 10 across and 4 to 6 up. In a bitmap of 10 x 6 pixels that is columns 8
    // and 9 of the rows 0 and 1, so the pixels that the size covers only in part are drawn in
    // full.
    fill(NSMakeRect(8, 4, 2, 2), 0, 0, 0, 0.5);
    image->unlockFocus();
    auto bitmap = bitmapOf(*image);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->pixelsWide(), 10);
    ASSERT_EQ(bitmap->pixelsHigh(), 6);
    // Rows of the bitmap run from the top down.
    EXPECT_EQ(pixelAt(*bitmap, 0, 5), (std::vector<unsigned>{0, 255}));
    EXPECT_EQ(pixelAt(*bitmap, 1, 5), (std::vector<unsigned>{0, 255}));
    EXPECT_EQ(pixelAt(*bitmap, 2, 5), (std::vector<unsigned>{0, 0}));
    EXPECT_EQ(pixelAt(*bitmap, 0, 4), (std::vector<unsigned>{0, 0}));
    // Half of 255 is 127.5, held as 128.
    EXPECT_EQ(pixelAt(*bitmap, 9, 0)[1], 128u);
    EXPECT_EQ(pixelAt(*bitmap, 8, 1)[1], 128u);
    EXPECT_EQ(pixelAt(*bitmap, 7, 0)[1], 0u);
}

// Text in black is the common case and is held as one byte per pixel; any
// colour keeps the full form, and a second focus starts from what the image
// showed.
TEST(ImageFocus, BlackIsHeldAsCoverageAndColourAsARGB)
{
    auto image = NSImage::initWithSize(NSMakeSize(13, 4));
    image->lockFocus();
    fill(NSMakeRect(0, 0, 3, 4), 0, 0, 0, 0.75);
    image->unlockFocus();
    auto black = bitmapOf(*image);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->layout(), Layout::BlackCoverage);
    EXPECT_EQ(black->samplesPerPixel(), 2);
    // A row of 13 one-byte pixels is padded to 16 bytes.
    EXPECT_EQ(black->bytesPerRow(), 16u);

    image->lockFocus();
    // One coloured rectangle is enough to change the layout of the whole bitmap.
    fill(NSMakeRect(10, 0, 3, 4), 1, 0, 0, 1);
    image->unlockFocus();
    auto colour = bitmapOf(*image);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->layout(), Layout::PremultipliedARGB);
    // The black from the first focus is still there: 0.75 x 255 = 191.25, held as 191.
    EXPECT_EQ(pixelAt(*colour, 1, 1), (std::vector<unsigned>{0, 0, 0, 191}));
    EXPECT_EQ(pixelAt(*colour, 11, 1), (std::vector<unsigned>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*colour, 6, 1), (std::vector<unsigned>{0, 0, 0, 0}));
}

TEST(ImageFocus, UnlockPutsBackTheContextThatWasCurrent)
{
    auto surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), &cairo_surface_destroy);
    auto outer = std::make_shared<NSGraphicsContext>(cairo_create(surface.get()), NSMakeSize(1, 1));
    NSGraphicsContext::setCurrentContext(outer);
    auto first = NSImage::initWithSize(NSMakeSize(4, 4));
    auto second = NSImage::initWithSize(NSMakeSize(2, 2));

    first->lockFocus();
    auto firstContext = NSGraphicsContext::currentContext();
    EXPECT_NE(firstContext, outer);
    // Focus nests across different images. Each unlockFocus has to bring back the context its own
    // lockFocus replaced, so the two are undone in reverse order.
    second->lockFocus();
    EXPECT_NE(NSGraphicsContext::currentContext(), firstContext);
    fill(NSMakeRect(0, 0, 2, 2), 0, 0, 0, 1);
    second->unlockFocus();
    EXPECT_EQ(NSGraphicsContext::currentContext(), firstContext);
    first->unlockFocus();
    EXPECT_EQ(NSGraphicsContext::currentContext(), outer);
    // The context would otherwise stay current for later tests, some of which expect none.
    NSGraphicsContext::setCurrentContext(nullptr);

    EXPECT_EQ(pixelAt(*bitmapOf(*second), 1, 1)[1], 255u);
    // The fill came while the second image had the focus, so the first must stay clear.
    EXPECT_EQ(pixelAt(*bitmapOf(*first), 1, 1)[1], 0u);
}

// A context kept after unlockFocus draws into pixels of its own, never into
// the image nor into freed memory.
TEST(ImageFocus, AContextKeptAfterUnlockNoLongerChangesTheImage)
{
    auto image = NSImage::initWithSize(NSMakeSize(3, 3));
    image->lockFocus();
    auto kept = NSGraphicsContext::currentContext();
    image->unlockFocus();
    // fill draws in whichever context is current, so the kept one has to be made current by hand.
    NSGraphicsContext::setCurrentContext(kept);
    fill(NSMakeRect(0, 0, 3, 3), 0, 0, 0, 1);
    NSGraphicsContext::setCurrentContext(nullptr);
    EXPECT_EQ(pixelAt(*bitmapOf(*image), 1, 1)[1], 0u);
}

TEST(ImageFocus, MisuseRaises)
{
    auto image = NSImage::initWithSize(NSMakeSize(3, 3));
    EXPECT_THROW(image->unlockFocus(), NSException);
    image->lockFocus();
    EXPECT_THROW(image->lockFocus(), NSException);
    // The refused second lockFocus leaves the first in force: one unlockFocus ends it, and the
    // next one raises again.
    image->unlockFocus();
    EXPECT_THROW(image->unlockFocus(), NSException);
    EXPECT_FALSE(NSGraphicsContext::currentContext());
}

// Too many pixels to hold: the platform's exception, and nothing changes.
TEST(ImageFocus, SizesBeyondWhatAnImageHoldsRaiseAndChangeNothing)
{
    // Two limits are tried. 16385, 1e12 and infinity exceed the longest side, while 9000 x 9000
    // has both sides within it and fails on its total of 81 million pixels.
    for (NSSize size : {NSMakeSize(16385, 1), NSMakeSize(1, 1e12), NSMakeSize(9000, 9000), NSMakeSize(std::numeric_limits<double>::infinity(), 1)}) {
        auto image = NSImage::initWithSize(size);
        try {
            image->lockFocus();
            ADD_FAILURE() << size.width << " x " << size.height << " got the focus";
        } catch (const NSException& exception) {
            EXPECT_EQ(exception.name(), NSImageCacheException);
        }
        EXPECT_FALSE(NSGraphicsContext::currentContext());
        // The failed focus must not leave an empty bitmap behind.
        EXPECT_EQ(image->representations()->count(), 0u);
    }
}

TEST(ImageData, AnImageNeverDrawnHasNoTIFFAndIsNotValid)
{
    auto image = NSImage::initWithSize(NSMakeSize(5, 5));
    EXPECT_FALSE(image->isValid());
    EXPECT_FALSE(image->TIFFRepresentation());
    EXPECT_FALSE(image->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0));
    image->lockFocus();
    image->unlockFocus();
    EXPECT_TRUE(image->isValid());
}

TEST(ImageData, UncompressedAndLZWHoldTheSamePixels)
{
    auto image = NSImage::initWithSize(NSMakeSize(30.5, 12));
    image->lockFocus();
    fill(NSMakeRect(2, 2, 20, 6), 0, 0, 0, 0.4);
    image->unlockFocus();
    auto lzw = image->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0);
    auto plain = image->TIFFRepresentation();
    ASSERT_TRUE(lzw && plain);
    // The sample is mostly uniform, so LZW has to come out shorter; equal lengths would mean that
    // the compression was not applied.
    EXPECT_LT(lzw->length(), plain->length());
    auto fromLZW = NSImage::initWithData(lzw);
    auto fromPlain = NSImage::initWithData(plain);
    ASSERT_TRUE(fromLZW && fromPlain);
    EXPECT_TRUE(pixelsOf(*bitmapOf(*fromLZW)) == pixelsOf(*bitmapOf(*image)));
    EXPECT_TRUE(pixelsOf(*bitmapOf(*fromPlain)) == pixelsOf(*bitmapOf(*image)));
}

// Gives each test a root folder of its own, so that a path such as /Users/ann/sample.tiff lands in
// the scratch folder.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("TOOLKIT_ROOT");
        // The value is copied because the setenv that follows may invalidate the pointer from
        // getenv. An empty optional records that the variable was not set, which TearDown must
        // restore by unsetting it rather than by setting it to "".
        savedRoot = root ? std::optional<std::string>(root) : std::nullopt;
        ::setenv("TOOLKIT_ROOT", folder.path().c_str(), 1);
        std::filesystem::create_directories(folder / "Users/ann");
    }
    void TearDown() override
    {
        if (savedRoot)
            ::setenv("TOOLKIT_ROOT", savedRoot->c_str(), 1);
        else
            ::unsetenv("TOOLKIT_ROOT");
    }

    // A bitmap of 41 x 15 pixels, all in black: an opaque block over columns 1 to 30, a clear
    // column 31, and a half-transparent block over columns 32 to 37. Both blocks cover rows 4 to
    // 13 from the top. The expected values in the tool tests depend on these numbers.
    Ref<NSImage> drawnSample()
    {
        auto image = NSImage::initWithSize(NSMakeSize(40.3, 14.6));
        image->lockFocus();
        fill(NSMakeRect(1, 1, 30, 10), 0, 0, 0, 1);
        fill(NSMakeRect(32, 1, 6, 10), 0, 0, 0, 0.5);
        image->unlockFocus();
        return image;
    }

    ScratchFolder folder;
    std::optional<std::string> savedRoot;
};

TEST_F(ImageFiles, PathsAreMappedThroughTheRoot)
{
    auto image = drawnSample();
    ASSERT_TRUE(image->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0)->writeToFile("/Users/ann/sample.tiff"_ns, true));
    // Written by the toolkit's path but looked up by the real one, which shows where the file
    // went.
    ASSERT_TRUE(std::filesystem::exists(folder / "Users/ann/sample.tiff"));
    auto back = NSImage::initWithContentsOfFile("/Users/ann/sample.tiff"_ns);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), NSMakeSize(41, 15));
    EXPECT_TRUE(pixelsOf(*bitmapOf(*back)) == pixelsOf(*bitmapOf(*image)));
}

TEST_F(ImageFiles, AnythingButAReadableImageIsNil)
{
    writeBytes(folder / "Users/ann/empty.tiff", {});
    writeBytes(folder / "Users/ann/text.tiff", {'h', 'e', 'l', 'l', 'o'});
    std::filesystem::create_directories(folder / "Users/ann/folder.tiff");
    for (auto path : {"/Users/ann/missing.tiff"_ns, "/Users/ann/empty.tiff"_ns, "/Users/ann/text.tiff"_ns, "/Users/ann/folder.tiff"_ns})
        EXPECT_FALSE(NSImage::initWithContentsOfFile(path)) << path->UTF8String();
    EXPECT_FALSE(NSImage::initWithContentsOfFile(nullptr));
    EXPECT_FALSE(NSImage::initWithData(nullptr));
}

// A file in the toolkit's own layout is checked through when it is read,
// so a damaged strip makes no image, though its pixels wait until asked for.
TEST_F(ImageFiles, AFileWhoseStripDoesNotDecodeIsNil)
{
    const auto good = drawnSample()->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0)->byteVector();
    // An 8-byte header, a 2-byte entry count, 11 directory entries of 12 bytes and a 4-byte link
    // to the next directory make 146. This holds only while the writer puts the directory right
    // after the header and the strip right after that; an entry added to the directory changes the
    // 11.
    const std::size_t stripStart = 8 + 2 + 11 * 12 + 4;
    // The first two leave the opening bytes of the strip alone, so decoding starts well and fails
    // later. A run of 0xFF gives codes the table does not hold yet; a run of zeros gives one byte
    // per code, too few to fill the bitmap.
    const std::pair<const char*, std::function<void(std::vector<std::uint8_t>&)>> cases[] = {
        {"codes beyond the table", [=](auto& bytes) { std::fill(bytes.begin() + stripStart + 4, bytes.begin() + stripStart + 12, 0xFF); }},
        {"the end too early", [=](auto& bytes) { std::fill(bytes.begin() + stripStart + 2, bytes.end(), 0x00); }},
        {"cut in the strip", [](auto& bytes) { bytes.resize(bytes.size() - 40); }},
    };
    for (const auto& [what, damage] : cases) {
        // A fresh copy each time, so that the damage of one case does not carry over into the
        // next.
        auto bytes = good;
        damage(bytes);
        writeBytes(folder / "Users/ann/damaged.tiff", bytes);
        EXPECT_FALSE(NSImage::initWithContentsOfFile("/Users/ann/damaged.tiff"_ns)) << what;
    }
}

// However the pixels of a read image are first asked for, and from however
// many threads at once, they are the ones written.
TEST_F(ImageFiles, PixelsReadOnFirstUseAreTheOnesWritten)
{
    auto drawn = drawnSample();
    ASSERT_TRUE(drawn->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0)->writeToFile("/Users/ann/sample.tiff"_ns, true));
    const auto expected = pixelsOf(*bitmapOf(*drawn));

    auto shared = NSImage::initWithContentsOfFile("/Users/ann/sample.tiff"_ns);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->isValid());
    // Sized before the threads start and not resized after, so each thread writes to an element of
    // its own and needs no lock.
    std::vector<Ref<NSBitmapImageRep>> seen(8);
    std::vector<std::thread> threads;
    for (auto& bitmap : seen)
        threads.emplace_back([&] { bitmap = bitmapOf(*shared); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& bitmap : seen) {
        ASSERT_TRUE(bitmap);
        // Compares the references, not the pixels: all threads must get the same bitmap object.
        EXPECT_EQ(bitmap, seen.front()) << "decoded once";
    }
    EXPECT_TRUE(pixelsOf(*seen.front()) == expected);

    // Read anew, so that asking for the TIFF is the first use of the pixels.
    auto asTIFF = NSImage::initWithContentsOfFile("/Users/ann/sample.tiff"_ns);
    EXPECT_TRUE(asTIFF->TIFFRepresentation()->isEqual(*drawn->TIFFRepresentation()));

    // Here the first use is lockFocus, which must decode the file before drawing on it. The
    // rectangle lies inside the opaque block, so the comparison rests on the pixels carried over
    // from the file.
    auto drawnOver = NSImage::initWithContentsOfFile("/Users/ann/sample.tiff"_ns);
    for (const auto& image : {drawn, drawnOver}) {
        image->lockFocus();
        fill(NSMakeRect(20, 2, 4, 4), 0, 0, 0, 1);
        image->unlockFocus();
    }
    EXPECT_TRUE(pixelsOf(*bitmapOf(*drawnOver)) == pixelsOf(*bitmapOf(*drawn)));
}

bool haveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// Collects only standard output, so callers add 2>&1 to see error messages as well. The status is
// the one pclose returns, or -1 if the command could not be started; 0 means that it ran and
// succeeded.
std::string run(const std::string& command, int& status)
{
    std::string output;
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, got);
    // Released first so that the pipe is closed just once, here, where the status can be kept.
    status = pclose(pipe.release());
    return output;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

TEST_F(ImageFiles, LibtiffsToolsAcceptASample)
{
    if (!haveTool("tiffinfo"))
        GTEST_SKIP() << "tiffinfo is not installed";
    ASSERT_TRUE(drawnSample()->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0)->writeToFile("/Users/ann/sample.tiff"_ns, true));
    int status = 0;
    auto info = run("tiffinfo " + quoted(folder / "Users/ann/sample.tiff") + " 2>&1", status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 41 Image Length: 15"), std::string::npos) << info;
    EXPECT_NE(info.find("assoc-alpha"), std::string::npos) << info;
    // Standard error is part of the text, so a warning about a tag shows up here even when the
    // tool succeeds.
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
}

// ImageMagick shows black text on transparency: opaque black inside the
// text, half-transparent black at its soft part, nothing around it.
TEST_F(ImageFiles, ImageMagickSeesBlackOnTransparency)
{
    if (!haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(drawnSample()->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0)->writeToFile("/Users/ann/sample.tiff"_ns, true));
    int status = 0;
    // Rows from the top: the sample's bottom-left point (1, 1) is row 13.
    auto pixels = run("convert " + quoted(folder / "Users/ann/sample.tiff") + " -format '%w %h %[channels] %[hex:p{1,13}] %[hex:p{33,13}] %[hex:p{0,0}] %[hex:p{39,13}]' info:- 2>&1", status);
    EXPECT_EQ(status, 0) << pixels;
    // The four points are in the opaque block, in the half-transparent one (0x80 is 128), in the
    // top left corner and just right of the blocks. Point y 1 is row 15 - 1 - 1 = 13.
    EXPECT_EQ(pixels, "41 15 graya 000000FF 00000080 00000000 00000000");
}

} // namespace
