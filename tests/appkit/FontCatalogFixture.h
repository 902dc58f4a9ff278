#pragma once
// Font tests run in a temporary root, over a catalog of DejaVu fonts that
// each test writes into it and installs as the font manager's list.

#include "TemporaryRoot.h"

#include "appkit/NSFontManager.h"
#include "foundation/NSArray.h"
#include "foundation/NSString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

inline const std::string dejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

// One entry of a catalog; `extra` is XML of the optional keys.
struct CatalogFont {
    std::string fontName, familyName, styleName, displayName, file, extra;
};

inline std::string catalogEntry(const CatalogFont& font)
{
    auto key = [](const std::string& name, const std::string& value) { return "<key>" + name + "</key><string>" + value + "</string>"; };
    return "<dict>" + key("FontName", font.fontName) + key("FamilyName", font.familyName) + key("StyleName", font.styleName) + key("DisplayName", font.displayName)
        + key("File", font.file) + font.extra + "</dict>\n";
}

inline std::string catalogXML(const std::string& entries, const std::string& userFont = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>Fonts</key><array>\n"
        + entries + "</array>" + (userFont.empty() ? "" : "<key>UserFont</key><string>" + userFont + "</string>") + "</dict></plist>\n";
}

// Families in the order DejaVu Sans, DejaVu Serif, DejaVu Sans Mono; the
// members of DejaVu Sans are not next to each other.
inline std::vector<CatalogFont> dejaVuFonts()
{
    return {
        {"DejaVuSans", "DejaVu Sans", "Book", "DejaVu Sans", dejaVuFolder + "DejaVuSans.ttf", ""},
        {"DejaVuSerif", "DejaVu Serif", "Book", "DejaVu Serif", dejaVuFolder + "DejaVuSerif.ttf", ""},
        {"DejaVuSans-Bold", "DejaVu Sans", "Bold", "DejaVu Sans Bold", dejaVuFolder + "DejaVuSans-Bold.ttf",
            "<key>Weight</key><integer>9</integer><key>Traits</key><integer>2</integer>"},
        {"DejaVuSansMono", "DejaVu Sans Mono", "Book", "DejaVu Sans Mono", dejaVuFolder + "DejaVuSansMono.ttf",
            "<key>FixedPitch</key><true/><key>Traits</key><integer>1024</integer>"},
        {"DejaVuSans-Oblique", "DejaVu Sans", "Oblique", "DejaVu Sans Oblique", dejaVuFolder + "DejaVuSans-Oblique.ttf",
            "<key>Traits</key><integer>1</integer>"},
    };
}

// The strings of a list of strings, for comparing with a literal list.
inline std::vector<std::string> strings(const Ref<NSArray>& array)
{
    std::vector<std::string> result;
    for (const auto& object : *array)
        result.push_back(cast<NSString>(object)->UTF8String());
    return result;
}

inline std::string entries(const std::vector<CatalogFont>& fonts)
{
    std::string text;
    for (const auto& font : fonts)
        text += catalogEntry(font);
    return text;
}

class FontCatalogTest : public TemporaryRoot {
protected:
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        ::setenv("TOOLKIT_FONT_CATALOG", catalogPath().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("TOOLKIT_FONT_CATALOG");
        TemporaryRoot::TearDown();
    }

    // Installs `contents` as the catalog and has the font manager read it.
    void useCatalog(const std::string& contents)
    {
        writeText(catalogPath(), contents);
        reload();
    }
    void useFonts(const std::vector<CatalogFont>& fonts, const std::string& userFont = "") { useCatalog(catalogXML(entries(fonts), userFont)); }
    void reload() { NSFontManager::sharedFontManager()->reloadFonts(); }

    // A Linux path, as catalogs are; it lies in the root only to be removed
    // with it.
    std::filesystem::path catalogPath() const { return root / "Fonts.plist"; }
};
