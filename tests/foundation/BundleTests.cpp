/*
 * Checks how bundles are found and read: layout, property list, resources, localized strings,
 * guarded reading, and which bundle a class belongs to. SetUp writes small applications beneath a
 * temporary root, and the tests then ask for them by platform path. The language comes from
 * process-wide state, the AppleLanguages default and the locale variables, which prefer() sets
 * before a lookup. Bundle objects keep what they have read, so a test that alters files does it
 * before the first read, unless the caching itself is being tested.
 */
#include "TemporaryRoot.h"
#include "foundation/StandardErrorCapture.h"

#include "foundation/Foundation.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSBundle.h"
#include "foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Turns a null string into visible text, so that a comparison can tell null from an empty string
// and a failure prints something readable.
std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

// Encodes the units with a byte order mark in front. U+00E8 becomes E8 00 in little-endian order
// and 00 E8 in big-endian. The two-character lists keep zero bytes, which a C string would end at.
std::string utf16(std::u16string_view units, bool littleEndian)
{
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : units) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += littleEndian ? std::string {low, high} : std::string {high, low};
    }
    return bytes;
}

// TearDown pairs these with savedLocale by index, so the order must be the same in both loops.
constexpr const char* localeVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

class Bundles : public TemporaryRoot {
protected:
    void SetUp() override
    {
        // The base goes first because everything below is written beneath its root.
        TemporaryRoot::SetUp();
        for (const char* variable : localeVariables) {
            const char* value = std::getenv(variable);
            // The value is copied before the variable is unset, since the pointer from getenv need
            // not survive that. An empty optional records a variable that was not set, which is
            // different from one set to nothing.
            savedLocale.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(variable);
        }
        const std::string app = "/Applications/Fixture.app/Contents/";
        writeText(host(app + "Info.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.Fixture</string>
<key>CFBundleExecutable</key><string>Fixture</string>
<key>CFBundleShortVersionString</key><string>1.2</string>
</dict></plist>)");
        writeText(host(app + "MacOS/Fixture"), "an executable");
        writeText(host(app + "Resources/Sample.tiff"), "II*");
        // A folder with an extension, to show that a resource need not be a plain file.
        std::filesystem::create_directories(host(app + "Resources/Glyphwise.bundle/Contents"));
        writeText(host(app + "Resources/en.lproj/Manual.html"), "english");
        writeText(host(app + "Resources/German.lproj/Manual.html"), "german");
        // "Only English" is deliberately absent from the German table below; the cases for gaps in
        // a table depend on it.
        writeText(host(app + "Resources/en.lproj/Glyphwise.strings"),
            "/* English */\n\"Format\" = \"Format (en)\";\n\"Only English\" = \"English text\";\n");
        writeText(host(app + "Resources/en.lproj/Localizable.strings"), "\"Hello\" = \"Hello (en)\";");
        writeText(host(app + "Resources/German.lproj/Glyphwise.strings"), utf16(u"\"Format\" = \"Format (de)\";\n\"Font\" = \"Schrift\";\n", true));
        // French has this table but no Manual.html, so a lookup of the manual in French has to go
        // on to English.
        writeText(host(app + "Resources/fr.lproj/Glyphwise.strings"), utf16(u"\"Font\" = \"Police de caract\u00E8res\";", false));
        // Cut off in the middle of an entry, so it cannot be parsed.
        writeText(host(app + "Resources/ja.lproj/Glyphwise.strings"), "\"Font\" = ");
        // A strings table may also be an XML property list with a dictionary at the top.
        writeText(host(app + "Resources/nl.lproj/Glyphwise.strings"),
            R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Font</key><string>Lettertype</string></dict></plist>)");

        writeText(host("/Applications/Legacy.app/Contents/Resources/English.lproj/Glyphwise.strings"), "\"Font\" = \"Font (English)\";");
        // Not parseable, so this application has neither an identifier nor an executable name.
        writeText(host("/Applications/Legacy.app/Contents/Info.plist"), "this is no property list");
    }

    void TearDown() override
    {
        // Bounded by what was saved, so a SetUp that stopped early does not lead to reading past
        // the vector.
        for (std::size_t i = 0; i < savedLocale.size(); ++i) {
            if (savedLocale[i])
                ::setenv(localeVariables[i], savedLocale[i]->c_str(), 1);
            else
                ::unsetenv(localeVariables[i]);
        }
        TemporaryRoot::TearDown();
    }

    static Ref<NSBundle> fixture() { return NSBundle::bundleWithPath("/Applications/Fixture.app"_ns); }

    // A language setting as a user makes it: the AppleLanguages list in the
    // global domain, or the locale variables of the session.
    void prefer(const std::vector<const char*>& appleLanguages, const char* lang)
    {
        // The defaults object is dropped before its file is removed, so that values read for an
        // earlier case cannot answer for this one. With an empty list the file stays absent and
        // only the locale decides.
        NSUserDefaults::resetStandardUserDefaults();
        std::filesystem::remove(globalDomainFile());
        if (!appleLanguages.empty()) {
            auto languages = NSMutableArray::array();
            for (const char* language : appleLanguages)
                languages->addObject(NSString::fromUTF8(language));
            // A failed assertion returns from prefer() only; the calling test carries on.
            ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->updatePersistentDomain(NSGlobalDomain, [&](NSMutableDictionary& domain) {
                domain.setObject(languages, "AppleLanguages"_ns);
                return true;
            }));
        }
        // Setting LANG alone is enough because SetUp has unset LC_ALL and LC_MESSAGES, which would
        // take precedence over it.
        if (lang)
            ::setenv("LANG", lang, 1);
        else
            ::unsetenv("LANG");
    }

