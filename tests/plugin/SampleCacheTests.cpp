/*
 * Exercises the path a font name takes to its picture in the menu: addItem accepts or refuses the
 * name, imageForFontName derives a key from it, and the key names the TIFF file that is read back
 * or, failing that, drawn and stored. The tests ask through addItem, addTheFontsToMenu or
 * imageForFontName itself, then look at the image's size, the menu item and the files in the cache
 * folder. That folder is the state requests share, so cases that reuse one font clear its old
 * sample first. The later tests damage the folder or its files, or let several processes work in
 * it at once.
 */
#include "PluginFixture.h"
#include "SpecialFiles.h"

#include "foundation/HostFileSystem.h"
#include "foundation/StandardErrorCapture.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using SampleCache = PluginTest;

TEST_F(SampleCache, FoldersLieBelowTheHomeFolder)
{
    EXPECT_EQ(Glyphwise::imageDirectory()->UTF8String(), "/Users/ann/Library/Application Support/Velmo/Glyphwise/Image Cache");
    // The domain is put in front of the path, and "/" must not lead to a doubled slash: the result
    // starts with "/Library", not "//Library".
    EXPECT_EQ(Glyphwise::installDirectory("/"_ns)->UTF8String(), "/Library/InputManagers/Glyphwise");
    EXPECT_EQ(Glyphwise::supportDirectory("/Network"_ns)->UTF8String(), "/Network/Library/Application Support/Velmo/Glyphwise");
    EXPECT_EQ(Glyphwise::pathForFontName("Helvetica-Bold"_ns)->UTF8String(), "/Users/ann/Library/Application Support/Velmo/Glyphwise/Image Cache/Helvetica-Bold.tiff");
}

TEST_F(SampleCache, OnlyProperNamesBecomeFontItems)
{
    // Refused are nil, objects that are no strings, the empty string, and names starting with a
    // dot or with two dashes. One leading dash is still a proper name.
    const std::pair<id, bool> cases[] = {
        {""_ns, false}, {".Hidden"_ns, false}, {"--Dashed"_ns, false}, {NSNumber::numberWithInt(3), false}, {nullptr, false},
        {"-Single"_ns, true}, {"DejaVuSans"_ns, true},
    };
    for (const auto& [name, makesItem] : cases) {
        auto menu = freshMenu();
        Glyphwise::addItem(name, menu);
        // A refused name leaves the menu empty rather than adding a blank item. The message has to
        // test for nil, since the last of the refused cases has no description to ask for.
        EXPECT_EQ(menu->numberOfItems(), makesItem ? 1 : 0) << (name ? name->description()->UTF8String() : "nil");
    }
}

TEST_F(SampleCache, AFontItemCarriesItsNameItsActionAndItsSample)
{
    auto menu = freshMenu();
    Glyphwise::addItem("DejaVuSans-Bold"_ns, menu);
    ASSERT_EQ(menu->numberOfItems(), 1);
    auto item = menu->itemAtIndex(0);
    // The title stays empty because the picture shows the name.
    EXPECT_EQ(item->title()->UTF8String(), "");
    EXPECT_EQ(item->action(), "loadFontAction:");
    EXPECT_EQ(item->keyEquivalent()->UTF8String(), "");
    // The target is the class object, not an instance, so the action is sent to the class itself.
    EXPECT_EQ(item->target(), Glyphwise::classObject());
    EXPECT_FALSE(item->hasSubmenu());
    EXPECT_EQ(cast<NSString>(item->representedObject())->UTF8String(), "DejaVuSans-Bold");

    // The picture is the display name in the font at 14 points, exactly as
    // large as the text measures, and stored under the font's name.
    ASSERT_TRUE(item->image());
    // The display name is measured, not the font name: "DejaVu Sans Bold" with its spaces, at the
    // 14 points the fixture registers as default.
    auto expected = measured("DejaVu Sans Bold"_ns, NSFont::fontWithName("DejaVuSans-Bold"_ns, 14));
    EXPECT_EQ(item->image()->size(), expected);
    EXPECT_EQ(cachedFiles(), std::set<std::string>{"DejaVuSans-Bold.tiff"});
    auto stored = NSImage::initWithContentsOfFile(Glyphwise::pathForFontName("DejaVuSans-Bold"_ns));
    ASSERT_TRUE(stored);
    // A file holds whole pixels, so a sample read back has each side rounded up, while the one
    // just drawn keeps its fractional size. Other tests use this difference too.
    EXPECT_EQ(stored->size(), NSMakeSize(std::ceil(expected.width), std::ceil(expected.height)));
}

