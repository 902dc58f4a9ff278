/*
 * Checks how the plug-in turns installed fonts and stored font collections into menus: which
 * entries are listed, in what order, under which titles and with which pictures. Most tests
 * install a small catalog, build a fresh menu with addTheFontsToMenu or addCollection, and read
 * back the names its items represent, where "<>" stands for a family item with a submenu.
 * Collections are written as property lists into the user's folder first. An environment variable
 * selects the older system's way of reading them and is cleared after each test, while the
 * remaining tests call the naming rules directly.
 */
#include "PluginFixture.h"

#include "appkit/NSFontDescriptor.h"
#include "appkit/NSFontManager.h"
#include "foundation/OpenStepPropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Families out of order and of every kind the lists treat apart: one that
// sorts first by case ("Zeta" before "alpha"), members out of their
// alphabetical order, a family of one font, and families and fonts whose
// names hide them.
std::vector<CatalogFont> listingFonts()
{
    // Several entries share this file: the lists go by the names in the catalog, not by the font
    // data.
    const std::string sans = dejaVuFolder + "DejaVuSans.ttf";
    return {
        {"alpha-Regular", "alpha", "Regular", "alpha Regular", sans, ""},
        {"Zeta-Bold", "Zeta", "Bold", "Zeta Bold", dejaVuFolder + "DejaVuSans-Bold.ttf", ""},
        {"Zeta-Regular", "Zeta", "Regular", "Zeta Regular", sans, ""},
        {"Solo", "Solo Family", "Book", "Solo Book", dejaVuFolder + "DejaVuSerif.ttf", ""},
        {"Hash-One", "#Hash", "Regular", "Hash One", sans, ""},
        {"Hash-Two", "#Hash", "Bold", "Hash Two", sans, ""},
        {".DotFont", "Dotted", "Regular", "Dot Font", sans, ""},
        {"Dotted-Visible", "Dotted", "Bold", "Dotted Visible", sans, ""},
        {"--DashFont", "--Dashed", "Regular", "Dash Font", sans, ""},
        {"--DashFont2", "--Dashed", "Bold", "Dash Font 2", sans, ""},
    };
}

class FontLists : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // Replaces the base fixture's fonts, so it has to follow its SetUp. Tests that need
        // another catalog call useFonts again.
        useFonts(listingFonts(), "alpha-Regular");
    }
    void TearDown() override
    {
        ::unsetenv("TOOLKIT_APPKIT_VERSION");
        PluginTest::TearDown();
    }

    // The name is used as it stands and ".collection" is added, so "Pair.list" is stored as
    // Pair.list.collection.
    void writeCollection(const std::string& name, const std::string& openStepText)
    {
        writeText(host("/Users/ann/Library/FontCollections/" + name + ".collection"), openStepText);
    }

    static Ref<NSMenu> submenu(const Ref<NSMenuItem>& item) { return item->submenu(); }
};

TEST_F(FontLists, FamiliesAreSortedByCodeUnitAndKeepTheirMemberOrder)
{
    // Sorting by code unit puts capitals before small letters: Dotted, Solo Family, Zeta, alpha. A
    // family's place comes from the family name, though a family of one shows its font's name.
    auto menu = freshMenu();
    Glyphwise::addTheFontsToMenu(menu);
    // "#Hash" and "--Dashed" are left out whole; "Dotted" is a family of two
    // with only one member that can be listed; "alpha" has one font.
    EXPECT_EQ(representedNames(menu), (std::vector<std::string>{"<>", "Solo", "<>", "alpha-Regular"}));
    auto items = menu->items();
    ASSERT_EQ(items.size(), 4u);
    // Dotted keeps its submenu although only one member is left in it: what counts is that the
    // family has two fonts, not how many can be listed.
    EXPECT_EQ(representedNames(submenu(items[0])), (std::vector<std::string>{"Dotted-Visible"}));
    EXPECT_EQ(representedNames(submenu(items[2])), (std::vector<std::string>{"Zeta-Bold", "Zeta-Regular"}));

    // A family item: no title, no action, the family name drawn in its first
    // font and stored under the family's name.
    EXPECT_EQ(items[2]->title()->UTF8String(), "");
    EXPECT_EQ(items[2]->action(), "");
    // Stops here if there is no picture, since the next line reads its size.
    ASSERT_TRUE(items[2]->image());
    EXPECT_EQ(items[2]->image()->size(), measured("Zeta"_ns, NSFont::fontWithName("Zeta-Bold"_ns, 14)));
    EXPECT_TRUE(cachedFiles().count("Zeta.tiff"));
    // A family of one font is that font's own item, under the font's name.
    EXPECT_EQ(items[1]->image()->size(), measured("Solo Book"_ns, NSFont::fontWithName("Solo"_ns, 14)));
    EXPECT_TRUE(cachedFiles().count("Solo.tiff"));
    // No picture is stored under the family's name when the family has just one font.
    EXPECT_FALSE(cachedFiles().count("Solo Family.tiff"));
}

