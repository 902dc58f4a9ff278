#include "foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

// One path and the result expected from each of the four operations on it.
struct PathCase {
    const char* path;
    const char* lastComponent;
    const char* withoutLastComponent;
    // Without its dot, and empty if there is none. A leading dot starts no extension, as ".hidden"
    // shows, nor does a dot in a parent folder, as in "/a.b/c".
    const char* extension;
    const char* withoutExtension;
};

TEST(NSString, PathOperationsFollowThePlatform)
{
    // A trailing slash is dropped before the path is split, so "/tmp/lock/" gives "lock" and
    // "/tmp". The root is its own last component and its own parent. Of several dots only the last
    // counts: "My.Set.collection" becomes "My.Set".
    const PathCase cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff", "/tmp/scratch"},
        {"/tmp/lock/", "lock", "/tmp", "", "/tmp/lock"},
        {"/tmp/", "tmp", "/", "", "/tmp"},
        {"/", "/", "/", "", "/"},
        {"scratch", "scratch", "", "", "scratch"},
        {"", "", "", "", ""},
        {"/a.b/c", "c", "/a.b", "", "/a.b/c"},
        {"All Fonts", "All Fonts", "", "", "All Fonts"},
        {"My.Set.collection", "My.Set.collection", "", "collection", "My.Set"},
        {".hidden", ".hidden", "", "", ".hidden"},
    };
    for (const auto& c : cases) {
        auto path = NSString::fromUTF8(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path->lastPathComponent()->UTF8String(), c.lastComponent);
        EXPECT_EQ(path->stringByDeletingLastPathComponent()->UTF8String(), c.withoutLastComponent);
        EXPECT_EQ(path->pathExtension()->UTF8String(), c.extension);
        EXPECT_EQ(path->stringByDeletingPathExtension()->UTF8String(), c.withoutExtension);
    }
}

TEST(NSString, AppendingPathComponentsJoinsWithOneSlash)
{
    // Slashes at the joint collapse to one and a trailing one is dropped: "/tmp" with "/a/" gives
    // "/tmp/a". An empty base adds no leading slash, and an empty component leaves the base as it
    // is.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/Users/ann", "Library", "/Users/ann/Library"},
        {"/Users/ann/", "Library", "/Users/ann/Library"},
        {"/", "Library", "/Library"},
        {"", "Library", "Library"},
        {"/tmp", "", "/tmp"},
        {"/tmp", "/a/", "/tmp/a"},
    };
    for (const auto& [base, component, joined] : cases)
        EXPECT_EQ(NSString::fromUTF8(base)->stringByAppendingPathComponent(component)->UTF8String(), joined) << base << " + " << component;
    EXPECT_EQ("Helvetica-Bold"_ns->stringByAppendingPathExtension("tiff")->UTF8String(), "Helvetica-Bold.tiff");
}

TEST(NSString, FormatTakesArgumentTextLiterally)
{
    EXPECT_EQ(NSString::format("Glyphwise%C", 0x2122)->characters(), u"Glyphwise\u2122");
    EXPECT_EQ(NSString::format("%f", 18.0)->UTF8String(), "18.000000");
    // 2.25 is exact in binary, so one decimal is a tie and rounds to the even digit, 2.2. The
    // percent signs inside the inserted string are not expanded a second time.
    EXPECT_EQ(NSString::format("%.1f|%d|%%|%@", 2.25, 42, "%@ %d"_ns)->UTF8String(), "2.2|42|%|%@ %d");
    EXPECT_EQ(NSString::format("%@ is here", id())->UTF8String(), "(null) is here");
    // Running out of arguments raises, and so does %s when it is given a string object.
    EXPECT_THROW(NSString::format("%@ and %@", "one"_ns), NSException);
    EXPECT_THROW(NSString::format("%s", "x"_ns), NSException);
}

TEST(NSString, NumericAndBooleanReadings)
{
    // The number is read from the longest numeric beginning, so "1e" is 1 and "6.5pt" is 6.5. The
    // boolean is not simply a number other than zero: "YES" reads as 0 but true, while ".5" reads
    // as 0.5 but false.
    const std::tuple<const char*, double, bool> cases[] = {
        {"14", 14.0, true},       {"18.000000", 18.0, true}, {"  6.5pt", 6.5, true}, {"", 0.0, false},
        {"abc", 0.0, false},      {"-2e1", -20.0, true},    {"YES", 0.0, true},     {"NO", 0.0, false},
        {"true", 0.0, true},      {"0", 0.0, false},         {"007", 7.0, true},     {".5", 0.5, false},
        {"1e", 1.0, true},        {"+3", 3.0, true},
    };
    for (const auto& [text, number, boolean] : cases) {
        auto string = NSString::fromUTF8(text);
        EXPECT_DOUBLE_EQ(string->doubleValue(), number) << text;
        EXPECT_EQ(string->boolValue(), boolean) << text;
    }
}

