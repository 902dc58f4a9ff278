#pragma once
// One run loop per thread, made on first use. A loop waits in poll(2) for its
// input sources and its next timer, and is woken through an eventfd when
// another thread hands it work, so that callbacks of the system and of
// workers land on the thread that owns the objects they touch.
//
// A pass runs in one mode and serves only the timers and input sources
// added in that mode, so that a modal panel's loop (NSModalPanelRunLoopMode)
// leaves the default mode's timers and delayed performs waiting. What is
// added in NSRunLoopCommonModes is served in both; blocks from other threads
// (performBlock, performOnMainThread) are too, as on the platform. Any other
// mode name is a mode of its own.
//
// A pass of the loop fires the timers that are due (a 0.0 delayed perform is
// one), runs the blocks queued from other threads, then waits for input.
// Work added during a pass waits for the next one, so a callback never sees
// what it scheduled run under its feet. Callbacks may run the loop again
// (a modal loop does); an exception escaping a callback leaves the loop
// through runMode, with the loop intact.
//
// Another library's event loop may share a loop's thread (a presenter's
// GLib main context): its descriptors and timeout join every pass's wait,
// in every mode, so that both are served by the one poll(2) and no nested
// loop of that library ever runs.

#include "foundation/HostFileSystem.h"
#include "foundation/NSDate.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class NSTimer;

inline constexpr const char* NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline constexpr const char* NSModalPanelRunLoopMode = "NSModalPanelRunLoopMode";
inline constexpr const char* NSRunLoopCommonModes = "kCFRunLoopCommonModes";

// What a loop asks of a foreign event loop on each pass, on its own thread.
class ForeignEventLoop {
public:
    virtual ~ForeignEventLoop() = default;
    // Before the wait: appends the descriptors to watch, and returns the
    // longest the wait may last in milliseconds (-1: no limit).
    virtual int prepare(std::vector<pollfd>& descriptors) = 0;
    // After the wait, timed out or not, with the descriptors that prepare
    // added and what poll saw on them; returns whether it handled anything.
    // It may run the loop again (a modal session started from its callback).
    virtual bool dispatch(std::span<const pollfd> descriptors) = 0;
};

class NSRunLoop : public NSObject {
public:
    using InputSourceID = std::uint64_t;

    NSRunLoop();

    static Ref<NSRunLoop> currentRunLoop();
    // The main thread's loop; other threads hand it work.
    static Ref<NSRunLoop> mainRunLoop();

    // The loop runs while it has anything to wait for in the mode: timers,
    // queued blocks, input sources. Without any, they return at once, as on
    // the platform; runMode then returns false. run and runUntilDate run the
    // default mode.
    void run();
    void runUntilDate(const Ref<NSDate>& limitDate);
    // One pass, waiting until something was handled or `limitDate` came
    // (nil: do not wait). Firing timers does not end the pass, unless the
    // loop has nothing left to wait for.
    bool runMode(std::string_view mode, const Ref<NSDate>& limitDate);

    // A timer belongs to one loop; adding it to a second one is ignored.
    void addTimer(const Ref<NSTimer>& timer, std::string_view mode);

    // Queues `block` for the next pass of this loop; safe from any thread.
    // With waitUntilDone the caller blocks until the block has run; on the
    // loop's own thread it runs at once.
    void performBlock(std::function<void()> block, bool waitUntilDone = false);

    // For the toolkit's own channels (automation, file watchers): `callback`
    // runs on this loop's thread whenever `fd` is readable, at its end, or in
    // error; it must read what is there. The loop neither reads nor closes
    // `fd`. A source whose fd was closed while registered is dropped.
    InputSourceID addInputSource(int fd, std::function<void()> callback, std::string_view mode = NSDefaultRunLoopMode);
    // After this returns on the loop's thread the callback is not called
    // again; from another thread a call in progress may still finish.
    void removeInputSource(InputSourceID source);

    // Joins `foreign` to every pass of this loop from now on, replacing any
    // earlier one (nil: none). Call it on the loop's own thread.
    void setForeignEventLoop(std::shared_ptr<ForeignEventLoop> foreign);

    // Whether a timer or a queued block is due now that the mode the loop
    // runs (the default mode when it runs none) would serve; pending input
    // and timers due later do not count.
    bool hasDueWork() const;

    // Stops taking blocks from other threads and drops the queued ones,
    // releasing the threads that wait for them. The toolkit does this to the
    // main loop as the process exits, before it joins the workers.
    void shutDown();

private:
    friend class NSTimer;
    struct InputSource;
    using Clock = std::chrono::steady_clock;

    bool hasSources(const std::string& mode) const;
    bool runPass(const std::string& mode, Clock::time_point deadline);
    void fireDueTimers(const std::string& mode);
    bool runQueuedBlocks();
    bool waitForInput(const std::string& mode, Clock::time_point until);
    void removeTimer(const NSTimer& timer);
    void wake();
    bool isCurrent() const;

    mutable std::mutex mutex_;
    std::vector<Ref<NSTimer>> timers_;
    std::uint64_t nextTimerSequence_ = 0;
    std::deque<std::function<void()>> blocks_;
    std::vector<std::shared_ptr<InputSource>> inputSources_;
    InputSourceID nextInputSource_ = 1;
    bool shutDown_ = false;
    // The innermost mode being run; touched on the loop's thread only.
    std::string currentMode_ = NSDefaultRunLoopMode;
    HostFileSystem::FileDescriptor wakeup_;
    // Touched on the loop's thread only.
    std::shared_ptr<ForeignEventLoop> foreignEventLoop_;
};
