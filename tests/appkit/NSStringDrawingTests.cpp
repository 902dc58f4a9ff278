#include "FontCatalogFixture.h"
#include "TextCanvas.h"

#include "appkit/FontFace.h"
#include "appkit/FontFallback.h"
#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"
#include "appkit/NSImage.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

// Metrics of the DejaVu fonts, in units of their 2048-unit em.
constexpr double em = 2048;
constexpr double sansAscender = 1901, sansDescender = 483;
constexpr double monoAdvance = 1233;
constexpr double capitalHeight = 1493;

class StringDrawingTest : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts());
    }

    static Ref<NSAttributedString> text(const char* string, const char* fontName, double size)
    {
        return std::make_shared<NSAttributedString>(NSString::fromUTF8(string), NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, NSFont::fontWithName(NSString::fromUTF8(fontName), size)}}));
    }
};

TEST_F(StringDrawingTest, SizeKeepsFractionsAndScalesWithThePointSize)
{
    auto mono = text("abcdefghij", "DejaVuSansMono", 14)->size();
    EXPECT_DOUBLE_EQ(mono.width, 10 * monoAdvance / em * 14) << "unhinted advances, not whole pixels";
    EXPECT_DOUBLE_EQ(mono.height, (sansAscender + sansDescender) / em * 14) << "DejaVu's line gap is 0";

    auto at14 = text("DejaVu Sans", "DejaVuSans", 14)->size();
    auto at28 = text("DejaVu Sans", "DejaVuSans", 28)->size();
    EXPECT_NE(at14.width, std::floor(at14.width));
    EXPECT_DOUBLE_EQ(at28.width, 2 * at14.width);
    EXPECT_DOUBLE_EQ(at28.height, 2 * at14.height);
}

TEST_F(StringDrawingTest, WidthGrowsWithTheTextAndIsShaped)
{
    const std::string name = "DejaVu Sans Oblique";
    double previous = 0;
    for (std::size_t length = 1; length <= name.size(); ++length) {
        double width = text(name.substr(0, length).c_str(), "DejaVuSans", 14)->size().width;
        EXPECT_GT(width, previous) << name.substr(0, length);
        previous = width;
    }
    // Kerning pulls A and V together.
    double pair = text("AV", "DejaVuSans", 14)->size().width;
    EXPECT_LT(pair, text("A", "DejaVuSans", 14)->size().width + text("V", "DejaVuSans", 14)->size().width);
}

TEST_F(StringDrawingTest, RunsInSeveralFontsAddUpAndTheTallestSetsTheHeight)
{
    NSMutableAttributedString mixed(*text("Sans ", "DejaVuSans", 14));
    mixed.appendAttributedString(*text("Serif", "DejaVuSerif", 28));
    auto size = mixed.size();
    EXPECT_DOUBLE_EQ(size.width, text("Sans ", "DejaVuSans", 14)->size().width + text("Serif", "DejaVuSerif", 28)->size().width);
    EXPECT_DOUBLE_EQ(size.height, text("Serif", "DejaVuSerif", 28)->size().height);
}

TEST_F(StringDrawingTest, TextWithoutAFontIsSetInTheUsersFont)
{
    NSAttributedString plain("Plain text"_ns);
    NSAttributedString inUserFont("Plain text"_ns, NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, NSFont::userFontOfSize(12)}}));
    EXPECT_EQ(plain.size(), inUserFont.size());
    EXPECT_GT(plain.size().width, 0);
    EXPECT_EQ(NSAttributedString().size(), NSZeroSize);
}

