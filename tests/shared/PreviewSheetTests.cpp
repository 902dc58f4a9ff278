// The preview sheet's text, built in process over a small font catalog:
// which fonts it lists, in what order, in which faces, and its columns.

#include "appkit/FontCatalogFixture.h"

#include "appkit/NSFont.h"
#include "appkit/NSParagraphStyle.h"
#include "appkit/NSPrintInfo.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextTab.h"
#include "foundation/Foundation.h"
#include "shared/GWP-core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Previewer = GLYPHWISE_PREVIEWER;

// One stretch of the sheet's text in a single font, which is how the tests tell one listed font
// from the next.
struct Entry {
    std::string text;
    std::string fontName;
    double size;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry;
// failures then print readable entries.
void PrintTo(const Entry& entry, std::ostream* out) { *out << "{\"" << entry.text << "\", " << entry.fontName << ", " << entry.size << "}"; }

// Gives each test a small catalog and a fresh previewer. The catalog mixes ordinary fonts with
// hidden names, a name with one dash, a lowercase name and a file that does not exist, so that
// order, filtering and the replacement face all show in one listing.
class PreviewSheet : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        const std::string sans = dejaVuFolder + "DejaVuSans.ttf";
        // In catalog order, which the sheet does not keep; display names
        // that sort otherwise than their font names.
        useFonts({
            {"lowercase", "Lower", "Book", "A Lower Case", dejaVuFolder + "DejaVuSerif.ttf", ""},
            {"DejaVuSans", "DejaVu Sans", "Book", "DejaVu Sans", sans, ""},
            {".HiddenSystemFont", "Hidden", "Book", "Hidden System", sans, ""},
            {"--separator", "Separator", "Book", "Separator", sans, ""},
            {"Zeta-Mono", "Zeta", "Book", "Zeta Mono", dejaVuFolder + "DejaVuSansMono.ttf", ""},
            {"-OneDash", "Dash", "Book", "One Dash", sans, ""},
            {"Unloadable", "Gone", "Book", "Gone", root.string() + "/no-such-font.ttf", ""},
            {"DejaVuSans-Bold", "DejaVu Sans", "Bold", "DejaVu Sans Bold", dejaVuFolder + "DejaVuSans-Bold.ttf", ""},
        },
            "DejaVuSans");
    }

    // Walks the text by runs of the font attribute: each lookup also reports the range over which
    // the font holds, and the next one starts at its end. Neighbours in the same font would merge
    // into one entry, so the catalog has to keep equal faces apart in the sorted list.
    static std::vector<Entry> entries(const NSAttributedString& text)
    {
        std::vector<Entry> result;
        for (NSUInteger index = 0; index < text.length();) {
            NSRange range;
            auto font = cast<NSFont>(text.attribute(NSFontAttributeName, index, &range));
            // Text without a font becomes an entry with an empty name and size 0, so it fails the
            // comparison instead of crashing the test.
            result.push_back({text.string()->substringWithRange(range)->UTF8String(), font ? font->fontName()->UTF8String() : "", font ? font->pointSize() : 0});
            index = NSMaxRange(range);
        }
        return result;
    }

    Ref<Previewer> previewer = std::make_shared<Previewer>();
};

// The order follows the font names, not the names shown: "A Lower Case" comes last because its
// font name starts with a small "l". By code unit "-" is 2D, "D" 44, "U" 55, "Z" 5A and "l" 6C,
// and "DejaVuSans" precedes "DejaVuSans-Bold" as its prefix. Each entry starts with a tab and no
// line break stands between entries.
TEST_F(PreviewSheet, ListsTheFontsByNameInCodeUnitOrderEachInItsOwnFace)
{
    auto text = previewer->previewFontsAtSize(18);
    ASSERT_TRUE(text);
    // Capitals before small letters and "-" before both; the hidden names
    // ("." and "--") are left out. (The catalog itself refuses an empty
    // name.) A font whose file cannot be
    // loaded is listed under its name in the user's font.
    EXPECT_EQ(entries(*text), (std::vector<Entry>{
                                  {"\tOne Dash", "-OneDash", 18},
                                  {"\tDejaVu Sans", "DejaVuSans", 18},
                                  {"\tDejaVu Sans Bold", "DejaVuSans-Bold", 18},
                                  {"\tUnloadable", "DejaVuSans", 18},
                                  {"\tZeta Mono", "Zeta-Mono", 18},
                                  {"\tA Lower Case", "lowercase", 18},
                              }));
}

