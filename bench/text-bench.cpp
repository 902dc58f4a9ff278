// The text path of a menu build: list the fonts, make each font, measure its
// name and draw it into a sample's pixels. Runs over a catalog of 2,000
// fonts on the DejaVu files, written into a temporary folder.

#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSGraphicsContext.h"
#include "foundation/Foundation.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int catalogFonts = 2000;
// Fonts on files of their own (links to the DejaVu files), so that each of
// them loads its face afresh.
constexpr int separateFiles = 4000;

const char* const dejaVu[] = {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSerif", "DejaVuSansMono", "DejaVuSans-Oblique", "DejaVuSerif-Bold"};


std::string fontName(int index) { return "Font" + std::to_string(index); }
std::string separateName(int index) { return "Separate" + std::to_string(index); }

std::string entry(const std::string& name, const std::string& file, int index)
{
    char display[32];
    std::snprintf(display, sizeof display, "DejaVu Sample %06d", index); // 20 characters
    return "<dict><key>FontName</key><string>" + name + "</string><key>FamilyName</key><string>Family " + std::to_string(index / 4)
        + "</string><key>StyleName</key><string>Book</string><key>DisplayName</key><string>" + display + "</string><key>File</key><string>" + file
        + "</string></dict>\n";
}

// Written on first use and removed when the program ends.
class Catalog {
public:
    Catalog() : folder_(fs::temp_directory_path() / ("text-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_ / "links");
        std::string entries;
        for (int index = 0; index < catalogFonts; ++index)
            entries += entry(fontName(index), "/usr/share/fonts/truetype/dejavu/" + std::string(dejaVu[index % std::size(dejaVu)]) + ".ttf", index);
        for (int index = 0; index < separateFiles; ++index) {
            auto link = folder_ / "links" / (separateName(index) + ".ttf");
            fs::create_symlink("/usr/share/fonts/truetype/dejavu/" + std::string(dejaVu[index % std::size(dejaVu)]) + ".ttf", link);
            entries += entry(separateName(index), link.string(), index);
        }
        auto catalog = folder_ / "Fonts.plist";
        std::ofstream(catalog) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Fonts</key><array>\n"
                               << entries << "</array></dict></plist>\n";
        ::setenv("TOOLKIT_FONT_CATALOG", catalog.c_str(), 1);
        NSFontManager::sharedFontManager()->reloadFonts();
    }
    ~Catalog()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

private:
    fs::path folder_;
};

void useCatalog()
{
    static Catalog catalog;
}

// One sample: the font, its name measured, and drawn into fresh pixels.
void drawSample(const Ref<NSString>& name, double size)
{
    auto font = NSFont::fontWithName(name, size);
    NSAttributedString text(font->displayName(), NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, font}}));
    auto measured = text.size();
    int width = int(std::ceil(measured.width)), height = int(std::ceil(measured.height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    NSGraphicsContext::setCurrentContext(std::make_shared<NSGraphicsContext>(cairo_create(surface), NSMakeSize(width, height)));
    text.drawInRect(NSMakeRect(0, 0, measured.width, measured.height));
    NSGraphicsContext::setCurrentContext(nullptr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
    cairo_surface_destroy(surface);
}

void ListFonts(benchmark::State& state)
{
    useCatalog();
    auto manager = NSFontManager::sharedFontManager();
    for (auto _ : state) {
        manager->reloadFonts();
        benchmark::DoNotOptimize(manager->availableFontFamilies()->count());
    }
    state.counters["fonts"] = double(manager->availableFonts()->count());
}
BENCHMARK(ListFonts)->Unit(benchmark::kMillisecond);

// Faces loaded and glyphs drawn before: what a second sample of a font costs.
void SampleWarm(benchmark::State& state)
{
    useCatalog();
    std::vector<Ref<NSString>> names;
    for (int index = 0; index < 6; ++index)
        names.push_back(NSString::fromUTF8(fontName(index)));
    std::size_t next = 0;
    for (auto _ : state)
        drawSample(names[next++ % names.size()], 14);
}
BENCHMARK(SampleWarm)->Unit(benchmark::kMicrosecond);

// Faces loaded, but every sample at a size not drawn before, so that every
// glyph is rendered anew, as for each new font of a menu.
void SampleNewGlyphs(benchmark::State& state)
{
    useCatalog();
    std::vector<Ref<NSString>> names;
    for (int index = 0; index < 6; ++index)
        names.push_back(NSString::fromUTF8(fontName(index)));
    long next = 0;
    for (auto _ : state) {
        drawSample(names[next % names.size()], 14 + double(next) * 1e-6);
        ++next;
    }
}
BENCHMARK(SampleNewGlyphs)->Unit(benchmark::kMicrosecond);

// Every sample from a font file not opened before: the whole cold path.
void SampleNewFace(benchmark::State& state)
{
    useCatalog();
    int next = 0;
    for (auto _ : state) {
        if (next == separateFiles) {
            state.SkipWithError("out of fresh font files");
            break;
        }
        drawSample(NSString::fromUTF8(separateName(next++)), 14);
    }
}
BENCHMARK(SampleNewFace)->Unit(benchmark::kMicrosecond)->Iterations(separateFiles);

void MeasureOnly(benchmark::State& state)
{
    useCatalog();
    auto font = NSFont::fontWithName(NSString::fromUTF8(fontName(0)), 14);
    NSAttributedString text(font->displayName(), NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, font}}));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.size());
}
BENCHMARK(MeasureOnly)->Unit(benchmark::kMicrosecond);

} // namespace
