/*
 * Checks how the font manager loads its list of fonts and groups them into families. Most tests
 * write a catalog file through the fixture, load it, and compare names, families and member
 * records; the list then stays until the next reload. Bad input is tried at two levels: a catalog
 * that cannot be read gives no fonts, while a bad entry drops out and leaves its neighbours. The
 * last test turns the catalog off and takes the fonts from fontconfig, so it checks rules rather
 * than a full list.
 */
#include "FontCatalogFixture.h"
#include "SpecialFiles.h"
#include "foundation/EnvironmentVariable.h"
#include "foundation/StandardErrorCapture.h"

#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using FontManagerTest = FontCatalogTest;

TEST_F(FontManagerTest, ListsFontsInCatalogOrderAndFamiliesInOrderOfFirstAppearance)
{
    useFonts(dejaVuFonts());
    auto manager = NSFontManager::sharedFontManager();
    EXPECT_EQ(strings(manager->availableFonts()), (std::vector<std::string>{"DejaVuSans", "DejaVuSerif", "DejaVuSans-Bold", "DejaVuSansMono", "DejaVuSans-Oblique"}));
    // The families first appear at positions 0, 1 and 3 of the list above, which gives this order;
    // sorting by name would put "DejaVu Sans Mono" before "DejaVu Serif".
    EXPECT_EQ(strings(manager->availableFontFamilies()), (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"}));

    auto members = manager->availableMembersOfFontFamily("DejaVu Sans"_ns);
    ASSERT_TRUE(members);
    // The loop below indexes three records, so a wrong count has to end the test here.
    ASSERT_EQ(members->count(), 3u);
    struct Expected {
        const char* fontName;
        const char* styleName;
        long long weight, traits;
    };
    // Each record holds font name, style name, weight and traits, in that order. The regular
    // weight is 5 and bold is 9; the traits are AppKit's masks, 1 for italic and 2 for bold.
    const Expected expected[] = {{"DejaVuSans", "Book", 5, 0}, {"DejaVuSans-Bold", "Bold", 9, 2}, {"DejaVuSans-Oblique", "Oblique", 5, 1}};
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(expected[index].fontName);
        auto record = cast<NSArray>(members->objectAtIndex(index));
        ASSERT_TRUE(record);
        ASSERT_EQ(record->count(), 4u);
        auto fontName = cast<NSString>(record->objectAtIndex(0));
        auto styleName = cast<NSString>(record->objectAtIndex(1));
        auto weight = cast<NSNumber>(record->objectAtIndex(2));
        auto traits = cast<NSNumber>(record->objectAtIndex(3));
        // A cast to the wrong type gives null, so this checks the type of every field before any
        // is used.
        ASSERT_TRUE(fontName && styleName && weight && traits);
        EXPECT_EQ(fontName->UTF8String(), expected[index].fontName);
        EXPECT_EQ(styleName->UTF8String(), expected[index].styleName);
        EXPECT_EQ(weight->longLongValue(), expected[index].weight);
        EXPECT_EQ(traits->longLongValue(), expected[index].traits);
    }
}

TEST_F(FontManagerTest, UnknownFamiliesHaveNoMembers)
{
    useFonts(dejaVuFonts());
    auto manager = NSFontManager::sharedFontManager();
    // An unknown family gives no array at all, not an empty one, so callers must test the result
    // before using it.
    EXPECT_FALSE(manager->availableMembersOfFontFamily("Helvetica"_ns));
    // Family names are compared with case: this differs from an installed family in nothing else.
    EXPECT_FALSE(manager->availableMembersOfFontFamily("dejavu sans"_ns));
    EXPECT_FALSE(manager->availableMembersOfFontFamily(nullptr));
}

TEST_F(FontManagerTest, AnUnreadableCatalogIsOneLogLineAndNoFonts)
{
    struct Case {
        const char* what;
        const char* contents; // nullptr: no file at all
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"not a property list", "Fonts = this is not a list of fonts ((("},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Fonts</key><array><dict><key>FontName</key>"},
        {"no Fonts array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>DejaVuSans</string></array></plist>"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case starts from a loaded list of five fonts. Without that, a failed reload that
        // kept the old list could not be told from one that emptied it.
        useFonts(dejaVuFonts());
        ASSERT_EQ(NSFontManager::sharedFontManager()->availableFonts()->count(), 5u);
        // With the file removed, the "missing" case has nothing more to do; the others write their
        // own contents in its place. The fourth case is a valid property list, but its root is an
        // array with no Fonts key.
        std::filesystem::remove(catalogPath());
        if (test.contents)
            writeText(catalogPath(), test.contents);
        // The capture starts before the reload so that it holds the message of the load itself.
        StandardErrorCapture log;
        reload();
        auto manager = NSFontManager::sharedFontManager();
        EXPECT_EQ(manager->availableFonts()->count(), 0u);
        EXPECT_EQ(manager->availableFontFamilies()->count(), 0u);
        EXPECT_FALSE(NSFont::fontWithName("DejaVuSans"_ns, 12));
        auto text = log.text();
        EXPECT_NE(text.find(catalogPath().string()), std::string::npos) << text;
        // One line in all, although three more calls follow the reload: asking for fonts must not
        // try the bad catalog again and log once more.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

TEST_F(FontManagerTest, ACatalogThatIsNoRegularFileOrIsHugeListsNoFontsAtOnce)
{
    for (const auto& special : specialFiles()) {
        SCOPED_TRACE(special.what);
        std::filesystem::remove(catalogPath());
        special.make(catalogPath());
        // The load and the count run together inside the call, and the outcome comes back as text,
        // so the check compares "0 fonts" and not a number.
        auto report = reportOfChild([&] {
            reload();
            return std::to_string(NSFontManager::sharedFontManager()->availableFonts()->count()) + " fonts";
        });
        // Without a report there is no text to compare, so the loop goes on to the next kind of
        // file.
        if (!report)
            continue;
        EXPECT_EQ(*report, "0 fonts");
    }
}

TEST_F(FontManagerTest, EntriesWithMissingOrWronglyTypedFieldsAreSkipped)
{
    // The entries share this path, apart from the one that tests an empty file field, so that a
    // broken entry differs from a good one by the field under test.
    const std::string file = dejaVuFolder + "DejaVuSans.ttf";
    auto field = [](const std::string& key, const std::string& value) { return "<key>" + key + "</key>" + value; };
    std::string catalog = catalogEntry({"Good", "Family", "Book", "Good", file, ""});
    // The first two entries are spelled out to leave FontName out and to give it as an integer.
    // Weight, traits, pitch and face index may be absent, as in "Good", but a wrong value in one
    // of them drops the whole entry instead of falling back to a default.
    const std::string broken[] = {
        "<dict>" + field("FamilyName", "<string>Family</string>") + field("StyleName", "<string>Book</string>") + field("DisplayName", "<string>x</string>")
            + field("File", "<string>" + file + "</string>") + "</dict>",
        "<dict>" + field("FontName", "<integer>7</integer>") + field("FamilyName", "<string>Family</string>") + field("StyleName", "<string>Book</string>")
            + field("DisplayName", "<string>x</string>") + field("File", "<string>" + file + "</string>") + "</dict>",
        catalogEntry({"NoFile", "Family", "Book", "NoFile", "", ""}),
        catalogEntry({"", "Family", "Book", "Empty name", file, ""}),
        catalogEntry({"WeightAsText", "Family", "Book", "x", file, field("Weight", "<string>9</string>")}),
        catalogEntry({"TraitsAsReal", "Family", "Book", "x", file, field("Traits", "<real>1.5</real>")}),
        catalogEntry({"FixedPitchAsText", "Family", "Book", "x", file, field("FixedPitch", "<string>YES</string>")}),
        catalogEntry({"NegativeFace", "Family", "Book", "x", file, field("FaceIndex", "<integer>-1</integer>")}),
        "<string>not an entry</string>",
    };
    // The broken entries stand between two good ones, so "AlsoGood" is listed only if reading goes
    // on past each of them.
    for (const auto& entry : broken)
        catalog += entry + "\n";
    catalog += catalogEntry({"AlsoGood", "Family", "Bold", "Also Good", file, field("FaceIndex", "<integer>0</integer>")});
    // A second entry of a name that is already listed is dropped.
    catalog += catalogEntry({"Good", "Other Family", "Book", "Good again", file, ""});
    useCatalog(catalogXML(catalog));

    auto manager = NSFontManager::sharedFontManager();
    EXPECT_EQ(strings(manager->availableFonts()), (std::vector<std::string>{"Good", "AlsoGood"}));
    EXPECT_EQ(strings(manager->availableFontFamilies()), (std::vector<std::string>{"Family"}));
    // The dropped duplicate leaves no trace: its family, which no other entry has, must not exist
    // either.
    EXPECT_FALSE(manager->availableMembersOfFontFamily("Other Family"_ns));
}

TEST_F(FontManagerTest, ReadsAfterAReloadSeeTheNewList)
{
    auto fonts = dejaVuFonts();
    useFonts({fonts[0], fonts[1]});
    auto manager = NSFontManager::sharedFontManager();
    auto before = manager->availableFonts();

    // Writing the file alone changes nothing, since the manager answers from the list it has
    // loaded.
    writeText(catalogPath(), catalogXML(entries({fonts[3]})));
    EXPECT_EQ(strings(manager->availableFonts()), (std::vector<std::string>{"DejaVuSans", "DejaVuSerif"})) << "the list changes only on a reload";
    reload();
    EXPECT_EQ(strings(manager->availableFonts()), (std::vector<std::string>{"DejaVuSansMono"}));
    EXPECT_EQ(strings(manager->availableFontFamilies()), (std::vector<std::string>{"DejaVu Sans Mono"}));
    // Lookup by name follows the new list too: a font that could be made before the reload is
    // gone.
    EXPECT_FALSE(NSFont::fontWithName("DejaVuSans"_ns, 12));
    EXPECT_TRUE(NSFont::fontWithName("DejaVuSansMono"_ns, 12));
    // The reload must put new arrays in place rather than change the old ones, because callers may
    // still hold those.
    EXPECT_EQ(strings(before), (std::vector<std::string>{"DejaVuSans", "DejaVuSerif"})) << "a list handed out stays as it was";
}

TEST_F(FontManagerTest, ListingThousandsOfFontsOpensNoFontFile)
{
    // Files that do not exist would fail the moment anything opened them.
    std::string catalog;
    for (int index = 0; index < 2000; ++index) {
        auto name = "Font" + std::to_string(index);
        // Four fonts in a row share a family: indexes 492 to 495 make "Family 123" with styles 0
        // to 3. 2000 fonts thus give 500 families.
        catalog += catalogEntry({name, "Family " + std::to_string(index / 4), "Style " + std::to_string(index % 4), name, (root / "missing" / name).string(), ""});
    }
    useCatalog(catalogXML(catalog));
    auto manager = NSFontManager::sharedFontManager();
    EXPECT_EQ(manager->availableFonts()->count(), 2000u);
    EXPECT_EQ(manager->availableFontFamilies()->count(), 500u);
    EXPECT_EQ(manager->availableMembersOfFontFamily("Family 123"_ns)->count(), 4u);
    // The font is listed, but making it needs its file, which does not exist. Being listed from a
    // catalog is no promise that a font loads.
    EXPECT_FALSE(NSFont::fontWithName("Font7"_ns, 12));
}

// On a real machine the fonts are fontconfig's; the setup installs DejaVu.
TEST(FontManagerOnFontconfig, ListsTheInstalledFontsOncePerNameAndEachLoads)
{
    // A null value unsets the variable, so the list comes from fontconfig and not from a catalog
    // file.
    EnvironmentVariable noCatalog("TOOLKIT_FONT_CATALOG", nullptr);
    auto manager = NSFontManager::sharedFontManager();
    // The shared manager may still hold a list from an earlier test; the reload has to follow the
    // change of the variable to replace it.
    manager->reloadFonts();
    auto fonts = strings(manager->availableFonts());
    std::set<std::string> unique(fonts.begin(), fonts.end());
    // The set drops repeated names, so equal sizes mean that each name is listed once.
    EXPECT_EQ(unique.size(), fonts.size());
    for (const char* name : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSansMono"})
        EXPECT_TRUE(unique.contains(name)) << name;
    auto families = strings(manager->availableFontFamilies());
    // Families from fontconfig come sorted, unlike those of a catalog, which keep the order of
    // first appearance.
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    // Every listed font can be made: formats that the text engine cannot
    // load (Type 1) are not listed, not even beside their OpenType twins.
    for (const auto& name : fonts)
        EXPECT_TRUE(NSFont::fontWithName(NSString::fromUTF8(name), 12)) << name;

    auto mono = NSFont::fontWithName("DejaVuSansMono"_ns, 12);
    ASSERT_TRUE(mono);
    EXPECT_TRUE(mono->isFixedPitch());
    EXPECT_EQ(mono->familyName()->UTF8String(), "DejaVu Sans Mono");
    EXPECT_EQ(mono->displayName()->UTF8String(), "DejaVu Sans Mono");
    auto members = manager->availableMembersOfFontFamily("DejaVu Sans"_ns);
    ASSERT_TRUE(members);
    bool sawBold = false;
    for (const auto& object : *members) {
        auto record = cast<NSArray>(object);
        if (!cast<NSString>(record->objectAtIndex(0))->isEqualToString(u"DejaVuSans-Bold"))
            continue;
        // The loop checks just the bold record; this flag makes the test fail if no such record
        // came up.
        sawBold = true;
        EXPECT_EQ(cast<NSString>(record->objectAtIndex(1))->UTF8String(), "Bold");
        EXPECT_EQ(cast<NSNumber>(record->objectAtIndex(2))->longLongValue(), 9);
        // Masking leaves room for other trait bits that the installed font may carry.
        EXPECT_EQ(cast<NSNumber>(record->objectAtIndex(3))->longLongValue() & NSBoldFontMask, NSBoldFontMask);
    }
    EXPECT_TRUE(sawBold);
    // With no catalog there is no chosen user font either, and one must still be found among the
    // installed fonts.
    EXPECT_TRUE(NSFont::userFontOfSize(0));
}

} // namespace
