/*
 * Tests reading and writing property lists in their binary, XML and text forms. Most tests build
 * bytes or a tree, pass them through a reader, and compare the result by value, by class or with
 * null. Malformed input, containers nested too deeply and references that loop or multiply must
 * all end in null, not in an exception or a crash. Small helpers assemble single binary objects
 * into complete files, so that a table row can state just the bytes of one object. Tests that go
 * through real files use a folder of their own.
 */
#include "BinaryPropertyListBuilder.h"

#include "foundation/Foundation.h"
#include "foundation/OpenStepPropertyList.h"
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Gives each test an empty folder, removed again with all it holds even if the test fails.
class PropertyListFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process number and test name together keep parallel runs, and the tests within one run,
        // apart.
        folder = std::filesystem::temp_directory_path() / ("plist-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Binary mode writes the bytes unchanged. The stream is a temporary that closes at the end of
    // its statement, so the file is complete when the path is returned.
    Ref<NSString> write(const std::string& name, const std::string& contents)
    {
        std::ofstream(folder / name, std::ios::binary) << contents;
        return path(name);
    }
    Ref<NSString> path(const std::string& name) const { return NSString::fromUTF8((folder / name).string()); }

    std::filesystem::path folder;
};

// Holds strings, numbers of three kinds, data, a date and both containers, with text outside ASCII
// and a key full of markup characters. Each call builds a new tree, so two results can be equal
// only by value.
Ref<NSDictionary> sampleTree()
{
    auto list = NSArray::arrayWithObjects({"app1"_ns, "app two"_ns, NSString::fromUTF8("caf\xC3\xA9 \xE2\x84\xA2")});
    auto inner = NSMutableDictionary::dictionary();
    inner->setObject(NSNumber::numberWithInteger(-5), "negative"_ns);
    inner->setObject(NSNumber::numberWithDouble(2.5), "real"_ns);
    inner->setObject(NSNumber::numberWithBool(true), "flag"_ns);
    // The length is given because the bytes begin with a zero, which would end a C string.
    inner->setObject(NSData::dataWithBytes("\x00\x01\xFF", 3), "bytes"_ns);
    inner->setObject(NSDate::dateWithTimeIntervalSinceReferenceDate(123456789), "when"_ns);
    auto root = NSMutableDictionary::dictionary();
    root->setObject(list, "VelmoGlyphwiseIgnoreList"_ns);
    root->setObject("18.000000"_ns, "VelmoGlyphwiseSize"_ns);
    root->setObject(inner, "nested <&> \"quoted\""_ns);
    return root;
}

// Null turns into a visible word, so that a missing string shows up as a failed comparison and not
// as a crash.
std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

// The span only borrows the bytes, so the string has to live until the reader returns.
id fromBytes(const std::string& bytes) { return PropertyList::fromData(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())); }

