/*
 * Exercises NSFileManager, and the writing of NSData to files, inside a scratch folder that plays
 * the platform's root: the calls under test take platform paths such as "/folder", while host()
 * gives the real path for checking results. A picture() taken before and after a call shows
 * whether a tree has changed. A replacement for openat lets a test act in the middle of an
 * operation or make nameless files fail. Its two switches are globals, so they must be back at
 * rest when a test ends.
 */
#include "FileTreeRoot.h"
#include "foundation/ChildProcess.h"

#include "foundation/Foundation.h"
#include "foundation/NSFileManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Something to do just before the next openat(2) of a folder by this name:
// the moment another process would pick to swap a link in.
struct OpenWatch {
    // Compared with the path exactly as openat receives it, so a folder opened relative to its
    // parent matches by its last component alone.
    std::string name;
    std::function<void()> action;
};
// Null while no test is watching. The OpenWatch it points to lives on a test's stack, so the
// pointer must be cleared before that test returns.
std::atomic<OpenWatch*> openWatch{nullptr};

// Opens of nameless files fail, as on a file system that has none.
std::atomic<bool> namelessFilesUnsupported{false};

} // namespace

// Stands in for the C library's openat in this test program: the toolkit's
// calls from its shared library resolve here first.
extern "C" int openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    // A mode argument exists only when the call may create a file; reading one that was not passed
    // is undefined. O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared: a plain
    // non-zero test would take an ordinary open of a folder for a nameless file.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    // Fails the way Linux does on a file system without O_TMPFILE, and before the real call, so no
    // file comes to exist.
    if ((flags & O_TMPFILE) == O_TMPFILE && namelessFilesUnsupported) {
        errno = EOPNOTSUPP;
        return -1;
    }
    OpenWatch* current = openWatch.load();
    // The watch is exchanged for null before the action runs. Only one thread can win the
    // exchange, so the action runs once, and an open made by the action itself finds no watch and
    // cannot start it again.
    if (current && (flags & O_DIRECTORY) && current->name == path && openWatch.compare_exchange_strong(current, nullptr))
        current->action();
    // RTLD_NEXT finds the definition that follows this one in the search order; calling openat by
    // name would come back here without end. The static limits the lookup to the first call that
    // gets this far.
    static auto* next = reinterpret_cast<int (*)(int, const char*, int, ...)>(::dlsym(RTLD_NEXT, "openat"));
    return next(folder, path, flags, mode);
}

namespace {

class FileManager : public FileTreeRoot {
protected:
    Ref<NSFileManager> manager = NSFileManager::defaultManager();

