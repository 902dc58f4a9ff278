#include "PluginFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using SampleFaces = PluginTest;

// A menu over thousands of font files draws a sample in each; neither the
// items, nor the samples that stay alive, nor what the drawing keeps may
// hold on to the faces, or a menu's build would keep every font file loaded.
TEST_F(SampleFaces, AMenuKeepsNoFaceOfTheSamplesItDrew)
{
    constexpr int count = 200;
    std::vector<CatalogFont> fonts;
    for (int i = 0; i < count; ++i) {
        auto name = "Own" + std::to_string(i);
        auto file = root / (name + ".ttf");
        std::filesystem::create_symlink(dejaVuFolder + "DejaVuSans-Bold.ttf", file);
        fonts.push_back({name, "Own " + std::to_string(i), "Bold", "Own Font " + std::to_string(i), file.string(), ""});
    }
    useFonts(fonts);
    set("VelmoMenuAppearsAsOneList", "YES"_ns);

    std::vector<std::weak_ptr<const FontFace>> faces;
    for (const auto& font : fonts)
        faces.push_back(NSFont::fontWithName(NSString::fromUTF8(font.fontName), 14)->face());
    auto menu = freshMenu();
    Glyphwise::addTheFontsToMenu(menu);
    ASSERT_EQ(menu->numberOfItems(), count);
    ASSERT_TRUE(menu->itemAtIndex(0)->image());
    // A few recently used faces may stay ready, no more.
    auto loaded = std::count_if(faces.begin(), faces.end(), [](const auto& face) { return !face.expired(); });
    EXPECT_LT(loaded, count / 4);
}

} // namespace
