#include "SpecialFiles.h"
#include "TemporaryRoot.h"

#include "foundation/Foundation.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

class UserDefaults : public TemporaryRoot {
protected:
    std::filesystem::path domainFile(const std::string& name) const { return preferences() / (name + ".plist"); }

    static void store(const std::filesystem::path& file, const Ref<NSDictionary>& domain)
    {
        auto xml = PropertyList::XMLData(domain);
        ASSERT_TRUE(xml);
        writeText(file, std::string(xml->begin(), xml->end()));
    }
    static Ref<NSDictionary> stored(const std::filesystem::path& file)
    {
        auto text = readText(file);
        return cast<NSDictionary>(PropertyList::fromData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    }
    static Ref<NSUserDefaults> defaultsFor(const char* application) { return std::make_shared<NSUserDefaults>("/Users/ann"_ns, NSString::fromUTF8(application)); }

    std::vector<std::filesystem::path> damagedCopies() const
    {
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(preferences()))
            if (entry.path().filename().string().starts_with(".GlobalPreferences.plist.damaged-"))
                copies.push_back(entry.path());
        return copies;
    }
};

TEST_F(UserDefaults, ApplicationDomainThenGlobalDomainThenRegisteredFallbacks)
{
    store(globalDomainFile(),
        NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoMenuAppearsAsOneList"_ns, "YES"_ns}, {"OnlyGlobal"_ns, "global"_ns}, {"Shadowed"_ns, "global"_ns}}));
    store(domainFile("com.example.Host"), NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoMenuAppearsAsOneList"_ns, "NO"_ns}, {"Shadowed"_ns, "application"_ns}}));

    auto host = defaultsFor("com.example.Host");
    auto other = defaultsFor("com.example.Other");
    for (const auto& defaults : {host, other})
        defaults->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys(
            {{"VelmoGlyphwiseSize"_ns, "14"_ns}, {"OnlyGlobal"_ns, "registered"_ns}, {"Shadowed"_ns, "registered"_ns}}));

    EXPECT_FALSE(host->boolForKey("VelmoMenuAppearsAsOneList"_ns));
    EXPECT_TRUE(other->boolForKey("VelmoMenuAppearsAsOneList"_ns));
    EXPECT_EQ(text(host->stringForKey("Shadowed"_ns)), "application");
    EXPECT_EQ(text(other->stringForKey("Shadowed"_ns)), "global");
    EXPECT_EQ(text(host->stringForKey("OnlyGlobal"_ns)), "global");
    EXPECT_EQ(host->floatForKey("VelmoGlyphwiseSize"_ns), 14.0f);
    EXPECT_EQ(host->objectForKey("Missing"_ns), nullptr);
}

TEST_F(UserDefaults, ReadingsFollowThePlatformsRules)
{
    struct Case {
        const char* name;
        id value;
        bool asBool;
        float asFloat;
        NSInteger asInteger;
        bool isString;
        bool isArray;
    };
    const Case cases[] = {
        {"YES", "YES"_ns, true, 0, 0, true, false},
        {"NO", "NO"_ns, false, 0, 0, true, false},
        {"true", "true"_ns, true, 0, 0, true, false},
        {"one", "1"_ns, true, 1, 1, true, false},
        {"zero", "0"_ns, false, 0, 0, true, false},
        {"size text", "18.000000"_ns, true, 18, 18, true, false},
        {"leading space", " 14"_ns, true, 14, 14, true, false},
        {"words", "large"_ns, false, 0, 0, true, false},
        {"true number", NSNumber::numberWithBool(true), true, 1, 1, false, false},
        {"false number", NSNumber::numberWithBool(false), false, 0, 0, false, false},
        {"real number", NSNumber::numberWithDouble(2.5), true, 2.5, 2, false, false},
        {"integer", NSNumber::numberWithInteger(-3), true, -3, -3, false, false},
        {"array", NSArray::arrayWithObjects({"YES"_ns}), false, 0, 0, false, true},
        {"dictionary", NSDictionary::dictionary(), false, 0, 0, false, false},
    };
    auto defaults = defaultsFor("com.example.Readings");
    for (const auto& c : cases)
        defaults->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys({{NSString::fromUTF8(c.name), c.value}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = NSString::fromUTF8(c.name);
        EXPECT_EQ(defaults->boolForKey(key), c.asBool);
        EXPECT_FLOAT_EQ(defaults->floatForKey(key), c.asFloat);
        EXPECT_EQ(defaults->integerForKey(key), c.asInteger);
        EXPECT_EQ(defaults->stringForKey(key) != nullptr, c.isString);
        EXPECT_EQ(defaults->arrayForKey(key) != nullptr, c.isArray);
        EXPECT_EQ(defaults->objectForKey(key), c.value);
    }
    EXPECT_FALSE(defaults->boolForKey("Missing"_ns));
    EXPECT_EQ(defaults->floatForKey("Missing"_ns), 0.0f);
    EXPECT_EQ(defaults->integerForKey("Missing"_ns), 0);
    EXPECT_EQ(defaults->stringForKey("Missing"_ns), nullptr);
    EXPECT_EQ(defaults->arrayForKey("Missing"_ns), nullptr);
}

TEST_F(UserDefaults, StandardDefaultsStoreTheApplicationDomainUnderTheProcessName)
{
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults, NSUserDefaults::standardUserDefaults());
    defaults->setObject("NO"_ns, "VelmoMenuAppearsAsOneList"_ns);
    EXPECT_FALSE(std::filesystem::exists(domainFile("foundation_tests")));
    ASSERT_TRUE(defaults->synchronize());

    auto domain = stored(domainFile("foundation_tests"));
    ASSERT_TRUE(domain);
    EXPECT_TRUE(domain->isEqual(*NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoMenuAppearsAsOneList"_ns, "NO"_ns}})));

    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_NE(NSUserDefaults::standardUserDefaults(), defaults);
    EXPECT_EQ(text(NSUserDefaults::standardUserDefaults()->stringForKey("VelmoMenuAppearsAsOneList"_ns)), "NO");
}

TEST_F(UserDefaults, ResetSavesWhatWasNotYetSynchronized)
{
    NSUserDefaults::standardUserDefaults()->setObject("kept"_ns, "Unsaved"_ns);
    NSUserDefaults::resetStandardUserDefaults();
    auto domain = stored(domainFile("foundation_tests"));
    ASSERT_TRUE(domain);
    EXPECT_TRUE(domain->objectForKey("Unsaved"_ns));
}

// Two processes of one application (here: two objects) change different
// keys; neither synchronize may take back the other's change.
TEST_F(UserDefaults, SynchronizeMergesOnlyThisProcesssChanges)
{
    store(domainFile("com.example.App"),
        NSDictionary::dictionaryWithObjectsAndKeys({{"Kept"_ns, "old"_ns}, {"RemovedByFirst"_ns, "doomed"_ns}, {"ChangedBySecond"_ns, "old"_ns}}));
    auto first = defaultsFor("com.example.App");
    auto second = defaultsFor("com.example.App");

    first->setObject("first"_ns, "AddedByFirst"_ns);
    first->removeObjectForKey("RemovedByFirst"_ns);
    second->setObject("second"_ns, "ChangedBySecond"_ns);
    ASSERT_TRUE(second->synchronize());
    EXPECT_EQ(text(first->stringForKey("ChangedBySecond"_ns)), "old");
    ASSERT_TRUE(first->synchronize());

    auto expected = NSDictionary::dictionaryWithObjectsAndKeys({{"Kept"_ns, "old"_ns}, {"AddedByFirst"_ns, "first"_ns}, {"ChangedBySecond"_ns, "second"_ns}});
    auto domain = stored(domainFile("com.example.App"));
    ASSERT_TRUE(domain);
    EXPECT_TRUE(domain->isEqual(*expected)) << domain->description()->UTF8String();
    EXPECT_EQ(text(first->stringForKey("ChangedBySecond"_ns)), "second");
    EXPECT_EQ(second->stringForKey("AddedByFirst"_ns), nullptr);
    ASSERT_TRUE(second->synchronize());
    EXPECT_EQ(text(second->stringForKey("AddedByFirst"_ns)), "first");
    EXPECT_EQ(second->objectForKey("RemovedByFirst"_ns), nullptr);
}

// A whole domain stored from a stale copy writes only what the copy changed.
TEST_F(UserDefaults, StoringAStaleCopyOfADomainKeepsKeysStoredMeanwhile)
{
    auto first = defaultsFor("com.example.First");
    auto second = defaultsFor("com.example.Second");
    ASSERT_TRUE(second->updatePersistentDomain(NSGlobalDomain, [](NSMutableDictionary& domain) {
        domain.setObject("YES"_ns, "Early"_ns);
        return true;
    }));
    ASSERT_TRUE(first->synchronize());
    auto copy = first->persistentDomainForName(NSGlobalDomain)->mutableCopy();

    ASSERT_TRUE(second->updatePersistentDomain(NSGlobalDomain, [](NSMutableDictionary& domain) {
        domain.setObject("YES"_ns, "Meanwhile"_ns);
        return true;
    }));
    copy->setObject("YES"_ns, "FromCopy"_ns);
    first->setPersistentDomain(copy, NSGlobalDomain);
    ASSERT_TRUE(first->synchronize());

    auto domain = stored(globalDomainFile());
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->count(), 3u) << domain->description()->UTF8String();
    EXPECT_TRUE(domain->objectForKey("Meanwhile"_ns));
    EXPECT_TRUE(first->persistentDomainForName(NSGlobalDomain)->objectForKey("Meanwhile"_ns));
}

TEST_F(UserDefaults, UpdateSeesUnsavedChangesAndCanDecline)
{
    auto defaults = defaultsFor("com.example.App");
    defaults->setObject("pending"_ns, "Pending"_ns);
    bool sawPending = false;
    ASSERT_TRUE(defaults->updatePersistentDomain("com.example.App"_ns, [&](NSMutableDictionary& domain) {
        sawPending = domain.objectForKey("Pending"_ns) != nullptr;
        return false;
    }));
    EXPECT_TRUE(sawPending);
    EXPECT_FALSE(std::filesystem::exists(domainFile("com.example.App")));
    EXPECT_EQ(text(defaults->stringForKey("Pending"_ns)), "pending");

    EXPECT_THROW(defaults->updatePersistentDomain(NSGlobalDomain,
                     [](NSMutableDictionary& domain) -> bool { throw NSException(NSInvalidArgumentException, "refused"); }),
        NSException);
    EXPECT_FALSE(std::filesystem::exists(globalDomainFile()));
}

TEST_F(UserDefaults, NeverStoredDomainsReadAsNilAndAreCreatedByTheFirstWrite)
{
    auto defaults = defaultsFor("com.example.App");
    EXPECT_EQ(defaults->persistentDomainForName(NSGlobalDomain), nullptr);
    EXPECT_EQ(defaults->persistentDomainNames()->count(), 0u);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_FALSE(std::filesystem::exists(host("/Users/ann/Library")));

    ASSERT_TRUE(defaults->updatePersistentDomain(NSGlobalDomain, [](NSMutableDictionary& domain) {
        domain.setObject("YES"_ns, "First"_ns);
        return true;
    }));
    auto domain = stored(globalDomainFile());
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->count(), 1u);
    auto names = defaults->persistentDomainNames();
    ASSERT_EQ(names->count(), 1u);
    EXPECT_TRUE(names->objectAtIndex(0)->isEqual(*NSGlobalDomain));
}

TEST_F(UserDefaults, RemovingADomainDeletesItsFileAtTheNextSynchronize)
{
    store(domainFile("com.example.Gone"), NSDictionary::dictionaryWithObjectsAndKeys({{"Key"_ns, "x"_ns}}));
    store(domainFile("com.example.Stays"), NSDictionary::dictionaryWithObjectsAndKeys({{"Key"_ns, "x"_ns}}));
    auto defaults = defaultsFor("com.example.App");
    ASSERT_TRUE(defaults->persistentDomainForName("com.example.Gone"_ns));
    defaults->removePersistentDomainForName("com.example.Gone"_ns);
    EXPECT_EQ(defaults->persistentDomainForName("com.example.Gone"_ns), nullptr);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_FALSE(std::filesystem::exists(domainFile("com.example.Gone")));
    EXPECT_TRUE(std::filesystem::exists(domainFile("com.example.Stays")));
    auto names = defaults->persistentDomainNames();
    ASSERT_EQ(names->count(), 1u);
    EXPECT_EQ(cast<NSString>(names->objectAtIndex(0))->UTF8String(), "com.example.Stays");
}

TEST_F(UserDefaults, NamesThatWouldLeaveThePreferencesFolderAreRefused)
{
    auto defaults = defaultsFor("com.example.App");
    writeText(host("/Users/ann/Library/secret.plist"), "<plist><dict/></plist>");
    for (const char* name : {"../secret", "a/b", ".GlobalPreferences", "", "..", "."}) {
        SCOPED_TRACE(name);
        auto refused = NSString::fromUTF8(name);
        EXPECT_FALSE(NSUserDefaults::isValidDomainName(refused));
        EXPECT_EQ(defaults->persistentDomainForName(refused), nullptr);
        EXPECT_THROW(defaults->setPersistentDomain(NSDictionary::dictionary(), refused), NSException);
        EXPECT_FALSE(defaults->updatePersistentDomain(refused, [](NSMutableDictionary&) { return true; }));
        defaults->removePersistentDomainForName(refused);
    }
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_TRUE(std::filesystem::exists(host("/Users/ann/Library/secret.plist")));
    EXPECT_FALSE(std::filesystem::exists(preferences()));
}

TEST_F(UserDefaults, ValuesAPropertyListCannotHoldAreRefusedAtOnce)
{
    auto defaults = defaultsFor("com.example.App");
    EXPECT_THROW(defaults->setObject(defaults, "Key"_ns), NSException);
    EXPECT_THROW(defaults->setObject(NSArray::arrayWithObjects({defaults}), "Key"_ns), NSException);
    EXPECT_THROW(defaults->setObject("value"_ns, nullptr), NSException);
    EXPECT_THROW(defaults->setPersistentDomain(nullptr, NSGlobalDomain), NSException);
    EXPECT_EQ(defaults->objectForKey("Key"_ns), nullptr);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_FALSE(std::filesystem::exists(preferences()));

    defaults->setObject("value"_ns, "Key"_ns);
    defaults->setObject(nullptr, "Key"_ns);
    EXPECT_EQ(defaults->objectForKey("Key"_ns), nullptr);
}

TEST_F(UserDefaults, AValueIsRefusedWhenNestedDeeperThanAStoredFileMayBe)
{
    // The domain's own dictionary is the first of the 512 containers.
    for (int levels : {511, 512}) {
        SCOPED_TRACE(levels);
        id value = "innermost"_ns;
        for (int level = 0; level < levels; ++level)
            value = NSArray::arrayWithObjects({value});
        auto defaults = defaultsFor("com.example.Deep");
        if (levels > 511) {
            EXPECT_THROW(defaults->setObject(value, "Deep"_ns), NSException);
            continue;
        }
        defaults->setObject(value, "Deep"_ns);
        ASSERT_TRUE(defaults->synchronize());
        auto back = defaultsFor("com.example.Deep")->objectForKey("Deep"_ns);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(*value));
    }
}

