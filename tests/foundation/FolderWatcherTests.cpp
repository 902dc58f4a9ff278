#include "MainLoop.h"

#include "foundation/FolderWatcher.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "folder-watcher-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

struct Counter {
    int calls = 0;
    bool allOnMainThread = true;
    std::function<void()> callback()
    {
        return [this] {
            ++calls;
            allOnMainThread = allOnMainThread && NSThread::isMainThread();
        };
    }
};

TEST(FolderWatcher, ABurstOfChangesIsOneNoticeOnTheMainThread)
{
    TemporaryFolder folder;
    Counter counter;
    FolderWatcher watcher({{folder.path().string(), false, ""}}, 100ms, counter.callback());
    for (int i = 0; i < 3; ++i) {
        write(folder.path() / "a", std::to_string(i));
        runMainLoopFor(20ms);
    }
    fs::rename(folder.path() / "a", folder.path() / "b");
    runMainLoopFor(400ms);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_TRUE(counter.allOnMainThread);

    // Once settled, the next change is a notice of its own.
    fs::remove(folder.path() / "b");
    runMainLoopFor(400ms);
    EXPECT_EQ(counter.calls, 2);
}

TEST(FolderWatcher, AnEntryNameFiltersTheFolder)
{
    TemporaryFolder folder;
    Counter counter;
    FolderWatcher watcher({{folder.path().string(), false, "catalog.plist"}}, 50ms, counter.callback());
    write(folder.path() / "other.plist", "x");
    write(folder.path() / ".catalog.plist.tmp", "x");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 0);

    // An atomic replace: the entry appears by a rename.
    fs::rename(folder.path() / ".catalog.plist.tmp", folder.path() / "catalog.plist");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 1);
}

TEST(FolderWatcher, RecursiveWatchSeesFoldersBelowAndThoseMadeLater)
{
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "existing" / "deep");
    Counter counter;
    FolderWatcher watcher({{folder.path().string(), true, ""}}, 50ms, counter.callback());

    write(folder.path() / "existing" / "deep" / "font.ttf", "x");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 1);

    fs::create_directory(folder.path() / "later");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 2);
    write(folder.path() / "later" / "font.otf", "x");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 3);
}

TEST(FolderWatcher, NoNoticeAfterTheWatcherIsGone)
{
    TemporaryFolder folder;
    Counter counter;
    {
        FolderWatcher watcher({{folder.path().string(), false, ""}}, 50ms, counter.callback());
        write(folder.path() / "a", "x");
        runMainLoopFor(10ms);
    }
    runMainLoopFor(200ms);
    EXPECT_EQ(counter.calls, 0);
}

TEST(FolderWatcher, AMissingFolderIsLeftOut)
{
    TemporaryFolder folder;
    Counter counter;
    FolderWatcher watcher({{(folder.path() / "missing").string(), true, ""}, {folder.path().string(), false, ""}}, 50ms, counter.callback());
    write(folder.path() / "a", "x");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 1);
}

} // namespace
