// The sample cache's image work, per sample of about 3,600 pixels (black
// text on transparency, as the font menu draws them): encoding, storing,
// reading a file, and reading + decoding through the toolkit's own reader
// and through libtiff. The corpus is 2,000 samples, each in its own file,
// visited in turn so that no benchmark reads one file over and over.

#include "appkit/NSGraphicsContext.h"
#include "appkit/NSImage.h"
#include "appkit/TIFFImageCodec.h"
#include "foundation/Foundation.h"
#include "foundation/HostFileSystem.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSamples = 2000;

Ref<NSImage> drawSample(int index)
{
    static const char* styles[] = {"Regular", "Bold", "Italic", "Light Condensed", "Black"};
    const std::string text = "Sample " + std::to_string(index) + " " + styles[index % 5];
    // About 3,600 pixels: the width follows the text, as a measured sample's does.
    auto probe = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1), &cairo_surface_destroy);
    auto measure = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>(cairo_create(probe.get()), &cairo_destroy);
    cairo_select_font_face(measure.get(), "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(measure.get(), 16);
    cairo_text_extents_t extents;
    cairo_text_extents(measure.get(), text.c_str(), &extents);

    auto image = NSImage::initWithSize(NSMakeSize(extents.x_advance + 0.4, 20.3));
    image->lockFocus();
    cairo_t* cairo = NSGraphicsContext::currentContext()->cairo();
    cairo_select_font_face(cairo, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, 16);
    cairo_move_to(cairo, 0, 15.5);
    cairo_show_text(cairo, text.c_str());
    image->unlockFocus();
    return image;
}

struct Corpus {
    Corpus()
    {
        folder = std::filesystem::temp_directory_path() / ("image-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kSamples; ++i) {
            images.push_back(drawSample(i));
            tiffs.push_back(images.back()->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0));
            paths.push_back(NSString::fromUTF8((folder / ("Sample " + std::to_string(i) + ".tiff")).string()));
            tiffs.back()->writeToFile(paths.back(), true);
            auto bitmap = cast<NSBitmapImageRep>(images.back()->representations()->firstObject());
            pixels += std::size_t(bitmap->pixelsWide()) * bitmap->pixelsHigh();
            fileBytes += tiffs.back()->length();
        }
    }
    ~Corpus() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::vector<Ref<NSImage>> images;
    std::vector<Ref<NSData>> tiffs;
    std::vector<Ref<NSString>> paths;
    std::size_t pixels = 0;
    std::size_t fileBytes = 0;
};

Corpus& corpus()
{
    static Corpus instance;
    return instance;
}

void describe(benchmark::State& state)
{
    state.counters["pixels/sample"] = double(corpus().pixels) / kSamples;
    state.counters["bytes/file"] = double(corpus().fileBytes) / kSamples;
}

// The toolkit's part of drawing a sample: a fresh image, its focus and the
// pixels kept when the focus goes, with nothing drawn.
void BM_FocusWithoutDrawing(benchmark::State& state)
{
    for (auto _ : state) {
        auto image = NSImage::initWithSize(NSMakeSize(211.6, 17.3));
        image->lockFocus();
        image->unlockFocus();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_FocusWithoutDrawing);

void BM_DrawSampleWithCairoText(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(drawSample(i++ % kSamples));
}
BENCHMARK(BM_DrawSampleWithCairoText);

void BM_EncodeLZW(benchmark::State& state)
{
    auto& c = corpus();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.images[i++ % kSamples]->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0));
    describe(state);
}
BENCHMARK(BM_EncodeLZW);

// As a sample is stored on a cache miss: atomically, under a name that has
// no file yet.
void BM_WriteAtomically(benchmark::State& state)
{
    auto& c = corpus();
    const auto fresh = c.folder / "fresh";
    std::filesystem::create_directories(fresh);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t n = i++;
        c.tiffs[n % kSamples]->writeToFile(NSString::fromUTF8((fresh / ("Written " + std::to_string(n) + ".tiff")).string()), true);
    }
    std::filesystem::remove_all(fresh);
}
BENCHMARK(BM_WriteAtomically);

// Everything of a cache miss but the text layout: a fresh image, cairo's
// text drawn into it, LZW, and the atomic write.
void BM_DrawEncodeAndWrite(benchmark::State& state)
{
    auto& c = corpus();
    const auto fresh = c.folder / "drawn";
    std::filesystem::create_directories(fresh);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t n = i++;
        drawSample(int(n % kSamples))->TIFFRepresentationUsingCompression(NSTIFFCompressionLZW, 0)->writeToFile(NSString::fromUTF8((fresh / ("Drawn " + std::to_string(n) + ".tiff")).string()), true);
    }
    std::filesystem::remove_all(fresh);
}
BENCHMARK(BM_DrawEncodeAndWrite);

void BM_ReadFileOnly(benchmark::State& state)
{
    auto& c = corpus();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(HostFileSystem::readFile(HostFileSystem::hostPath(*c.paths[i++ % kSamples]), HostFileSystem::ReadLimit::image));
}
BENCHMARK(BM_ReadFileOnly);

void BM_ReadAndDecodeOwnReader(benchmark::State& state)
{
    auto& c = corpus();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(NSImage::initWithContentsOfFile(c.paths[i++ % kSamples]));
}
BENCHMARK(BM_ReadAndDecodeOwnReader);

// The cache lookup as the plug-in makes it: an existence test, then the image.
void BM_ExistsReadAndDecodeOwnReader(benchmark::State& state)
{
    auto& c = corpus();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& path = c.paths[i++ % kSamples];
        struct stat info {};
        if (::stat(HostFileSystem::hostPath(*path).c_str(), &info) == 0)
            benchmark::DoNotOptimize(NSImage::initWithContentsOfFile(path));
    }
}
BENCHMARK(BM_ExistsReadAndDecodeOwnReader);

void BM_ReadAndDecodeLibtiff(benchmark::State& state)
{
    auto& c = corpus();
    std::size_t i = 0;
    for (auto _ : state) {
        auto bytes = HostFileSystem::readFile(HostFileSystem::hostPath(*c.paths[i++ % kSamples]), HostFileSystem::ReadLimit::image);
        benchmark::DoNotOptimize(TIFFImageCodec::decodeWithLibtiff(*bytes));
    }
}
BENCHMARK(BM_ReadAndDecodeLibtiff);

void BM_DecodeInMemoryOwnReader(benchmark::State& state)
{
    auto& c = corpus();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(TIFFImageCodec::decodeOwnLayout(c.tiffs[i++ % kSamples]->byteVector()));
}
BENCHMARK(BM_DecodeInMemoryOwnReader);

void BM_DecodeInMemoryLibtiff(benchmark::State& state)
{
    auto& c = corpus();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(TIFFImageCodec::decodeWithLibtiff(c.tiffs[i++ % kSamples]->byteVector()));
}
BENCHMARK(BM_DecodeInMemoryLibtiff);

// What the plug-in holds for life: heap bytes per pixel for every sample
// loaded from its file, image objects included.
void BM_HeldBytesPerPixel(benchmark::State& state)
{
    auto& c = corpus();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Ref<NSImage>> held;
        held.reserve(kSamples);
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        for (const auto& path : c.paths)
            held.push_back(NSImage::initWithContentsOfFile(path));
        state.PauseTiming();
        const std::size_t after = mallinfo2().uordblks;
        state.counters["bytes/pixel"] = double(after - before) / double(c.pixels);
        held.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HeldBytesPerPixel)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