    // Every name in the root's top folder, hidden ones included.
    std::vector<std::string> topNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        // directory_iterator promises no order, so the names are sorted to be comparable with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Gives the item the same access and modification time. AT_SYMLINK_NOFOLLOW dates a link
    // itself and not its target. A failed ASSERT in here leaves only this helper, so the calling
    // test goes on.
    static void setModified(const std::filesystem::path& path, time_t seconds, long nanoseconds)
    {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
};

TEST_F(FileManager, ExistenceFollowsLinksAsThePlatformDoes)
{
    makeFolder("/folder");
    makeFile("/folder/file", "text");
    makeLink("/toFolder", "folder");
    makeLink("/toFile", "folder/file");
    makeLink("/dangling", "nowhere");

    // The last three rows name nothing: a link whose target is missing, an absent name, and a path
    // that runs through a plain file. For these isDirectory must come back false.
    struct Case {
        const char* path;
        bool exists;
        bool isDirectory;
    } cases[] = {
        {"/folder", true, true},
        {"/folder/file", true, false},
        {"/toFolder", true, true},
        {"/toFile", true, false},
        {"/dangling", false, false},
        {"/missing", false, false},
        {"/folder/file/below", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails
        // the check, for missing paths too.
        bool isDirectory = !c.isDirectory;
        EXPECT_EQ(manager->fileExistsAtPath(ns(c.path), &isDirectory), c.exists);
        EXPECT_EQ(isDirectory, c.isDirectory);
        EXPECT_EQ(manager->fileExistsAtPath(ns(c.path)), c.exists);
        EXPECT_EQ(manager->isReadableFileAtPath(ns(c.path)), c.exists);
        EXPECT_EQ(manager->isWritableFileAtPath(ns(c.path)), c.exists);
    }
    EXPECT_FALSE(manager->fileExistsAtPath(nullptr));
    // The platform's "/" is the root, not the Linux one.
    EXPECT_FALSE(manager->fileExistsAtPath(ns(root.string() + "/folder")));
}

TEST_F(FileManager, NewFolderModeIsLimitedByTheUmask)
{
    // The expected mode is the requested one without the umask's bits and without the write bit
    // for others: 0777 under 022 gives 0755, and 0777 under 000 still gives 0775. Asking for no
    // mode under 022 gives the same 0755 as asking for 0777.
    struct Case {
        std::optional<unsigned long> requested;
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {std::nullopt, 022, 0755},
        {0777, 022, 0755},
        {0777, 002, 0775},
        {0777, 000, 0775},
        {0700, 000, 0700},
        {0750, 027, 0750},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row needs a name of its own, because creating a folder that exists fails.
        std::string path = "/folder" + std::to_string(n++);
        SCOPED_TRACE(path);
        ::umask(c.umask);
        auto attributes = c.requested ? NSDictionary::dictionaryWithObjectsAndKeys({{NSFilePosixPermissions, NSNumber::numberWithUnsignedLong(*c.requested)}}) : nullptr;
        ASSERT_TRUE(manager->createDirectoryAtPath(ns(path), attributes));
        EXPECT_TRUE(std::filesystem::is_directory(host(path)));
        EXPECT_EQ(modeOf(host(path)), c.expected);
    }
}

TEST_F(FileManager, CreatingAFolderFailsWhereItCannotBeMade)
{
    makeFolder("/folder", 0700);
    makeFile("/file", "keep");
    auto before = picture();
    // The name is taken by a folder, then by a file; then the parent is missing, then it is a
    // file. Missing parents are not made on the way.
    for (const char* path : {"/folder", "/file", "/missing/child", "/file/child"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(manager->createDirectoryAtPath(ns(path), nullptr));
    }
    EXPECT_FALSE(manager->createDirectoryAtPath(nullptr, nullptr));
    EXPECT_EQ(picture(), before);
    // A mode that is not an NSNumber is a caller's mistake and raises, where the failures above
    // return false.
    EXPECT_THROW(manager->createDirectoryAtPath(ns("/new"), NSDictionary::dictionaryWithObjectsAndKeys({{NSFilePosixPermissions, ns("0755")}})), NSException);
}

TEST_F(FileManager, RemovalTakesTheWholeTreeButNeverLeavesIt)
{
    makeFile("/outside/keep", "precious");
    makeFolder("/outside/folder");
    makeFile("/tree/file", "x");
    makeFile("/tree/sub/deeper/file", "y");
    makeFolder("/tree/empty");
    // These links lead out of the tree, to a folder and to a file, and the third leads nowhere.
    // Removal has to unlink them without following them, or /outside would lose its contents.
    makeLink("/tree/sub/toOutside", host("/outside"));
    makeLink("/tree/toOutsideFile", host("/outside/keep"));
    makeLink("/tree/dangling", "nowhere");
    // Removed below through a path with a trailing slash, which Linux path lookup would follow to
    // the folder behind the link. The slash must not change what is removed.
    makeLink("/toOutside", host("/outside"));
    auto outside = picture(host("/outside"), true);

    EXPECT_TRUE(manager->removeFileAtPath(ns("/tree"), nullptr));
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(host("/tree"))));
    // A link given itself is removed as a link.
    EXPECT_TRUE(manager->removeFileAtPath(ns("/toOutside/"), nullptr));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(host("/toOutside"))));
    EXPECT_EQ(picture(host("/outside"), true), outside);

    // Having survived the removal of the links to it, the file does go when it is named itself, so
    // it was not merely impossible to remove.
    EXPECT_TRUE(manager->removeFileAtPath(ns("/outside/keep"), nullptr));
    EXPECT_FALSE(std::filesystem::exists(host("/outside/keep")));
}

