// The font preview sheet over menu-bench's catalog of 2,000 fonts, in
// process, with the sheet's real interface file (copied beside this
// program, its main bundle): a show as the About window's button asks for
// it, and a print of the sheet to a PDF file through the print panel. What
// a show costs the main thread is the show itself (every font made, the
// text built and handed to the view) and the layout of the whole list that
// the view needs before it can be seen; ShowAndLayOut times both.

#include "appkit/ModalAnswerer.h"

#include "appkit/NSApplication.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSScrollView.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "appkit/TextLayout.h"
#include "foundation/Foundation.h"
#include "shared/GWP-core.h"

#include "menu/BenchCatalog.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int catalogFonts = 2000;

// A platform root of its own with the catalog beside it, made on first use
// and removed when the program ends.
class Scratch {
public:
    Scratch() : folder_(fs::temp_directory_path() / ("preview-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_ / "root" / "Users" / "bench");
        BenchCatalog::write(folder_ / "catalog.plist", catalogFonts, {}, "preview-bench");
        ::setenv("TOOLKIT_ROOT", (folder_ / "root").c_str(), 1);
        ::setenv("HOME", "/Users/bench", 1);
        ::setenv("PAPERSIZE", "a4", 1);
        ::setenv("TOOLKIT_FONT_CATALOG", (folder_ / "catalog.plist").c_str(), 1);
        NSFontManager::sharedFontManager()->reloadFonts();
        NSApplication::sharedApplication();
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path hostPath(const std::string& platformPath) const { return folder_ / "root" / fs::path(platformPath).relative_path(); }

private:
    fs::path folder_;
};

const Scratch& scratch()
{
    static Scratch made;
    return made;
}

// The sheet as its opener makes it, shown once so that its window is
// loaded; nil when the interface file cannot be loaded.
Ref<GLYPHWISE_PREVIEWER> shownSheet()
{
    scratch();
    auto sheet = cast<GLYPHWISE_PREVIEWER>(NSClassFromString("GlyphwisePreviewer")->makeInstance());
    if (!sheet)
        return nullptr;
    sheet->showPreviewWindowAction(nullptr);
    return sheet->window() ? sheet : nullptr;
}

Ref<NSTextView> textViewOf(const Ref<NSWindow>& window)
{
    for (const auto& view : window->contentView()->subviews())
        if (auto scroll = cast<NSScrollView>(view))
            return cast<NSTextView>(scroll->documentView());
    return nullptr;
}

void ShowAndLayOut(benchmark::State& state)
{
    // The first show also loads the window and every font's face.
    scratch();
    const auto start = std::chrono::steady_clock::now();
    auto sheet = shownSheet();
    const auto firstShow = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto view = sheet ? textViewOf(sheet->window()) : nullptr;
    if (!view) {
        state.SkipWithError("the sheet's window did not load");
        return;
    }
    const CGFloat width = view->superview()->frame().size.width;
    std::size_t lines = 0;
    for (auto _ : state) {
        sheet->showPreviewWindowAction(nullptr);
        lines = TextLayout(*view->textStorage(), width).lines().size();
    }
    state.counters["fonts"] = double(NSFontManager::sharedFontManager()->availableFonts()->count());
    state.counters["lines"] = double(lines);
    state.counters["first_show_ms"] = firstShow;
}
BENCHMARK(ShowAndLayOut)->Unit(benchmark::kMillisecond);

void ShowOnly(benchmark::State& state)
{
    auto sheet = shownSheet();
    if (!sheet) {
        state.SkipWithError("the sheet's window did not load");
        return;
    }
    for (auto _ : state)
        sheet->showPreviewWindowAction(nullptr);
}
BENCHMARK(ShowOnly)->Unit(benchmark::kMillisecond);

// From the Print button to the PDF file written, the panel answered at
// once.
void PrintToPDF(benchmark::State& state)
{
    auto sheet = shownSheet();
    if (!sheet) {
        state.SkipWithError("the sheet's window did not load");
        return;
    }
    const auto pdf = scratch().hostPath("/Users/bench/Specimen.pdf");
    for (auto _ : state) {
        ModalAnswerer answerer(std::vector<nlohmann::json>{nlohmann::json{{"pdf", "/Users/bench/Specimen.pdf"}}});
        sheet->print(nullptr);
        if (answerer.accepted != std::vector<bool>{true}) {
            state.SkipWithError("the print panel did not take the answer");
            return;
        }
    }
    std::error_code error;
    state.counters["pdf_bytes"] = double(fs::file_size(pdf, error));
}
BENCHMARK(PrintToPDF)->Unit(benchmark::kMillisecond);

} // namespace
