/*
 * Checks how createWritableDirectory makes missing folders, by watching the mkdir calls it causes
 * and the tree it leaves. The test program defines mkdir itself; while a watch is set, that
 * function records each path and can create a chosen folder first, then passes the call on to the
 * C library. The fixture sets the watch for the length of a test. Since a test's own preparations
 * may pass through the same function, the recorded attempts are cleared before the call where they
 * are compared after such steps.
 */
#include "FileTreeRoot.h"

#include "shared/NSFileManager-plus.h"

#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Sees every mkdir(2) the toolkit makes, and can play the other process that
// creates a folder just before we do.
struct MkdirWatch {
    // Cut from the front of recorded paths, so that attempts read as platform paths. It has to
    // follow when a test moves the toolkit's root.
    std::string root;
    std::string createFirst; // a platform path
    std::mutex lock;
    std::vector<std::string> attempts; // platform paths, in order
};
// Null means that calls pass straight through. It is atomic because mkdir may be called from
// several threads.
std::atomic<MkdirWatch*> watch{nullptr};

int realMkdir(const char* path, mode_t mode)
{
    // RTLD_NEXT finds the definition after this program's own; calling mkdir by name here would
    // recurse without end.
    static auto* next = reinterpret_cast<int (*)(const char*, mode_t)>(::dlsym(RTLD_NEXT, "mkdir"));
    return next(path, mode);
}

} // namespace

// Stands in for the C library's mkdir in this test program: the toolkit's
// calls from its shared library resolve here first.
extern "C" int mkdir(const char* path, mode_t mode) noexcept
{
    if (MkdirWatch* current = watch.load()) {
        // A path outside the root is recorded as it came, which is why relative paths appear as
        // "x" and "x/y".
        std::string platformPath = std::string_view(path).starts_with(current->root) ? std::string(path).substr(current->root.size()) : path;
        std::lock_guard guard(current->lock);
        current->attempts.push_back(platformPath);
        // With the folder already made here, the real call below fails with EEXIST, just as when
        // another process wins the race.
        if (platformPath == current->createFirst)
            realMkdir(path, 0755);
    }
    return realMkdir(path, mode);
}

namespace {

class WritableDirectory : public FileTreeRoot {
protected:
    void SetUp() override
    {
        FileTreeRoot::SetUp();
        mkdirs.root = root.string();
        watch = &mkdirs;
    }
    void TearDown() override
    {
        // Unhooked first, so that the clean-up is not recorded and no pointer to the fixture's
        // member outlives it.
        watch = nullptr;
        FileTreeRoot::TearDown();
    }