TEST(NSString, CompareAndPrefixWorkOnCodeUnits)
{
    // Case is not folded: 'Z' is 0x5A and 'a' is 0x61, so the capital comes first.
    EXPECT_EQ("Zapfino"_ns->compare(*"academy"_ns), NSOrderedAscending);
    EXPECT_EQ("b"_ns->compare(*"a"_ns), NSOrderedDescending);
    EXPECT_TRUE("--Dash"_ns->hasPrefix(u"--"));
    // An empty prefix matches nothing, unlike in many string libraries.
    EXPECT_FALSE("abc"_ns->hasPrefix(u""));
    // Four UTF-8 bytes make one character, U+1F600, which takes two UTF-16 units.
    EXPECT_EQ(NSString::fromUTF8("\xF0\x9F\x98\x80")->length(), 2u);
    EXPECT_EQ(NSString::fromUTF8("caf\xC3\xA9")->UTF8String(), "caf\xC3\xA9");
    // A byte that cannot occur in UTF-8 becomes U+FFFD instead of failing the whole conversion.
    EXPECT_EQ(NSString::fromUTF8("bad\xFF")->characters(), u"bad\uFFFD");
}

// A name converted onto a buffer follows what the buffer holds, through the
// ASCII runs taken eight units at a time and the characters beyond them.
TEST(NSString, UTF8ConversionAppendsToWhatTheBufferHolds)
{
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"BenchGrotesk0000-Bold", "BenchGrotesk0000-Bold"},
        {u"Grotesk Caf\u00e9 Bold", "Grotesk Caf\xC3\xA9 Bold"},
        {u"Sans \U0001F600!", "Sans \xF0\x9F\x98\x80!"},
        {std::u16string(u"Lone ") + char16_t(0xD800) + u"x", "Lone \xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16ToUTF8(c.units), c.utf8);
        std::string out = "/Image Cache/";
        appendUTF16AsUTF8(out, c.units);
        EXPECT_EQ(out, "/Image Cache/" + c.utf8);
    }
}

// compare: orders by the first code unit that differs, wherever in the
// string it lies, and a string before every longer string it begins.
TEST(NSString, CompareOrdersByTheFirstDifferingCodeUnit)
{
    struct Case {
        std::u16string left;
        std::u16string right;
        NSComparisonResult result;
    };
    // The differing unit stands at index 0, 3, 4, 7 and 9 in turn, so a comparison that takes
    // several units at once is tried at the edges of its groups and in its tail. The rows with
    // 0x00FF and 0x0100 would come out wrong if little-endian memory were compared byte by byte.
    // U+1F600 starts with the unit D83D, which is less than FF5E.
    const Case cases[] = {
        {u"BenchGrotesk0001-Bold", u"BenchGrotesk0001-Bold", NSOrderedSame},
        {u"", u"", NSOrderedSame},
        {u"", u"a", NSOrderedAscending},
        {u"abcd", u"abcde", NSOrderedAscending},
        {u"abcdefgh", u"abcdefg", NSOrderedDescending},
        {u"xbcdefghij", u"abcdefghij", NSOrderedDescending},
        {u"abcxefghij", u"abcdefghij", NSOrderedDescending},
        {u"abcdxfghij", u"abcdefghij", NSOrderedDescending},
        {u"abcdefgxij", u"abcdefghij", NSOrderedDescending},
        {u"abcdefghix", u"abcdefghij", NSOrderedDescending},
        // A unit's high byte decides before its low byte.
        {u"abc\u00ff", u"abc\u0100", NSOrderedAscending},
        {u"abcdefg\u01ff", u"abcdefg\u0200", NSOrderedAscending},
        // Units, not characters: a surrogate comes before U+FF5E.
        {u"ab\U0001F600", u"ab\uFF5E", NSOrderedAscending},
    };
    for (const auto& [left, right, result] : cases) {
        EXPECT_EQ(NSString::fromUTF16(left)->compare(*NSString::fromUTF16(right)), result) << NSString::fromUTF16(left)->UTF8String();
        // Swapping the operands must turn the order round, and equal strings must stay equal.
        const auto reversed = result == NSOrderedAscending ? NSOrderedDescending : result == NSOrderedDescending ? NSOrderedAscending : NSOrderedSame;
        EXPECT_EQ(NSString::fromUTF16(right)->compare(*NSString::fromUTF16(left)), reversed) << NSString::fromUTF16(right)->UTF8String();
    }
}

} // namespace