TEST_F(UserDefaults, ADamagedDomainReadsAsEmptyAndIsKeptAsideWhenReplaced)
{
    const char* damages[] = {
        "garbage that is no property list",
        "",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Cut",
        "bplist00\x01\x02",
    };
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        std::filesystem::remove_all(preferences());
        writeText(globalDomainFile(), damage);

        auto defaults = defaultsFor("com.example.App");
        EXPECT_EQ(defaults->objectForKey("Cut"_ns), nullptr);
        auto domain = defaults->persistentDomainForName(NSGlobalDomain);
        ASSERT_TRUE(domain);
        EXPECT_EQ(domain->count(), 0u);
        EXPECT_TRUE(defaults->persistentDomainIsDamaged(NSGlobalDomain));
        EXPECT_FALSE(defaults->persistentDomainIsDamaged("com.example.App"_ns));
        defaults->setObject("app"_ns, "OnlyInTheApplicationDomain"_ns);
        ASSERT_TRUE(defaults->synchronize());
        EXPECT_EQ(readText(globalDomainFile()), damage);
        EXPECT_TRUE(damagedCopies().empty());

        ASSERT_TRUE(defaults->updatePersistentDomain(NSGlobalDomain, [](NSMutableDictionary& global) {
            global.setObject("YES"_ns, "Written"_ns);
            return true;
        }));
        EXPECT_FALSE(defaults->persistentDomainIsDamaged(NSGlobalDomain));
        auto replaced = stored(globalDomainFile());
        ASSERT_TRUE(replaced);
        EXPECT_TRUE(replaced->isEqual(*NSDictionary::dictionaryWithObjectsAndKeys({{"Written"_ns, "YES"_ns}})));
        auto copies = damagedCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readText(copies[0]), damage);
    }
}

