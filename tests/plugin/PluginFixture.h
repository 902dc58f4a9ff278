#pragma once
// The plug-in's tests run in a temporary root over a small DejaVu catalog,
// and look at the cache folder of /Users/ann as the files it holds.

#include "appkit/FontCatalogFixture.h"

#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"
#include "appkit/NSImage.h"
#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"
#include "foundation/NSUserDefaults.h"
#include "plugin/Lettora.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

class PluginTest : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts(), "DejaVuSans");
        // The fallback that the plug-in's initialisation registers.
        NSUserDefaults::standardUserDefaults()->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoGlyphwiseSize"_ns, "14"_ns}}));
    }

    std::filesystem::path cacheFolder() const { return host("/Users/ann/Library/Application Support/Velmo/Glyphwise/Image Cache"); }

    std::set<std::string> cachedFiles() const
    {
        std::set<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(cacheFolder(), ignored))
            names.insert(entry.path().filename().string());
        return names;
    }

    static void set(const char* key, const id& value) { NSUserDefaults::standardUserDefaults()->setObject(value, NSString::fromUTF8(key)); }

    static Ref<NSMenu> freshMenu() { return NSMenu::menuWithTitle(NSString::string()); }

    // What a sample of `text` in `font` at `size` measures.
    static NSSize measured(const Ref<NSString>& text, const Ref<NSFont>& font)
    {
        auto attributes = NSMutableDictionary::dictionary();
        attributes->setObject(font, NSFontAttributeName);
        return std::make_shared<NSAttributedString>(text, attributes)->size();
    }

    static std::vector<std::string> representedNames(const Ref<NSMenu>& menu)
    {
        std::vector<std::string> names;
        for (const auto& item : menu->items()) {
            auto name = cast<NSString>(item->representedObject());
            names.push_back(name ? name->UTF8String() : "<" + item->title()->UTF8String() + ">");
        }
        return names;
    }
};
