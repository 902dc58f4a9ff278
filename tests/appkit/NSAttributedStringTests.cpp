/*
 * Checks attributed strings, fixed and mutable, by flattening them into a short notation and
 * comparing that with an expected text. The helper walks a string one effective range at a time,
 * so a run that fails to split or to merge changes the brackets and fails the comparison. The
 * editing tests go on working with one string, so their expectations build on the steps before.
 * Further tests cover ranges that must raise, word selection by double click, and the text storage
 * class, which inherits the editing behaviour.
 */
#include "appkit/NSAttributedString.h"
#include "appkit/NSTextStorage.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

const auto colour = "Colour"_ns;
const auto weight = "Weight"_ns;

Ref<NSDictionary> attributes(std::initializer_list<std::pair<id, id>> entries) { return NSDictionary::dictionaryWithObjectsAndKeys(entries); }

// The text as runs: "[chars|Colour=value,...]" for each effective range.
std::string runs(const NSAttributedString& text)
{
    std::string result;
    // The walk jumps to the end of each returned range, so it ends only if every range reaches
    // past index. Empty text skips the loop and gives "", not "[]".
    for (NSUInteger index = 0; index < text.length();) {
        NSRange range;
        auto dictionary = text.attributesAtIndex(index, &range);
        result += "[" + text.string()->substringWithRange(range)->UTF8String();
        // The keys are tried in a fixed order, colour before weight, so the expected texts do not
        // depend on the order of the dictionary. A key that is absent adds nothing.
        for (const auto& key : {colour, weight})
            if (auto value = cast<NSString>(dictionary->objectForKey(key)))
                result += "|" + key->UTF8String() + "=" + value->UTF8String();
        result += "]";
        index = NSMaxRange(range);
    }
    return result;
}

TEST(NSAttributedString, HoldsItsTextWithOneRunOfAttributes)
{
    NSAttributedString text("Hello"_ns, attributes({{colour, "red"_ns}}));
    EXPECT_EQ(text.string()->UTF8String(), "Hello");
    EXPECT_EQ(text.length(), 5u);
    NSRange range;
    // Index 4 is the last character, yet the range handed back is the whole run from 0.
    EXPECT_EQ(cast<NSString>(text.attribute(colour, 4, &range))->UTF8String(), "red");
    EXPECT_EQ(range, NSMakeRange(0, 5));
    EXPECT_FALSE(text.attribute(weight, 0, nullptr));
    // An index equal to the length names no character, so 5 raises for a text of five.
    EXPECT_THROW(text.attributesAtIndex(5, nullptr), NSException);
    EXPECT_EQ(NSAttributedString("x"_ns).attributesAtIndex(0, nullptr)->count(), 0u);
    EXPECT_EQ(NSAttributedString().length(), 0u);
    EXPECT_EQ(runs(*text.attributedSubstringFromRange(NSMakeRange(1, 3))), "[ell|Colour=red]");
}

TEST(NSMutableAttributedString, AttributeChangesSplitRunsAndEqualNeighboursMerge)
{
    NSMutableAttributedString text("Hello World"_ns, attributes({{colour, "red"_ns}}));
    text.addAttribute(weight, "bold"_ns, NSMakeRange(0, 5));
    EXPECT_EQ(runs(text), "[Hello|Colour=red|Weight=bold][ World|Colour=red]");
    // The range covers indexes 3 to 6, "lo W", and crosses the run boundary at 5. Both runs are
    // cut, which makes four, and the bold of "lo" survives because adding one key leaves the
    // others alone.
    text.addAttribute(colour, "blue"_ns, NSMakeRange(3, 4));
    EXPECT_EQ(runs(text), "[Hel|Colour=red|Weight=bold][lo|Colour=blue|Weight=bold][ W|Colour=blue][orld|Colour=red]");
    // Setting replaces the whole dictionary, so weight goes from the first seven characters too.
    // They then equal the red "orld" and everything becomes one run.
    text.setAttributes(attributes({{colour, "red"_ns}}), NSMakeRange(0, 7));
    EXPECT_EQ(runs(text), "[Hello World|Colour=red]");
    text.removeAttribute(colour, NSMakeRange(5, 6));
    EXPECT_EQ(runs(text), "[Hello|Colour=red][ World]");
    text.addAttributes(attributes({{colour, "red"_ns}}), NSMakeRange(5, 6));
    NSRange range;
    // Index 8 lies in the part just coloured; a range starting at 0 shows that it merged with the
    // run before it.
    text.attributesAtIndex(8, &range);
    EXPECT_EQ(range, NSMakeRange(0, 11)) << "an effective range is the longest one";
    EXPECT_THROW(text.addAttribute(weight, nullptr, NSMakeRange(0, 1)), NSException);
}

