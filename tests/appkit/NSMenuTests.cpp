/*
 * Builds small menus and checks the order of their items, lookup by title, the links between a
 * menu and its submenu, and reading while another thread adds items. The items get titles but
 * mostly empty actions and keys, since nothing here triggers them.
 */
#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

Ref<NSMenu> menuBar(std::initializer_list<const char*> titles)
{
    auto menu = NSMenu::menuWithTitle("MainMenu"_ns);
    for (const auto* title : titles)
        menu->addItemWithTitle(NSString::fromUTF8(title), "", ""_ns);
    return menu;
}

std::vector<std::string> titles(const Ref<NSMenu>& menu)
{
    std::vector<std::string> result;
    for (const auto& item : menu->items())
        result.push_back(item->title()->UTF8String());
    return result;
}

TEST(NSMenu, InsertionKeepsOrderAndChecksTheIndex)
{
    auto menu = menuBar({"File", "Edit", "Format"});
    menu->insertItemWithTitle("First"_ns, "", ""_ns, 0);
    // An index equal to the count appends, while one more raises, as does -1. The refused calls
    // must leave the count at 6.
    menu->insertItemWithTitle("Last"_ns, "", ""_ns, menu->numberOfItems());
    // Index 2 counts the item already put in front, so the new one lands between File and Edit.
    menu->insertItemWithTitle("Middle"_ns, "", ""_ns, 2);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"First", "File", "Middle", "Edit", "Format", "Last"}));
    EXPECT_THROW(menu->insertItemWithTitle("x"_ns, "", ""_ns, menu->numberOfItems() + 1), NSException);
    EXPECT_THROW(menu->insertItemWithTitle("x"_ns, "", ""_ns, -1), NSException);
    EXPECT_EQ(menu->numberOfItems(), 6);
}

TEST(NSMenu, ItemWithTitleFindsTheFirstExactMatch)
{
    auto menu = menuBar({"Font", "font", "Font"});
    auto first = menu->itemWithTitle("Font"_ns);
    EXPECT_EQ(menu->indexOfItem(first), 0);
    EXPECT_EQ(menu->itemWithTitle("FONT"_ns), nullptr);
    menu->removeItem(first);
    EXPECT_EQ(menu->indexOfItem(first), -1);
    // The lowercase item has moved up to 0, so the second Font, once at 2, is now at 1.
    EXPECT_EQ(menu->indexOfItem(menu->itemWithTitle("Font"_ns)), 1);
    EXPECT_EQ(first->menu(), nullptr);
}

TEST(NSMenu, ASubmenuBecomesTheItemsTarget)
{
    auto bar = menuBar({"Format"});
    auto format = bar->itemWithTitle("Format"_ns);
    EXPECT_FALSE(format->hasSubmenu());
    auto submenu = NSMenu::menuWithTitle("Format"_ns);
    bar->setSubmenu(submenu, format);
    EXPECT_TRUE(format->hasSubmenu());
    EXPECT_EQ(format->target(), submenu);
    EXPECT_EQ(submenu->supermenu(), bar);
    EXPECT_EQ(bar->indexOfItemWithSubmenu(submenu), 0);
    auto separator = NSMenuItem::separatorItem();
    EXPECT_TRUE(separator->isSeparatorItem());
    EXPECT_FALSE(separator->hasSubmenu());
}

TEST(NSMenu, AWorkerFillsAMenuWhileTheMainThreadReadsIt)
{
    auto menu = NSMenu::menuWithTitle("Fonts"_ns);
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            auto item = menu->addItemWithTitle(NSString::format("%d", i), "loadFontAction:", ""_ns);
            item->setRepresentedObject(NSString::format("Font-%d", i));
        }
    });
    NSInteger seen = 0;
    while (seen < 2000) {
        // The count and the items come from one array, so both fit together while the worker goes
        // on adding. Item i must already have its title i when it becomes visible.
        auto items = menu->itemArray();
        for (NSUInteger i = 0; i < items->count(); ++i)
            ASSERT_EQ(cast<NSMenuItem>(items->objectAtIndex(i))->title()->intValue(), static_cast<int>(i));
        // The loop ends once an array holds all 2000 items, so the reading overlaps the filling up
        // to the last addition.
        seen = static_cast<NSInteger>(items->count());
    }
    worker.join();
    EXPECT_EQ(menu->numberOfItems(), 2000);
}

} // namespace