TEST_F(PreviewSheet, TheWholeTextHasTwoLeftStopsAt24And296AndOtherwiseTheDefaultStyle)
{
    auto text = previewer->previewFontsAtSize(18);
    ASSERT_TRUE(text);
    ASSERT_GT(text->length(), 0u);
    auto style = cast<NSParagraphStyle>(text->attribute(NSParagraphStyleAttributeName, 0, nullptr));
    ASSERT_TRUE(style);
    for (NSUInteger index = 0; index < text->length();) {
        NSRange run;
        // This compares pointers, so the runs must share one style object; an equal copy would not
        // do.
        EXPECT_EQ(text->attribute(NSParagraphStyleAttributeName, index, &run), style) << "one style at " << index;
        index = NSMaxRange(run);
    }

    // Built from the default style, so that any property other than the tab stops and the head
    // indent has to match the default too.
    auto expected = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    expected->setTabStops(NSArray::arrayWithObjects({std::make_shared<NSTextTab>(NSLeftTabStopType, 24.0), std::make_shared<NSTextTab>(NSLeftTabStopType, 296.0)}));
    expected->setHeadIndent(0);
    EXPECT_TRUE(style->isEqual(*expected)) << style->description()->UTF8String();
    // Setting the two stops must happen on a copy. Changed in place, the shared default would lose
    // its 12 stops and affect every other text that uses it.
    EXPECT_EQ(NSParagraphStyle::defaultParagraphStyle()->tabStopList().size(), 12u) << "the default style itself is left alone";
}

TEST_F(PreviewSheet, SizeZeroOrNoNumberIsTheUsersDefaultSize)
{
    // NaN needs a case of its own, since every ordered comparison with it is false and a plain
    // "size <= 0" test would let it through.
    for (float size : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        auto text = previewer->previewFontsAtSize(size);
        ASSERT_TRUE(text);
        // The size is checked on each entry, the replacement for the unloadable font included.
        for (const auto& entry : entries(*text))
            EXPECT_EQ(entry.size, 12) << size << " " << entry.text;
    }
}

TEST_F(PreviewSheet, NoFontsGiveAnEmptyTextThatStillTakesTheStyle)
{
    // Replaces the fixture's catalog by one whose only font is hidden, so nothing is left to list.
    useFonts({{".OnlyHidden", "Hidden", "Book", "Hidden", dejaVuFolder + "DejaVuSans.ttf", ""}});
    auto text = previewer->previewFontsAtSize(18);
    // The result must be an empty text, not null: styling a range of length zero may not make the
    // build fail.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->length(), 0u);
}

// A caller may change the style it gets, for instance its tab stops, so neither a later caller nor
// the shared default may hold the same object.
TEST_F(PreviewSheet, EachDefaultParagraphStyleIsANewMutableCopyOfTheDefault)
{
    auto first = previewer->defaultParagraphStyle();
    auto second = previewer->defaultParagraphStyle();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_NE(std::static_pointer_cast<NSParagraphStyle>(first), NSParagraphStyle::defaultParagraphStyle());
    EXPECT_TRUE(first->isEqual(*NSParagraphStyle::defaultParagraphStyle()));
}

TEST_F(PreviewSheet, TheClassIsMadeByNameWithItsInterfaceFileAndAutosaveName)
{
    // The class is looked up by name and made through its class object, the way an interface file
    // names its classes, so the name is part of the contract.
    auto cls = NSClassFromString("GlyphwisePreviewer");
    ASSERT_TRUE(cls);
    auto made = cast<Previewer>(cls->makeInstance());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->windowNibName()->UTF8String(), std::string("GlyphwisePreviewer"));
    ASSERT_TRUE(made->windowFrameAutosaveName());
    EXPECT_EQ(made->windowFrameAutosaveName()->UTF8String(), std::string("GlyphwisePreviewer"));
    EXPECT_FALSE(made->isWindowLoaded()) << "the window loads at the first show";
    // Interface files connect actions and outlets by these strings; a method or member renamed
    // without them compiles but is no longer reached.
    for (const char* selector : {"showPreviewWindowAction:", "print:"})
        EXPECT_TRUE(cls->instancesRespondToSelector(selector)) << selector;
    for (const char* outlet : {"previewSizeField", "previewText"})
        EXPECT_TRUE(cls->hasOutlet(outlet)) << outlet;
}

TEST_F(PreviewSheet, PrintingLeavesItsPageSettingsShared)
{
    // Clears what an earlier test may have left, so that the values below can only come from this
    // print or from the defaults.
    NSPrintInfo::setSharedPrintInfo(nullptr);
    previewer->print(nullptr);
    // Read from the shared object and not from the previewer, since the settings have to outlast
    // the print call.
    auto info = NSPrintInfo::sharedPrintInfo();
    EXPECT_FALSE(info->isVerticallyCentered());
    EXPECT_TRUE(info->isHorizontallyCentered());
    // Margins are in points, 72 to the inch, so 36 is half an inch.
    EXPECT_EQ(info->topMargin(), 36);
    EXPECT_EQ(info->bottomMargin(), 36);
    EXPECT_EQ(info->leftMargin(), 0);
    EXPECT_EQ(info->rightMargin(), 0);
    // The shared print info belongs to the whole process, so it is cleared again for the tests
    // that follow.
    NSPrintInfo::setSharedPrintInfo(nullptr);
}

} // namespace
