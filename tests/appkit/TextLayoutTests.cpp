/*
 * Checks where TextLayout puts text: line breaks, tab stops, indents, bidirectional runs, carets,
 * hit testing and selection rectangles. A test builds an attributed string with the fixture's
 * helpers, lays it out at a given width, and compares the ranges and positions of the resulting
 * lines and fragments with values worked out by hand. Those values rest on one monospaced font at
 * one size, so that widths can be given as character counts times a constant. The paragraph style
 * tests come first because the layout tests rely on the default stops they establish.
 */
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

// DejaVu Sans Mono: every character advances by 1233 of the 2048 units
// of its em, and a line is 1901 + 483 units high.
constexpr double size = 14;
// 1233 / 2048 * 14 is about 8.429 points. Widths in the tests are often a half column over or
// under a whole number of advances, so that rounding cannot decide whether a character fits.
constexpr double advance = 1233.0 / 2048 * size;
// (1901 + 483) / 2048 * 14 is about 16.297 points, with no extra leading between lines. Another
// font or size would change this and the advance together.
constexpr double lineHeight = (1901.0 + 483) / 2048 * size;

// The helpers are static and hold no state, so each test owns its string and its layout. A layout
// does not keep the caller from needing the string: the query methods take it again as an
// argument.
class TextLayoutTest : public FontCatalogTest {
protected:
    // The base fixture must be set up before the fonts are chosen. The expected positions hold
    // only if the font names used below resolve to the DejaVu fonts.
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts());
    }

    // With a null style no paragraph attribute is added at all, so the layout falls back on the
    // default style and its stops. The font defaults to the monospaced one; tests that pass
    // another name cannot use the advance constant.
    static Ref<NSMutableAttributedString> text(const std::string& string, const Ref<NSParagraphStyle>& style = nullptr, const char* fontName = "DejaVuSansMono")
    {
        auto result = std::make_shared<NSMutableAttributedString>(NSString::fromUTF8(string),
            NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, NSFont::fontWithName(NSString::fromUTF8(fontName), size)}}));
        if (style)
            result->addAttribute(NSParagraphStyleAttributeName, style, NSMakeRange(0, result->length()));
        return result;
    }

    // Starts from a copy of the default style and replaces its stops. An empty list therefore
    // means a style with no stops, which differs from passing no style to text(). Stops are added
    // in the order given, so callers can also pass them unsorted.
    static Ref<NSMutableParagraphStyle> styleWith(std::vector<double> stops, double headIndent = 0)
    {
        auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
        auto tabs = NSMutableArray::array();
        for (double stop : stops)
            tabs->addObject(std::make_shared<NSTextTab>(NSLeftTabStopType, stop));
        style->setTabStops(tabs);
        style->setHeadIndent(headIndent);
        return style;
    }

    // Ranges count UTF-16 units while the result is UTF-8, so a range must not be applied to the
    // std::string a test began with once the text leaves ASCII.
    static std::string substring(const NSAttributedString& text, NSRange range) { return text.string()->substringWithRange(range)->UTF8String(); }

    // Uses each line's whole range, so hanging spaces and line separators appear in the expected
    // strings even though separators belong to no fragment.
    static std::vector<std::string> lineTexts(const NSAttributedString& text, const TextLayout& layout)
    {
        std::vector<std::string> result;
        for (const auto& line : layout.lines())
            result.push_back(substring(text, line.range));
        return result;
    }
};

// The stops run from 28 to 12 * 28 = 336. The tab tests below spell out the same positions.
TEST_F(TextLayoutTest, DefaultStyleHasTwelveLeftStopsTwentyEightPointsApart)
{
    auto style = NSParagraphStyle::defaultParagraphStyle();
    EXPECT_EQ(style->headIndent(), 0);
    auto stops = style->tabStops();
    ASSERT_EQ(stops->count(), 12u);
    double expected = 28;
    for (const auto& object : *stops) {
        // The array holds plain objects, so the cast is asserted before the tab is used.
        auto tab = cast<NSTextTab>(object);
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->tabStopType(), NSLeftTabStopType);
        EXPECT_EQ(tab->location(), expected);
        expected += 28;
    }
}