TEST_F(StringDrawingTest, CharactersTheFontLacksComeFromAFallbackFont)
{
    auto font = NSFont::fontWithName("DejaVuSans"_ns, 14);
    ASSERT_FALSE(font->face()->hasGlyph(U'中')) << "the test needs a character that DejaVu Sans lacks";
    if (!FontFallback::faceFor(U'中'))
        GTEST_SKIP() << "no installed font has CJK ideographs; install one (fonts-droid-fallback, fonts-noto-cjk) to run this test";

    // An ideograph is one em wide in every CJK font; DejaVu's empty box is not.
    auto ideographs = text("中文", "DejaVuSans", 14);
    EXPECT_DOUBLE_EQ(ideographs->size().width, 2 * 14);
    auto mixed = text("Noto 中文", "DejaVuSans", 14)->size();
    EXPECT_DOUBLE_EQ(mixed.width, text("Noto ", "DejaVuSans", 14)->size().width + 2 * 14);
    EXPECT_GE(mixed.height, text("Noto", "DejaVuSans", 14)->size().height);

    auto size = ideographs->size();
    TextCanvas canvas(int(std::ceil(size.width)), int(std::ceil(size.height)));
    ideographs->drawInRect(NSMakeRect(0, 0, size.width, size.height));
    EXPECT_GT(canvas.ink().count, 30);
}

TEST_F(StringDrawingTest, DrawsBlackInsideTheRectangleOnItsBaseline)
{
    for (auto format : {CAIRO_FORMAT_A8, CAIRO_FORMAT_ARGB32}) {
        SCOPED_TRACE(format == CAIRO_FORMAT_A8 ? "A8" : "ARGB32");
        auto line = text("HHHH", "DejaVuSans", 14);
        auto size = line->size();
        TextCanvas canvas(200, 50, format);
        // In the platform's coordinates, from the bottom left.
        const NSRect rect = NSMakeRect(10, 5, size.width, size.height);
        line->drawInRect(rect);
        auto ink = canvas.ink();
        ASSERT_GT(ink.count, 40);
        EXPECT_TRUE(ink.allBlack);

        const double top = 50 - 5 - size.height;
        EXPECT_GE(ink.left, 10);
        EXPECT_LE(ink.right, 10 + size.width);
        EXPECT_GE(ink.top, top);
        EXPECT_LE(ink.bottom, top + size.height);
        const double baseline = top + sansAscender / em * 14;
        EXPECT_NEAR(ink.bottom + 1, baseline, 1.0) << "capitals stand on the baseline";
        EXPECT_NEAR(ink.top, baseline - capitalHeight / em * 14, 1.0);
    }
}

TEST_F(StringDrawingTest, DrawingGoesOnlyToTheCurrentContext)
{
    TextCanvas canvas(100, 20);
    NSGraphicsContext::setCurrentContext(nullptr);
    text("Nowhere", "DejaVuSans", 14)->drawInRect(NSMakeRect(0, 0, 100, 20));
    EXPECT_EQ(canvas.ink().count, 0);
}

// What a string draws, pixel by pixel, on a canvas of its own.
std::vector<int> pixelsDrawn(const NSAttributedString& text, int width, int height)
{
    TextCanvas canvas(width, height);
    text.drawInRect(NSMakeRect(0, 0, width, height));
    std::vector<int> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(canvas.coverage(x, y));
    return pixels;
}

// Drawing right after measuring reuses the measured line only for the text
// exactly as it is at the drawing.
TEST_F(StringDrawingTest, DrawsTheTextAsItIsWhenMeasuredBefore)
{
    struct Case {
        const char* name;
        std::function<void(NSMutableAttributedString&)> change;
    };
    const Case cases[] = {
        {"unchanged", [](NSMutableAttributedString&) {}},
        {"other font", [](NSMutableAttributedString& text) { text.addAttribute(NSFontAttributeName, NSFont::fontWithName("DejaVuSerif"_ns, 20), NSMakeRange(0, text.length())); }},
        {"other size", [](NSMutableAttributedString& text) { text.addAttribute(NSFontAttributeName, NSFont::fontWithName("DejaVuSans"_ns, 9), NSMakeRange(2, 3)); }},
        {"other text", [](NSMutableAttributedString& text) { text.replaceCharactersInRange(NSMakeRange(0, 4), "Wide"_ns); }},
    };
    for (const auto& test : cases) {
        NSMutableAttributedString text(*StringDrawingTest::text("Ink on glass", "DejaVuSans", 20));
        text.size();
        test.change(text);
        const auto drawn = pixelsDrawn(text, 160, 30);
        // The same text, never measured, on a thread that has laid out
        // something else since.
        NSAttributedString fresh(text);
        StringDrawingTest::text("something else", "DejaVuSansMono", 11)->size();
        EXPECT_TRUE(drawn == pixelsDrawn(fresh, 160, 30)) << test.name;
    }
}

