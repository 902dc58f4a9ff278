/*
 * Checks the font collections that the font manager offers: two built-in ones made from the
 * installed fonts, and those stored as files in the user's library folder. The fixture writes two
 * readable files, one damaged file and one unrelated file, and reads one back for comparison. An
 * environment variable sets the AppKit version, which decides whether the descriptor calls or the
 * older dictionary calls exist. Tests therefore choose a version before they call, and some switch
 * it midway to compare both views of the same files.
 */
#include "FontCatalogFixture.h"
#include "foundation/EnvironmentVariable.h"

#include "appkit/NSAppKitVersion.h"
#include "appkit/NSFontDescriptor.h"
#include "appkit/NSFontManager.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

// The font name of each descriptor, or "family:" and its family.
std::vector<std::string> described(const Ref<NSArray>& descriptors)
{
    std::vector<std::string> result;
    for (const auto& object : *descriptors) {
        auto attributes = cast<NSFontDescriptor>(object)->fontAttributes();
        // The name wins when a descriptor has both attributes. One with neither still yields "?",
        // so the result has an entry for each descriptor and an odd one shows up in the
        // comparison.
        if (auto name = cast<NSString>(attributes->objectForKey(NSFontNameAttribute)))
            result.push_back(name->UTF8String());
        else if (auto family = cast<NSString>(attributes->objectForKey(NSFontFamilyAttribute)))
            result.push_back("family:" + family->UTF8String());
        else
            result.push_back("?");
    }
    return result;
}

// The plist element is left open here, so each file that is meant to parse must close it at its
// end.
const char* const header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

// The user ann's collections below a root of its own: "Work" in the
// font-list form, "Mono" in the descriptor form, "Broken" cut off in the
// middle, and a file that is no collection.
class FontCollectionsTest : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts());
        auto collections = host("/Users/ann/Library/FontCollections");
        // The two families list their members in different shapes: a plain font name, and an array
        // of style and font name. FontList puts the serif first, which the expected descriptors do
        // not.
        writeText(collections / "Work.collection", std::string(header) + "<dict>"
            "<key>FontList</key><dict><key>DejaVuSerif</key><string>DejaVu Serif</string><key>DejaVuSans</key><string>DejaVu Sans</string></dict>"
            "<key>FontFamilies</key><dict><key>DejaVu Sans</key><array><string>DejaVuSans</string></array>"
            "<key>DejaVu Serif</key><array><array><string>Book</string><string>DejaVuSerif</string></array></array></dict>"
            "</dict></plist>");
        // The name stored inside, "Monospaced", differs from the file name, and the tests look the
        // collection up by the file name. The bare string among the descriptors is there to be
        // passed over.
        writeText(collections / "Mono.collection", std::string(header) + "<dict>"
            "<key>NSFontCollectionAttributes</key><dict><key>NSFontCollectionName</key><string>Monospaced</string></dict>"
            "<key>NSFontCollectionFontDescriptors</key><array>"
            "<dict><key>NSFontNameAttribute</key><string>DejaVuSansMono</string></dict>"
            "<string>not a descriptor</string>"
            "<dict><key>NSFontFamilyAttribute</key><string>DejaVu Serif</string></dict>"
            "</array></dict></plist>");
        writeText(collections / "Broken.collection", std::string(header) + "<dict><key>FontList</key><dict><key>DejaVuSans</key>");
        writeText(collections / "Notes.txt", "not a collection");
        // This path is the one the toolkit sees; the files above were written through host(),
        // which gives the place below the test's root. It has to be read after Work.collection is
        // written.
        stored_ = NSDictionary::dictionaryWithContentsOfFile("/Users/ann/Library/FontCollections/Work.collection"_ns);
    }

    // emplace destroys the earlier setting before it makes the new one, so two settings do not
    // overlap when a test switches versions.
    void useVersion(const char* version) { version_.emplace("TOOLKIT_APPKIT_VERSION", version); }

    Ref<NSFontManager> manager = NSFontManager::sharedFontManager();
    Ref<NSDictionary> stored_;

private:
    std::optional<EnvironmentVariable> version_;
};

TEST_F(FontCollectionsTest, TheVersionDecidesWhichCallsExist)
{
    struct Case {
        const char* version; // nullptr: not set
        double number;
        bool modern;
    };
    // The newer calls begin at exactly 743, and 742.9 still counts as older. Text that is not a
    // number as a whole falls back to 824, as if nothing were set: "743abc" is not read as 743.
    const Case cases[] = {
        {nullptr, 824.0, true}, {"824.0", 824.0, true}, {"743", 743.0, true}, {"742.9", 742.9, false}, {"620", 620.0, false}, {"ten", 824.0, true}, {"", 824.0, true},
        {"743abc", 824.0, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.version ? test.version : "unset");
        // The same manager serves every case, so the version must be looked up anew and not
        // remembered from the first call.
        EnvironmentVariable version("TOOLKIT_APPKIT_VERSION", test.version);
        EXPECT_EQ(NSAppKitVersionNumber(), test.number);
        id object = manager;
        EXPECT_EQ(respondsToSelector(object, "collectionNames"), test.modern);
        EXPECT_EQ(respondsToSelector(object, "fontDescriptorsInCollection:"), test.modern);
        EXPECT_EQ(respondsToSelector(object, "_availableFontSetNames"), !test.modern);
        EXPECT_EQ(respondsToSelector(object, "_fontSetWithName:"), !test.modern);
        // A call that the version lacks fails as an unknown message would,
        // by either way of calling it.
        if (test.modern) {
            EXPECT_THROW(manager->_availableFontSetNames(), NSException);
            EXPECT_THROW(sendMessage(object, "_fontSetWithName:", "Work"_ns), NSException);
            EXPECT_TRUE(cast<NSArray>(sendMessage(object, "fontDescriptorsInCollection:", "Work"_ns)));
        } else {
            EXPECT_THROW(manager->collectionNames(), NSException);
            EXPECT_THROW(sendMessage(object, "fontDescriptorsInCollection:", "Work"_ns), NSException);
            EXPECT_TRUE(cast<NSDictionary>(sendMessage(object, "_fontSetWithName:", "Work"_ns)));
        }
    }
}

