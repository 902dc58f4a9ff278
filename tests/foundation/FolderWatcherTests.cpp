#include "MainLoop.h"
#include "TemporaryRoot.h"

#include "foundation/FolderWatcher.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test watches the fresh folder that TemporaryRoot makes.
class FolderWatching : public TemporaryRoot {};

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

TEST_F(FolderWatching, ABurstOfChangesIsOneNoticeOnTheMainThread)
{
    Counter counter;
    // The quiet time is long beside the gaps of the burst, so that a loaded
    // machine stretching a gap does not split the burst in two.
    FolderWatcher watcher({{root.string(), false, ""}}, 500ms, counter.callback());
    for (int i = 0; i < 3; ++i) {
        writeText(root / "a", std::to_string(i));
        runMainLoopFor(20ms);
    }
    fs::rename(root / "a", root / "b");
    runMainLoopFor(1500ms);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_TRUE(counter.allOnMainThread);

    // Once settled, the next change is a notice of its own.
    fs::remove(root / "b");
    runMainLoopFor(1500ms);
    EXPECT_EQ(counter.calls, 2);
}

TEST_F(FolderWatching, AnEntryNameFiltersTheFolder)
{
    Counter counter;
    FolderWatcher watcher({{root.string(), false, "catalog.plist"}}, 50ms, counter.callback());
    writeText(root / "other.plist", "x");
    writeText(root / ".catalog.plist.tmp", "x");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 0);

    // An atomic replace: the entry appears by a rename.
    fs::rename(root / ".catalog.plist.tmp", root / "catalog.plist");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 1);
}

TEST_F(FolderWatching, RecursiveWatchSeesFoldersBelowAndThoseMadeLater)
{
    fs::create_directories(root / "existing" / "deep");
    Counter counter;
    FolderWatcher watcher({{root.string(), true, ""}}, 50ms, counter.callback());

    writeText(root / "existing" / "deep" / "font.ttf", "x");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 1);

    fs::create_directory(root / "later");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 2);
    writeText(root / "later" / "font.otf", "x");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 3);
}

TEST_F(FolderWatching, NoNoticeAfterTheWatcherIsGone)
{
    Counter counter;
    {
        FolderWatcher watcher({{root.string(), false, ""}}, 50ms, counter.callback());
        writeText(root / "a", "x");
        runMainLoopFor(10ms);
    }
    runMainLoopFor(200ms);
    EXPECT_EQ(counter.calls, 0);
}

TEST_F(FolderWatching, AMissingFolderIsLeftOut)
{
    Counter counter;
    FolderWatcher watcher({{(root / "missing").string(), true, ""}, {root.string(), false, ""}}, 50ms, counter.callback());
    writeText(root / "a", "x");
    runMainLoopFor(300ms);
    EXPECT_EQ(counter.calls, 1);
}

} // namespace
