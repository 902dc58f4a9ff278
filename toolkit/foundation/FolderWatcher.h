#pragma once
// Watches folders of the host for changes to their entries (inotify) and
// tells its owner once the changes have settled. Saving a file in an editor,
// replacing it atomically or copying a set of fonts is a burst of events;
// the owner hears of it once, after `quietTime` without a further event.
//
// Threads: made and destroyed on any thread. The events are read by an input
// source of the main run loop and `changed` runs there, on the main thread.
// Once the destructor has returned on the main thread `changed` is not
// called again; destroyed on another thread, a call in progress may still
// finish. `changed` may destroy the watcher.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FolderWatcher {
public:
    struct Folder {
        // A Linux path: what is watched belongs to the host.
        std::string hostPath;
        // Also every folder below it, those made later included; symbolic
        // links to folders are not followed, so a link cycle cannot trap it.
        bool recursive = false;
        // Only changes to the entry of this name count; empty: any entry.
        // Watching the folder rather than the file sees a file that is
        // replaced by a rename or deleted and written anew.
        std::string entryName;
    };

    // Folders that do not exist, or that inotify refuses, are left out.
    FolderWatcher(const std::vector<Folder>& folders, std::chrono::milliseconds quietTime, std::function<void()> changed);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::uint64_t inputSource_ = 0;
};