    std::vector<std::optional<std::string>> savedLocale;
};

TEST_F(Bundles, TheLayoutOfABundle)
{
    auto bundle = fixture();
    ASSERT_TRUE(bundle);
    // The trailing slash is dropped, and asking again for a bundle that is still held gives the
    // same object, not an equal copy.
    EXPECT_EQ(NSBundle::bundleWithPath("/Applications/Fixture.app/"_ns), bundle);
    EXPECT_EQ(text(bundle->bundlePath()), "/Applications/Fixture.app");
    EXPECT_EQ(text(bundle->bundleIdentifier()), "com.example.Fixture");
    EXPECT_EQ(text(cast<NSString>(bundle->infoDictionary()->objectForKey("CFBundleShortVersionString"_ns))), "1.2");
    EXPECT_EQ(text(bundle->resourcePath()), "/Applications/Fixture.app/Contents/Resources");
    EXPECT_EQ(text(bundle->executablePath()), "/Applications/Fixture.app/Contents/MacOS/Fixture");

    auto legacy = NSBundle::bundleWithPath("/Applications/Legacy.app"_ns);
    ASSERT_TRUE(legacy);
    // A property list that cannot be read gives an empty dictionary, not null, and the bundle
    // itself still exists.
    EXPECT_EQ(legacy->infoDictionary()->count(), 0u);
    EXPECT_EQ(legacy->bundleIdentifier(), nullptr);
    EXPECT_EQ(legacy->executablePath(), nullptr);

    // In turn: a folder that does not exist, a relative path, a file instead of a folder, and an
    // empty path.
    for (const char* missing : {"/Applications/Missing.app", "Applications/Fixture.app", "/Applications/Fixture.app/Contents/Info.plist", ""})
        EXPECT_EQ(NSBundle::bundleWithPath(NSString::fromUTF8(missing)), nullptr) << missing;
    EXPECT_EQ(NSBundle::bundleWithPath(nullptr), nullptr);
}

