#include "FontCatalogFixture.h"
#include "appkit/TextCanvas.h"

#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"
#include "appkit/NSParagraphStyle.h"
#include "appkit/TextLayout.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

class TextLayoutDrawing : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts());
    }

    static void append(NSMutableAttributedString& text, const std::string& string, CGFloat size)
    {
        text.appendAttributedString(NSAttributedString(NSString::fromUTF8(string), NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, NSFont::fontWithName(NSString::fromUTF8("DejaVuSans"), size)}})));
    }

    // The ink of the canvas between the columns [left, right).
    static TextCanvas::Ink inkBetween(const TextCanvas& canvas, int left, int right)
    {
        TextCanvas::Ink ink;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = left; x < right; ++x)
                if (canvas.coverage(x, y) > 128) {
                    ++ink.count;
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                }
        return ink;
    }
};

// "x", a tab, "X" four times larger: the fragment after the tab begins at
// the first default stop, and both stand on one baseline, the larger
// one's ascent below the line's top.
TEST_F(TextLayoutDrawing, FragmentsStandAtTheirXOnOneBaselinePerLine)
{
    NSMutableAttributedString text;
    append(text, "x", 12);
    append(text, "\tX\n", 48);
    append(text, "x", 12);
    const TextLayout layout(text, 300);
    ASSERT_EQ(layout.lines().size(), 2u);
    ASSERT_EQ(layout.lines()[0].fragments.size(), 2u);
    const auto stop = NSParagraphStyle::defaultTabInterval();
    ASSERT_DOUBLE_EQ(layout.lines()[0].fragments[1].x, stop);

    const int left = 10, top = 20;
    TextCanvas canvas(300, 200);
    layout.draw(NSGraphicsContext::currentContext()->cairo(), text, 0, 1, left, top);
    const auto small = inkBetween(canvas, 0, left + int(stop));
    const auto large = inkBetween(canvas, left + int(stop), canvas.width());
    ASSERT_GT(small.count, 0);
    ASSERT_GT(large.count, 0);
    EXPECT_NEAR(small.bottom, large.bottom, 1);
    EXPECT_NEAR(large.left, left + stop, 2);
    // A capital's top lies just below the ascent: the line's top is the
    // larger font's.
    EXPECT_NEAR(large.top, top, 12);
    EXPECT_GT(large.top, top);
    // Only the first line was asked for.
    EXPECT_LT(large.bottom, top + layout.lines()[1].y);
}

TEST_F(TextLayoutDrawing, ALineIsDrawnAtItsYBelowTheLayoutsTop)
{
    NSMutableAttributedString text;
    append(text, "x\nx", 12);
    const TextLayout layout(text, 300);
    ASSERT_EQ(layout.lines().size(), 2u);
    TextCanvas firstLine(100, 100);
    layout.draw(NSGraphicsContext::currentContext()->cairo(), text, 0, 1, 0, 0);
    const auto one = firstLine.ink();
    TextCanvas secondLine(100, 100);
    layout.draw(NSGraphicsContext::currentContext()->cairo(), text, 1, 2, 0, 0);
    const auto two = secondLine.ink();
    ASSERT_GT(one.count, 0);
    ASSERT_GT(two.count, 0);
    EXPECT_NEAR(two.top - one.top, layout.lines()[1].y, 1);
    EXPECT_EQ(two.left, one.left);
}

// Spaces at the end of a line hang past it and show nothing: the line's
// visible extent ends with its last word, and a line of nothing to show has
// none.
TEST_F(TextLayoutDrawing, TheVisibleExtentLeavesOutHangingSpacesAndEmptyLines)
{
    NSMutableAttributedString text;
    append(text, "\tword   \n\nend", 12);
    const TextLayout layout(text, 300);
    ASSERT_EQ(layout.lines().size(), 3u);
    NSMutableAttributedString word;
    append(word, "word", 12);
    const auto extent = layout.visibleExtent(text, 0);
    ASSERT_TRUE(extent.has_value());
    EXPECT_DOUBLE_EQ(extent->first, NSParagraphStyle::defaultTabInterval());
    EXPECT_NEAR(extent->second, NSParagraphStyle::defaultTabInterval() + word.size().width, 1e-6);
    EXPECT_FALSE(layout.visibleExtent(text, 1).has_value());
}

} // namespace