TEST_F(UserDefaults, RemovingADamagedDomainKeepsItsBytesAside)
{
    writeText(globalDomainFile(), "garbage");
    auto defaults = defaultsFor("com.example.App");
    defaults->removePersistentDomainForName(NSGlobalDomain);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_FALSE(std::filesystem::exists(globalDomainFile()));
    auto copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readText(copies[0]), "garbage");
}

TEST_F(UserDefaults, EveryDamagedFileGetsACopyOfItsOwn)
{
    auto defaults = defaultsFor("com.example.App");
    for (const char* damage : {"first damage", "second damage"}) {
        writeText(globalDomainFile(), damage);
        ASSERT_TRUE(defaults->updatePersistentDomain(NSGlobalDomain, [](NSMutableDictionary& global) {
            global.setObject("YES"_ns, "Written"_ns);
            return true;
        }));
    }
    std::vector<std::string> kept;
    for (const auto& copy : damagedCopies())
        kept.push_back(readText(copy));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string> {"first damage", "second damage"}));
}

TEST_F(UserDefaults, ReadsFromOtherThreadsWhileTheDomainsChange)
{
    auto defaults = defaultsFor("com.example.App");
    defaults->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoGlyphwiseSize"_ns, "14"_ns}}));
    std::atomic<bool> done = false;
    std::atomic<int> wrongReadings = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!done) {
                float size = defaults->floatForKey("VelmoGlyphwiseSize"_ns);
                if (size != 14.0f && size != 18.0f)
                    ++wrongReadings;
                defaults->boolForKey("VelmoMenuAppearsAsOneList"_ns);
                defaults->persistentDomainForName(NSGlobalDomain);
            }
        });
    for (int i = 0; i < 100; ++i) {
        defaults->setObject(i % 2 ? "YES"_ns : "NO"_ns, "VelmoMenuAppearsAsOneList"_ns);
        defaults->updatePersistentDomain(NSGlobalDomain, [&](NSMutableDictionary& global) {
            global.setObject(i % 2 ? "18.000000"_ns : "14"_ns, "VelmoGlyphwiseSize"_ns);
            return true;
        });
        defaults->synchronize();
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrongReadings, 0);
    EXPECT_EQ(defaults->floatForKey("VelmoGlyphwiseSize"_ns), 18.0f);
}

