/*
 * Checks which code points two ready-made character sets hold, then uses those sets as the stop
 * characters of a scanner. The scanner's one piece of moving state is its location: a scan that
 * succeeds leaves it on the first stop character or at the end of the text, and a scan that takes
 * nothing leaves it where it stood. Locations count UTF-16 units, so a character outside the BMP
 * moves it by two. Later scans in the same test therefore depend on the order of the earlier ones.
 */
#include "foundation/NSCharacterSet.h"
#include "foundation/NSException.h"
#include "foundation/NSScanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(NSCharacterSet, DigitsOfEveryScriptAndUnicodeWhiteSpace)
{
    auto digits = NSCharacterSet::decimalDigitCharacterSet();
    auto space = NSCharacterSet::whitespaceAndNewlineCharacterSet();
    struct Case {
        char32_t character;
        bool digit;
        bool whiteSpace;
    } cases[] = {
        {U'0', true, false},
        {U'9', true, false},
        {U'\u0663', true, false}, // ARABIC-INDIC DIGIT THREE
        {U'\u0966', true, false}, // DEVANAGARI DIGIT ZERO
        {U'\uFF11', true, false}, // FULLWIDTH DIGIT ONE
        {U'\U0001D7CE', true, false}, // MATHEMATICAL BOLD DIGIT ZERO, outside the BMP
        {U'\u00B2', false, false}, // SUPERSCRIPT TWO is a number, not a decimal digit
        {U'\u2167', false, false}, // ROMAN NUMERAL EIGHT likewise
        {U'a', false, false},
        {U' ', false, true},
        {U'\t', false, true},
        {U'\n', false, true},
        {U'\r', false, true},
        {U'\u0085', false, true}, // NEXT LINE
        {U'\u00A0', false, true}, // NO-BREAK SPACE
        {U'\u2028', false, true}, // LINE SEPARATOR
        {U'\u3000', false, true}, // IDEOGRAPHIC SPACE
        {U'\u200B', false, false}, // ZERO WIDTH SPACE is a format character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.character));
        EXPECT_EQ(digits->longCharacterIsMember(c.character), c.digit);
        EXPECT_EQ(space->longCharacterIsMember(c.character), c.whiteSpace);
        // U+1D7CE does not fit in 16 bits: the cast would cut it to U+D7CE, another character, so
        // the narrow query is left out for it.
        if (c.character <= 0xFFFF) {
            EXPECT_EQ(digits->characterIsMember(static_cast<unichar>(c.character)), c.digit);
            EXPECT_EQ(space->characterIsMember(static_cast<unichar>(c.character)), c.whiteSpace);
        }
    }
    // Half of a surrogate pair is no character at all.
    EXPECT_FALSE(digits->characterIsMember(u'\xD835'));
    // D835 and DFCE together encode U+1D7CE, which the table above counts as a digit; alone,
    // neither half is one.
    EXPECT_FALSE(digits->characterIsMember(u'\xDFCE'));
}

TEST(NSScanner, ScanUpToTheFirstDigitAfterSkippingWhiteSpace)
{
    // An empty `taken` means the scan must return false. `locationAfter` includes the skipped
    // white space: in " \t\n Times 12" four units are skipped and "Times " adds six, which gives
    // 10.
    struct Case {
        std::u16string text;
        std::optional<std::u16string> taken;
        NSUInteger locationAfter;
        bool atEndAfter;
    } cases[] = {
        {u"Helvetica Neue Bold 24", u"Helvetica Neue Bold ", 20, false},
        {u"Helvetica Neue Bold  24", u"Helvetica Neue Bold  ", 21, false},
        {u" \t\n Times 12", u"Times ", 10, false},
        {u"\u00A0\u2028Name 1", u"Name ", 7, false},
        {u"No digits at all", u"No digits at all", 16, true},
        {u"Arabic \u0663", u"Arabic ", 7, false},
        {u"Wide\uFF11", u"Wide", 4, false},
        {u"Bold \U0001D7CE", u"Bold ", 5, false},
        {u"Gothic \U00010330 9", u"Gothic \U00010330 ", 10, false}, // a letter outside the BMP is taken whole
        // Nothing taken: nothing consumed, not even the white space.
        {u"", std::nullopt, 0, true},
        {u"   \n", std::nullopt, 0, true},
        {u"12 Times", std::nullopt, 0, false},
        {u"  12", std::nullopt, 0, false},
        {u"\U0001D7CE Bold", std::nullopt, 0, false},
    };
    auto digits = NSCharacterSet::decimalDigitCharacterSet();
    for (const auto& c : cases) {
        auto text = NSString::fromUTF16(c.text);
        SCOPED_TRACE(text->UTF8String());
        auto scanner = NSScanner::scannerWithString(text);
        // A known starting value shows whether a failed scan leaves the caller's variable alone;
        // rows without `taken` expect to find it again.
        auto taken = "untouched"_ns;
        EXPECT_EQ(scanner->scanUpToCharactersFromSet(digits, &taken), c.taken.has_value());
        EXPECT_EQ(taken->characters(), c.taken.value_or(u"untouched"));
        EXPECT_EQ(scanner->scanLocation(), c.locationAfter);
        // The end can be reached at location 0: in "   \n" nothing but characters to be skipped
        // remains, so the scanner counts as finished though it has not moved.
        EXPECT_EQ(scanner->isAtEnd(), c.atEndAfter);
    }
}

TEST(NSScanner, ScansContinueWhereTheLastEnded)
{
    // The first scan skips two spaces and stops at 8, the second takes "12" and stops at 10.
    auto scanner = NSScanner::scannerWithString("  Times 12 pt"_ns);
    Ref<NSString> taken;
    ASSERT_TRUE(scanner->scanUpToCharactersFromSet(NSCharacterSet::decimalDigitCharacterSet(), &taken));
    EXPECT_EQ(taken->characters(), u"Times ");
    ASSERT_TRUE(scanner->scanUpToCharactersFromSet(NSCharacterSet::whitespaceAndNewlineCharacterSet(), &taken));
    EXPECT_EQ(taken->characters(), u"12");
    EXPECT_FALSE(scanner->isAtEnd());
    // A null output discards the text but still advances: the space at 10 is skipped, "pt" is
    // passed, and with no digit left the scan ends at 13.
    ASSERT_TRUE(scanner->scanUpToCharactersFromSet(NSCharacterSet::decimalDigitCharacterSet(), nullptr));
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_FALSE(scanner->scanUpToCharactersFromSet(NSCharacterSet::decimalDigitCharacterSet(), &taken));

    // Without characters to skip, leading white space is text like any other.
    scanner = NSScanner::scannerWithString("  A1"_ns);
    scanner->setCharactersToBeSkipped(nullptr);
    ASSERT_TRUE(scanner->scanUpToCharactersFromSet(NSCharacterSet::decimalDigitCharacterSet(), &taken));
    EXPECT_EQ(taken->characters(), u"  A");

    // The length of "  A1" is 4, which is still a valid location and means the end; one past it
    // raises.
    scanner->setScanLocation(4);
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_THROW(scanner->setScanLocation(5), NSException);
}

} // namespace
