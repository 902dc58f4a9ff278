/*
 * Checks writeToGlobalDomain by its effect on disk and on later readers. A test may first put
 * property lists under a temporary root, then makes its writes and looks at the result from two
 * sides: the stored files themselves, and NSUserDefaults objects built afterwards. Those readers
 * take a value from the application's own domain first, then from the global domain, then from the
 * registered fallbacks. The shared defaults object of the test process takes part too, so the test
 * that rewrites the file in a loop drops that object each time.
 */
#include "TemporaryRoot.h"

#include "foundation/Foundation.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/PropertyList.h"
#include "shared/GlobalDefaults.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// None of these has a registered fallback in laterApplication, so with nothing stored each must
// read as false.
const char* const booleanKeys[] = {
    "VelmoMenuAppearsInSubMenu",
    "VelmoMenuAppearsAsOneList",
    "VelmoGlyphwiseDisable",
    "VelmoGlyphwiseUpdateOnNewFonts",
    "VelmoGlyphwiseInAppsWithoutFormatOrFontMenu",
    "VelmoGlyphwiseLoadsInThread",
    "VelmoGlyphwiseBeepWhenLoaded",
    "VelmoGlyphwiseLog",
    "noExtraRetain",
};

Ref<NSString> ns(const char* text) { return NSString::fromUTF8(text); }

class GlobalDefaults : public TemporaryRoot {
protected:
    // An application that starts after the writes, with the plug-in's
    // fallbacks registered as its class initialisation registers them.
    Ref<NSUserDefaults> laterApplication(const char* identifier = "com.example.Host") const
    {
        auto defaults = std::make_shared<NSUserDefaults>("/Users/ann"_ns, ns(identifier));
        // Registered values are only the last resort: a stored value for the same key hides them.
        // The size is registered as text, and floatForKey turns "14" into 14.
        defaults->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys(
            {{"VelmoGlyphwiseSize"_ns, "14"_ns}, {"VelmoGlyphwiseIgnoreList"_ns, NSArray::arrayWithObjects({"Glyphwise_Installer"_ns})}}));
        return defaults;
    }

    void storeGlobalDomain(const Ref<NSDictionary>& domain) const
    {
        auto xml = PropertyList::XMLData(domain);
        // A fatal assertion needs a function that returns void, and it leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(xml);
        writeText(globalDomainFile(), std::string(xml->begin(), xml->end()));
    }
    Ref<NSDictionary> storedGlobalDomain() const
    {
        auto text = readText(globalDomainFile());
        // The span only points into the local text, which therefore has to live until the parse is
        // done.
        return cast<NSDictionary>(PropertyList::fromData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    }

    // What other programs keep in the global domain, of every kind.
    static Ref<NSDictionary> otherProgramsKeys()
    {
        auto nested = NSMutableDictionary::dictionary();
        nested->setObject(NSNumber::numberWithInteger(3), "Count"_ns);
        // The length is given because the first byte is zero and would end a C string at once.
        nested->setObject(NSData::dataWithBytes("\x00\xFF", 2), "Bytes"_ns);
        auto domain = NSMutableDictionary::dictionary();
        domain->setObject("en_GB"_ns, "AppleLocale"_ns);
        domain->setObject(NSArray::arrayWithObjects({"en"_ns, "de"_ns}), "AppleLanguages"_ns);
        domain->setObject(NSNumber::numberWithBool(true), "AppleShowAllExtensions"_ns);
        domain->setObject(NSDate::dateWithTimeIntervalSinceReferenceDate(700000000), "com.example.LastRun"_ns);
        domain->setObject(nested, "com.example.Nested"_ns);
        // One of the plug-in's own keys is already stored, so the cases cover both replacing a
        // value and adding one.
        domain->setObject("YES"_ns, "VelmoGlyphwiseDisable"_ns);
        return domain;
    }
};

TEST_F(GlobalDefaults, WithNothingStoredTheFallbacksAndFalseAreRead)
{
    auto defaults = laterApplication();
    EXPECT_EQ(defaults->floatForKey("VelmoGlyphwiseSize"_ns), 14.0f);
    for (const char* key : booleanKeys)
        EXPECT_FALSE(defaults->boolForKey(ns(key))) << key;
    auto ignoreList = defaults->arrayForKey("VelmoGlyphwiseIgnoreList"_ns);
    ASSERT_TRUE(ignoreList);
    EXPECT_TRUE(ignoreList->isEqual(*NSArray::arrayWithObjects({"Glyphwise_Installer"_ns})));
}