bool writeGlobalKey(const Ref<NSUserDefaults>& defaults)
{
    return defaults->updatePersistentDomain(NSGlobalDomain, [](NSMutableDictionary& global) {
        global.setObject("YES"_ns, "Written"_ns);
        return true;
    });
}

TEST_F(UserDefaults, ADomainThatIsNoRegularFileOrIsHugeReadsAsDamagedAtOnce)
{
    for (const auto& special : specialFiles()) {
        SCOPED_TRACE(special.what);
        std::filesystem::remove_all(preferences());
        std::filesystem::create_directories(preferences());
        special.make(globalDomainFile());
        auto report = reportOfChild([&] {
            auto defaults = defaultsFor("com.example.App");
            auto domain = defaults->persistentDomainForName(NSGlobalDomain);
            return (domain ? std::to_string(domain->count()) : std::string("nil")) + (writeGlobalKey(defaults) ? " written" : " refused");
        });
        if (!report)
            continue;
        EXPECT_EQ(*report, "0 written");
        auto replaced = stored(globalDomainFile());
        ASSERT_TRUE(replaced);
        EXPECT_TRUE(replaced->isEqual(*NSDictionary::dictionaryWithObjectsAndKeys({{"Written"_ns, "YES"_ns}})));
        EXPECT_EQ(damagedCopies().size(), 1u);
    }
}