std::string fixture(const std::string& name)
{
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(std::string(GLYPHWISE_FIXTURES_DIR) + "/plist/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `levels` arrays, each the only element of the one before.
std::string nestedArrays(const std::string& format, int levels)
{
    if (format == "binary")
        return BinaryPropertyListBuilder::nestedArrays(levels);
    if (format == "XML") {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
        for (int level = 0; level < levels; ++level)
            text += "<array>";
        for (int level = 0; level < levels; ++level)
            text += "</array>";
        return text + "</plist>\n";
    }
    // The innermost array is empty, so the number of brackets is the number of arrays: two levels
    // give "(())".
    return std::string(levels, '(') + std::string(levels, ')');
}

TEST_F(PropertyListFiles, XMLRoundTripKeepsEveryKind)
{
    auto tree = sampleTree();
    ASSERT_TRUE(tree->writeToFile(path("tree.plist"), true));
    auto back = NSDictionary::dictionaryWithContentsOfFile(path("tree.plist"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*tree)) << back->description()->UTF8String();
    auto inner = cast<NSDictionary>(back->objectForKey("nested <&> \"quoted\""_ns));
    ASSERT_TRUE(inner);
    // A boolean must come back as a boolean, not merely as a number with the same value.
    EXPECT_TRUE(cast<NSNumber>(inner->objectForKey("flag"_ns))->isBoolean());
    EXPECT_EQ(cast<NSNumber>(inner->objectForKey("negative"_ns))->longLongValue(), -5);
}

TEST_F(PropertyListFiles, ReadsBinaryWrittenByAnotherTool)
{
    ASSERT_TRUE(sampleTree()->writeToFile(path("tree.plist"), true));
    // The tree is written as XML and converted by a separate program, so the binary reader faces
    // bytes that this library's own code did not produce.
    std::string command = "plistutil -i '" + (folder / "tree.plist").string() + "' -o '" + (folder / "tree.bplist").string() + "' -f bin 2>/dev/null";
    // Any status other than zero skips the test, which covers machines where the tool is missing.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "plistutil is not installed";
    auto back = NSDictionary::dictionaryWithContentsOfFile(path("tree.bplist"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*sampleTree()));
}

TEST_F(PropertyListFiles, DictionaryFromFileIsNilOnEveryFailure)
{
    // The rows with an explicit length contain bytes that a plain C string would handle wrongly:
    // the one with zeros would end after 8 of its 16 bytes. The rows with an array or a string as
    // root are well formed, but the root is not a dictionary.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not a list", "hello world ;;"},
        {"array root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>"},
        {"string root", "\"just a string\""},
        {"truncated xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b"},
        {"broken xml", "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b</dict></plist>"},
        {"truncated binary", std::string("bplist00\xd1\x01\x02", 11)},
        {"unterminated text", "{ a = ( b, c ; }"},
        {"random bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const auto& [name, contents] : cases)
        EXPECT_EQ(NSDictionary::dictionaryWithContentsOfFile(write(name, contents)), nullptr) << name;
    EXPECT_EQ(NSDictionary::dictionaryWithContentsOfFile(path("missing.plist")), nullptr);
    // A folder exists but cannot be read as a file, and that too gives null.
    EXPECT_EQ(NSDictionary::dictionaryWithContentsOfFile(NSString::fromUTF8(folder.string())), nullptr);
    // An array root is fine when an array is asked for, so the null above comes from the kind of
    // root and not from the parser.
    EXPECT_NE(NSArray::arrayWithContentsOfFile(write("array", "( a, b )")), nullptr);
}

TEST(PropertyListWriting, DatesBeyondWhatTheXMLFormHoldsAreNotWritten)
{
    // Seconds count from the start of 2001, so -3.2e9 falls in 1899 and 5e9 in 2159. One date that
    // cannot be written makes the whole tree fail.
    for (double seconds : {std::nan(""), 1e300, -3.2e9, 5e9}) {
        SCOPED_TRACE(seconds);
        auto tree = NSDictionary::dictionaryWithObjectsAndKeys({{"when"_ns, NSDate::dateWithTimeIntervalSinceReferenceDate(seconds)}});
        EXPECT_FALSE(PropertyList::XMLData(tree).has_value());
    }
    // A fraction of a second and a time before the reference date are no reason to refuse.
    EXPECT_TRUE(PropertyList::XMLData(NSDate::dateWithTimeIntervalSinceReferenceDate(-1.5)).has_value());
}

// A binary file may hold any double as a date; its description stays a
// date of the calendar.
TEST(PropertyListDates, EveryDateDescribesItselfWithinTheCalendar)
{
    // Fractions round down, so -1.5 is two seconds before 1970 and not one. Values outside the
    // calendar stop at its first or last second, infinity included, and a value that is no number
    // becomes the start of 1970.
    const std::pair<double, const char*> cases[] = {
        {0, "1970-01-01 00:00:00 +0000"},
        {-1.5, "1969-12-31 23:59:58 +0000"},
        {1e300, "9999-12-31 23:59:59 +0000"},
        {-1e300, "0001-01-01 00:00:00 +0000"},
        {INFINITY, "9999-12-31 23:59:59 +0000"},
        {std::nan(""), "1970-01-01 00:00:00 +0000"},
    };
    for (const auto& [since1970, text] : cases) {
        // The table counts from 1970 but the constructor counts from 2001, so the offset between
        // the two is taken off first.
        auto date = NSDate::dateWithTimeIntervalSinceReferenceDate(since1970 - NSDate::referenceDateSince1970);
        EXPECT_EQ(date->description()->UTF8String(), text) << since1970;
    }
}

TEST(PropertyListStrings, NULCharactersAreKeptInKeysAndValues)
{
    auto root = cast<NSDictionary>(fromBytes(fixture("nul-in-strings.bplist")));
    ASSERT_TRUE(root);
    // The literal carries its length, so the lookup uses all eight units; a key cut at the NUL
    // would not be found.
    auto value = cast<NSString>(root->objectForKey(u"caf\u00e9\0key"_ns));
    ASSERT_TRUE(value);
    // The suffix makes a string object with its full length. Without it the expected text would
    // end at "café".
    EXPECT_EQ(value->characters(), u"caf\u00e9\0value"s);
    auto list = cast<NSArray>(root->objectForKey("list"_ns));
    ASSERT_TRUE(list);
    // The writer keeps strings of ASCII characters in a narrower form; one
    // of them is referred to twice.
    const std::string elements[] = {"\xC3\xA9\0"s, "ascii\0value"s, "ascii\0value"s, "long ascii\0 string past fifteen"s};
    ASSERT_EQ(list->count(), std::size(elements));
    // Both sides are compared as whole strings, so a value that stopped at its NUL would fail.
    for (std::size_t i = 0; i < std::size(elements); ++i)
        EXPECT_EQ(text(cast<NSString>(list->objectAtIndex(i))), elements[i]) << i;
    EXPECT_EQ(text(cast<NSString>(root->objectForKey("plain"_ns))), "no NUL");
    EXPECT_EQ(text(cast<NSString>(root->objectForKey(u"\u00e9\0 <&>\"'\r\n\t;"_ns))), "marked");
    EXPECT_EQ(text(cast<NSString>(root->objectForKey("ascii\0key"_ns))), "x");
    // Counting the entries shows that no key was lost or merged with another by being cut at its
    // NUL.
    EXPECT_EQ(root->count(), 5u);

    // XML allows no U+0000 in any form, and the XML reader cannot keep what
    // follows one; such a file is not a property list.
    EXPECT_EQ(fromBytes(fixture("raw-nul-in-string.xml")), nullptr);
}

TEST(PropertyListNesting, DeeperThanFiveHundredAndTwelveContainersIsRefusedInEveryForm)
{
    for (const char* format : {"binary", "XML", "text"}) {
        // 512 is the greatest depth accepted and 513 the first refused. At 100000 a reader that
        // called itself once per level without a limit could exhaust the stack before it refused
        // anything.
        for (int levels : {512, 513, 100000}) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(levels));
            auto root = fromBytes(nestedArrays(format, levels));
            if (levels <= 512) {
                ASSERT_TRUE(cast<NSArray>(root));
                // The root counts as one. Each step enters the only element until an empty array
                // is reached, so 512 levels take 511 steps.
                int depth = 1;
                for (auto array = cast<NSArray>(root); array->count() > 0; array = cast<NSArray>(array->objectAtIndex(0)))
                    ++depth;
                EXPECT_EQ(depth, levels);
            } else {
                EXPECT_EQ(root, nullptr);
            }
        }
    }
}

TEST(PropertyListNesting, MarkupOutsideElementsDoesNotCount)
{
    std::string many;
    // Six hundred is more than the limit of 512, so counting these tags as containers would get
    // the file refused.
    for (int i = 0; i < 600; ++i)
        many += "<array>";
    const std::string cases[] = {
        "<!-- " + many + " -->",
        "<!DOCTYPE plist [ <!-- " + many + " --> <!ENTITY e \"<array>\"> ]>",
        "<?note " + many + " ?>",
    };
    // Six hundred arrays side by side are only two levels deep. A count that rose at each element
    // and did not fall at its end would refuse them.
    std::string siblings;
    for (int i = 0; i < 600; ++i)
        siblings += "<array/>";
    for (const auto& prologue : cases) {
        // The prologue is over four thousand characters long; its beginning is enough to tell the
        // cases apart.
        SCOPED_TRACE(prologue.substr(0, 20));
        auto root = cast<NSArray>(fromBytes("<?xml version=\"1.0\"?>" + prologue + "<plist version=\"1.0\"><array>" + siblings
            + "<string><![CDATA[" + many + "]]></string></array></plist>"));
        ASSERT_TRUE(root);
        // The 600 empty arrays and the string after them; the string is therefore at index 600.
        ASSERT_EQ(root->count(), 601u);
        EXPECT_EQ(cast<NSString>(root->objectAtIndex(600))->UTF8String(), many);
    }
}

TEST(PropertyListNesting, BinaryReferencesMayShareButNeitherLoopNorMultiply)
{
    // Each of sixty arrays names the next one twice. That takes 61 small objects in the file, but
    // expanding every reference would need 2^60 copies of the last.
    std::vector<std::string> doubling;
    for (std::uint32_t level = 0; level < 60; ++level)
        doubling.push_back(BinaryPropertyListBuilder::array({level + 1, level + 1}));
    doubling.push_back(BinaryPropertyListBuilder::array({}));

    // Ten thousand references to one short string stay readable: sharing by itself is allowed, and
    // the result grows only with the number of references.
    std::vector<std::uint32_t> sameString(10000, 1);
    std::vector<std::uint32_t> sameArrayTwice {1, 1};
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        bool readable;
    };
    // Object 0 is the root and references are indexes into the list. In "a reference past the end"
    // the root names object 1 although only object 0 exists. "itself" and "each other" are loops
    // that would never finish if followed.
    const Case cases[] = {
        {"one string everywhere", {BinaryPropertyListBuilder::array(sameString), "\x53one"}, true},
        {"one array twice", {BinaryPropertyListBuilder::array(sameArrayTwice), BinaryPropertyListBuilder::array({2}), "\x53one"}, true},
        {"itself", {BinaryPropertyListBuilder::array({0})}, false},
        {"each other", {BinaryPropertyListBuilder::array({1}), BinaryPropertyListBuilder::array({0})}, false},
        {"a reference past the end", {BinaryPropertyListBuilder::array({1})}, false},
        {"sixty doublings", doubling, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = fromBytes(BinaryPropertyListBuilder::file(c.objects));
        EXPECT_EQ(root != nullptr, c.readable);
    }
}

// The object's marker byte and the value's bytes, big-endian.
std::string real(unsigned char marker, double value)
{
    std::string object(1, static_cast<char>(marker));
    // Marker 0x22 stores four bytes, so the value is first rounded to float: -0.1 comes back as
    // the double nearest to -0.1f, not as -0.1. Other markers, dates included, get the full eight
    // bytes.
    if (marker == 0x22)
        BinaryPropertyListBuilder::appendBigEndian(object, std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4);
    else
        BinaryPropertyListBuilder::appendBigEndian(object, std::bit_cast<std::uint64_t>(value), 8);
    return object;
}

// A dictionary object whose references are four bytes wide, keys first.
std::string dictionary(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries)
{
    // The count shares the byte with the kind, so two entries give 0xD2. It has four bits, of
    // which 15 announces a separate length, so this helper serves up to 14 entries.
    std::string object(1, static_cast<char>(0xD0 | entries.size()));
    // References are grouped, not paired: {1, 5} and {2, 6} are stored as 1, 2, 5, 6.
    for (const auto& entry : entries)
        BinaryPropertyListBuilder::appendBigEndian(object, entry.first, 4);
    for (const auto& entry : entries)
        BinaryPropertyListBuilder::appendBigEndian(object, entry.second, 4);
    return object;
}

// A file whose root is an array holding the one object given.
id onlyElementOf(const std::string& object)
{
    // The array is object 0 and refers to object 1, the one given. References are written four
    // bytes wide.
    auto root = cast<NSArray>(fromBytes(BinaryPropertyListBuilder::file({BinaryPropertyListBuilder::array({1}), object})));
    // A refused file and an array of the wrong size both give null, so callers must check before
    // using the result.
    return root && root->count() == 1 ? root->objectAtIndex(0) : nullptr;
}

// The class of every object in the tree, and the kind of every number.
std::string kinds(const id& object)
{
    if (!object)
        return "nil";
    // Numbers are told apart by what they hold, because their class alone would not separate an
    // integer from a real. Booleans are asked for first, so they are never reported as integers.
    if (auto number = cast<NSNumber>(object))
        return number->isBoolean() ? "bool" : number->isInteger() ? "integer" : "real";
    // Applied to a reference to a polymorphic class, typeid names the object's actual class and
    // not NSObject.
    const NSObject& instance = *object;
    std::string kind = typeid(instance).name();
    // Only arrays are entered; for a dictionary the class is reported without its contents.
    if (auto array = cast<NSArray>(object))
        for (const auto& element : *array)
            kind += " " + kinds(element);
    return kind;
}

TEST(BinaryPropertyLists, EveryScalarReadsAsItsValueInEveryWidth)
{
    const std::string twenty = "twenty characters...";
    const std::u16string sixteenUnits = u"sixteen \u00e9 units!";
    std::string sixteenUnitsBigEndian;
    // The file stores UTF-16 with the high byte first, whatever the order in the machine's memory,
    // so each unit is written out by value.
    for (auto unit : sixteenUnits)
        BinaryPropertyListBuilder::appendBigEndian(sixteenUnitsBigEndian, unit, 2);
    // Integers of one, two and four bytes are unsigned, so FF is 255, while those of eight bytes
    // are signed, so FF...FE is -2. A low half of F in the marker means that the length follows as
    // an integer object: 10 11 stands for 17 bytes, and 10 14, 11 00 14 and the eight-byte form
    // all stand for the same 20 characters. UTF-16 lengths count units, not bytes. Rows that
    // contain zero bytes need the string suffix, or they would end there.
    const std::pair<std::string, id> cases[] = {
        {"\x10\xFF", NSNumber::numberWithInteger(255)},
        {"\x11\xFF\xFE", NSNumber::numberWithInteger(65534)},
        {"\x12\xFF\xFF\xFF\xFE", NSNumber::numberWithInteger(4294967294)},
        {"\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", NSNumber::numberWithInteger(-2)},
        {"\x13\x80\0\0\0\0\0\0\0"s, NSNumber::numberWithInteger(std::numeric_limits<long long>::min())},
        {"\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x07"s, NSNumber::numberWithInteger(7)},
        {"\x14\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFB", NSNumber::numberWithInteger(-5)},
        {real(0x22, 1.5), NSNumber::numberWithDouble(1.5)},
        {real(0x22, -0.1), NSNumber::numberWithDouble(static_cast<double>(-0.1f))},
        {real(0x23, -0.1), NSNumber::numberWithDouble(-0.1)},
        {real(0x23, 1e300), NSNumber::numberWithDouble(1e300)},
        {"\x08", NSNumber::numberWithBool(false)},
        {"\x09", NSNumber::numberWithBool(true)},
        {real(0x33, 123456789.25), NSDate::dateWithTimeIntervalSinceReferenceDate(123456789.25)},
        {real(0x33, -1.5), NSDate::dateWithTimeIntervalSinceReferenceDate(-1.5)},
        // Before 1901 and after 2038 in seconds since 1970.
        {real(0x33, -3.2e9), NSDate::dateWithTimeIntervalSinceReferenceDate(-3.2e9)},
        {real(0x33, 5e9), NSDate::dateWithTimeIntervalSinceReferenceDate(5e9)},
        {"\x40", NSData::data()},
        {"\x43\0\x01\xFF"s, NSData::dataWithBytes("\0\x01\xFF", 3)},
        {"\x4F\x10\x11" + twenty.substr(0, 17), NSData::dataWithBytes(twenty.data(), 17)},
        {"\x50", ""_ns},
        {"\x5F\x10\x14" + twenty, NSString::fromUTF8(twenty)},
        {"\x5F\x11\0\x14"s + twenty, NSString::fromUTF8(twenty)},
        {"\x5F\x13\0\0\0\0\0\0\0\x14"s + twenty, NSString::fromUTF8(twenty)},
        {"\x60", ""_ns},
        {"\x6F\x10\x10" + sixteenUnitsBigEndian, NSString::fromUTF16(sixteenUnits)},
        {"\x62\xD8\x3D\xDE\x00"s, NSString::fromUTF16(u"\U0001F600")},
        // Surrogates that are not a pair stay as they are.
        {"\x63\0a\xDC\0\xD8\0"s, NSString::fromUTF16(u"a\xDC00\xD800")},
    };
    for (const auto& [object, expected] : cases) {
        // Prints the bytes with escapes, since most of these objects are not readable text.
        SCOPED_TRACE(testing::PrintToString(object));
        auto value = onlyElementOf(object);
        EXPECT_TRUE(value && value->isEqual(*expected)) << (value ? value->description()->UTF8String() : "nil");
        // Checked besides equality, so that a value of the right size but the wrong kind, such as
        // an integer in place of a boolean, is noticed.
        EXPECT_EQ(kinds(value), kinds(expected));
    }
}

TEST(BinaryPropertyLists, ObjectsNoPropertyListHoldsOrThatRunPastTheObjectsAreRefused)
{
    // In most rows the root is an array whose one element is the bad object; where the root itself
    // is at fault it comes first. "string longer than the objects" announces 127 characters and
    // has five, and the UTF-16 row announces 14 units and has two. "length that is no integer"
    // puts an empty string where the length belongs. One bad object makes the whole file
    // unreadable.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"null", {BinaryPropertyListBuilder::array({1}), "\x00"s}},
        {"fill byte", {BinaryPropertyListBuilder::array({1}), "\x0F"}},
        {"UID", {BinaryPropertyListBuilder::array({1}), "\x80\x05"}},
        {"ordered set", {"\xB1\0\0\0\x01"s, "\x53one"}},
        {"integer of 32 bytes", {BinaryPropertyListBuilder::array({1}), "\x15" + std::string(32, '\x01')}},
        {"real of 2 bytes", {BinaryPropertyListBuilder::array({1}), "\x21\x01\x02"}},
        {"date of 4 bytes", {BinaryPropertyListBuilder::array({1}), "\x32\x01\x02\x03\x04"}},
        {"integer cut short", {BinaryPropertyListBuilder::array({1}), "\x13\x01\x02"}},
        {"string longer than the objects", {BinaryPropertyListBuilder::array({1}), "\x5F\x10\x7Fshort"}},
        {"UTF-16 longer than the objects", {BinaryPropertyListBuilder::array({1}), "\x6E\0a\0b"s}},
        {"length that is no integer", {BinaryPropertyListBuilder::array({1}), "\x5F\x50"}},
        {"integer key", {dictionary({{1, 1}}), "\x10\x05"}},
        {"array key", {dictionary({{1, 2}}), BinaryPropertyListBuilder::array({}), "\x51v"}},
        {"unknown kind", {BinaryPropertyListBuilder::array({1}), "\x71x"}},
    };
    for (const auto& [name, objects] : cases)
        EXPECT_EQ(fromBytes(BinaryPropertyListBuilder::file(objects)), nullptr) << name;
}