TEST(NSMutableAttributedString, ReplacedCharactersTakeTheAttributesOfTheirPlace)
{
    struct Case {
        NSRange range;
        const char* replacement;
        const char* expected;
    };
    // "ab" is red, "cd" blue.
    const Case cases[] = {
        {{1, 2}, "XY", "[aXY|Colour=red][d|Colour=blue]"},
        {{2, 0}, "X", "[abX|Colour=red][cd|Colour=blue]"},
        {{0, 0}, "X", "[Xab|Colour=red][cd|Colour=blue]"},
        {{4, 0}, "X", "[ab|Colour=red][cdX|Colour=blue]"},
        {{2, 1}, "", "[ab|Colour=red][d|Colour=blue]"},
        {{0, 4}, "new", "[new|Colour=red]"},
        {{0, 4}, "", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.replacement + std::string(" at ") + std::to_string(test.range.location));
        NSMutableAttributedString text("ab"_ns, attributes({{colour, "red"_ns}}));
        // The boundary between red and blue is at index 2 of "abcd", where most of the cases
        // probe.
        text.appendAttributedString(NSAttributedString("cd"_ns, attributes({{colour, "blue"_ns}})));
        // Plain text takes the attributes of the first character it replaces: {1, 2} removes "bc",
        // so "XY" is red like "b". With nothing replaced it takes those of the character before,
        // and at index 0 those of the character after.
        text.replaceCharactersInRange(test.range, NSString::fromUTF8(test.replacement));
        EXPECT_EQ(runs(text), test.expected);
    }
}

TEST(NSMutableAttributedString, InsertedTextKeepsItsOwnAttributes)
{
    NSMutableAttributedString text("ad"_ns, attributes({{colour, "red"_ns}}));
    text.insertAttributedString(NSAttributedString("bc"_ns, attributes({{colour, "blue"_ns}})), 1);
    EXPECT_EQ(runs(text), "[a|Colour=red][bc|Colour=blue][d|Colour=red]");
    // The source is the string being changed, so its contents must be taken as they were before
    // the append. The red "d" at the end meets the red "a" at the start and they join as "da".
    text.appendAttributedString(text);
    EXPECT_EQ(runs(text), "[a|Colour=red][bc|Colour=blue][da|Colour=red][bc|Colour=blue][d|Colour=red]");
    text.deleteCharactersInRange(NSMakeRange(1, 2));
    EXPECT_EQ(runs(text), "[ada|Colour=red][bc|Colour=blue][d|Colour=red]") << "runs that meet after a deletion merge";
    // An attributed replacement brings its own attributes, here none, so "ZZ" does not turn blue
    // like the "bc" it replaces.
    text.replaceCharactersInRange(NSMakeRange(3, 2), NSAttributedString("ZZ"_ns));
    EXPECT_EQ(runs(text), "[ada|Colour=red][ZZ][d|Colour=red]");
    text.setAttributedString(NSAttributedString("plain"_ns));
    EXPECT_EQ(runs(text), "[plain]");

    NSMutableAttributedString same("ad"_ns, attributes({{colour, "red"_ns}}));
    same.insertAttributedString(NSAttributedString("bc"_ns, attributes({{colour, "red"_ns}})), 1);
    EXPECT_EQ(runs(same), "[abcd|Colour=red]") << "the run split by an equal insertion joins up again on both sides";
    NSRange whole;
    same.attributesAtIndex(0, &whole);
    EXPECT_EQ(whole, NSMakeRange(0, 4));
}

