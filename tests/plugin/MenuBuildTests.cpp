#include "PluginFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using MenuBuild = PluginTest;

std::vector<Ref<NSMenu>> fontMenusIn(const Ref<NSMenu>& bar)
{
    std::vector<Ref<NSMenu>> menus;
    for (const auto& item : bar->items())
        if (item->title()->isEqualToString(Glyphwise::menuTitle()))
            menus.push_back(item->submenu());
    return menus;
}

// Builds asked for at once run one after the other: a second build puts its
// menu into the host's menus only once the first has filled its own.
TEST_F(MenuBuild, ABuildWaitsForTheOneStillRunning)
{
    std::vector<CatalogFont> fonts;
    for (int i = 0; i < 300; ++i)
        fonts.push_back({"Serial" + std::to_string(i), "Serial " + std::to_string(i), "Book", "Serial Font Number " + std::to_string(i), dejaVuFolder + "DejaVuSans.ttf", ""});
    useFonts(fonts);
    auto bar = NSMenu::menuWithTitle("MainMenu"_ns);
    bar->setSubmenu(NSMenu::menuWithTitle("Format"_ns), bar->addItemWithTitle("Format"_ns, "", ""_ns));

    std::thread first([&] { Glyphwise::coreInstallGlyphwiseMenu(bar); });
    std::thread second([&] { Glyphwise::coreInstallGlyphwiseMenu(bar); });
    // About, Collections and the 300 fonts.
    const NSInteger complete = 302;
    bool overlapped = false;
    for (;;) {
        auto menus = fontMenusIn(bar);
        if (menus.size() == 2) {
            // The first build's menu stands after the second's.
            overlapped = menus[1]->numberOfItems() < complete;
            break;
        }
        std::this_thread::yield();
    }
    first.join();
    second.join();
    EXPECT_FALSE(overlapped);
    for (const auto& menu : fontMenusIn(bar))
        EXPECT_EQ(menu->numberOfItems(), complete);
}

} // namespace