    MkdirWatch mkdirs;
};

struct Layout {
    char kind; // 'd' folder, 'f' file
    const char* path;
    mode_t mode;
};

struct WalkCase {
    const char* name;
    std::vector<Layout> layout;
    std::string path;
    bool expected;
    // These are the paths as handed to mkdir, while created counts from the case's root: "x"
    // attempted from the working folder appears as "cwd/x".
    std::vector<std::string> attempted; // what mkdir is asked to make, in order
    std::vector<std::string> created; // the folders that exist afterwards, below the root
};

// Longer than the 255 bytes Linux file systems commonly allow for one name, so mkdir fails on it
// even for root.
const std::string tooLong(300, 'n');

TEST_F(WritableDirectory, CreatesWhatIsMissingFromTheNearestExistingFolderDown)
{
    // For "/a/b/c" with only "a" present, the walk asks for "/a/b" and then "/a/b/c". It stops at
    // the first failure and does not undo earlier steps: in the case of three missing folders
    // "a/b" stays, and "d" is never tried.
    const WalkCase cases[] = {
        {"existing writable folder", {{'d', "a", 0755}}, "/a", true, {}, {}},
        // Running as root, access(2) grants the write anyway; the case then
        // shows only that the outcome is the same.
        {"existing folder not writable", {{'d', "a", 0555}}, "/a", true, {}, {}},
        {"plain file at the path", {{'d', "a", 0755}, {'f', "a/file", 0644}}, "/a/file", true, {}, {}},
        {"two missing below an existing folder", {{'d', "a", 0755}}, "/a/b/c", true, {"/a/b", "/a/b/c"}, {"a/b", "a/b/c"}},
        {"trailing slash", {{'d', "a", 0755}}, "/a/b/", true, {"/a/b"}, {"a/b"}},
        {"plain file in the way", {{'d', "a", 0755}, {'f', "a/b", 0644}}, "/a/b/c", false, {"/a/b/c"}, {}},
        {"second of three fails", {{'d', "a", 0755}}, "/a/b/" + tooLong + "/d", false, {"/a/b", "/a/b/" + tooLong}, {"a/b"}},
        {"relative, all missing", {}, "x/y", true, {"x", "x/y"}, {"cwd/x", "cwd/x/y"}},
        {"relative below an existing folder", {{'d', "cwd/x", 0700}}, "x/y", true, {"x/y"}, {"cwd/x/y"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a root of its own, and a working folder in it for
        // the relative paths.
        std::filesystem::path caseRoot = root / ("case" + std::to_string(n++));
        std::filesystem::create_directories(caseRoot / "cwd");
        std::filesystem::current_path(caseRoot / "cwd");
        ::setenv("TOOLKIT_ROOT", caseRoot.c_str(), 1);
        mkdirs.root = caseRoot.string();
        for (const auto& item : c.layout) {
            if (item.kind == 'd')
                std::filesystem::create_directories(caseRoot / item.path);
            else
                std::ofstream(caseRoot / item.path) << "contents";
            // chmod sets the mode exactly, whereas the mode given at creation would be cut by the
            // umask.
            ASSERT_EQ(::chmod((caseRoot / item.path).c_str(), item.mode), 0);
        }
        // The picture from before the call plus the folders due must equal the picture afterwards,
        // so a stray, missing or altered entry fails the case.
        auto expected = picture(caseRoot);
        for (const auto& folder : c.created)
            expected[folder] = {'d', 0755, "", 0};
        mkdirs.attempts.clear();

        EXPECT_EQ(createWritableDirectory(nullptr, ns(c.path)), c.expected);

        EXPECT_EQ(mkdirs.attempts, c.attempted);
        EXPECT_EQ(picture(caseRoot), expected);
    }
}

TEST_F(WritableDirectory, NoNewFolderIsWritableByOthersWhateverTheUmask)
{
    struct Case {
        mode_t umask;
        mode_t expected;
    } cases[] = {{022, 0755}, {002, 0775}, {000, 0775}, {077, 0700}};
    // The expected mode is 0775 with the umask's bits removed: 022 leaves 0755 and 077 leaves
    // 0700, while 000 still gives 0775 and not 0777.
    for (const auto& c : cases) {
        // to_string writes decimal, so umask 022 gives "/umask18"; the name only has to differ
        // between cases.
        std::string folder = "/umask" + std::to_string(c.umask);
        SCOPED_TRACE(folder);
        ::umask(c.umask);
        ASSERT_TRUE(createWritableDirectory(NSFileManager::defaultManager(), ns(folder + "/Library/Image Cache")));
        for (const auto& path : {folder, folder + "/Library", folder + "/Library/Image Cache"})
            EXPECT_EQ(modeOf(host(path)), c.expected) << path;
    }
}

TEST_F(WritableDirectory, AFolderMadeByAnotherProcessMeanwhileCountsAsMade)
{
    makeFolder("/Users/ann");
    mkdirs.attempts.clear();
    mkdirs.createFirst = "/Users/ann/Library/Application Support";
    EXPECT_TRUE(createWritableDirectory(NSFileManager::defaultManager(), ns("/Users/ann/Library/Application Support/Velmo")));
    // The folder that was already there is asked for once, not retried, and the walk goes on below
    // it.
    EXPECT_EQ(mkdirs.attempts, (std::vector<std::string>{"/Users/ann/Library", "/Users/ann/Library/Application Support", "/Users/ann/Library/Application Support/Velmo"}));
    EXPECT_TRUE(std::filesystem::is_directory(host("/Users/ann/Library/Application Support/Velmo")));

}

TEST_F(WritableDirectory, ManyCallersMakingTheSameFoldersAllSucceed)
{
    // The watch would make the callers take turns at its lock and so hide the races this test is
    // after.
    watch = nullptr;
    const auto path = ns("/Users/ann/Library/Application Support/Velmo/Glyphwise/Image Cache/a/b/c/d/e/f/g/h");
    std::atomic<int> succeeded{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 16; ++i)
        callers.emplace_back([&] { succeeded += createWritableDirectory(NSFileManager::defaultManager(), path) ? 1 : 0; });
    for (auto& caller : callers)
        caller.join();
    // A caller that finds a folder just made by another must go on and report success, so all 16
    // have to count.
    EXPECT_EQ(succeeded, 16);
    EXPECT_TRUE(std::filesystem::is_directory(host(path->UTF8String())));
}

TEST_F(WritableDirectory, AMissingRootEndsTheWalk)
{
    ::setenv("TOOLKIT_ROOT", (root / "missing").c_str(), 1);
    EXPECT_FALSE(createWritableDirectory(NSFileManager::defaultManager(), ns("/Library/InputManagers")));
    // mkdir is asked once and fails for want of a parent; the toolkit's root itself is not
    // created. The watch still cuts off the old root, hence "/missing" in the path.
    EXPECT_EQ(mkdirs.attempts, std::vector<std::string>{"/missing/Library"});
}

} // namespace