TEST_F(Bundles, AMainBundleIsTheApplicationAroundItsExecutable)
{
    // The path climbs to the application only when the executable lies in MacOS directly inside
    // Contents. With either level absent, as in both Odd.app rows, the bundle is just the
    // executable's own folder.
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/TextEdit.app/Contents/MacOS/TextEdit", "/Applications/TextEdit.app"},
        {"/Library/InputManagers/Glyphwise/Glyphwise.bundle/Contents/MacOS/Glyphwise", "/Library/InputManagers/Glyphwise/Glyphwise.bundle"},
        {"/usr/bin/defaults", "/usr/bin"},
        {"/Applications/Odd.app/MacOS/Odd", "/Applications/Odd.app/MacOS"},
        {"/Applications/Odd.app/Contents/Odd", "/Applications/Odd.app/Contents"},
    };
    for (const auto& [executable, bundle] : cases)
        EXPECT_EQ(text(NSBundle::bundlePathForExecutable(NSString::fromUTF8(executable))), bundle) << executable;

    // This test program lies outside the root: its files are reached
    // through the volume that stands for the host's own "/".
    auto main = NSBundle::mainBundle();
    // The link gives the host path of the running program, against which both directions of the
    // mapping are checked.
    auto executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(text(main->bundlePath()), std::string(HostFileSystem::hostVolume) + executable.parent_path().string());
    EXPECT_EQ(HostFileSystem::hostPath(*main->executablePath()), executable.string());
    // A program without an application around it has no separate resource folder.
    EXPECT_EQ(text(main->resourcePath()), text(main->bundlePath()));
}

TEST_F(Bundles, PlatformPathsOfHostFilesInsideAndOutsideTheRoot)
{
    const std::string inside = (root / "Applications/TextEdit.app").string();
    EXPECT_EQ(HostFileSystem::platformPathAnywhere(inside), "/Applications/TextEdit.app");
    EXPECT_EQ(HostFileSystem::platformPathAnywhere(root.string()), "/");
    EXPECT_EQ(HostFileSystem::platformPathAnywhere("/opt/build/TextEdit"), "/Volumes/Host/opt/build/TextEdit");
    // This path begins with the same characters as the root but is a sibling of it, so a plain
    // prefix comparison would wrongly place it inside.
    EXPECT_EQ(HostFileSystem::platformPathAnywhere(root.string() + "-other/x"), "/Volumes/Host" + root.string() + "-other/x");
    // Mapping to a platform path and back must return the same host path, inside the root or
    // outside.
    for (const std::string& path : {inside, root.string() + "-other/x", std::string("/opt/build/TextEdit")})
        EXPECT_EQ(HostFileSystem::hostPath(HostFileSystem::platformPathAnywhere(path)), path);
    // The volume name has to match as a whole component: "Hostile" merely starts with "Host", so
    // the path stays an ordinary one beneath the root.
    EXPECT_EQ(HostFileSystem::hostPath("/Volumes/Hostile/x"), root.string() + "/Volumes/Hostile/x");

    ::setenv("TOOLKIT_ROOT", "/", 1);
    // With "/" as the root no file lies outside it, so paths pass through unchanged in both
    // directions, even one that starts with the volume's name. The new value takes effect at once,
    // without any reset.
    EXPECT_EQ(HostFileSystem::platformPathAnywhere("/opt/build/TextEdit"), "/opt/build/TextEdit");
    EXPECT_EQ(HostFileSystem::hostPath("/Volumes/Host/x"), "/Volumes/Host/x");
    ::setenv("TOOLKIT_ROOT", root.c_str(), 1);
}

TEST_F(Bundles, ResourcesAreFoundInTheResourceFolderThenTheLanguageFolders)
{
    // A null type means that none is given, a null lang leaves LANG unset, and a null expected
    // path means that nothing may be found. Expected paths are relative to the application.
    struct Case {
        const char* name;
        const char* type;
        const char* lang;
        const char* expected;
    };
    // The type may be passed apart or be part of the name; null and empty types behave alike. The
    // French manual row falls through to English because fr.lproj has no such file.
    const Case cases[] = {
        {"Sample", "tiff", nullptr, "Contents/Resources/Sample.tiff"},
        {"Sample.tiff", nullptr, nullptr, "Contents/Resources/Sample.tiff"},
        {"Sample.tiff", "", nullptr, "Contents/Resources/Sample.tiff"},
        {"Glyphwise", "bundle", nullptr, "Contents/Resources/Glyphwise.bundle"},
        {"Manual", "html", nullptr, "Contents/Resources/en.lproj/Manual.html"},
        {"Manual", "html", "de_DE.UTF-8", "Contents/Resources/German.lproj/Manual.html"},
        {"Manual", "html", "fr_FR.UTF-8", "Contents/Resources/en.lproj/Manual.html"},
        {"Missing", "tiff", nullptr, nullptr},
        {"Sample", "png", nullptr, nullptr},
        {"", "tiff", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.type ? c.type : "nil") + " " + (c.lang ? c.lang : ""));
        prefer({}, c.lang);
        auto path = fixture()->pathForResource(NSString::fromUTF8(c.name), c.type ? NSString::fromUTF8(c.type) : nullptr);
        EXPECT_EQ(text(path), c.expected ? "/Applications/Fixture.app/" + std::string(c.expected) : "(nil)");
    }
    EXPECT_EQ(fixture()->pathForResource(nullptr, "tiff"_ns), nullptr);
}