TEST(NSMutableAttributedString, RangesBeyondTheTextRaise)
{
    // The text has three characters. The first three ranges end at 4, one past the end, by start,
    // by length and by both; the last two use NSNotFound as a start and as a length.
    const NSRange ranges[] = {{4, 0}, {0, 4}, {2, 2}, {NSNotFound, 0}, {1, NSNotFound}};
    for (const auto& range : ranges) {
        NSMutableAttributedString text("abc"_ns);
        EXPECT_THROW(text.replaceCharactersInRange(range, "x"_ns), NSException) << range.location << "," << range.length;
        EXPECT_THROW(text.setAttributes(nullptr, range), NSException);
        EXPECT_THROW(text.addAttribute(colour, "red"_ns, range), NSException);
        EXPECT_THROW(text.attributedSubstringFromRange(range), NSException);
        EXPECT_THROW(text.insertAttributedString(NSAttributedString("x"_ns), range.location + range.length), NSException);
        // A call that raised must have left the text and its runs untouched.
        EXPECT_EQ(runs(text), "[abc]");
    }
}

TEST(NSAttributedString, ADoubleClickTakesTheWordSpacesOrMarkAtTheIndex)
{
    // Indexes count UTF-16 units: the comma is at 11, two spaces at 12 and 13, "café" at 14 to 17,
    // the ideographs at 19 and 20, and the length is 21.
    const NSAttributedString text(NSString::fromUTF16(u"Font\u2019s menu,  caf\u00e9 \u6F22\u5B57"));
    struct Case {
        NSUInteger index;
        NSRange word;
    };
    // The apostrophe belongs to its word, so index 5 gives all of "Font’s". A comma stands alone,
    // while neighbouring spaces are taken together. Index 21, the end of the text, still gives the
    // last word; 22 raises.
    for (const auto& [index, word] : std::vector<Case>{
             {0, {0, 6}},
             {5, {0, 6}},
             {6, {6, 1}},
             {8, {7, 4}},
             {11, {11, 1}},
             {12, {12, 2}},
             {15, {14, 4}},
             // Ideographs: ICU's dictionary takes them as one word.
             {19, {19, 2}},
             {21, {19, 2}},
         })
        EXPECT_EQ(text.doubleClickAtIndex(index), word) << index;
    EXPECT_EQ(NSAttributedString().doubleClickAtIndex(0), NSMakeRange(0, 0));
    EXPECT_THROW(text.doubleClickAtIndex(22), NSException);
}

TEST(NSTextStorage, IsAMutableAttributedStringByName)
{
    auto storage = NSClassFromString("NSTextStorage");
    ASSERT_TRUE(storage);
    // The class is looked up by name at run time, so this checks its registered superclass, not
    // just the C++ base.
    EXPECT_TRUE(storage->isSubclassOf(*NSClassFromString("NSMutableAttributedString")));
    NSTextStorage text;
    text.appendAttributedString(NSAttributedString("\tDejaVu Sans"_ns, attributes({{colour, "red"_ns}})));
    text.appendAttributedString(NSAttributedString("\tDejaVu Serif"_ns, attributes({{colour, "red"_ns}})));
    EXPECT_EQ(runs(text), "[\tDejaVu Sans\tDejaVu Serif|Colour=red]");
    // Equality holds between different classes and compares text with attributes, however many
    // appends built the storage.
    EXPECT_TRUE(text.isEqual(NSAttributedString("\tDejaVu Sans\tDejaVu Serif"_ns, attributes({{colour, "red"_ns}}))));
}

} // namespace