TEST_F(TextLayoutTest, MutableStyleTakesSortedStopsAndLeavesTheDefaultAlone)
{
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->setParagraphStyle(NSParagraphStyle::defaultParagraphStyle());
    EXPECT_TRUE(style->isEqual(*NSParagraphStyle::defaultParagraphStyle()));

    // Given as 296, 24 and read back as 24, 296: the setter sorts, so code that walks the stops
    // can take the first one beyond the pen.
    style->setTabStops(NSArray::arrayWithObjects({std::make_shared<NSTextTab>(NSLeftTabStopType, 296.0), std::make_shared<NSTextTab>(NSLeftTabStopType, 24.0)}));
    style->setHeadIndent(0);
    ASSERT_EQ(style->tabStops()->count(), 2u);
    EXPECT_EQ(cast<NSTextTab>(style->tabStops()->objectAtIndex(0))->location(), 24);
    EXPECT_EQ(cast<NSTextTab>(style->tabStops()->objectAtIndex(1))->location(), 296);
    EXPECT_FALSE(style->isEqual(*NSParagraphStyle::defaultParagraphStyle()));
    // The default style is shared, so editing a style that was filled from it must leave its
    // twelve stops in place.
    EXPECT_EQ(NSParagraphStyle::defaultParagraphStyle()->tabStops()->count(), 12u);

    style->setHeadIndent(10);
    auto copy = style->mutableCopy();
    EXPECT_TRUE(copy->isEqual(*style));
    EXPECT_EQ(copy->headIndent(), 10);

    // An array element that is not a tab stop is refused with an exception.
    EXPECT_THROW(style->setTabStops(NSArray::arrayWithObjects({"28"_ns})), NSException);
    // Null clears the stops; it does not bring the default ones back.
    style->setTabStops(nullptr);
    EXPECT_EQ(style->tabStops()->count(), 0u);
}

// A tab belongs to the fragment it ends, and the text after it starts a new fragment at the stop.
// In "abcd\tc" the pen is at 4 * 8.43 = 33.7, already past 28, so "c" starts at 56.
TEST_F(TextLayoutTest, TabsGoToTheNextStopAfterThePen)
{
    struct Case {
        const char* name;
        std::string string;
        std::vector<double> stops; // empty: the default style
        std::vector<double> fragmentXs;
    };
    const std::vector<Case> cases = {
        {"short text to the first stop", "ab\tc", {}, {0, 28}},
        {"text past a stop to the one after", "abcd\tc", {}, {0, 56}},
        {"a tab at the start", "\tab", {}, {0, 28}},
        {"tabs one after another", "a\t\tb", {}, {0, 28, 56}},
        {"to the last default stop", "\t\t\t\t\t\t\t\t\t\t\t\ta", {}, {0, 28, 56, 84, 112, 140, 168, 196, 224, 252, 280, 308, 336}},
        {"set stops in any order", "a\tb\tc", {296, 24}, {0, 24, 296}},
        {"a stop behind the pen is skipped", "abcdefgh\tb", {24, 296}, {0, 296}},
    };
    for (const auto& c : cases) {
        // Here an empty list selects the default style, by passing null, and not a style without
        // stops.
        auto string = text(c.string, c.stops.empty() ? nullptr : styleWith(c.stops));
        TextLayout layout(*string, 1000);
        ASSERT_EQ(layout.lines().size(), 1u) << c.name;
        const auto& fragments = layout.lines()[0].fragments;
        ASSERT_EQ(fragments.size(), c.fragmentXs.size()) << c.name;
        // The fragments must cover the string without gaps or overlaps: each begins where the one
        // before it ended, and the last ends at the string's length. This holds in reading order
        // because the text is all left to right.
        NSUInteger next = 0;
        for (std::size_t index = 0; index < fragments.size(); ++index) {
            EXPECT_NEAR(fragments[index].x, c.fragmentXs[index], 1e-9) << c.name << ", fragment " << index;
            EXPECT_EQ(fragments[index].range.location, next) << c.name << ", fragment " << index;
            next = NSMaxRange(fragments[index].range);
        }
        EXPECT_EQ(next, string->length()) << c.name;
    }
}