TEST_F(SampleCache, CacheKeysFollowTheirRules)
{
    // Forty letters, 26 capitals and 14 small ones. Cut to 31 units, the key keeps the capitals
    // and "abcde".
    const std::u16string forty = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    // The emoji takes two UTF-16 units, the 31st and the 32nd. A plain cut after 31 would keep
    // half of the pair, so the key must stop after the 30 x's.
    const std::u16string emojiAtTheCut = std::u16string(30, u'x') + u"\U0001F600" + u"tail";
    struct Case {
        std::u16string fontName;
        // A key holding a slash or a NUL cannot be a file name, so those cases expect a picture
        // but no file. The NUL case passes its length of 8, as the string would otherwise end at
        // "Nul".
        std::u16string file; // empty: no file anywhere
    } const cases[] = {
        {forty, forty.substr(0, 31) + u".tiff"},
        {emojiAtTheCut, std::u16string(30, u'x') + u".tiff"},
        {u"TypeEmbellishmentsOne", u"Type One LET.tiff"},
        {u"Slashed/Name", u""},
        {std::u16string(u"Nul\0Name", 8), u""},
    };
    for (const auto& c : cases) {
        // Without this, the file of the case before would still be there and cachedFiles would
        // return two names.
        std::filesystem::remove_all(cacheFolder());
        auto name = NSString::fromUTF16(c.fontName);
        auto menu = freshMenu();
        Glyphwise::addItem(name, menu);
        SCOPED_TRACE(name->UTF8String());
        ASSERT_EQ(menu->numberOfItems(), 1);
        // The item keeps the full, uncut name even where the key was shortened or rewritten, so
        // that the font can still be told from it.
        EXPECT_TRUE(cast<NSString>(menu->itemAtIndex(0)->representedObject())->isEqualToString(name));
        EXPECT_TRUE(menu->itemAtIndex(0)->image());
        if (c.file.empty())
            EXPECT_TRUE(cachedFiles().empty());
        else
            EXPECT_EQ(cachedFiles(), std::set<std::string>{utf16ToUTF8(c.file)});
    }
    // Nothing was made outside the cache folder for the slashed key.
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / "Slashed"));
}

TEST_F(SampleCache, TypeEmbellishmentFontsShowTheirOwnText)
{
    // The words drawn are the rewritten key "Type One LET", not the font name, and they are set in
    // the user font so that they can be read.
    auto image = Glyphwise::imageForFontName("TypeEmbellishmentsOneLET"_ns, nullptr);
    EXPECT_EQ(image->size(), measured("Type One LET"_ns, NSFont::userFontOfSize(14)));
}

TEST_F(SampleCache, NamesAgreeingInTheirFirst31UnitsShareOneFile)
{
    // Both names begin with the same 31 letters and differ only behind the cut, so they get the
    // same key.
    auto a = Glyphwise::imageForFontName(NSString::fromUTF8(std::string(31, 'q') + "First"), nullptr);
    auto b = Glyphwise::imageForFontName(NSString::fromUTF8(std::string(31, 'q') + "Second, much longer"), nullptr);
    EXPECT_EQ(cachedFiles(), std::set<std::string>{std::string(31, 'q') + ".tiff"});
    // The second request finds the first one's file, so its size is the first image's with each
    // side rounded up.
    EXPECT_EQ(b->size(), NSMakeSize(std::ceil(a->size().width), std::ceil(a->size().height)));
}