TEST_F(UserDefaults, PreferencesAreTheirOwnersAloneWhateverTheUmask)
{
    const mode_t saved = ::umask(0);
    auto defaults = defaultsFor("com.example.App");
    const bool written = writeGlobalKey(defaults);
    defaults->setObject("x"_ns, "Key"_ns);
    const bool synchronized = defaults->synchronize();
    ::umask(saved);
    ASSERT_TRUE(written);
    ASSERT_TRUE(synchronized);
    const std::pair<std::filesystem::path, mode_t> expected[] = {
        {host("/Users/ann"), 0775},
        {host("/Users/ann/Library"), 0775},
        {preferences(), 0700},
        {globalDomainFile(), 0600},
        {preferences() / ".GlobalPreferences.plist.lock", 0600},
        {domainFile("com.example.App"), 0600},
        {preferences() / "com.example.App.plist.lock", 0600},
    };
    for (const auto& [path, mode] : expected) {
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
    }
}

TEST_F(UserDefaults, ALinkInPlaceOfTheLockIsNotFollowed)
{
    std::filesystem::create_directories(preferences());
    std::filesystem::create_symlink(root / "planted", preferences() / ".GlobalPreferences.plist.lock");
    EXPECT_FALSE(writeGlobalKey(defaultsFor("com.example.App")));
    EXPECT_FALSE(std::filesystem::exists(root / "planted"));
    EXPECT_FALSE(std::filesystem::exists(globalDomainFile()));
}

// Only the stale one goes: the other may belong to a writer at work.
TEST_F(UserDefaults, AWriteRemovesATemporaryFileThatAKilledWriterLeft)
{
    const auto stale = preferences() / ".GlobalPreferences.plist.4194302.17.tmp";
    const auto recent = preferences() / ".GlobalPreferences.plist.4194303.18.tmp";
    writeText(stale, "<plist><dict/>");
    writeText(recent, "<plist><dict/>");
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(writeGlobalKey(defaultsFor("com.example.App")));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(recent));
}

} // namespace