// The list below is numbered from 0: 1 to 4 are the keys "a" to "d", 5 is the set, 6 the
// dictionary inside it, 7 the string "k", 8 and 9 the empty containers. The literals are split
// after \x51 because the letters a to d are hexadecimal digits and would be read as part of the
// escape.
TEST(BinaryPropertyLists, EveryContainerIsMutableAndASharedOneIsReadAsSeparateCopies)
{
    // {a = (set of {k = v}), b = the same set, c = (), d = {}}
    auto root = cast<NSMutableDictionary>(fromBytes(BinaryPropertyListBuilder::file({
        dictionary({{1, 5}, {2, 5}, {3, 8}, {4, 9}}), "\x51" "a", "\x51" "b", "\x51" "c", "\x51" "d",
        "\xC1\0\0\0\x06"s, dictionary({{7, 7}}), "\x51" "k", "\xA0", "\xD0"})));
    ASSERT_TRUE(root);
    // The set is read as a mutable array, and both keys refer to that one object in the file.
    auto a = cast<NSMutableArray>(root->objectForKey("a"_ns)), b = cast<NSMutableArray>(root->objectForKey("b"_ns));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(cast<NSMutableArray>(root->objectForKey("c"_ns)));
    EXPECT_TRUE(cast<NSMutableDictionary>(root->objectForKey("d"_ns)));
    EXPECT_TRUE(a->isEqual(*b));
    // The copies must be separate at the second level too, not only at the outer array.
    auto innerOfA = cast<NSMutableDictionary>(a->objectAtIndex(0)), innerOfB = cast<NSMutableDictionary>(b->objectAtIndex(0));
    ASSERT_TRUE(innerOfA && innerOfB);
    EXPECT_EQ(cast<NSString>(innerOfB->objectForKey("k"_ns))->UTF8String(), "k");

    // Changing what "a" leads to must leave "b" as it was: still one element, whose "k" is still
    // "k".
    a->addObject("added"_ns);
    innerOfA->setObject("changed"_ns, "k"_ns);
    EXPECT_EQ(b->count(), 1u);
    EXPECT_EQ(cast<NSString>(innerOfB->objectForKey("k"_ns))->UTF8String(), "k");
}