TEST_F(SampleCache, AFamilyPictureIsStoredUnderTheFamilyName)
{
    // The second argument, when given, replaces the font name as the key, here with a space in it,
    // while the first still chooses the font that is drawn.
    auto image = Glyphwise::imageForFontName("DejaVuSerif"_ns, "DejaVu Serif"_ns);
    EXPECT_EQ(cachedFiles(), std::set<std::string>{"DejaVu Serif.tiff"});
    EXPECT_EQ(image->size(), measured("DejaVu Serif"_ns, NSFont::fontWithName("DejaVuSerif"_ns, 14)));
}

// A size that is no finite number reads as none: "1e308" is infinite once
// read as a float.
TEST_F(SampleCache, TheSampleSizeIsNeverBelowSixPoints)
{
    // Text without a number counts as 0 and is raised to 6 like the other small values, and 6.5
    // shows that fractions survive. The nil case stands for no setting at all, which leaves the
    // registered default of 14.
    const std::pair<id, double> cases[] = {
        {"4"_ns, 6}, {"0"_ns, 6}, {"garbage"_ns, 6}, {"6.5"_ns, 6.5}, {"18.000000"_ns, 18}, {nullptr, 14},
        {"1e308"_ns, 6}, {"-1e308"_ns, 6}, {NSNumber::numberWithDouble(INFINITY), 6}, {NSNumber::numberWithDouble(NAN), 6},
    };
    for (const auto& [setting, points] : cases) {
        // The file name does not include the size, so a sample stored at the last case's size
        // would be read back instead of being drawn at the new one.
        std::filesystem::remove_all(cacheFolder());
        if (setting)
            set("VelmoGlyphwiseSize", setting);
        else
            NSUserDefaults::standardUserDefaults()->removeObjectForKey("VelmoGlyphwiseSize"_ns);
        auto image = Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr);
        EXPECT_EQ(image->size(), measured("DejaVu Sans"_ns, NSFont::fontWithName("DejaVuSans"_ns, points))) << points;
    }
}

// Large sizes are drawn up to what a menu item can show; beyond that no
// pixels are made and nothing is stored, and the font's item goes without a
// picture. Sizes of 1000 and 1500 are within what an image may hold.
TEST_F(SampleCache, SamplesLargerThanAMenuItemShowsAreNotDrawn)
{
    const std::pair<const char*, bool> cases[] = {{"200", true}, {"1000", false}, {"1500", false}};
    for (const auto& [size, drawn] : cases) {
        SCOPED_TRACE(size);
        // As the key is the same at every size, the file stored at 200 points would otherwise
        // satisfy the request at 1000 and no exception would come.
        std::filesystem::remove_all(cacheFolder());
        set("VelmoGlyphwiseSize", NSString::fromUTF8(size));
        if (drawn) {
            EXPECT_TRUE(Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr));
            EXPECT_EQ(cachedFiles(), std::set<std::string>{"DejaVuSans.tiff"});
            continue;
        }
        // Asked for directly, an oversized sample throws. addItem, tried below, must keep that
        // exception to itself and still add the item, so that one font cannot stop a whole menu.
        EXPECT_THROW(Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr), NSException);
        EXPECT_TRUE(cachedFiles().empty());
        auto menu = freshMenu();
        Glyphwise::addItem("DejaVuSans"_ns, menu);
        ASSERT_EQ(menu->numberOfItems(), 1);
        EXPECT_FALSE(menu->itemAtIndex(0)->image());
    }
}

TEST_F(SampleCache, AMissingFontIsDrawnInTheUserFontShowingItsKey)
{
    const std::string name = "NotInstalledAnywhereWithALongName-Bold";
    auto image = Glyphwise::imageForFontName(NSString::fromUTF8(name), nullptr);
    // The text shown is the key, not the full name: the 38 letters are cut to
    // "NotInstalledAnywhereWithALongNa".
    EXPECT_EQ(image->size(), measured(NSString::fromUTF8(name.substr(0, 31)), NSFont::userFontOfSize(14)));
    EXPECT_EQ(cachedFiles(), std::set<std::string>{name.substr(0, 31) + ".tiff"});
}

