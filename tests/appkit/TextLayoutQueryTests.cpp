#include "FontCatalogFixture.h"

#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"
#include "appkit/NSParagraphStyle.h"
#include "appkit/NSTextTab.h"
#include "appkit/TextLayout.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// DejaVu Sans Mono: every character advances by 1233 of the 2048 units of
// its em, so positions are whole multiples of one advance.
constexpr double size = 14;
constexpr double advance = 1233.0 / 2048 * size;
constexpr double lineHeight = (1901.0 + 483) / 2048 * size;

class TextLayoutQuery : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts());
    }

    static Ref<NSMutableAttributedString> text(const std::u16string& string, const Ref<NSParagraphStyle>& style = nullptr)
    {
        auto result = std::make_shared<NSMutableAttributedString>(NSString::fromUTF16(string),
            NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, NSFont::fontWithName("DejaVuSansMono"_ns, size)}}));
        if (style)
            result->addAttribute(NSParagraphStyleAttributeName, style, NSMakeRange(0, result->length()));
        return result;
    }
};

TEST_F(TextLayoutQuery, TheCaretStandsBeforeItsCharacterOnItsLine)
{
    // "abc def " wraps before "ghi" in a width of 9 advances.
    auto content = text(u"abc def ghi\n\tx");
    const TextLayout layout(*content, advance * 9);
    ASSERT_EQ(layout.lines().size(), 3u);
    struct Case {
        NSUInteger index;
        double x;
        std::size_t line;
    };
    for (const auto& [index, x, line] : std::vector<Case>{
             {0, 0, 0},
             {2, 2 * advance, 0},
             {7, 7 * advance, 0},
             // Where the wrapped line ends, the next one begins.
             {8, 0, 1},
             {11, 3 * advance, 1},
             // Before the tab, and after it at the first default stop.
             {12, 0, 2},
             {13, NSParagraphStyle::defaultTabInterval(), 2},
             {14, NSParagraphStyle::defaultTabInterval() + advance, 2},
         }) {
        const NSRect caret = layout.caretRect(*content, index);
        EXPECT_NEAR(caret.origin.x, x, 1e-6) << index;
        EXPECT_DOUBLE_EQ(caret.origin.y, layout.lines()[line].y) << index;
        EXPECT_NEAR(caret.size.height, lineHeight, 1e-6) << index;
    }

    // After a final line break, on a line of its own.
    auto ended = text(u"ab\n");
    const TextLayout endedLayout(*ended, 200);
    const NSRect below = endedLayout.caretRect(*ended, 3);
    EXPECT_EQ(below.origin.x, 0);
    EXPECT_NEAR(below.origin.y, lineHeight, 1e-6);
    EXPECT_EQ(endedLayout.characterIndexAtPoint(*ended, NSMakePoint(50, lineHeight * 1.5)), 3u);
}

TEST_F(TextLayoutQuery, APointFindsTheNearestBoundaryOfItsLine)
{
    auto content = text(u"abc def ghi\nxy");
    const TextLayout layout(*content, advance * 9);
    struct Case {
        double x, y;
        NSUInteger index;
    };
    for (const auto& [x, y, index] : std::vector<Case>{
             {0.4 * advance, 0.5, 0},
             {0.6 * advance, 0.5, 1},
             {2.4 * advance, lineHeight * 0.9, 2},
             // Past the end of a wrapped line: before the space it wraps at.
             {8.9 * advance, 0.5, 7},
             {-10, lineHeight * 1.5, 8},
             // Past the end of a line that a line break ends: before it.
             {50 * advance, lineHeight * 1.5, 11},
             // Above the text and below it.
             {1.2 * advance, -30, 1},
             {1.2 * advance, lineHeight * 10, 13},
         })
        EXPECT_EQ(layout.characterIndexAtPoint(*content, NSMakePoint(x, y)), index) << x << ", " << y;

    // Every boundary is found again at its own caret.
    for (NSUInteger index = 0; index <= content->length(); ++index) {
        if (index == 7 || index == 11)
            continue; // a line's end, found again from the line's start
        const NSRect caret = layout.caretRect(*content, index);
        EXPECT_EQ(layout.characterIndexAtPoint(*content, NSMakePoint(caret.origin.x, caret.origin.y + caret.size.height / 2)), index);
    }
}

TEST_F(TextLayoutQuery, RightToLeftRunsCountFromTheirRightEnd)
{
    // "ab", then three Hebrew letters drawn right to left.
    auto content = text(u"ab\u05D0\u05D1\u05D2");
    const TextLayout layout(*content, 500);
    const auto& fragments = layout.lines().at(0).fragments;
    ASSERT_EQ(fragments.size(), 2u);
    const auto& hebrew = fragments[1];
    ASSERT_TRUE(hebrew.rightToLeft);
    auto caretX = [&](NSUInteger index) { return layout.caretRect(*content, index).origin.x; };
    EXPECT_NEAR(caretX(2), hebrew.x + hebrew.width, 1e-6);
    EXPECT_LT(caretX(3), caretX(2));
    EXPECT_LT(caretX(4), caretX(3));
    EXPECT_NEAR(caretX(5), hebrew.x, 1e-6);
    EXPECT_EQ(layout.characterIndexAtPoint(*content, NSMakePoint(hebrew.x + hebrew.width - 0.1, 1)), 2u);
    EXPECT_EQ(layout.characterIndexAtPoint(*content, NSMakePoint(hebrew.x + 0.1, 1)), 5u);
}

TEST_F(TextLayoutQuery, ASelectionCoversItsCharactersTabsAndLineBreaks)
{
    auto content = text(u"ab\tc\nxyz");
    const TextLayout layout(*content, 200);
    auto rects = [&](NSRange range) {
        std::vector<std::vector<double>> found;
        for (const auto& rect : layout.rectsForRange(*content, range))
            found.push_back({rect.origin.x, rect.origin.y, rect.size.width});
        return found;
    };
    const double stop = NSParagraphStyle::defaultTabInterval();
    EXPECT_EQ(rects({1, 0}), (std::vector<std::vector<double>>{}));
    EXPECT_EQ(rects({1, 1}), (std::vector<std::vector<double>>{{advance, 0, advance}}));
    // The tab covers the room up to its stop.
    EXPECT_EQ(rects({1, 2}), (std::vector<std::vector<double>>{{advance, 0, stop - advance}}));
    // Through the line break: to the width, then the next line's part.
    EXPECT_EQ(rects({3, 3}), (std::vector<std::vector<double>>{{stop, 0, advance}, {stop + advance, 0, 200 - stop - advance}, {0, layout.lines()[1].y, advance}}));
}

} // namespace