TEST_F(Bundles, LocalizedStringsComeFromThePreferredLanguagesTable)
{
    // A null value and an empty one are separate inputs, though both make a missing entry come
    // back as its key.
    struct Case {
        std::vector<const char*> appleLanguages;
        const char* lang;
        const char* key;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        // English, by default and for the C locale.
        {{}, nullptr, "Format", "", "Format (en)"},
        {{}, "C", "Format", "", "Format (en)"},
        {{}, "C.UTF-8", "Only English", nullptr, "English text"},
        // The locale's language, in a folder named by its older name, read
        // as UTF-16 little-endian.
        {{}, "de_DE.UTF-8", "Font", "", "Schrift"},
        {{}, "de", "Format", "", "Format (de)"},
        // The first AppleLanguages entry wins over the locale.
        {{"fr", "de"}, "de_DE.UTF-8", "Font", "", "Police de caract\u00E8res"},
        {{"German"}, nullptr, "Font", "", "Schrift"},
        {{"de-DE"}, nullptr, "Font", "", "Schrift"},
        {{"nl"}, nullptr, "Font", "", "Lettertype"},
        // A language the bundle lacks falls back to English.
        {{"es"}, "es_ES.UTF-8", "Format", "", "Format (en)"},
        // A missing entry: the value when it has text, else the key. The
        // preferred table is the one asked; English does not fill its gaps.
        {{"de"}, nullptr, "Only English", "", "Only English"},
        {{"de"}, nullptr, "Only English", nullptr, "Only English"},
        {{"de"}, nullptr, "Only English", "Fallback", "Fallback"},
        {{}, nullptr, "Unknown", "", "Unknown"},
        // A damaged table is as good as none.
        {{"ja"}, nullptr, "Font", "", "Font"},
    };
    for (const auto& c : cases) {
        std::string languages;
        for (const char* language : c.appleLanguages)
            languages += std::string(language) + " ";
        // The trace names the languages and the key, since the rows share one assertion.
        SCOPED_TRACE(languages + "LANG=" + (c.lang ? c.lang : "") + " " + c.key);
        prefer(c.appleLanguages, c.lang);
        auto found = fixture()->localizedStringForKey(NSString::fromUTF8(c.key), c.value ? NSString::fromUTF8(c.value) : nullptr, "Glyphwise"_ns);
        EXPECT_EQ(text(found), c.expected);
    }
}

TEST_F(Bundles, TablesDefaultToLocalizableAndOlderEnglishFolders)
{
    auto bundle = fixture();
    // Null and empty table names both select Localizable.strings, while a name without a file
    // behind it gives back the key.
    EXPECT_EQ(text(bundle->localizedStringForKey("Hello"_ns, ""_ns, nullptr)), "Hello (en)");
    EXPECT_EQ(text(bundle->localizedStringForKey("Hello"_ns, ""_ns, ""_ns)), "Hello (en)");
    EXPECT_EQ(text(bundle->localizedStringForKey("Hello"_ns, ""_ns, "Missing"_ns)), "Hello");
    // Without a key or a value the result is still a string, an empty one, and not null.
    EXPECT_EQ(text(bundle->localizedStringForKey(nullptr, nullptr, nullptr)), "");

    auto legacy = NSBundle::bundleWithPath("/Applications/Legacy.app"_ns);
    // This application only has English.lproj, the older folder name, which must serve for English
    // too.
    EXPECT_EQ(text(legacy->localizedStringForKey("Font"_ns, ""_ns, "Glyphwise"_ns)), "Font (English)");
}