TEST_F(SampleCache, LoggingWritesTheNameThenTheKey)
{
    set("VelmoGlyphwiseLog", "YES"_ns);
    StandardErrorCapture log;
    Glyphwise::addItem("DejaVuSans"_ns, freshMenu());
    const std::string text = log.text();
    // The "] " that ends the log's prefix is part of the search, so this cannot match the second
    // message, where other words stand between the prefix and the name.
    auto first = text.find("] DejaVuSans\n");
    auto second = text.find("] loading font image: DejaVuSans\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    // Two line ends mean that nothing else was logged, such as a message about storing the sample.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST_F(SampleCache, NothingIsLoggedUnlessAsked)
{
    StandardErrorCapture log;
    Glyphwise::addItem("DejaVuSans"_ns, freshMenu());
    EXPECT_EQ(log.text(), "");
}

TEST_F(SampleCache, ASecondBuildReadsEverySampleFromItsFile)
{
    Glyphwise::addTheFontsToMenu(freshMenu());
    // Files are told apart by inode. A sample drawn again and put in place as a new file would
    // have another number even if its bytes were the same.
    std::map<std::string, ino_t> inodes;
    for (const auto& name : cachedFiles()) {
        struct stat info {};
        ASSERT_EQ(::stat((cacheFolder() / name).c_str(), &info), 0);
        inodes[name] = info.st_ino;
    }
    // With no files the loop below would check nothing and the test would pass for the wrong
    // reason.
    EXPECT_FALSE(inodes.empty());
    Glyphwise::addTheFontsToMenu(freshMenu());
    for (const auto& [name, inode] : inodes) {
        struct stat info {};
        ASSERT_EQ(::stat((cacheFolder() / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_ino, inode) << name << " was written again";
    }
    // The loop covers only files of the first build, so the count shows that the second added
    // none.
    EXPECT_EQ(cachedFiles().size(), inodes.size());
}

TEST_F(SampleCache, UnreadableFilesAreDrawnAgainAndReplaced)
{
    // Makes one good sample, whose bytes serve as the base of the garbled case and as the contents
    // of the unreadable one.
    Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr);
    const std::string stored = readText(cacheFolder() / "DejaVuSans.tiff");
    // The directory lies at the start of a stored sample, its codes behind.
    std::string garbled = stored;
    // Only the second half is overwritten, so the directory can still be read and the failure
    // comes later, when the picture's codes are decoded.
    std::fill(garbled.begin() + garbled.size() / 2, garbled.end(), '\xff');
    struct Damage {
        const char* what;
        std::string contents;
        std::filesystem::perms permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    };
    // The truncated case gives its length of 10 because its bytes include NULs, at the first of
    // which a plain literal would end.
    const Damage damages[] = {
        {"empty", ""},
        {"not a TIFF", "GIF89a not a tiff at all"},
        {"truncated TIFF", std::string("II*\0\x08\0\0\0\x0b\0", 10)},
        {"garbled codes", garbled},
        {"unreadable", stored, std::filesystem::perms::owner_write},
    };
    // A sample asked for alone, and one of a whole build, which reads the
    // cache folder through one open folder.
    set("VelmoMenuAppearsAsOneList", "YES"_ns);
    const std::pair<const char*, std::function<bool()>> requests[] = {
        {"alone", [] { return Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr) != nullptr; }},
        {"in a build",
            [] {
                // Only the menu's own items are searched, not submenus, which is why the one-list
                // setting is made above. A build without the item counts as a failure.
                auto menu = freshMenu();
                Glyphwise::addTheFontsToMenu(menu);
                for (const auto& item : menu->items())
                    if (auto name = cast<NSString>(item->representedObject()); name && name->isEqualToString(u"DejaVuSans"))
                        return item->image() != nullptr;
                return false;
            }},
    };
    for (const auto& [request, ask] : requests) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(damage.what) + ", " + request);
            if (damage.permissions == std::filesystem::perms::owner_write && ::geteuid() == 0)
                continue; // nothing is unreadable to root
            std::filesystem::remove(cacheFolder() / "DejaVuSans.tiff");
            writeText(cacheFolder() / "DejaVuSans.tiff", damage.contents);
            std::filesystem::permissions(cacheFolder() / "DejaVuSans.tiff", damage.permissions);
            // Proves that the damage took effect. If the file could still be read, the two checks
            // below would pass without anything being drawn again.
            ASSERT_FALSE(NSImage::initWithContentsOfFile(Glyphwise::pathForFontName("DejaVuSans"_ns))) << "not damaged";
            EXPECT_TRUE(ask());
            // A picture alone is not enough: the bad file must be gone too, or every later request
            // would have to draw the sample again.
            EXPECT_TRUE(NSImage::initWithContentsOfFile(Glyphwise::pathForFontName("DejaVuSans"_ns))) << "not replaced";
        }
    }
}