TEST_F(FontCollectionsTest, NamesAreTheBuiltInsThenTheReadableFiles)
{
    // The built-ins come first although the files are in order of name after them. "Broken" is
    // left out because it does not parse, "Notes" because it is no collection file.
    const std::vector<std::string> expected{"All Fonts", "Fixed Width", "Mono", "Work"};
    useVersion("743");
    EXPECT_EQ(strings(manager->collectionNames()), expected);
    useVersion("742");
    EXPECT_EQ(strings(manager->_availableFontSetNames()), expected);
}

TEST_F(FontCollectionsTest, DescriptorsOfBothStoredForms)
{
    useVersion("743");
    EXPECT_EQ(described(manager->fontDescriptorsInCollection("Work"_ns)), (std::vector<std::string>{"DejaVuSans", "DejaVuSerif"}));
    // The string between the two dictionaries is dropped without ending the list, and the order of
    // the others is kept.
    EXPECT_EQ(described(manager->fontDescriptorsInCollection("Mono"_ns)), (std::vector<std::string>{"DejaVuSansMono", "family:DejaVu Serif"}));
    auto first = cast<NSFontDescriptor>(manager->fontDescriptorsInCollection("Mono"_ns)->firstObject());
    EXPECT_TRUE(first->isEqual(*NSFontDescriptor::fontDescriptorWithFontAttributes(NSDictionary::dictionaryWithObjectsAndKeys({{NSFontNameAttribute, "DejaVuSansMono"_ns}}))));
}

TEST_F(FontCollectionsTest, BuiltInsAreMadeFromTheInstalledFonts)
{
    useVersion("824");
    // "All Fonts" keeps the catalog's order, so this comparison needs no sorting.
    EXPECT_EQ(described(manager->fontDescriptorsInCollection("All Fonts"_ns)), strings(manager->availableFonts()));
    EXPECT_EQ(described(manager->fontDescriptorsInCollection("Fixed Width"_ns)), (std::vector<std::string>{"DejaVuSansMono"}));

    useVersion("742");
    auto all = manager->_fontSetWithName("All Fonts"_ns);
    ASSERT_TRUE(all);
    auto fontList = cast<NSDictionary>(all->objectForKey("FontList"_ns));
    ASSERT_TRUE(fontList);
    // The keys of a dictionary come in no promised order, so both sides are sorted before they are
    // compared.
    EXPECT_EQ(strings(fontList->allKeys()->sortedArrayUsingCompare()), strings(manager->availableFonts()->sortedArrayUsingCompare()));
    auto families = cast<NSDictionary>(all->objectForKey("FontFamilies"_ns));
    ASSERT_TRUE(families);
    EXPECT_EQ(strings(cast<NSArray>(families->objectForKey("DejaVu Sans"_ns))), (std::vector<std::string>{"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique"}));
    auto fixed = manager->_fontSetWithName("Fixed Width"_ns);
    EXPECT_EQ(strings(cast<NSDictionary>(fixed->objectForKey("FontList"_ns))->allKeys()), (std::vector<std::string>{"DejaVuSansMono"}));
}

TEST_F(FontCollectionsTest, TheOlderCallGivesTheStoredDictionaryAsItIs)
{
    useVersion("742");
    ASSERT_TRUE(stored_);
    auto work = manager->_fontSetWithName("Work"_ns);
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->isEqual(*stored_));
    auto mono = manager->_fontSetWithName("Mono"_ns);
    ASSERT_TRUE(mono);
    // The older call does not filter: the bare string still counts, giving 3 where the descriptor
    // call gives 2.
    EXPECT_EQ(cast<NSArray>(mono->objectForKey("NSFontCollectionFontDescriptors"_ns))->count(), 3u);
}

TEST_F(FontCollectionsTest, MissingDamagedAndOutsideNamesAreNoCollection)
{
    // Each name fails for its own reason. "../FontCollections/Work" would lead back to a real file
    // if it were simply joined to the folder, and "Work.collection" shows that the extension is
    // not part of a name.
    for (const char* name : {"Broken", "Notes", "Nothing", "", "../FontCollections/Work", "Work.collection"}) {
        useVersion("824");
        EXPECT_FALSE(manager->fontDescriptorsInCollection(NSString::fromUTF8(name))) << name;
        useVersion("742");
        EXPECT_FALSE(manager->_fontSetWithName(NSString::fromUTF8(name))) << name;
    }
    useVersion("824");
    EXPECT_FALSE(manager->fontDescriptorsInCollection(nullptr));
}

TEST_F(FontCollectionsTest, WithoutTheFolderOnlyTheBuiltInsExist)
{
    // The folder goes after the set-up has written it, so a missing folder must count as one
    // without files. No version is chosen here, and an unset one offers collectionNames.
    std::filesystem::remove_all(host("/Users/ann/Library/FontCollections"));
    EXPECT_EQ(strings(manager->collectionNames()), (std::vector<std::string>{"All Fonts", "Fixed Width"}));
}

} // namespace