// An image drawn into with grey antialiasing, as NSImage's focus draws,
// gets the text of a face drawn for the first time without cairo's glyph
// caches; its pixels must be those that cairo draws with them, wherever
// glyphs overlap, over what is there, within a clip and in a group. Each
// case has a face of its own, a copy of a DejaVu file, drawn first into an
// image and then by cairo.
TEST_F(StringDrawingTest, TextDrawnIntoAnImageHasThePixelsCairoDraws)
{
    struct Case {
        const char* text;
        const char* file;
        double size;
        double x, y;
        bool clipped;
        bool onColour;
        bool inGroup = false; // shown at half strength
    };
    const Case cases[] = {
        {"AVATAR Wyoming", "DejaVuSans.ttf", 14, 0, 0, false, false},
        {"AVATAR Wyoming", "DejaVuSans.ttf", 14, 3.3, 2.7, false, true},
        {"Ta\u0303\u0301te\u0300 fjord", "DejaVuSerif.ttf", 31.5, 1.5, 0.25, false, false},
        {"Bench Grotesk 0001 Bold", "DejaVuSans-Bold.ttf", 9, 0.49, 0.51, true, true},
        {"Ink on glass", "DejaVuSansMono.ttf", 20, 2, 1, true, false},
        {"In a group", "DejaVuSans.ttf", 20, 2, 1, false, true, true},
    };
    constexpr int width = 240, height = 48;
    auto draw = [&](const Case& test, const char* fontName, bool greyAntialias) {
        TextCanvas canvas(width, height, CAIRO_FORMAT_ARGB32);
        cairo_t* cairo = NSGraphicsContext::currentContext()->cairo();
        if (test.onColour) {
            cairo_set_source_rgba(cairo, 0.8, 0.2, 0.1, 0.5);
            cairo_paint(cairo);
        }
        if (greyAntialias) {
            std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(cairo_font_options_create(), &cairo_font_options_destroy);
            cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
            cairo_set_font_options(cairo, options.get());
        }
        if (test.clipped) {
            cairo_rectangle(cairo, 7, 30, 61, 15);
            cairo_clip(cairo);
        }
        auto line = text(test.text, fontName, test.size);
        const NSSize size = line->size();
        if (test.inGroup)
            cairo_push_group(cairo);
        line->drawInRect(NSMakeRect(test.x, test.y, size.width, size.height));
        if (test.inGroup) {
            cairo_pop_group_to_source(cairo);
            cairo_paint_with_alpha(cairo, 0.5);
        }
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(canvas.pixel(x, y));
        return pixels;
    };
    int number = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const std::string name = "Fresh" + std::to_string(++number);
        const auto file = root / (name + ".ttf");
        std::filesystem::copy_file(dejaVuFolder + test.file, file);
        useFonts({{name, name, "Book", name, file.string(), ""}});
        const auto intoPixels = draw(test, name.c_str(), true);
        const auto byCairo = draw(test, name.c_str(), false);
        EXPECT_GT(std::count_if(intoPixels.begin(), intoPixels.end(), [&](std::uint32_t pixel) { return pixel >> 24 >= (test.inGroup ? 0xb0 : 0xff); }), 10);
        std::size_t differing = 0;
        for (std::size_t at = 0; at < byCairo.size(); ++at)
            differing += byCairo[at] != intoPixels[at];
        EXPECT_EQ(differing, 0u);
    }
}

