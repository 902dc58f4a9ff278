// The font preview sheet over menu-bench's catalog of 2,000 fonts: building
// its text (every font made at the sheet's size) and laying it out in the
// sheet's width, which together are what a show costs the main thread.

#include "appkit/NSFontManager.h"
#include "appkit/NSTextStorage.h"
#include "appkit/TextLayout.h"
#include "foundation/Foundation.h"
#include "shared/GWP-core.h"

#include "menu/BenchCatalog.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int catalogFonts = 2000;
// The sheet's text view, as its interface file makes it.
constexpr CGFloat sheetWidth = 580;
constexpr float sheetSize = 18;

// Written on first use and removed when the program ends.
class Catalog {
public:
    Catalog() : folder_(fs::temp_directory_path() / ("preview-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_);
        BenchCatalog::write(folder_ / "catalog.plist", catalogFonts, {}, "preview-bench");
        ::setenv("TOOLKIT_FONT_CATALOG", (folder_ / "catalog.plist").c_str(), 1);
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

void useCatalog() { static Catalog catalog; }

void BuildText(benchmark::State& state)
{
    useCatalog();
    auto previewer = std::make_shared<GLYPHWISE_PREVIEWER>();
    NSUInteger length = 0;
    for (auto _ : state)
        length = previewer->previewFontsAtSize(sheetSize)->length();
    state.counters["characters"] = double(length);
}
BENCHMARK(BuildText)->Unit(benchmark::kMillisecond);

void LayOutText(benchmark::State& state)
{
    useCatalog();
    auto text = std::make_shared<GLYPHWISE_PREVIEWER>()->previewFontsAtSize(sheetSize);
    std::size_t lines = 0;
    for (auto _ : state)
        lines = TextLayout(*text, sheetWidth).lines().size();
    state.counters["lines"] = double(lines);
}
BENCHMARK(LayOutText)->Unit(benchmark::kMillisecond);

} // namespace
