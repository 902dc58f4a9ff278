#include "FontCatalogFixture.h"

#include "appkit/NSFont.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

using FontTest = FontCatalogTest;

TEST_F(FontTest, FindsInstalledFontsByTheirPostScriptNames)
{
    useFonts(dejaVuFonts());
    auto mono = NSFont::fontWithName("DejaVuSansMono"_ns, 14.5);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->fontName()->UTF8String(), "DejaVuSansMono");
    EXPECT_EQ(mono->familyName()->UTF8String(), "DejaVu Sans Mono");
    EXPECT_EQ(mono->displayName()->UTF8String(), "DejaVu Sans Mono");
    EXPECT_EQ(mono->pointSize(), 14.5);
    EXPECT_TRUE(mono->isFixedPitch());
    auto bold = NSFont::fontWithName("DejaVuSans-Bold"_ns, 12);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->displayName()->UTF8String(), "DejaVu Sans Bold");
    EXPECT_FALSE(bold->isFixedPitch());

    for (auto name : {"Helvetica", "dejavusans", "DejaVu Sans", ""})
        EXPECT_FALSE(NSFont::fontWithName(NSString::fromUTF8(name), 12)) << name;
    EXPECT_FALSE(NSFont::fontWithName(nullptr, 12));
}

TEST_F(FontTest, SizeZeroOrLessIsTheUsersDefaultSize)
{
    useFonts(dejaVuFonts());
    for (double size : {0.0, -3.0, std::nan("")})
        EXPECT_EQ(NSFont::fontWithName("DejaVuSans"_ns, size)->pointSize(), 12.0) << size;
    EXPECT_EQ(NSFont::userFontOfSize(0)->pointSize(), 12.0);
    EXPECT_EQ(NSFont::systemFontOfSize(0)->pointSize(), NSFont::systemFontSize());
    EXPECT_EQ(NSFont::userFontOfSize(9)->pointSize(), 9.0);
}

TEST_F(FontTest, FontsAreEqualByNameAndSize)
{
    useFonts(dejaVuFonts());
    auto font = NSFont::fontWithName("DejaVuSans"_ns, 14);
    EXPECT_TRUE(font->isEqual(*NSFont::fontWithName("DejaVuSans"_ns, 14)));
    EXPECT_EQ(font->hash(), NSFont::fontWithName("DejaVuSans"_ns, 14)->hash());
    EXPECT_FALSE(font->isEqual(*NSFont::fontWithName("DejaVuSans"_ns, 14.5)));
    EXPECT_FALSE(font->isEqual(*NSFont::fontWithName("DejaVuSans-Bold"_ns, 14)));
    EXPECT_FALSE(font->isEqual(*"DejaVuSans"_ns));
}

TEST_F(FontTest, FontsOfOneFaceShareTheLoadedFace)
{
    auto fonts = dejaVuFonts();
    // A second name for the same file and face, as a catalog or a font
    // installed twice may have it.
    fonts.push_back({"SameFile", "Other", "Book", "Same File", dejaVuFolder + "DejaVuSans.ttf", ""});
    useFonts(fonts);
    auto small = NSFont::fontWithName("DejaVuSans"_ns, 9);
    auto large = NSFont::fontWithName("DejaVuSans"_ns, 48);
    auto other = NSFont::fontWithName("SameFile"_ns, 12);
    ASSERT_TRUE(small && large && other);
    EXPECT_EQ(small->face(), large->face());
    EXPECT_EQ(small->face(), other->face());
    EXPECT_NE(small->face(), NSFont::fontWithName("DejaVuSans-Bold"_ns, 9)->face());
}

TEST_F(FontTest, UserFontIsTheCatalogsChoice)
{
    useFonts(dejaVuFonts(), "DejaVuSerif");
    EXPECT_EQ(NSFont::userFontOfSize(14)->fontName()->UTF8String(), "DejaVuSerif");
    EXPECT_EQ(NSFont::systemFontOfSize(14)->fontName()->UTF8String(), "DejaVuSerif");

    // Without a choice, or with one that names no font, the user's font is
    // still one of the installed fonts.
    for (const char* userFont : {"", "Helvetica"}) {
        useFonts(dejaVuFonts(), userFont);
        auto font = NSFont::userFontOfSize(14);
        ASSERT_TRUE(font) << userFont;
        EXPECT_TRUE(NSFontManager::sharedFontManager()->availableFonts()->containsObject(font->fontName())) << userFont;
    }
}

TEST_F(FontTest, AFontWhoseFileCannotBeLoadedIsAbsent)
{
    auto original = std::filesystem::file_size(dejaVuFolder + "DejaVuSans.ttf");
    std::ifstream in(dejaVuFolder + "DejaVuSans.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), original);

    struct Case {
        const char* name;
        std::string contents;
        unsigned faceIndex;
    };
    std::string scrambled = bytes;
    for (std::size_t at = 12; at < scrambled.size(); at += 7)
        scrambled[at] = char(scrambled[at] ^ 0x5a);
    const Case cases[] = {
        {"Empty", "", 0},
        {"NotAFont", "This is a text file, not a font.\n", 0},
        {"FirstKilobyte", bytes.substr(0, 1024), 0},
        {"Half", bytes.substr(0, bytes.size() / 2), 0},
        // The table directory is whole; only the last tables are cut.
        {"AlmostWhole", bytes.substr(0, bytes.size() - bytes.size() / 20), 0},
        {"Scrambled", scrambled, 0},
        {"NoSuchFace", bytes, 3},
    };
    std::vector<CatalogFont> fonts = dejaVuFonts();
    fonts.push_back({"Missing", "Broken", "Book", "Missing", (root / "nowhere.ttf").string(), ""});
    for (const auto& test : cases) {
        auto file = root / (std::string(test.name) + ".ttf");
        writeText(file, test.contents);
        fonts.push_back({test.name, "Broken", "Book", test.name, file.string(), "<key>FaceIndex</key><integer>" + std::to_string(test.faceIndex) + "</integer>"});
    }
    auto whole = root / "Whole.ttf";
    writeText(whole, bytes);
    fonts.push_back({"Whole", "Broken", "Book", "Whole", whole.string(), ""});
    useFonts(fonts);

    EXPECT_FALSE(NSFont::fontWithName("Missing"_ns, 12));
    for (const auto& test : cases)
        EXPECT_FALSE(NSFont::fontWithName(NSString::fromUTF8(test.name), 12)) << test.name;
    EXPECT_TRUE(NSFont::fontWithName("Whole"_ns, 12)) << "the copy itself is sound";
    EXPECT_EQ(NSFontManager::sharedFontManager()->availableMembersOfFontFamily("Broken"_ns)->count(), std::size(cases) + 2);
}

} // namespace