// Menus are built on worker threads while the main thread reloads the
// fonts; under the sanitizers a list or face freed too early shows here.
TEST_F(StringDrawingTest, WorkersMeasureAndDrawWhileTheMainThreadReloads)
{
    std::atomic<bool> stop{false};
    std::atomic<int> samples{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker)
        workers.emplace_back([&] {
            while (!stop) {
                auto names = NSFontManager::sharedFontManager()->availableFonts();
                for (const auto& name : *names) {
                    auto font = NSFont::fontWithName(cast<NSString>(name), 14);
                    if (!font)
                        continue;
                    NSAttributedString text(font->displayName(), NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, font}}));
                    auto size = text.size();
                    TextCanvas canvas(int(size.width) + 1, int(size.height) + 1);
                    text.drawInRect(NSMakeRect(0, 0, size.width, size.height));
                    if (canvas.ink().count > 0)
                        ++samples;
                }
            }
        });
    for (int round = 0; round < 20 || samples < 200; ++round)
        reload();
    stop = true;
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(NSFontManager::sharedFontManager()->availableFonts()->count(), 5u);
}

// With more font files than stay loaded, faces end on whichever thread lets
// go of them last, while other threads load and draw others; under the
// sanitizers a face freed while in use shows here, and every thread's
// samples stay the ones a single thread draws.
TEST_F(StringDrawingTest, WorkersDrawWhileFacesOfOthersAreLetGo)
{
    constexpr int files = 400;
    auto fonts = dejaVuFonts();
    for (int i = 0; i < files; ++i) {
        auto name = "Many" + std::to_string(i);
        auto file = root / (name + ".ttf");
        std::filesystem::create_symlink(dejaVuFolder + "DejaVuSans.ttf", file);
        fonts.push_back({name, "Many", "Book", name, file.string(), ""});
    }
    useFonts(fonts);
    auto sample = [](const std::string& fontName) {
        auto font = NSFont::fontWithName(NSString::fromUTF8(fontName), 14);
        if (!font)
            return std::vector<int>();
        NSAttributedString text("Hamburgefonts"_ns, NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, font}}));
        return pixelsDrawn(text, 120, 20);
    };
    const auto expected = sample("DejaVuSans");
    ASSERT_FALSE(expected.empty());

    std::atomic<int> differing{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker)
        workers.emplace_back([&, worker] {
            for (int i = 0; i < files; ++i)
                if (sample("Many" + std::to_string((i + worker * files / 4) % files)) != expected)
                    ++differing;
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(differing, 0);
}

// Samples are drawn into images on worker threads, each face's first
// straight into the pixels, its later ones by cairo, often at once on two
// threads; under the sanitizers a face used by two threads at once shows
// here, and every sample is the one a single thread draws.
TEST_F(StringDrawingTest, WorkersDrawFirstSamplesOfFacesIntoImages)
{
    constexpr int files = 200;
    auto fonts = dejaVuFonts();
    for (int i = 0; i < files; ++i) {
        auto name = "First" + std::to_string(i);
        auto file = root / (name + ".ttf");
        std::filesystem::create_symlink(dejaVuFolder + "DejaVuSerif.ttf", file);
        fonts.push_back({name, "First", "Book", name, file.string(), ""});
    }
    useFonts(fonts);
    auto sample = [](const std::string& fontName) -> Ref<NSData> {
        auto font = NSFont::fontWithName(NSString::fromUTF8(fontName), 14);
        if (!font)
            return nullptr;
        NSAttributedString text("AVATAR Wyoming"_ns, NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, font}}));
        const NSSize size = text.size();
        auto image = NSImage::initWithSize(size);
        image->lockFocus();
        text.drawInRect(NSMakeRect(0, 0, size.width, size.height));
        image->unlockFocus();
        return image->TIFFRepresentation();
    };
    const auto expected = sample("DejaVuSerif");
    ASSERT_TRUE(expected);

    std::atomic<int> differing{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker)
        workers.emplace_back([&, worker] {
            for (int i = 0; i < files; ++i) {
                auto drawn = sample("First" + std::to_string((i + worker * files / 4) % files));
                if (!drawn || !drawn->isEqual(*expected))
                    ++differing;
            }
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(differing, 0);
}

} // namespace