TEST(OpenStepPropertyList, ParsesTheTextForm)
{
    auto list = cast<NSArray>(OpenStepPropertyList::parse(u"( app1, app2, app3 )"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isEqual(*NSArray::arrayWithObjects({"app1"_ns, "app2"_ns, "app3"_ns})));

    // Covers bare and quoted strings, escapes, data between angle brackets, an empty dictionary
    // and both comment styles. The line comment ends at the newline, so the brace after it still
    // closes the dictionary.
    auto dictionary = cast<NSDictionary>(OpenStepPropertyList::parse(u"{ k = v; \"a b\" = (1, \"x\\\"y\\n\", <0aff>,); /* note */ e = {}; // end\n}"));
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(cast<NSString>(dictionary->objectForKey("k"_ns))->UTF8String(), "v");
    auto inner = cast<NSArray>(dictionary->objectForKey("a b"_ns));
    ASSERT_TRUE(inner);
    // The comma before the closing bracket adds no fourth element.
    ASSERT_EQ(inner->count(), 3u);
    EXPECT_EQ(cast<NSString>(inner->objectAtIndex(1))->UTF8String(), "x\"y\n");
    // Two hexadecimal digits make a byte, so 0aff is two bytes.
    EXPECT_EQ(cast<NSData>(inner->objectAtIndex(2))->length(), 2u);
    EXPECT_EQ(cast<NSDictionary>(dictionary->objectForKey("e"_ns))->count(), 0u);

    // The second argument lets the text be a list of entries without surrounding braces. An entry
    // with no value, like "Font", stands for itself.
    auto table = cast<NSDictionary>(OpenStepPropertyList::parse(u"\"Format\" = \"Format\\U00e9\";\n\"Font\";", true));
    ASSERT_TRUE(table);
    EXPECT_EQ(cast<NSString>(table->objectForKey("Format"_ns))->characters(), u"Format\u00e9");
    EXPECT_EQ(cast<NSString>(table->objectForKey("Font"_ns))->UTF8String(), "Font");
}

TEST(OpenStepPropertyList, RejectsMalformedText)
{
    // Among the mistakes are a missing comma, semicolon or equals sign, an odd number of
    // hexadecimal digits, and text left over after a complete value. A comma may end an array, as
    // shown above, but two in a row leave an element missing.
    const char16_t* cases[] = {u"", u"(", u"( a b )", u"{ a = b }", u"{ a b; }", u"\"open", u"<0g>", u"<0>", u"a b", u"/* open", u"( a, , b )"};
    for (const auto* text : cases)
        EXPECT_EQ(OpenStepPropertyList::parse(text), nullptr) << utf16ToUTF8(text);
    // Deep and never closed: the parser has to return null and not call itself until the stack
    // runs out.
    std::u16string deep(100000, u'(');
    EXPECT_EQ(OpenStepPropertyList::parse(deep), nullptr);
}

TEST(OpenStepPropertyList, DescriptionReadsBack)
{
    auto tree = NSMutableDictionary::dictionary();
    // Strings that need quoting or escaping in the text form, among them the empty one, which
    // would vanish if printed bare.
    tree->setObject(NSArray::arrayWithObjects({"plain"_ns, "with space"_ns, "quote\"and\\slash"_ns, ""_ns}), "list"_ns);
    tree->setObject("Glyphwise_Installer"_ns, "name"_ns);
    auto text = OpenStepPropertyList::describe(tree);
    auto back = OpenStepPropertyList::parse(text->characters());
    ASSERT_TRUE(back) << text->UTF8String();
    EXPECT_TRUE(back->isEqual(*tree)) << text->UTF8String();
}

TEST(OpenStepPropertyList, EveryStringPrintsAsTextThatReadsBackAsItself)
{
    const std::u16string cases[] = {
        u""s, u"//"s, u"//server/share"s, u"/*"s, u"/* note */"s, u"/"s, u"ends/"s, u"a//b"s, u"a/*b"s, u"*/"s,
        u"+1"s, u"-"s, u"."s, u"$"s, u"a b"s, u" leading"s, u"trailing "s, u"tab\there"s, u"line\nbreak\r"s,
        u"\x01\x1f\x7f"s, u"quote\"d"s, u"it's"s, u"back\\slash"s, u"\\U00e9"s, u"<00>"s, u"("s, u")"s, u"{"s,
        u"}"s, u";"s, u"="s, u","s, u"caf\u00e9"s, u"\u2028"s, u"\uFEFFmark"s, u"\0"s, u"\0"s u"1"s, u"\0"s u"777"s,
    };
    for (const auto& characters : cases) {
        auto string = NSString::fromUTF16(characters);
        SCOPED_TRACE(string->UTF8String());
        // The element after the string shows whether the string ended where it should; reading too
        // far would swallow it.
        auto array = NSArray::arrayWithObjects({string, "next"_ns});
        auto dictionary = NSDictionary::dictionaryWithObjectsAndKeys({{string, string}});
        // Each string is tried as the root, inside an array, and as both key and value of a
        // dictionary.
        for (const id& tree : {id(string), id(array), id(dictionary)}) {
            auto text = OpenStepPropertyList::describe(tree);
            auto back = OpenStepPropertyList::parse(text->characters());
            ASSERT_TRUE(back) << text->UTF8String();
            EXPECT_TRUE(back->isEqual(*tree)) << text->UTF8String();
        }
    }
}

} // namespace