// Each write stores exactly its one key and leaves every other key of the
// domain as it was, other programs' keys included.
TEST_F(GlobalDefaults, AWriteChangesOnlyItsKey)
{
    struct Case {
        const char* key;
        Ref<NSString> value;
        const char* stored;
        float asFloat;
        bool asBool;
    };
    // Values are stored as text and converted when read. "18.000000" gives 18 and true; "YES"
    // gives true but 0 as a float, as it holds no digits.
    const Case cases[] = {
        {"VelmoGlyphwiseSize", NSString::format("%f", 18.0), "18.000000", 18, true},
        {"VelmoGlyphwiseDisable", "NO"_ns, "NO", 0, false},
        {"VelmoMenuAppearsInSubMenu", "YES"_ns, "YES", 0, true},
        {"VelmoMenuAppearsAsOneList", "NO"_ns, "NO", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Starting over from the same file keeps the key written by one case out of the next
        // case's comparison.
        storeGlobalDomain(otherProgramsKeys());
        // The file has just changed without the shared defaults object taking part, so the object
        // is dropped and a new one starts from the new file.
        NSUserDefaults::resetStandardUserDefaults();

        writeToGlobalDomain(c.value, ns(c.key));

        // otherProgramsKeys builds a new dictionary at each call, so this expectation does not
        // come from anything the write has touched.
        auto expected = otherProgramsKeys()->mutableCopy();
        expected->setObject(ns(c.stored), ns(c.key));
        auto stored = storedGlobalDomain();
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->isEqual(*expected)) << stored->description()->UTF8String();
        auto reader = laterApplication();
        EXPECT_EQ(reader->floatForKey(ns(c.key)), c.asFloat);
        EXPECT_EQ(reader->boolForKey(ns(c.key)), c.asBool);
        // The writing process itself must see the new value as well, not only applications started
        // later.
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->boolForKey(ns(c.key)), c.asBool);
    }
}

// The host stores NO for itself while the global domain gets YES: the host goes on reading NO, and
// an application without a value of its own reads YES.
TEST_F(GlobalDefaults, AnApplicationsOwnValueStillWinsInsideIt)
{
    writeText(preferences() / "com.example.Host.plist",
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>VelmoMenuAppearsAsOneList</key><string>NO</string></dict></plist>)");
    // Kept as text, so that even a rewrite of the host's file with equal contents but other
    // formatting would show.
    const auto hostDomain = readText(preferences() / "com.example.Host.plist");

    writeToGlobalDomain("YES"_ns, "VelmoMenuAppearsAsOneList"_ns);

    EXPECT_FALSE(laterApplication("com.example.Host")->boolForKey("VelmoMenuAppearsAsOneList"_ns));
    EXPECT_TRUE(laterApplication("com.example.Other")->boolForKey("VelmoMenuAppearsAsOneList"_ns));
    EXPECT_EQ(readText(preferences() / "com.example.Host.plist"), hostDomain);
}

// The stored array takes the place of the registered one and is not merged with it:
// "Glyphwise_Installer" must be gone.
TEST_F(GlobalDefaults, AUserIgnoreListReplacesTheFallback)
{
    writeToGlobalDomain(NSArray::arrayWithObjects({"TextEdit"_ns, "Preview"_ns}), "VelmoGlyphwiseIgnoreList"_ns);
    auto ignoreList = laterApplication()->arrayForKey("VelmoGlyphwiseIgnoreList"_ns);
    ASSERT_TRUE(ignoreList);
    EXPECT_TRUE(ignoreList->isEqual(*NSArray::arrayWithObjects({"TextEdit"_ns, "Preview"_ns})));
}

TEST_F(GlobalDefaults, ANeverStoredGlobalDomainIsCreatedWithTheKey)
{
    // Not even the home folder exists yet, so the write has to make the folders above the file as
    // well.
    ASSERT_FALSE(std::filesystem::exists(host("/Users/ann")));
    writeToGlobalDomain("NO"_ns, "VelmoGlyphwiseDisable"_ns);
    auto stored = storedGlobalDomain();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isEqual(*NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoGlyphwiseDisable"_ns, "NO"_ns}})));
}

TEST_F(GlobalDefaults, ADamagedGlobalDomainIsKeptAsideWhenAWriteReplacesIt)
{
    // The dictionary breaks off before its last value and is never closed, so it does not parse.
    // The complete AppleLocale entry before the break is not rescued into the new file either.
    const std::string damaged = "{ AppleLocale = en_GB; VelmoGlyphwiseSize = ";
    writeText(globalDomainFile(), damaged);

    writeToGlobalDomain("16.000000"_ns, "VelmoGlyphwiseSize"_ns);

    auto stored = storedGlobalDomain();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isEqual(*NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoGlyphwiseSize"_ns, "16.000000"_ns}})));
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(preferences()))
        if (entry.path().filename().string().starts_with(".GlobalPreferences.plist.damaged-"))
            copies.push_back(readText(entry.path()));
    // Comparing the whole list demands exactly one copy, with the damaged text unchanged.
    EXPECT_EQ(copies, std::vector<std::string> {damaged});
}

TEST_F(GlobalDefaults, UnsavedChangesOfTheApplicationAreWrittenOutToo)
{
    // No synchronize call follows the change, so only the global write can bring it to disk.
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject("/Network/Library/InputManagers"_ns, "NetworkInstallPath"_ns);
    writeToGlobalDomain("NO"_ns, "VelmoGlyphwiseDisable"_ns);
    auto applicationDomain = NSDictionary::dictionaryWithContentsOfFile("/Users/ann/Library/Preferences/shared_tests.plist"_ns);
    ASSERT_TRUE(applicationDomain);
    EXPECT_TRUE(applicationDomain->objectForKey("NetworkInstallPath"_ns));
    // The application's key belongs in its own file and must not slip into the global domain along
    // the way.
    EXPECT_EQ(storedGlobalDomain()->objectForKey("NetworkInstallPath"_ns), nullptr);
}

} // namespace