TEST_F(Bundles, ATableIsReadOncePerLanguage)
{
    // The same object is held throughout, because the tables read are remembered by the bundle.
    auto bundle = fixture();
    prefer({"de"}, nullptr);
    EXPECT_EQ(text(bundle->localizedStringForKey("Font"_ns, ""_ns, "Glyphwise"_ns)), "Schrift");
    // Changing the file after the first lookup shows that the second one is answered from memory.
    writeText(host("/Applications/Fixture.app/Contents/Resources/German.lproj/Glyphwise.strings"), "\"Font\" = \"Changed\";");
    EXPECT_EQ(text(bundle->localizedStringForKey("Font"_ns, ""_ns, "Glyphwise"_ns)), "Schrift");

    // The remembered table must not answer for another language: after the switch the French one
    // is read.
    prefer({"fr"}, nullptr);
    EXPECT_EQ(text(bundle->localizedStringForKey("Font"_ns, ""_ns, "Glyphwise"_ns)), "Police de caract\u00E8res");
}

// What a guarded bundle reads: its Info.plist, its executable, a resource
// and a strings table.
enum Reads : unsigned { info = 1, executable = 2, picture = 4, strings = 8, everything = 15 };

// Each case applies one change to two bundles with the same contents, one guarded and one not. The
// guarded bundle must give up exactly the reads that pass through the changed item and log the
// reason, while the plain one still reads everything. Reads are collected as bits, so info |
// executable, 1 + 2 = 3, means that the picture and the strings were refused.
TEST_F(Bundles, AGuardedBundleReadsOnlyWhatNoOneButTheUserAndRootMayChange)
{
    namespace fs = std::filesystem;
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* name;
        // Changes the bundle at this host path.
        std::function<void(const fs::path&)> change;
        // The bits the guarded bundle is still expected to deliver.
        unsigned reads;
        // How many lines the refusals write in total, counting repeated lookups and the plain
        // bundle's reads.
        int logLines;
        const char* logMentions = "";
        // Giving a file to another owner takes root's rights, so these cases are skipped for
        // ordinary users.
        bool needsRoot = false;
    };
    // Sets the mode outright, so the outcome does not depend on the umask. The returned function
    // keeps the item's pointer, which stays valid because the callers pass literals.
    auto writable = [](const char* item, mode_t mode) { return [=](const fs::path& bundle) { fs::permissions(bundle / item, static_cast<fs::perms>(mode)); }; };
    // Moves the item beside the bundle and leaves a link in its place. The contents can still be
    // reached, so a refusal can only be due to the link.
    auto linkedElsewhere = [](const char* item) {
        return [=](const fs::path& bundle) {
            const auto elsewhere = bundle.parent_path() / "Elsewhere";
            fs::rename(bundle / item, elsewhere);
            fs::create_symlink(elsewhere, bundle / item);
        };
    };
    // Works on the entry itself, not on the target of a link. A failed assertion leaves only the
    // returned function, not the test.
    auto ownedBy = [](const char* item, uid_t owner, gid_t group, mode_t mode) {
        return [=](const fs::path& bundle) {
            ASSERT_EQ(::lchown((bundle / item).c_str(), owner, group), 0);
            fs::permissions(bundle / item, static_cast<fs::perms>(mode));
        };
    };
    // Line counts follow the reads attempted. A writable Contents stops the property list, the
    // picture and the table, three lines; the executable adds none because its name was never
    // read. A writable Resources stops the picture and the table, two lines. Modes 0757 and 0646
    // give write permission to others but not to the group, which singles out the check for
    // everyone. Group write is refused for group 65534 but accepted for root's group.
    const Case cases[] = {
        {"AsLaidOut", [](const fs::path&) {}, everything, 0},
        // Without its Info.plist the bundle names no executable either.
        {"WorldWritableInfoPlist", writable("Contents/Info.plist", 0666), picture | strings, 1, "Guarded.bundle/Contents/Info.plist is writable by everyone"},
        {"WorldWritableContents", writable("Contents", 0777), 0, 3, "Guarded.bundle/Contents is writable by everyone"},
        {"WorldWritableMacOS", writable("Contents/MacOS", 0777), info | picture | strings, 1, "MacOS is writable by everyone"},
        {"WorldWritableResources", writable("Contents/Resources", 0777), info | executable, 2, "Resources is writable by everyone"},
        {"WorldWritableLanguageFolder", writable("Contents/Resources/en.lproj", 0757), info | executable | picture, 1, "en.lproj is writable by everyone"},
        {"WorldWritablePicture", writable("Contents/Resources/Picture.tiff", 0646), info | executable | strings, 1, "Picture.tiff is writable by everyone"},
        {"LinkedResources", linkedElsewhere("Contents/Resources"), info | executable, 2, "Resources is a symbolic link"},
        {"LinkedStringsTable", linkedElsewhere("Contents/Resources/en.lproj/Menu.strings"), info | executable | picture, 1, "Menu.strings is a symbolic link"},
        {"LinkedExecutable", linkedElsewhere("Contents/MacOS/Guarded"), info | picture | strings, 1, "MacOS/Guarded is a symbolic link"},
        {"StringsTableWritableByAnotherGroup", ownedBy("Contents/Resources/en.lproj/Menu.strings", 0, nobody, 0664), info | executable | picture, 1, "is writable by group 65534", true},
        {"StringsTableWritableByRootsGroup", ownedBy("Contents/Resources/en.lproj/Menu.strings", 0, 0, 0664), everything, 0, "", true},
        {"PictureOfAnotherOwner", ownedBy("Contents/Resources/Picture.tiff", nobody, nobody, 0644), info | executable | strings, 1, "Picture.tiff belongs to uid 65534", true},
    };
    auto layOut = [this](const std::string& bundle) {
        writeText(host(bundle + "/Contents/Info.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.Guarded</string>
<key>CFBundleExecutable</key><string>Guarded</string>
</dict></plist>)");
        writeText(host(bundle + "/Contents/MacOS/Guarded"), "an executable");
        writeText(host(bundle + "/Contents/Resources/Picture.tiff"), "II*");
        writeText(host(bundle + "/Contents/Resources/en.lproj/Menu.strings"), "\"Font\" = \"Font (en)\";");
    };
    // What the bundle gave of each read.
    auto readsOf = [](const NSBundle& bundle) {
        // The table's bit depends on the translated text, because a refused table still returns a
        // string: the key "Font", as no value is passed.
        return (bundle.bundleIdentifier() ? info : 0u) | (bundle.executablePath() ? executable : 0u) | (bundle.pathForResource("Picture"_ns, "tiff"_ns) ? picture : 0u) |
            (text(bundle.localizedStringForKey("Font"_ns, nullptr, "Menu"_ns)) == "Font (en)" ? strings : 0u);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // Each case its own bundles: a bundle object keeps what it read.
        const std::string guardedPath = std::string("/Library/InputManagers/") + c.name + "/Guarded.bundle";
        const std::string plainPath = std::string("/Applications/") + c.name + "/Guarded.bundle";
        // Both bundles are laid out and changed before either object is created, so neither can
        // hold anything from before the change.
        for (const auto& path : {guardedPath, plainPath}) {
            layOut(path);
            c.change(host(path));
        }
        auto guarded = NSBundle::bundleWithPath(NSString::fromUTF8(guardedPath));
        auto plain = NSBundle::bundleWithPath(NSString::fromUTF8(plainPath));
        ASSERT_TRUE(guarded && plain);
        // Has to come before the first read, since what a bundle has already read is kept.
        guarded->setGuarded();
        StandardErrorCapture errors;
        EXPECT_EQ(readsOf(*guarded), c.reads);
        // A table is read once, and refused once.
        EXPECT_EQ(text(guarded->localizedStringForKey("Font"_ns, nullptr, "Menu"_ns)), c.reads & strings ? "Font (en)" : "Font");
        // Bundles the loader does not guard read what is there.
        EXPECT_EQ(readsOf(*plain), everything);
        const auto log = errors.text();
        // The capture also spans the plain bundle's reads and the repeated lookup, so either of
        // them logging a line would break the count.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.logLines) << log;
        EXPECT_NE(log.find(c.logMentions), std::string::npos) << log;
    }
}