TEST_F(FontLists, OneListHoldsEveryFontButHiddenNames)
{
    set("VelmoMenuAppearsAsOneList", "YES"_ns);
    // The setting above switches both what fontsAsFamilies reports and what the menu below holds.
    EXPECT_FALSE(Glyphwise::fontsAsFamilies());
    auto menu = freshMenu();
    Glyphwise::addTheFontsToMenu(menu);
    // Here only a font's own name can hide it, so Hash-One and Hash-Two appear although their
    // family "#Hash" is left out of the family list. The order is again by code unit, now of the
    // font names.
    EXPECT_EQ(representedNames(menu), (std::vector<std::string>{"Dotted-Visible", "Hash-One", "Hash-Two", "Solo", "Zeta-Bold", "Zeta-Regular", "alpha-Regular"}));
}

TEST_F(FontLists, NameRulesTurnEntriesIntoFontNames)
{
    auto descriptor = [](std::initializer_list<std::pair<id, id>> attributes) {
        return NSFontDescriptor::fontDescriptorWithFontAttributes(NSDictionary::dictionaryWithObjectsAndKeys(attributes));
    };
    // Stands for a value that is neither a string, an array nor a descriptor; both rules hand such
    // a value back unchanged.
    auto number = NSNumber::numberWithInt(7);
    // An array stands for its first element, worked out again by the same rule, so a nested array
    // ends at "Solo". In a descriptor the font name wins over the family. With an empty name the
    // family's first font is taken, Zeta-Bold. An empty array or a family that is not installed
    // gives null.
    const std::pair<id, id> thingCases[] = {
        {"Zeta-Bold"_ns, "Zeta-Bold"_ns},
        {NSArray::arrayWithObjects({"Zeta-Regular"_ns, "ignored"_ns}), "Zeta-Regular"_ns},
        {NSArray::arrayWithObjects({NSArray::arrayWithObjects({"Solo"_ns})}), "Solo"_ns},
        {descriptor({{NSFontNameAttribute, "Solo"_ns}, {NSFontFamilyAttribute, "Zeta"_ns}}), "Solo"_ns},
        {descriptor({{NSFontNameAttribute, ""_ns}, {NSFontFamilyAttribute, "Zeta"_ns}}), "Zeta-Bold"_ns},
        {descriptor({{NSFontFamilyAttribute, "Not Installed"_ns}}), nullptr},
        {NSArray::array(), nullptr},
        {number, number},
    };
    // Results are compared with isEqual, by value, because the rule may return another object with
    // the same content.
    for (const auto& [thing, expected] : thingCases) {
        auto result = Glyphwise::fontForThing(thing);
        SCOPED_TRACE(thing->description()->UTF8String());
        if (expected)
            EXPECT_TRUE(result && result->isEqual(*expected));
        else
            EXPECT_EQ(result, nullptr);
    }

    // In a family list an entry can be a pair of shown name and font name. The font name, its
    // second element, is the result, unlike the first element taken above.
    const std::pair<id, id> familyEntryCases[] = {
        {"Solo"_ns, "Solo"_ns},
        {NSArray::arrayWithObjects({"Zeta Bold"_ns, "Zeta-Bold"_ns}), "Zeta-Bold"_ns},
        {NSArray::array(), nullptr},
        {number, number},
    };
    for (const auto& [entry, expected] : familyEntryCases) {
        auto result = Glyphwise::fontForFamilyList(entry);
        if (expected)
            EXPECT_TRUE(result && result->isEqual(*expected)) << entry->description()->UTF8String();
        else
            EXPECT_EQ(result, nullptr);
    }
}