TEST_F(SampleCache, ADeletedCacheFolderIsMadeAgain)
{
    Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr);
    // Removes three levels above the cache folder as well, so the second request has to make the
    // whole chain anew, although this process has already stored a sample there.
    std::filesystem::remove_all(host("/Users/ann/Library/Application Support"));
    Glyphwise::imageForFontName("DejaVuSerif"_ns, nullptr);
    EXPECT_EQ(cachedFiles(), std::set<std::string>{"DejaVuSerif.tiff"});
}

TEST_F(SampleCache, SamplesAreHeldForTheLifeOfTheProcessUnlessTheUserSaysOtherwise)
{
    // The returned reference is gone at the end of this statement, so the weak pointer stays valid
    // only if something else holds the image.
    std::weak_ptr<NSImage> held = Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr);
    EXPECT_FALSE(held.expired());
    set("noExtraRetain", "YES"_ns);
    // Nothing keeps this image once the statement ends, although the same font's sample was asked
    // for before.
    std::weak_ptr<NSImage> loose = Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr);
    EXPECT_TRUE(loose.expired());
    auto menu = freshMenu();
    Glyphwise::addItem("DejaVuSerif"_ns, menu);
    std::weak_ptr<NSImage> shown = menu->itemAtIndex(0)->image();
    EXPECT_FALSE(shown.expired()) << "an image lives as long as its item";
    // This drops the menu, with it the item, and with that the last reference to the image.
    menu.reset();
    EXPECT_TRUE(shown.expired());
}

// Several processes draw the same samples into one cache folder while this
// one reads it: every file that exists is a whole image.
TEST_F(SampleCache, ConcurrentDrawersNeverLeaveAPartialFile)
{
    // Sixty names over one font file give sixty different keys, and so many files being written
    // while the parent reads. The catalog is set before the fork so that the children inherit it.
    std::vector<CatalogFont> fonts;
    for (int i = 0; i < 60; ++i)
        fonts.push_back({"Shared" + std::to_string(i), "Shared " + std::to_string(i), "Book", "Shared Sample Number " + std::to_string(i), dejaVuFolder + "DejaVuSans.ttf", ""});
    useFonts(fonts);
    std::vector<pid_t> children;
    for (int child = 0; child < 4; ++child) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it does not run on into the parent's checks or
        // through the exit handlers it was forked with.
        if (pid == 0) {
            // Each round ends by removing the samples, since a later round would otherwise only
            // read them and no more writing would take place.
            for (int round = 0; round < 3; ++round) {
                Glyphwise::addTheFontsToMenu(freshMenu());
                std::error_code ignored;
                for (const auto& entry : std::filesystem::directory_iterator(cacheFolder(), ignored))
                    if (entry.path().extension() == ".tiff")
                        std::filesystem::remove(entry.path(), ignored);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    int partial = 0, checked = 0;
    // With WNOHANG, waitpid returns 0 only for a child still at work. A finished child gives its
    // pid once and -1 after that, and both count as done.
    auto running = [&] {
        for (auto pid : children)
            if (::waitpid(pid, nullptr, WNOHANG) == 0)
                return true;
        return false;
    };
    while (running()) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(cacheFolder(), ignored)) {
            // Files still being written carry names ending in ".tmp" and may well be incomplete.
            // Only a file under its final name has to be whole.
            if (entry.path().extension() != ".tiff")
                continue;
            auto bytes = HostFileSystem::readFile(entry.path().string(), HostFileSystem::ReadLimit::image);
            if (!bytes)
                continue; // removed between listing and reading
            ++checked;
            if (!NSImage::initWithData(std::make_shared<NSData>(std::move(*bytes))))
                ++partial;
        }
    }
    for (auto pid : children)
        ::waitpid(pid, nullptr, 0);
    // If the parent had not caught a single file, a count of 0 partial ones would mean nothing.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(partial, 0);
}