TEST_F(Bundles, AGuardedBundlePassesOverARefusedCopyAsIfItWereNotThere)
{
    // German is preferred so that the refused copy is the one tried first.
    prefer({"de"}, nullptr);
    const std::string bundle = "/Library/InputManagers/Languages/Guarded.bundle";
    writeText(host(bundle + "/Contents/Resources/en.lproj/Glyphwise.strings"), "\"Font\" = \"Font (en)\";");
    writeText(host(bundle + "/Contents/Resources/German.lproj/Glyphwise.strings"), "\"Font\" = \"Planted\";");
    // Only adds write permission for others and keeps the remaining bits, so the file can still be
    // read and its mode is the sole reason to refuse it.
    std::filesystem::permissions(host(bundle + "/Contents/Resources/German.lproj/Glyphwise.strings"), std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    auto guarded = NSBundle::bundleWithPath(NSString::fromUTF8(bundle));
    ASSERT_TRUE(guarded);
    guarded->setGuarded();
    StandardErrorCapture errors;
    // A refused table lets the search go on to English. That differs from the damaged Japanese
    // table above, where the lookup ends with the key.
    EXPECT_EQ(text(guarded->localizedStringForKey("Font"_ns, nullptr, "Glyphwise"_ns)), "Font (en)");
    // Finding a path skips the refused copy in the same way as reading strings does.
    EXPECT_EQ(text(guarded->pathForResource("Glyphwise"_ns, "strings"_ns)), bundle + "/Contents/Resources/en.lproj/Glyphwise.strings");
    // The line gives the full path of the file, then the reason, with the item named from the
    // bundle's folder downwards.
    EXPECT_NE(errors.text().find("Not reading " + bundle + "/Contents/Resources/German.lproj/Glyphwise.strings: Guarded.bundle/Contents/Resources/German.lproj/Glyphwise.strings is writable by everyone"), std::string::npos) << errors.text();
}

// Three separate types, because each is registered under its own name at a different moment:
// during the load, during it on another thread, and after it.
class LoadedClass : public NSObject {};
class LoadedOnAnotherThread : public NSObject {};
class RegisteredAfterTheLoad : public NSObject {};

TEST_F(Bundles, AClassBelongsToTheBundleThatWasLoadingWhenItRegistered)
{
    auto plugIn = fixture();
    NSBundle::setLoadingBundle(plugIn);
    registerClass<LoadedClass>("BundleTestsLoadedClass");
    // Joined while the loading bundle is still set, so the class ends up in the main bundle only
    // because the setting belongs to the thread that made it.
    std::thread([] { registerClass<LoadedOnAnotherThread>("BundleTestsLoadedOnAnotherThread"); }).join();
    // Ends the load; a class registered on this thread from here on belongs to the main bundle
    // again.
    NSBundle::setLoadingBundle(nullptr);
    registerClass<RegisteredAfterTheLoad>("BundleTestsRegisteredAfterTheLoad");

    EXPECT_EQ(NSBundle::bundleForClass(NSClassFromString("BundleTestsLoadedClass")), plugIn);
    // The class object reached through an instance must lead to the same bundle as the lookup by
    // name.
    EXPECT_EQ(NSBundle::bundleForClass(std::make_shared<LoadedClass>()->classObject()), plugIn);
    EXPECT_EQ(NSBundle::bundleForClass(NSClassFromString("BundleTestsLoadedOnAnotherThread")), NSBundle::mainBundle());
    EXPECT_EQ(NSBundle::bundleForClass(NSClassFromString("BundleTestsRegisteredAfterTheLoad")), NSBundle::mainBundle());
    EXPECT_EQ(NSBundle::bundleForClass(NSClassFromString("NSString")), NSBundle::mainBundle());
}

} // namespace