TEST_F(FontLists, DescriptorCollectionsListTheirEntriesInOrder)
{
    // The stored name is Mine while the item is expected to be titled My.Set, the name passed in.
    // The descriptors cover a font, a whole family and a font that is not installed.
    writeCollection("My.Set", "{ NSFontCollectionAttributes = { NSFontCollectionName = Mine; };"
                              "  NSFontCollectionFontDescriptors = ( { NSFontNameAttribute = Solo; }, { NSFontFamilyAttribute = Zeta; }, { NSFontNameAttribute = Gone-Font; } ); }");
    auto menu = freshMenu();
    Glyphwise::addCollection("My.Set"_ns, menu);
    // Guards the access to the first item below.
    ASSERT_EQ(menu->numberOfItems(), 1);
    auto item = menu->itemAtIndex(0);
    EXPECT_EQ(item->title()->UTF8String(), "My.Set");
    EXPECT_FALSE(item->image());
    // A family descriptor gives its fonts flat; a font that is not installed
    // still gets an item.
    EXPECT_EQ(representedNames(item->submenu()), (std::vector<std::string>{"Solo", "Zeta-Bold", "Zeta-Regular", "Gone-Font"}));

    // A collection with nothing stored under its name still gets an item, with an empty submenu,
    // and causes no failure.
    auto empty = freshMenu();
    Glyphwise::addCollection("Nothing Stored"_ns, empty);
    ASSERT_EQ(empty->numberOfItems(), 1);
    EXPECT_EQ(empty->itemAtIndex(0)->title()->UTF8String(), "Nothing Stored");
    EXPECT_EQ(empty->itemAtIndex(0)->submenu()->numberOfItems(), 0);
}

TEST_F(FontLists, FontSetCollectionsOfTheOlderSystem)
{
    ::setenv("TOOLKIT_APPKIT_VERSION", "742", 1);
    // The rest of the test is about the path taken when the font manager lacks this method, so it
    // stops here if the version setting did not take effect.
    ASSERT_FALSE(NSFontManager::sharedFontManager()->respondsToSelector("fontDescriptorsInCollection:"));
    writeCollection("Single.list", "{ FontList = { Solo = x; }; }");
    // The two parts differ on purpose. alpha-Regular is only in FontList and Zeta-Bold only in
    // FontFamilies, so the resulting menu tells which part was read.
    writeCollection("Pair.list", "{ FontList = { Zeta-Regular = x; Solo = x; alpha-Regular = x; };"
                                 "  FontFamilies = { Zeta = ( Zeta-Regular ); Solo = ( ( Solo, Solo ), ( \"Solo Bold\", Zeta-Bold ) ); }; }");
    // Has descriptors in place of a FontList, and a title of its own that differs from the name it
    // is stored under.
    writeCollection("Described", "{ NSFontCollectionAttributes = { NSFontCollectionName = \"Shown Title\"; };"
                                 "  NSFontCollectionFontDescriptors = ( { NSFontNameAttribute = Zeta-Bold; } ); }");

    auto menu = freshMenu();
    Glyphwise::addCollection("Single.list"_ns, menu);
    EXPECT_EQ(representedNames(menu), (std::vector<std::string>{"Solo"})) << "one font goes straight into the menu";

    menu = freshMenu();
    Glyphwise::addCollection("Pair.list"_ns, menu);
    ASSERT_EQ(menu->numberOfItems(), 1);
    // The ".list" ending is dropped from the title.
    EXPECT_EQ(menu->itemAtIndex(0)->title()->UTF8String(), "Pair");
    auto families = menu->itemAtIndex(0)->submenu()->items();
    // Only the families are listed, sorted by name, so Solo comes before Zeta and alpha-Regular is
    // missing. Zeta has a single entry and becomes that font's own item.
    ASSERT_EQ(families.size(), 2u);
    EXPECT_TRUE(families[0]->hasSubmenu()) << "Solo has two entries: a family item";
    EXPECT_EQ(representedNames(families[0]->submenu()), (std::vector<std::string>{"Solo", "Zeta-Bold"}));
    EXPECT_EQ(cast<NSString>(families[1]->representedObject())->UTF8String(), "Zeta-Regular");

    set("VelmoMenuAppearsAsOneList", "YES"_ns);
    menu = freshMenu();
    Glyphwise::addCollection("Pair.list"_ns, menu);
    // As one list the names come from FontList: alpha-Regular is back, and Zeta-Bold, known only
    // to the families, is not.
    EXPECT_EQ(representedNames(menu->itemAtIndex(0)->submenu()), (std::vector<std::string>{"Solo", "Zeta-Regular", "alpha-Regular"}));

    menu = freshMenu();
    Glyphwise::addCollection("Described"_ns, menu);
    ASSERT_EQ(menu->numberOfItems(), 1);
    // On this path the title comes from the stored collection name and not from the name passed
    // in.
    EXPECT_EQ(menu->itemAtIndex(0)->title()->UTF8String(), "Shown Title");
    EXPECT_EQ(representedNames(menu->itemAtIndex(0)->submenu()), (std::vector<std::string>{"Zeta-Bold"}));
}