TEST_F(FileManager, RemovalIsNotRedirectedByALinkSwappedInWhileItRuns)
{
    makeFile("/outside/keep", "precious");
    makeFile("/tree/sub/file", "x");
    makeFile("/tree/other", "y");
    auto outside = picture(host("/outside"), true);
    // Runs when removal is about to open "sub": the real folder is moved away and a link to
    // /outside takes its name. A removal that followed the link would empty /outside.
    OpenWatch swap{"sub", [&] {
        std::filesystem::rename(host("/tree/sub"), host("/moved"));
        std::filesystem::create_directory_symlink(host("/outside"), host("/tree/sub"));
    }};
    openWatch = &swap;

    // This is an EXPECT and not an ASSERT, so that a failure still reaches the next line, which
    // clears the watch if no open matched it.
    EXPECT_TRUE(manager->removeFileAtPath(ns("/tree"), nullptr));
    openWatch = nullptr;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(host("/tree"))));
    EXPECT_EQ(picture(host("/outside"), true), outside);
    // This also proves that the swap took place: without it there would be no /moved, and the
    // checks above would show nothing.
    EXPECT_EQ(readText(host("/moved/file")), "x");
}

TEST_F(FileManager, RemovalRefusesWhatNoCallerMeans)
{
    makeFile("/folder/file", "keep");
    auto before = picture();
    // The root in two spellings, an empty path, paths ending in "." or "..", and absent names.
    // Taken literally, "/folder/.." would be the whole root.
    for (const char* path : {"/", "//", "", "/folder/.", "/folder/..", "/missing", "/folder/missing"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(manager->removeFileAtPath(ns(path), nullptr));
    }
    EXPECT_FALSE(manager->removeFileAtPath(nullptr, nullptr));
    EXPECT_EQ(picture(), before);
    EXPECT_TRUE(std::filesystem::exists(root));
}

TEST_F(FileManager, CopyKeepsFilesFoldersLinksModesAndDates)
{
    makeFile("/source/readme", "alpha", 0640);
    makeFile("/source/tool", "#!/bin/sh\n", 0755);
    makeFile("/source/sub/inner", "beta", 0600);
    makeFolder("/source/sub", 0750);
    makeFile("/source/locked/inside", "gamma", 0444);
    // The folder loses its write permission only after its file is in place, since an ordinary
    // user cannot add entries to a 0555 folder. The copy faces the same order: it has to fill its
    // own "locked" before giving it the final mode.
    makeFolder("/source/locked", 0555);
    makeFolder("/source/empty", 0700);
    makeLink("/source/relative", "readme");
    makeLink("/source/dangling", "nowhere");
    // Dates are set once the tree is complete, because adding an entry renews the date of its
    // folder. The 500 nanoseconds are less than a microsecond, so a copy that worked in
    // microseconds would lose them.
    for (const char* path : {"/source/readme", "/source/tool", "/source/sub/inner", "/source/locked/inside", "/source/relative", "/source/sub", "/source/locked", "/source/empty"})
        setModified(host(path), 1'000'000'000, 500);
    auto source = picture(host("/source"), true);

    ASSERT_TRUE(manager->copyPath(ns("/source"), ns("/copy"), nullptr));
    EXPECT_EQ(picture(host("/copy"), true), source);
    EXPECT_EQ(modeOf(host("/copy")), modeOf(host("/source")));
    EXPECT_EQ(picture(host("/source"), true), source);
    // The full listing shows that no temporary name stays beside the copy.
    EXPECT_EQ(topNames(), (std::vector<std::string>{"copy", "source"}));

    ASSERT_TRUE(manager->copyPath(ns("/source/readme"), ns("/copy/readme2"), nullptr));
    EXPECT_EQ(readText(host("/copy/readme2")), "alpha");
    EXPECT_EQ(modeOf(host("/copy/readme2")), 0640u);
    // A link given itself is copied as a link.
    ASSERT_TRUE(manager->copyPath(ns("/source/relative"), ns("/copy/relative2"), nullptr));
    EXPECT_EQ(std::filesystem::read_symlink(host("/copy/relative2")), "readme");
}

TEST_F(FileManager, CopyDropsSetUserAndSetGroupBits)
{
    // 06755 is 0755 with the set-user bit (04000) and the set-group bit (02000) added; the copy
    // keeps the 0755 alone.
    makeFile("/program", "binary", 06755);
    ASSERT_TRUE(manager->copyPath(ns("/program"), ns("/copy"), nullptr));
    EXPECT_EQ(modeOf(host("/copy")), 0755u);
}

TEST_F(FileManager, NothingIsMadeWritableByOthersWhateverTheUmask)
{
    makeFile("/open-file", "shared", 0777);
    makeFolder("/open-folder", 0777);
    makeFile("/open-folder/inside", "shared", 0666);
    auto data = NSData::dataWithBytes("data", 4);
    auto openly = NSDictionary::dictionaryWithObjectsAndKeys({{NSFilePosixPermissions, NSNumber::numberWithUnsignedLong(0666)}});
    // Each make is stored and called later, so that it runs under the umask of 0 set below. Rows
    // depend on their order: the last makes nothing and looks at the file that the folder copy
    // before it brought along. Expected modes lack the others' write bit, 02: 0666 becomes 0664
    // and 0777 becomes 0775.
    struct Case {
        const char* path;
        std::function<bool()> make;
        mode_t mode;
    } const cases[] = {
        {"/created", [&] { return manager->createFileAtPath(ns("/created"), data, nullptr); }, 0664},
        {"/created-openly", [&] { return manager->createFileAtPath(ns("/created-openly"), data, openly); }, 0664},
        {"/atomic", [&] { return data->writeToFile(ns("/atomic"), true); }, 0664},
        {"/direct", [&] { return data->writeToFile(ns("/direct"), false); }, 0664},
        {"/copied-file", [&] { return manager->copyPath(ns("/open-file"), ns("/copied-file"), nullptr); }, 0775},
        {"/copied-folder", [&] { return manager->copyPath(ns("/open-folder"), ns("/copied-folder"), nullptr); }, 0775},
        {"/copied-folder/inside", [] { return true; }, 0664},
    };
    ::umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(c.make());
        EXPECT_EQ(modeOf(host(c.path)), c.mode);
    }
}

TEST_F(FileManager, WritingDataNeverWaitsOnAPipe)
{
    ASSERT_EQ(::mkfifo(host("/pipe").c_str(), 0600), 0);
    // Opening a pipe for writing normally blocks until a reader comes, which here would hang the
    // whole test program. The write therefore happens in a child process with a limit of five
    // seconds.
    auto outcome = runInChild(
        [&](int output) {
            // The answer travels as text through the output descriptor. _exit then ends the child
            // without running the test program's exit handlers.
            const char* report = NSData::dataWithBytes("data", 4)->writeToFile(ns("/pipe"), false) ? "written" : "refused";
            ::_exit(::write(output, report, std::strlen(report)) < 0 ? 2 : 0);
        },
        std::chrono::seconds(5));
    ASSERT_TRUE(outcome.finished) << "the writer waited";
    EXPECT_EQ(outcome.output, "refused");
}

TEST_F(FileManager, CopyNeverTouchesAnExistingDestination)
{
    makeFile("/source/file", "new");
    makeFile("/file", "old");
    makeFolder("/folder");
    // A dangling link occupies its name although fileExistsAtPath answers false for it, so a copy
    // that relied on that answer would miss it.
    makeLink("/dangling", "nowhere");
    auto before = picture(true);
    // A folder as destination is refused as well: the copy is not placed inside it, as the cp
    // command would do.
    for (const char* destination : {"/file", "/folder", "/dangling"}) {
        SCOPED_TRACE(destination);
        EXPECT_FALSE(manager->copyPath(ns("/source"), ns(destination), nullptr));
        EXPECT_FALSE(manager->copyPath(ns("/source/file"), ns(destination), nullptr));
    }
    EXPECT_EQ(picture(true), before);
}

TEST_F(FileManager, FailedCopyLeavesNothingBehind)
{
    makeFile("/source/a/first", "1");
    makeFile("/source/b/second", "2");
    // The pipe makes the copy fail inside the tree, when parts of it may already have been
    // written. Those parts must be gone afterwards.
    ASSERT_EQ(::mkfifo(host("/source/b/pipe").c_str(), 0644), 0);
    auto before = picture(true);

    EXPECT_FALSE(manager->copyPath(ns("/source"), ns("/copy"), nullptr));
    EXPECT_FALSE(manager->copyPath(ns("/missing"), ns("/copy"), nullptr));
    EXPECT_FALSE(manager->copyPath(ns("/source"), ns("/missing/copy"), nullptr));
    // Into itself: the copy would copy itself without end.
    EXPECT_FALSE(manager->copyPath(ns("/source"), ns("/source/a/copy"), nullptr));
    EXPECT_EQ(picture(true), before);
    EXPECT_EQ(topNames(), std::vector<std::string>{"source"});
}

TEST_F(FileManager, MoveRenamesButNeverReplaces)
{
    makeFile("/folder/file", "contents");
    makeFile("/other", "old");
    ASSERT_TRUE(manager->movePath(ns("/folder"), ns("/moved"), nullptr));
    EXPECT_EQ(readText(host("/moved/file")), "contents");
    EXPECT_FALSE(std::filesystem::exists(host("/folder")));
    ASSERT_TRUE(manager->moveItemAtPath(ns("/moved/file"), ns("/file")));
    EXPECT_EQ(readText(host("/file")), "contents");

    auto before = picture(true);
    // A plain rename(2) would replace /other, so a taken name has to be refused explicitly. The
    // next two calls try a missing source and a folder moved into itself.
    EXPECT_FALSE(manager->movePath(ns("/file"), ns("/other"), nullptr));
    EXPECT_FALSE(manager->movePath(ns("/missing"), ns("/new"), nullptr));
    EXPECT_FALSE(manager->movePath(ns("/moved"), ns("/moved/inside"), nullptr));
    EXPECT_EQ(picture(true), before);
}

TEST_F(FileManager, MoveAcrossFileSystemsCopiesThenRemoves)
{
    // mkdtemp writes the final name over the six X characters, so the pattern has to be a
    // modifiable string.
    std::string pattern = "/dev/shm/glyphwise-move-XXXXXX";
    if (!std::filesystem::is_directory("/dev/shm") || !::mkdtemp(pattern.data()))
        GTEST_SKIP() << "no second file system at /dev/shm";
    std::filesystem::path elsewhere = pattern;
    struct stat here {}, there {};
    ::stat(root.c_str(), &here);
    ::stat(elsewhere.c_str(), &there);
    // Equal device numbers mean that a plain rename would do, and the copying path would not be
    // tested; the test is then skipped, not passed.
    if (here.st_dev == there.st_dev) {
        std::filesystem::remove_all(elsewhere);
        GTEST_SKIP() << "/dev/shm is on the same file system as " << root;
    }
    // Platform paths start at the scratch root, so this link is what makes the other file system
    // reachable as "/elsewhere".
    makeLink("/elsewhere", elsewhere);
    makeFile("/folder/file", "contents", 0600);
    makeLink("/folder/link", "file");
    auto before = picture(host("/folder"));

    EXPECT_TRUE(manager->movePath(ns("/folder"), ns("/elsewhere/folder"), nullptr));
    EXPECT_FALSE(std::filesystem::exists(host("/folder")));
    EXPECT_EQ(picture(elsewhere / "folder"), before);
    // This folder lies outside the root and is removed here. The checks above are EXPECTs, so a
    // failed one still gets this far.
    std::filesystem::remove_all(elsewhere);
}

TEST_F(FileManager, FolderContentsAreNamesInOrder)
{
    for (const char* name : {"b", "a", ".hidden", "C", "\xC3\xA9t\xC3\xA9"})
        makeFile(std::string("/folder/") + name);
    makeFolder("/folder/sub");
    makeFile("/folder/sub/not listed");
    makeLink("/link", "folder");

    // The order goes by character code, not by alphabet: "." is 0x2E, "C" 0x43, "a" 0x61 and the
    // accented first letter 0xE9. So "C" precedes "a", and the accented name follows "sub".
    auto expected = NSArray::arrayWithObjects({ns(".hidden"), ns("C"), ns("a"), ns("b"), ns("sub"), ns("\xC3\xA9t\xC3\xA9")});
    for (const char* path : {"/folder", "/link"}) {
        SCOPED_TRACE(path);
        auto contents = manager->contentsOfDirectoryAtPath(ns(path));
        ASSERT_TRUE(contents);
        EXPECT_TRUE(contents->isEqual(*expected)) << contents->description()->UTF8String();
        EXPECT_TRUE(manager->directoryContentsAtPath(ns(path))->isEqual(*expected));
    }
    makeFolder("/empty");
    // An empty folder gives an empty array and a failure gives null, so a caller can tell the two
    // apart.
    ASSERT_TRUE(manager->contentsOfDirectoryAtPath(ns("/empty")));
    EXPECT_EQ(manager->contentsOfDirectoryAtPath(ns("/empty"))->count(), 0u);
    for (const char* path : {"/missing", "/folder/a"})
        EXPECT_FALSE(manager->contentsOfDirectoryAtPath(ns(path))) << path;
}

TEST_F(FileManager, AttributesDescribeTheItemOrItsTarget)
{
    makeFolder("/folder", 0750);
    makeFile("/folder/file", "12345", 0640);
    makeLink("/link", "folder/file");
    // The nanoseconds make a quarter of a second, a fraction that a double holds exactly, hence
    // the 1'000'000'000.25 expected below.
    setModified(host("/folder/file"), 1'000'000'000, 250'000'000);

    // /link appears twice: described itself it is a link with mode 0777, as Linux reports for
    // links, and traversed it shows the type and the 0640 of its target.
    struct Case {
        const char* path;
        bool traverseLink;
        const Ref<NSString>& type;
        mode_t permissions;
    } cases[] = {
        {"/folder", false, NSFileTypeDirectory, 0750},
        {"/folder/file", false, NSFileTypeRegular, 0640},
        {"/link", false, NSFileTypeSymbolicLink, 0777},
        {"/link", true, NSFileTypeRegular, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.traverseLink ? " traversed" : ""));
        auto attributes = c.traverseLink ? manager->fileAttributesAtPath(ns(c.path), true) : manager->attributesOfItemAtPath(ns(c.path));
        ASSERT_TRUE(attributes);
        EXPECT_TRUE(attributes->objectForKey(NSFileType)->isEqual(*c.type));
        EXPECT_EQ(cast<NSNumber>(attributes->objectForKey(NSFilePosixPermissions))->unsignedLongValue(), c.permissions);
        EXPECT_EQ(cast<NSNumber>(attributes->objectForKey(NSFileOwnerAccountID))->unsignedLongValue(), ::geteuid());
        EXPECT_EQ(cast<NSNumber>(attributes->objectForKey(NSFileGroupOwnerAccountID))->unsignedLongValue(), ::getegid());
        ASSERT_TRUE(cast<NSDate>(attributes->objectForKey(NSFileModificationDate)));
    }
    auto file = manager->attributesOfItemAtPath(ns("/folder/file"));
    EXPECT_EQ(cast<NSNumber>(file->objectForKey(NSFileSize))->longLongValue(), 5);
    EXPECT_DOUBLE_EQ(cast<NSDate>(file->objectForKey(NSFileModificationDate))->timeIntervalSince1970(), 1'000'000'000.25);
    EXPECT_EQ(cast<NSNumber>(file->objectForKey(NSFileReferenceCount))->longLongValue(), 1);
    EXPECT_FALSE(manager->attributesOfItemAtPath(ns("/missing")));
    EXPECT_FALSE(manager->fileAttributesAtPath(ns("/missing"), true));
}

// Files are written nameless and linked in where the file system allows,
// through a temporary name elsewhere: the same files either way.
class CreatedFiles : public FileManager, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FileManager::SetUp();
        // The parameter says whether nameless files work, so the switch takes its opposite.
        namelessFilesUnsupported = !GetParam();
    }
    void TearDown() override
    {
        // The switch is global to the program and would otherwise carry over into later tests.
        namelessFilesUnsupported = false;
        FileManager::TearDown();
    }
};

