// The menu model's own cost, without the plug-in's images: filling a menu
// of 15,000 items as a launch does, on the main thread and on a worker, and
// changing every item's title. Each run ends with the main loop's pass that
// delivers what the model posts, so that the delivery is counted too.

#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"
#include "foundation/NSRunLoop.h"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kItems = 15000;

const std::vector<Ref<NSString>>& titles()
{
    static const std::vector<Ref<NSString>> made = [] {
        std::vector<Ref<NSString>> list;
        for (int i = 0; i < kItems; ++i)
            list.push_back(NSString::fromUTF8("Font " + std::to_string(i)));
        return list;
    }();
    return made;
}

void fill(const Ref<NSMenu>& menu)
{
    for (const auto& title : titles())
        menu->addItemWithTitle(title, "takeFont:", ""_ns);
}

void deliver() { NSRunLoop::mainRunLoop()->runMode(NSDefaultRunLoopMode, nullptr); }

void BM_FillOnTheMainThread(benchmark::State& state)
{
    titles();
    for (auto _ : state) {
        auto menu = NSMenu::menuWithTitle("Font"_ns);
        fill(menu);
        deliver();
        benchmark::DoNotOptimize(menu);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FillOnTheMainThread)->Unit(benchmark::kMillisecond);

void BM_FillOnAWorker(benchmark::State& state)
{
    titles();
    for (auto _ : state) {
        auto menu = NSMenu::menuWithTitle("Font"_ns);
        std::thread([&menu] { fill(menu); }).join();
        deliver();
        benchmark::DoNotOptimize(menu);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FillOnAWorker)->Unit(benchmark::kMillisecond);

void BM_RetitleEveryItem(benchmark::State& state)
{
    auto menu = NSMenu::menuWithTitle("Font"_ns);
    fill(menu);
    const auto items = menu->items();
    deliver();
    for (auto _ : state) {
        for (const auto& item : items)
            item->setTitle(titles()[0]);
        deliver();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RetitleEveryItem)->Unit(benchmark::kMillisecond);

} // namespace
