// What readers pay for synchronize, which they call often, against what a
// settings write costs.

#include "foundation/Foundation.h"
#include "foundation/NSUserDefaults.h"
#include "shared/GlobalDefaults.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A fresh root whose global domain holds `keys` settings of other programs.
class ScratchRoot {
public:
    explicit ScratchRoot(int keys)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphwise-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the writable buffer, and root_ can
        // take the path only after the call.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        ::setenv("TOOLKIT_ROOT", root_.c_str(), 1);
        ::setenv("HOME", "/Users/ann", 1);
        // Comes after both setenv calls, so that the defaults object fetched next starts out under
        // the new root and home.
        NSUserDefaults::resetStandardUserDefaults();
        NSUserDefaults::standardUserDefaults()->updatePersistentDomain(NSGlobalDomain, [&](NSMutableDictionary& domain) {
            for (int i = 0; i < keys; ++i)
                domain.setObject(NSString::format("value %d", i), NSString::format("com.example.Setting%d", i));
            return true;
        });
    }
    ~ScratchRoot()
    {
        // The shared defaults object is let go before the folder under it is deleted.
        NSUserDefaults::resetStandardUserDefaults();
        std::filesystem::remove_all(root_);
    }

private:
    std::filesystem::path root_;
};

void SynchronizeWhenNothingChanged(benchmark::State& state)
{
    // Declared before the defaults, so it is destroyed after them: locals go in reverse order.
    ScratchRoot root(static_cast<int>(state.range(0)));
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults->synchronize());
}
BENCHMARK(SynchronizeWhenNothingChanged)->Arg(10)->Arg(1000);

void SynchronizeAfterAnotherProcessWrote(benchmark::State& state)
{
    ScratchRoot root(static_cast<int>(state.range(0)));
    auto reader = NSUserDefaults::standardUserDefaults();
    // A second defaults object for the same user plays the other process; its changes reach the
    // reader through the shared root.
    auto writer = std::make_shared<NSUserDefaults>("/Users/ann"_ns, "com.example.Writer"_ns);
    int round = 0;
    for (auto _ : state) {
        // The write is kept off the clock, so only the reader's synchronize is timed.
        state.PauseTiming();
        writer->updatePersistentDomain(NSGlobalDomain, [&](NSMutableDictionary& domain) {
            // The counter gives each round a new value, "1", then "2", so there is a change to
            // pick up every time.
            domain.setObject(NSString::format("%d", ++round), "Round"_ns);
            return true;
        });
        state.ResumeTiming();
        benchmark::DoNotOptimize(reader->synchronize());
    }
}
BENCHMARK(SynchronizeAfterAnotherProcessWrote)->Arg(10)->Arg(1000);

void WriteToGlobalDomain(benchmark::State& state)
{
    ScratchRoot root(static_cast<int>(state.range(0)));
    // Sizes run 13, 14, up to 21, then 12 on the tenth write, so no write repeats the value before
    // it.
    int round = 0;
    for (auto _ : state)
        writeToGlobalDomain(NSString::format("%f", 12.0 + (++round % 10)), "VelmoGlyphwiseSize"_ns);
}
BENCHMARK(WriteToGlobalDomain)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BoolForKey(benchmark::State& state)
{
    // Holds com.example.Setting0 to Setting9, so the key looked up below is not among the settings
    // written here.
    ScratchRoot root(10);
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults->boolForKey("VelmoMenuAppearsAsOneList"_ns));
}
BENCHMARK(BoolForKey);

} // namespace
