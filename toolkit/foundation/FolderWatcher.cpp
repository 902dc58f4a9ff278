/*
 * Inotify events from a set of folders are gathered into one call of `changed`, made once no
 * relevant event has come for the quiet time. The constructor registers the folders and then hands
 * the descriptor to the main run loop, which calls readEvents(); that restarts a timer, and the
 * timer makes the call. All of this works on a shared State, so callbacks still pending when the
 * watcher is destroyed find valid memory and the cancelled flag.
 */
#include "foundation/FolderWatcher.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSThread.h"
#include "foundation/NSTimer.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// What becomes of a folder's entries; a file counts once it is written and
// closed, not at each write.
constexpr std::uint32_t entryEvents = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

struct FolderWatcher::State {
    struct Watch {
        std::string path;
        bool recursive = false;
        // When not empty, the one name in this folder whose events count.
        std::string entryName;
    };

    HostFileSystem::FileDescriptor inotify{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    std::chrono::milliseconds quietTime{0};
    std::function<void()> changed;
    // Atomic because the destructor may run on another thread than the callbacks that read it.
    std::atomic<bool> cancelled{false};

    // Filled before the input source is added, and from then on touched on
    // the main thread only, as are the timer and the weak self.
    std::unordered_map<int, Watch> watches;
    Ref<NSTimer> settleTimer;
    // Lets the timer's callback reach the state without owning it; a strong reference would form a
    // cycle, as the state holds the timer.
    std::weak_ptr<State> self;

    void watch(const std::string& path, bool recursive, const std::string& entryName, bool followLink);
    void readEvents();
    void restartSettleTimer();
};

void FolderWatcher::State::watch(const std::string& path, bool recursive, const std::string& entryName, bool followLink)
{
    // The watch is placed before the folder is listed, so a subfolder made in between is seen by
    // the listing, by an event or by both. Seen twice it does no harm: inotify returns the same
    // descriptor for a folder already watched, and the record is simply replaced.
    const int descriptor = ::inotify_add_watch(inotify.get(), path.c_str(), entryEvents | (followLink ? 0 : IN_DONT_FOLLOW));
    if (descriptor < 0)
        return;
    watches[descriptor] = Watch{path, recursive, entryName};
    if (!recursive)
        return;
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
    if (!directory)
        return;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = path + "/" + name;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems don't give the type in the listing. lstat() keeps a link to a folder
        // from counting as one, so the descent can't loop through links.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder)
            watch(child, true, "", false);
    }
}

void FolderWatcher::State::readEvents()
{
    // The kernel writes whole records, so none is split between two reads; the alignment lets them
    // be read in place.
    alignas(inotify_event) char buffer[16384];
    bool sawChange = false;
    for (;;) {
        const ssize_t got = ::read(inotify.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // The descriptor doesn't block, so a drained queue ends the loop here with an error
        // instead of stalling the main thread.
        if (got <= 0)
            break;
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Records vary in length: a 16-byte header with a name padded to 16 bytes advances by
            // 32. Stepping before the checks lets each `continue` below go on to the next record.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost; whatever they were, something changed.
                sawChange = true;
                continue;
            }
            // The kernel has dropped this watch, as when its folder is deleted. The record must go
            // too, but this alone is no change to report.
            if (event->mask & IN_IGNORED) {
                watches.erase(event->wd);
                continue;
            }
            auto found = watches.find(event->wd);
            if (found == watches.end())
                continue;
            const std::string name = event->len ? event->name : "";
            const Watch& folder = found->second;
            if (!folder.entryName.empty() && name != folder.entryName)
                continue;
            // A new subfolder has no watch of its own yet. Whatever was put in it before this one
            // is placed sends no event, but the folder's own creation is already counted as a
            // change.
            if (folder.recursive && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
                const std::string child = folder.path + "/" + name;
                watch(child, true, "", false);
            }
            sawChange = true;
        }
    }
    if (sawChange)
        restartSettleTimer();
}

void FolderWatcher::State::restartSettleTimer()
{
    // Each batch of changes starts the wait anew: with a quiet time of 500 ms and batches at 0,
    // 200 and 400 ms, the call comes once, at about 900 ms.
    if (settleTimer)
        settleTimer->invalidate();
    const double seconds = std::chrono::duration<double>(quietTime).count();
    settleTimer = NSTimer::scheduledTimerWithTimeInterval(seconds, false, [weak = self](const Ref<NSTimer>&) {
        auto state = weak.lock();
        if (!state || state->cancelled)
            return;
        // Cleared before the call, so that changed() finds no spent timer here; the locked pointer
        // keeps the state alive even if changed() destroys the watcher.
        state->settleTimer = nullptr;
        state->changed();
    });
}

FolderWatcher::FolderWatcher(const std::vector<Folder>& folders, std::chrono::milliseconds quietTime, std::function<void()> changed)
    : state_(std::make_shared<State>())
{
    state_->self = state_;
    state_->quietTime = quietTime;
    state_->changed = std::move(changed);
    // Without an inotify descriptor the watcher stays idle and `changed` is never called.
    if (!state_->inotify)
        return;
    for (const auto& folder : folders)
        state_->watch(folder.hostPath, folder.recursive, folder.entryName, true);
    // The source holds the state, and with it the descriptor, for as long as
    // the loop may still poll it.
    inputSource_ = NSRunLoop::mainRunLoop()->addInputSource(state_->inotify.get(), [state = state_] {
        if (!state->cancelled)
            state->readEvents();
    });
}

FolderWatcher::~FolderWatcher()
{
    // Set before the source is removed, so that a callback starting from now on does nothing.
    state_->cancelled = true;
    if (inputSource_)
        NSRunLoop::mainRunLoop()->removeInputSource(inputSource_);
    // The timer belongs to the main thread; elsewhere it fires and finds the
    // watcher cancelled.
    if (NSThread::isMainThread() && state_->settleTimer)
        state_->settleTimer->invalidate();
}