TEST_P(CreatedFiles, ReplaceWholeWithTheAskedMode)
{
    makeFile("/file", "old contents", 0644);
    // The rows replace an existing file, ask for a narrow mode, ask for a wide one, and pass null
    // contents, which makes an empty file. The wide 0666 comes out as 0644, without the write bits
    // 022, while 0600 stays as asked.
    struct Case {
        const char* path;
        Ref<NSData> contents;
        std::optional<unsigned long> permissions;
        std::string expected;
        mode_t mode;
    } cases[] = {
        {"/file", NSData::dataWithBytes("new", 3), std::nullopt, "new", 0644},
        {"/private", NSData::dataWithBytes("secret", 6), 0600, "secret", 0600},
        {"/open", NSData::dataWithBytes("x", 1), 0666, "x", 0644},
        {"/empty", nullptr, std::nullopt, "", 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto attributes = c.permissions ? NSDictionary::dictionaryWithObjectsAndKeys({{NSFilePosixPermissions, NSNumber::numberWithUnsignedLong(*c.permissions)}}) : nullptr;
        ASSERT_TRUE(manager->createFileAtPath(ns(c.path), c.contents, attributes));
        EXPECT_EQ(readText(host(c.path)), c.expected);
        EXPECT_EQ(modeOf(host(c.path)), c.mode);
    }
    makeFolder("/folder");
    EXPECT_FALSE(manager->createFileAtPath(ns("/folder"), NSData::dataWithBytes("x", 1), nullptr));
    EXPECT_FALSE(manager->createFileAtPath(ns("/missing/file"), NSData::dataWithBytes("x", 1), nullptr));
    // Listing everything catches a temporary name left by the successful calls or by the two
    // refused ones.
    EXPECT_EQ(topNames(), (std::vector<std::string>{"empty", "file", "folder", "open", "private"}));
}

TEST_P(CreatedFiles, ReplaceAFileThatAReaderStillHasOpen)
{
    makeFile("/file", "old contents", 0644);
    const int reader = ::open(host("/file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(manager->createFileAtPath(ns("/file"), NSData::dataWithBytes("new", 3), nullptr));
    char seen[32] = {};
    // The descriptor opened earlier still reads the 12 bytes of the old file, because the new
    // contents arrive as another file under the same name. Writing into the old file would show
    // the reader "new".
    EXPECT_EQ(::pread(reader, seen, sizeof seen, 0), 12);
    EXPECT_STREQ(seen, "old contents");
    ::close(reader);
    EXPECT_EQ(readText(host("/file")), "new");
    EXPECT_EQ(topNames(), (std::vector<std::string>{"file"}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CreatedFiles, ::testing::Bool(), [](const auto& info) { return info.param ? "WithNamelessFiles" : "WithoutNamelessFiles"; });

TEST_F(FileManager, CurrentFolderIsAPlatformPath)
{
    makeFolder("/Users/ann");
    // folder is a host path and expected the platform path for it: the root's own prefix is
    // dropped, the root becomes "/", and a folder above the root has no platform path, so the
    // answer is null.
    struct Case {
        std::filesystem::path folder;
        const char* expected;
    } cases[] = {
        {host("/Users/ann"), "/Users/ann"},
        {root, "/"},
        {root.parent_path(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::filesystem::current_path(c.folder);
        auto path = manager->currentDirectoryPath();
        if (c.expected) {
            ASSERT_TRUE(path);
            EXPECT_EQ(path->UTF8String(), c.expected);
        } else {
            // The message is evaluated only when the check fails, so a null path is not
            // dereferenced here.
            EXPECT_FALSE(path) << path->UTF8String();
        }
    }
}

} // namespace