TEST_F(SampleCache, ASampleFileThatIsNoRegularFileOrIsHugeIsDrawnAgainAtOnce)
{
    for (const auto& special : specialFiles()) {
        SCOPED_TRACE(special.what);
        std::filesystem::remove_all(cacheFolder());
        std::filesystem::create_directories(cacheFolder());
        special.make(cacheFolder() / "DejaVuSans.tiff");
        // The sample is asked for in a child process, so the checks below see only what it left on
        // disk, not an image held in memory.
        auto report = reportOfChild([] { return std::string(Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr) ? "drawn" : "none"); });
        if (!report)
            continue;
        EXPECT_EQ(*report, "drawn");
        // The special file must have been replaced by a regular one, not written into or left in
        // place.
        EXPECT_TRUE(std::filesystem::is_regular_file(cacheFolder() / "DejaVuSans.tiff"));
        EXPECT_TRUE(NSImage::initWithContentsOfFile(Glyphwise::pathForFontName("DejaVuSans"_ns)));
    }
}

TEST_F(SampleCache, NoFolderOrSampleIsWritableByOthersWhateverTheUmask)
{
    // With a umask of 0 the system takes no permission bits away, so files and folders get just
    // the modes the code asks for. The old mask is put back before the first assertion, which may
    // leave the test early.
    const mode_t saved = ::umask(0);
    auto image = Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr);
    ::umask(saved);
    ASSERT_TRUE(image);
    std::vector<std::filesystem::path> made {cacheFolder() / "DejaVuSans.tiff"};
    // Walks from "Image Cache" up to and including "ann" and stops at "Users": six folders and the
    // sample file.
    for (auto folder = cacheFolder(); folder != host("/Users"); folder = folder.parent_path())
        made.push_back(folder);
    for (const auto& path : made) {
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & S_IWOTH, 0u) << path;
    }
}