// The tab itself moves to the new line and is applied again from that line's start. With stops 24
// and 296, the third tab of "a\tb\tc\td" finds nothing after 296, so "\td" opens the next line and
// "d" stands at 24.
TEST_F(TextLayoutTest, ATabWithNoStopLeftOnItsLineBeginsTheNext)
{
    struct Case {
        const char* name;
        std::string string;
        std::vector<double> stops;
        double headIndent;
        double width;
        std::vector<std::string> lines;
        std::vector<std::vector<double>> fragmentXs;
    };
    const std::vector<double> defaultStops = {28, 56, 84, 112, 140, 168, 196, 224, 252, 280, 308, 336};
    // A stop beyond the width counts as missing: at width 200 the stop at 296 cannot be used. With
    // a head indent of 10 the wrapped tab starts at 10 and still goes to 24, since stops are
    // measured from the layout's edge and not from the indent.
    const std::vector<Case> cases = {
        {"past the last default stop", "\t\t\t\t\t\t\t\t\t\t\t\t\ta", defaultStops, 0, 1000, {"\t\t\t\t\t\t\t\t\t\t\t\t", "\ta"},
            {{0, 28, 56, 84, 112, 140, 168, 196, 224, 252, 280, 308}, {0, 28}}},
        {"past the last set stop", "a\tb\tc\td", {24, 296}, 0, 1000, {"a\tb\tc", "\td"}, {{0, 24, 296}, {0, 24}}},
        {"entries that each begin with a tab stay in two columns", "\taa\tbb\tcc\tdd\tee", {24, 296}, 0, 1000, {"\taa\tbb", "\tcc\tdd", "\tee"},
            {{0, 24, 296}, {0, 24, 296}, {0, 24}}},
        {"a stop past the width", "a\tb\tc", {24, 296}, 0, 200, {"a\tb", "\tc"}, {{0, 24}, {0, 24}}},
        {"from the head indent", "a\tb\tc", {24, 296}, 10, 200, {"a\tb", "\tc"}, {{0, 24}, {10, 24}}},
        {"no stops at all: the tab leaves the pen at the line's start", "a\tb", {}, 0, 1000, {"a", "\tb"}, {{0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        auto string = text(c.string, styleWith(c.stops, c.headIndent));
        TextLayout layout(*string, c.width);
        // Asserted, not merely expected, because the loop below indexes the layout's lines by the
        // expected count.
        ASSERT_EQ(lineTexts(*string, layout), c.lines) << c.name;
        for (std::size_t line = 0; line < c.lines.size(); ++line) {
            std::vector<double> xs;
            for (const auto& fragment : layout.lines()[line].fragments)
                xs.push_back(fragment.x);
            // Exact comparison works because these positions are the stops, the indent or zero
            // themselves, not sums of glyph widths.
            EXPECT_EQ(xs, c.fragmentXs[line]) << c.name << ", line " << line;
        }
    }
}

// Only what is visible has to fit; spaces after it hang past the width. "aaa bbb " has 8
// characters but fits 7 columns, as its last space is not counted. A word is split only when it is
// wider than a whole line, and its remainder shares a line with what follows: "ij k" takes 4 of
// 4.5 columns.
TEST_F(TextLayoutTest, LinesBreakWhereWordsMayBreak)
{
    struct Case {
        const char* name;
        std::string string;
        double columns; // the width, in characters
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"words to a line as they fit", "aaa bbb ccc", 7.5, {"aaa bbb ", "ccc"}},
        {"a line as wide as the width", "aaa bbb ccc", 7, {"aaa bbb ", "ccc"}},
        {"one word a line", "aaa bbb ccc", 5, {"aaa ", "bbb ", "ccc"}},
        {"spaces hang past the width", "aaa      bbb", 3.5, {"aaa      ", "bbb"}},
        {"after a hyphen", "well-known name", 7, {"well-", "known ", "name"}},
        {"never at a no-break space", "x aa\u00A0bb", 6, {"x ", "aa\u00A0bb"}},
        {"within a word wider than the line", "abcdefghij k", 4.5, {"abcd", "efgh", "ij k"}},
        {"a long word in lines as full as they go", "abcdefghijklmnopqrstuvwxyz", 10.5, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        {"at least one character a line", "abc", 0.5, {"a", "b", "c"}},
        {"a character with its marks", "e\u0301e\u0301", 0.5, {"e\u0301", "e\u0301"}},
        {"all on one line", "aaa bbb", 100, {"aaa bbb"}},
    };
    for (const auto& c : cases) {
        auto string = text(c.string);
        TextLayout layout(*string, c.columns * advance);
        EXPECT_EQ(lineTexts(*string, layout), c.lines) << c.name;
        EXPECT_EQ(layout.width(), c.columns * advance);
        // Each line must begin exactly where the one above ends, so the heights are summed as the
        // lines are walked.
        double y = 0;
        for (const auto& line : layout.lines()) {
            EXPECT_DOUBLE_EQ(line.y, y) << c.name;
            EXPECT_DOUBLE_EQ(line.height, lineHeight) << c.name;
            y += line.height;
        }
    }
}

// The width is 8 advances, about 67.4. After the indent of 20, 47.4 remain, or 5.6 characters:
// "ccc ddd" needs 7 and breaks, while "fff ggg" opens a paragraph at 0 and fits.
TEST_F(TextLayoutTest, HeadIndentMovesTheLinesAfterTheFirstOfEachParagraph)
{
    const double indent = 20;
    auto string = text("aaa bbb ccc ddd\u2028e\nfff ggg", styleWith({28, 56}, indent));
    TextLayout layout(*string, 8 * advance);
    ASSERT_EQ(lineTexts(*string, layout), (std::vector<std::string>{"aaa bbb ", "ccc ", "ddd\u2028", "e\n", "fff ggg"}))
        << "the indent leaves room for fewer characters; a line separator does not begin a paragraph";
    // The fourth line, "e", is indented although it follows a separator, because U+2028 ends a
    // line but not the paragraph. The newline after it does end the paragraph, so the fifth
    // returns to 0.
    const std::vector<double> starts = {0, indent, indent, indent, 0};
    for (std::size_t index = 0; index < starts.size(); ++index) {
        ASSERT_FALSE(layout.lines()[index].fragments.empty());
        EXPECT_EQ(layout.lines()[index].fragments[0].x, starts[index]) << "line " << index;
    }

    // The word after the tab fits neither after the stop nor on a line of
    // its own after the indent.
    auto tabbed = text("aa\tbbbbbbbb", styleWith({28, 56}, indent));
    // After the stop at 28 there is room for 4.7 characters, and after the indent for 5.6. The
    // eight letters fit neither, so the word moves to a new line first and is then split into 5
    // and 3.
    TextLayout tabbedLayout(*tabbed, 8 * advance);
    ASSERT_EQ(lineTexts(*tabbed, tabbedLayout), (std::vector<std::string>{"aa\t", "bbbbb", "bbb"}));
    EXPECT_EQ(tabbedLayout.lines()[1].fragments[0].x, indent);
    EXPECT_EQ(tabbedLayout.lines()[2].fragments[0].x, indent);
}

// "\r\n" counts as one separator. A final newline adds no line to lines(), though caretRect still
// answers for the position after it, as the caret test below shows.
TEST_F(TextLayoutTest, NewlinesEndParagraphs)
{
    auto string = text("one\n\ntwo\r\nthree\n");
    TextLayout layout(*string, 1000);
    ASSERT_EQ(lineTexts(*string, layout), (std::vector<std::string>{"one\n", "\n", "two\r\n", "three\n"}))
        << "no line after the last separator";
    // A line holding only a separator has a range and a height but no fragments, so code that
    // reads a line's first fragment must check for this.
    EXPECT_TRUE(layout.lines()[1].fragments.empty());
    EXPECT_DOUBLE_EQ(layout.lines()[1].height, lineHeight) << "an empty line is as high as its font's line";
    ASSERT_EQ(layout.lines()[2].fragments.size(), 1u);
    // "two" starts at 5, after "one" and two newlines, and its length of 3 leaves out both
    // characters of "\r\n".
    EXPECT_EQ(layout.lines()[2].fragments[0].range, NSMakeRange(5, 3)) << "separators are in no fragment";
    EXPECT_DOUBLE_EQ(layout.lines()[3].y, 3 * lineHeight);

    EXPECT_TRUE(TextLayout(*text(""), 100).lines().empty());
}

TEST_F(TextLayoutTest, MixedDirectionsAreInVisualOrder)
{
    // A left-to-right paragraph with an Arabic phrase holding a number: the
    // phrase runs right to left, the number inside it left to right, and
    // the spaces at its edges, between it and the Latin and Japanese words,
    // belong to the paragraph's direction.
    const std::string latin = "Latin ", arabic1 = "\u0639\u0631\u0628\u064A ", number = "123", arabic2 = " \u0643\u0644\u0645\u0629",
                      japanese = " \u65E5\u672C\u8A9E";
    auto string = text(latin + arabic1 + number + arabic2 + japanese, nullptr, "DejaVuSans");
    TextLayout layout(*string, 1000);
    ASSERT_EQ(layout.lines().size(), 1u);
    const auto& fragments = layout.lines()[0].fragments;
    std::vector<std::string> order;
    for (const auto& fragment : fragments)
        order.push_back(substring(*string, fragment.range));
    // Fragments come in the order they are drawn, not in string order: arabic2 follows the number
    // in the text but stands to its left. The spaces next to the number stay inside the Arabic
    // fragments, while those next to the Latin and Japanese words stay with these.
    EXPECT_EQ(order, (std::vector<std::string>{latin, arabic2, number, arabic1, japanese}));

    // Without tabs, fragments in visual order lie edge to edge, so each x is the sum of the widths
    // before it.
    double x = 0;
    for (const auto& fragment : fragments) {
        EXPECT_NEAR(fragment.x, x, 1e-9) << substring(*string, fragment.range);
        EXPECT_GT(fragment.width, 0) << substring(*string, fragment.range);
        x += fragment.width;
    }

    // Broken after the number, each line is ordered on its own, and the
    // space that ends the first goes to the paragraph's direction.
    const double firstLine = text(latin + arabic1 + number, nullptr, "DejaVuSans")->size().width;
    // The extra point keeps rounding from pushing the number to the next line. The space after it
    // does not fit, but hangs.
    TextLayout broken(*string, firstLine + 1);
    std::vector<std::vector<std::string>> lines;
    for (const auto& line : broken.lines()) {
        lines.emplace_back();
        for (const auto& fragment : line.fragments)
            lines.back().push_back(substring(*string, fragment.range));
    }
    // The hanging space becomes a fragment of its own at the right end, since it no longer lies
    // between two parts of the phrase. substr(1) drops that one-byte space from the start of the
    // second line's Arabic.
    EXPECT_EQ(lines, (std::vector<std::vector<std::string>>{{latin, number, arabic1, " "}, {arabic2.substr(1), japanese}}));
}

// What an editor asks of a layout: carets, points and selections.

TEST_F(TextLayoutTest, TheCaretStandsBeforeItsCharacterOnItsLine)
{
    // "abc def " wraps before "ghi" in a width of 9 advances.
    auto content = text("abc def ghi\n\tx");
    const TextLayout layout(*content, advance * 9);
    ASSERT_EQ(layout.lines().size(), 3u);
    struct Case {
        NSUInteger index;
        double x;
        std::size_t line;
    };
    // The index may equal the string's length, here 14, which is the caret after the last
    // character. Index 8 lies on the border of two lines and belongs to the later one, because a
    // caret stands before its character.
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
    auto ended = text("ab\n");
    const TextLayout endedLayout(*ended, 200);
    // The string is 3 units long and lines() has a single entry, yet the caret moves one line
    // height down, to where the next typed character would appear.
    const NSRect below = endedLayout.caretRect(*ended, 3);
    EXPECT_EQ(below.origin.x, 0);
    EXPECT_NEAR(below.origin.y, lineHeight, 1e-6);
    // 1.5 line heights is the middle of that extra row. It holds one position only, so the x of 50
    // makes no difference.
    EXPECT_EQ(endedLayout.characterIndexAtPoint(*ended, NSMakePoint(50, lineHeight * 1.5)), 3u);
}

TEST_F(TextLayoutTest, APointFindsTheNearestBoundaryOfItsLine)
{
    auto content = text("abc def ghi\nxy");
    const TextLayout layout(*content, advance * 9);
    struct Case {
        double x, y;
        NSUInteger index;
    };
    // A boundary wins once the point passes the middle of a character: 0.4 of an advance gives 0,
    // and 0.6 gives 1. Far right on the wrapped line gives 7 and not 8, since the caret for 8
    // would jump to the line below. Points above or below the text use the first or last line with
    // their x kept, so 1.2 advances on "xy" gives 12 + 1 = 13.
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
        // Half the caret's height is added so that the point lies well inside its line and not on
        // the border with the one above.
        EXPECT_EQ(layout.characterIndexAtPoint(*content, NSMakePoint(caret.origin.x, caret.origin.y + caret.size.height / 2)), index);
    }
}

// The index between the two runs could be drawn at the end of "ab" or at the right edge of the
// Hebrew. The caret goes before the character it precedes, so index 2 stands at the right edge,
// and higher indices move left until 5, the string's end, reaches hebrew.x.
TEST_F(TextLayoutTest, RightToLeftRunsCountFromTheirRightEnd)
{
    // "ab", then three Hebrew letters drawn right to left.
    auto content = text("ab\u05D0\u05D1\u05D2");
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
    // Each point lies 0.1 inside the fragment, so it hits the Hebrew run and not its neighbour.
    // Its right edge gives the run's first index and its left edge the last.
    EXPECT_EQ(layout.characterIndexAtPoint(*content, NSMakePoint(hebrew.x + hebrew.width - 0.1, 1)), 2u);
    EXPECT_EQ(layout.characterIndexAtPoint(*content, NSMakePoint(hebrew.x + 0.1, 1)), 5u);
}

// Adjoining characters and a tab on one line share a rectangle, while a selected line break adds
// its own, from the end of the text to the layout's width. Range {3, 3} takes in "c", the break
// and "x", which gives two rectangles on the first line and one on the second. An empty range
// gives none.
TEST_F(TextLayoutTest, ASelectionCoversItsCharactersTabsAndLineBreaks)
{
    auto content = text("ab\tc\nxyz");
    const TextLayout layout(*content, 200);
    // Leaves out the height, so these cases check only the place and width of each rectangle, in
    // the order the layout returns them.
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