// A family picture that cannot be drawn costs its item the picture, never
// the build: at a size far beyond what a menu item shows, and for a family
// whose name is wider than any image, both in the list of all fonts and in
// a collection's families.
TEST_F(FontLists, FamilyPicturesThatCannotBeDrawnLeaveTheirItemsWithoutOne)
{
    // Adds 16 characters a round until there are at least 2500, which makes 157 rounds and 2512
    // characters.
    std::string longFamily;
    while (longFamily.size() < 2500)
        longFamily += "Extended Family ";
    const std::string sans = dejaVuFolder + "DejaVuSans.ttf";
    struct Case {
        const char* name;
        const char* size;
        std::vector<CatalogFont> fonts;
        std::string family;
        std::size_t familyItems; // in both menus
        // Whether the single fonts still get pictures. At size 1500 they do not either; at size 14
        // only the long family name is too wide, and "Long Regular" can be drawn.
        bool fontPictures;
    } const cases[] = {
        {"size 1500", "1500", listingFonts(), "Zeta", 3, false},
        {"2,500-character family name", "14", {{"Long-Regular", longFamily, "Regular", "Long Regular", sans, ""}, {"Long-Bold", longFamily, "Bold", "Long Bold", sans, ""}}, longFamily, 2, true},
    };
    ::setenv("TOOLKIT_APPKIT_VERSION", "742", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useFonts(c.fonts, c.fonts[0].fontName);
        set("VelmoGlyphwiseSize", NSString::fromUTF8(c.size));
        // The result is used without a check against the end, so a case's family must occur among
        // its fonts.
        const auto first = std::find_if(c.fonts.begin(), c.fonts.end(), [&](const CatalogFont& font) { return font.familyName == c.family; })->fontName;
        // Two fonts in FontList keep the collection from going straight into the menu as a single
        // font, and two entries make the family a family item. For the first case both entries are
        // Zeta-Bold. The family name is quoted because it may contain spaces.
        writeCollection("Pair.list", "{ FontList = { " + c.fonts[0].fontName + " = x; " + c.fonts[1].fontName + " = x; }; FontFamilies = { \"" + c.family + "\" = ( " + first + ", " + c.fonts[1].fontName + " ); }; }");

        auto all = freshMenu();
        Glyphwise::addTheFontsToMenu(all);
        auto collection = freshMenu();
        Glyphwise::addCollection("Pair.list"_ns, collection);
        ASSERT_EQ(collection->numberOfItems(), 1);

        // Family items from both menus. The first case finds Dotted and Zeta among all fonts and
        // Zeta in the collection, hence 3; the second finds its one family in each, hence 2.
        std::vector<Ref<NSMenuItem>> familyItems;
        for (const auto& menu : {all, collection->itemAtIndex(0)->submenu()})
            for (const auto& item : menu->items())
                if (item->hasSubmenu()) {
                    familyItems.push_back(item);
                    for (const auto& font : item->submenu()->items())
                        EXPECT_EQ(bool(font->image()), c.fontPictures) << cast<NSString>(font->representedObject())->UTF8String();
                }
        // Without this count the loop below would pass even if no family item had been built.
        EXPECT_EQ(familyItems.size(), c.familyItems);
        for (const auto& item : familyItems)
            EXPECT_FALSE(item->image());
    }
}

TEST_F(FontLists, FavouriteLabelsNameTheirFont)
{
    // The labels name DejaVu faces, which the fixture's own catalog does not list under these
    // names.
    useFonts(dejaVuFonts(), "DejaVuSans");
    struct Case {
        const char16_t* label;
        const char* family;
        const char* font; // nullptr: nothing
    } const cases[] = {
        {u"DejaVu Sans Bold 12", "DejaVu Sans", "DejaVuSans-Bold"},
        {u"  DejaVu Sans Oblique 9.5", "DejaVu Sans", "DejaVuSans-Oblique"},
        {u"DejaVu Sans Bold \u0663", "DejaVu Sans", "DejaVuSans-Bold"},
        {u"DejaVuSerif 14", "DejaVu Sans", "DejaVuSerif"},
        {u"DejaVu Sans Bold  12", "DejaVu Sans", "DejaVuSans"},
        {u"Anything 10", "DejaVu Serif", "DejaVuSerif"},
        {u"Anything 10", "Not Installed", nullptr},
        {u"12 Point", "DejaVu Sans", "Helvetica"},
        {u"", "DejaVu Sans", "Helvetica"},
        {u"   ", "DejaVu Sans", "Helvetica"},
    };
    for (const auto& c : cases) {
        // The label is passed as UTF-16 and converted to UTF-8 only for the trace message.
        auto result = Glyphwise::fontNameForPrefsKey(NSString::fromUTF16(c.label), NSString::fromUTF8(c.family));
        SCOPED_TRACE(utf16ToUTF8(c.label));
        if (c.font)
            EXPECT_TRUE(result && result->isEqual(*NSString::fromUTF8(c.font))) << (result ? result->description()->UTF8String() : "nil");
        else
            EXPECT_EQ(result, nullptr);
    }
}

} // namespace
