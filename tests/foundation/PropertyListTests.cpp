#include "foundation/Foundation.h"
#include "foundation/OpenStepPropertyList.h"
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

class PropertyListFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("plist-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    Ref<NSString> write(const std::string& name, const std::string& contents)
    {
        std::ofstream(folder / name, std::ios::binary) << contents;
        return path(name);
    }
    Ref<NSString> path(const std::string& name) const { return NSString::fromUTF8((folder / name).string()); }

    std::filesystem::path folder;
};

Ref<NSDictionary> sampleTree()
{
    auto list = NSArray::arrayWithObjects({"app1"_ns, "app two"_ns, NSString::fromUTF8("caf\xC3\xA9 \xE2\x84\xA2")});
    auto inner = NSMutableDictionary::dictionary();
    inner->setObject(NSNumber::numberWithInteger(-5), "negative"_ns);
    inner->setObject(NSNumber::numberWithDouble(2.5), "real"_ns);
    inner->setObject(NSNumber::numberWithBool(true), "flag"_ns);
    inner->setObject(NSData::dataWithBytes("\x00\x01\xFF", 3), "bytes"_ns);
    inner->setObject(NSDate::dateWithTimeIntervalSinceReferenceDate(123456789), "when"_ns);
    auto root = NSMutableDictionary::dictionary();
    root->setObject(list, "VelmoGlyphwiseIgnoreList"_ns);
    root->setObject("18.000000"_ns, "VelmoGlyphwiseSize"_ns);
    root->setObject(inner, "nested <&> \"quoted\""_ns);
    return root;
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
    EXPECT_TRUE(cast<NSNumber>(inner->objectForKey("flag"_ns))->isBoolean());
    EXPECT_EQ(cast<NSNumber>(inner->objectForKey("negative"_ns))->longLongValue(), -5);
}

TEST_F(PropertyListFiles, ReadsBinaryWrittenByAnotherTool)
{
    ASSERT_TRUE(sampleTree()->writeToFile(path("tree.plist"), true));
    std::string command = "plistutil -i '" + (folder / "tree.plist").string() + "' -o '" + (folder / "tree.bplist").string() + "' -f bin 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "plistutil is not installed";
    auto back = NSDictionary::dictionaryWithContentsOfFile(path("tree.bplist"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*sampleTree()));
}

TEST_F(PropertyListFiles, DictionaryFromFileIsNilOnEveryFailure)
{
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
    EXPECT_EQ(NSDictionary::dictionaryWithContentsOfFile(NSString::fromUTF8(folder.string())), nullptr);
    EXPECT_NE(NSArray::arrayWithContentsOfFile(write("array", "( a, b )")), nullptr);
}

TEST(OpenStepPropertyList, ParsesTheTextForm)
{
    auto list = cast<NSArray>(OpenStepPropertyList::parse(u"( app1, app2, app3 )"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isEqual(*NSArray::arrayWithObjects({"app1"_ns, "app2"_ns, "app3"_ns})));

    auto dictionary = cast<NSDictionary>(OpenStepPropertyList::parse(u"{ k = v; \"a b\" = (1, \"x\\\"y\\n\", <0aff>,); /* note */ e = {}; // end\n}"));
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(cast<NSString>(dictionary->objectForKey("k"_ns))->UTF8String(), "v");
    auto inner = cast<NSArray>(dictionary->objectForKey("a b"_ns));
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->count(), 3u);
    EXPECT_EQ(cast<NSString>(inner->objectAtIndex(1))->UTF8String(), "x\"y\n");
    EXPECT_EQ(cast<NSData>(inner->objectAtIndex(2))->length(), 2u);
    EXPECT_EQ(cast<NSDictionary>(dictionary->objectForKey("e"_ns))->count(), 0u);

    auto table = cast<NSDictionary>(OpenStepPropertyList::parse(u"\"Format\" = \"Format\\U00e9\";\n\"Font\";", true));
    ASSERT_TRUE(table);
    EXPECT_EQ(cast<NSString>(table->objectForKey("Format"_ns))->characters(), u"Format\u00e9");
    EXPECT_EQ(cast<NSString>(table->objectForKey("Font"_ns))->UTF8String(), "Font");
}

TEST(OpenStepPropertyList, RejectsMalformedText)
{
    const char16_t* cases[] = {u"", u"(", u"( a b )", u"{ a = b }", u"{ a b; }", u"\"open", u"<0g>", u"<0>", u"a b", u"/* open", u"( a, , b )"};
    for (const auto* text : cases)
        EXPECT_EQ(OpenStepPropertyList::parse(text), nullptr) << utf16ToUTF8(text);
    std::u16string deep(100000, u'(');
    EXPECT_EQ(OpenStepPropertyList::parse(deep), nullptr);
}

TEST(OpenStepPropertyList, DescriptionReadsBack)
{
    auto tree = NSMutableDictionary::dictionary();
    tree->setObject(NSArray::arrayWithObjects({"plain"_ns, "with space"_ns, "quote\"and\\slash"_ns, ""_ns}), "list"_ns);
    tree->setObject("Glyphwise_Installer"_ns, "name"_ns);
    auto text = OpenStepPropertyList::describe(tree);
    auto back = OpenStepPropertyList::parse(text->characters());
    ASSERT_TRUE(back) << text->UTF8String();
    EXPECT_TRUE(back->isEqual(*tree)) << text->UTF8String();
}

} // namespace