// A cache folder that is not the user's own keeps what it holds; the
// sample is still drawn and shown, and nothing is stored.
TEST_F(SampleCache, SamplesAreStoredOnlyInARealFolderOfTheUsersOwn)
{
    const auto elsewhere = root / "elsewhere";
    struct Case {
        // In the first case the guarded folder is the link's target, in the second the cache
        // folder itself.
        const char* what;
        // False when this process may not make such a folder.
        bool (*prepare)(const std::filesystem::path& cache, const std::filesystem::path& elsewhere);
        std::filesystem::path guarded; // the folder whose contents must not change
    } const cases[] = {
        {"a link to another folder",
            [](const auto& cache, const auto& other) {
                std::filesystem::create_directory_symlink(other, cache);
                return true;
            },
            elsewhere},
        {"a folder of another user",
            [](const auto& cache, const auto&) {
                std::filesystem::create_directory(cache);
                // Giving the folder to another user id usually needs root, so a failure here is
                // reported as not prepared. The group of -1 leaves the group as it is.
                return ::chown(cache.c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)) == 0;
            },
            cacheFolder()},
    };
    // Cases that could not be set up are collected and reported at the end, so that the others are
    // still checked before the test is marked as skipped.
    std::vector<std::string> unprepared;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For a link this removes only the link, not what it points to, so the other folder is
        // cleared separately.
        std::filesystem::remove_all(cacheFolder());
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(cacheFolder().parent_path());
        writeText(elsewhere / "DejaVuSans.tiff", "precious");
        if (!c.prepare(cacheFolder(), elsewhere)) {
            unprepared.push_back(c.what);
            continue;
        }
        // In the link case the file is already there. The second case starts with an empty folder
        // and needs its own.
        if (!std::filesystem::exists(c.guarded / "DejaVuSans.tiff"))
            writeText(c.guarded / "DejaVuSans.tiff", "precious");
        auto menu = freshMenu();
        Glyphwise::addItem("DejaVuSans"_ns, menu);
        ASSERT_EQ(menu->numberOfItems(), 1);
        EXPECT_TRUE(menu->itemAtIndex(0)->image());
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(c.guarded))
            names.insert(entry.path().filename().string());
        // The set must match exactly, so a temporary file left behind would fail the test as well
        // as a stored sample.
        EXPECT_EQ(names, std::set<std::string>{"DejaVuSans.tiff"});
        EXPECT_EQ(readText(c.guarded / "DejaVuSans.tiff"), "precious");
    }
    // Giving a folder away takes privileges that a test run may lack.
    if (!unprepared.empty())
        GTEST_SKIP() << "not checked, as this process cannot make it: " << unprepared.front();
}

TEST_F(SampleCache, TheFirstStoreRemovesOnlyStaleLeftoversOfKilledWriters)
{
    const auto now = std::filesystem::file_time_type::clock::now();
    const auto longAgo = now - std::chrono::hours(2);
    // A leftover goes only if it is old and its name has a leading dot, a sample's file name, two
    // numbers and ".tmp". The cases that stay each break one of these rules: too recent, "x" for a
    // number, no dot, no file name before the numbers, or a finished sample.
    struct Case {
        std::string name;
        std::filesystem::file_time_type modified;
        bool removed;
    } const cases[] = {
        {".DejaVuSerif.tiff.4194302.3.tmp", longAgo, true},
        {".Some Family.tiff.77.0.tmp", longAgo, true},
        {".DejaVuSerif.tiff.4194302.4.tmp", now, false}, // a writer may be at work
        {".DejaVuSerif.tiff.x.4.tmp", longAgo, false},   // not of the writers' naming
        {"DejaVuSerif.tiff.12.4.tmp", longAgo, false},
        {".12.4.tmp", longAgo, false},
        {"Kept.tiff", longAgo, false},
    };
    std::filesystem::create_directories(cacheFolder());
    for (const auto& c : cases) {
        writeText(cacheFolder() / c.name, "left over");
        // The time is set after the writing, which would itself make the file look new.
        std::filesystem::last_write_time(cacheFolder() / c.name, c.modified);
    }
    // None of the leftovers belongs to the font asked for here, so the clearing must go by name
    // pattern and age, not by the sample being stored.
    Glyphwise::imageForFontName("DejaVuSans"_ns, nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(cacheFolder() / c.name), !c.removed) << c.name;

    // Later stores of the same process leave the folder's other files alone.
    writeText(cacheFolder() / ".Later.tiff.5.5.tmp", "left over");
    // By name and age this file is like those removed above. It stays only because the process has
    // already done its clearing.
    std::filesystem::last_write_time(cacheFolder() / ".Later.tiff.5.5.tmp", longAgo);
    Glyphwise::imageForFontName("DejaVuSerif"_ns, nullptr);
    EXPECT_TRUE(std::filesystem::exists(cacheFolder() / ".Later.tiff.5.5.tmp"));
}

} // namespace
