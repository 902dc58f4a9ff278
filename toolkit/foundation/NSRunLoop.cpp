/*
 * Runs timers, queued blocks and descriptor callbacks on the thread that runs the loop. A pass
 * fires the due timers, then runs the queued blocks, then sleeps in poll until input, a wake-up,
 * the next timer or the deadline. Other threads hand in work under the loop's mutex and then write
 * to an eventfd, which ends the sleep so that the pass looks again. Actions, blocks and callbacks
 * run without that mutex, so they may add or remove work, or run the loop again. The mode of a
 * pass decides which work it serves.
 */
#include "foundation/NSRunLoop.h"

#include "foundation/Immortal.h"
#include "foundation/NSThread.h"
#include "foundation/NSTimer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <iterator>
#include <tuple>
#include <utility>
#include <unistd.h>

namespace {

const auto runLoopRegistration = registerClass<NSRunLoop>("NSRunLoop", "");

// Made on the first call of currentRunLoop on a thread other than the main one, and released when
// that thread ends.
thread_local Ref<NSRunLoop> workerRunLoop;

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineOf(const Ref<NSDate>& date)
{
    // A nil or past date gives the present moment, so a pass with it polls without sleeping.
    const auto now = Clock::now();
    if (!date)
        return now;
    const double seconds = date->timeIntervalSinceNow();
    if (!(seconds > 0))
        return now;
    // Beyond 1e9 seconds, about 31 years, the wait has no end; this also keeps the conversion to
    // clock ticks from overflowing.
    if (seconds > 1e9)
        return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int pollTimeout(Clock::time_point until)
{
    if (until == Clock::time_point::max())
        return -1;
    const auto now = Clock::now();
    if (until <= now)
        return 0;
    // Rounded up: waking a little early would only spin until the timer is due.
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
}

// A waiter on a block queued with waitUntilDone. It is released when the
// last copy of the queued block goes: after the block ran, threw, or was
// dropped by shutDown, so that no waiter is left behind.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers a block that finished before the wait began, as well as spurious
        // wake-ups.
        finished.wait(lock, [this] { return done; });
    }
};

struct CompletionSignal {
    explicit CompletionSignal(std::shared_ptr<Completion> completion) : completion(std::move(completion)) {}
    std::shared_ptr<Completion> completion;
    ~CompletionSignal()
    {
        std::lock_guard lock(completion->mutex);
        completion->done = true;
        completion->finished.notify_all();
    }
};

bool isCommonMode(const std::string& mode) { return mode == NSDefaultRunLoopMode || mode == NSModalPanelRunLoopMode; }

// Whether a pass in `running` serves what was added in `added`.
bool serves(const std::string& running, const std::string& added)
{
    // Work added for the common modes is served in default and modal passes alike; work added for
    // the default mode waits while a modal pass runs.
    return added == running || (added == NSRunLoopCommonModes && isCommonMode(running));
}

// Keeps the loop's current mode for the length of a pass; passes nest when
// a callback runs the loop again.
class ModeScope {
public:
    ModeScope(std::string& current, const std::string& mode) : current_(current), outer_(std::exchange(current, mode)) {}
    // Restores the outer mode also when a callback throws out of the pass.
    ~ModeScope() { current_ = std::move(outer_); }
    ModeScope(const ModeScope&) = delete;
    ModeScope& operator=(const ModeScope&) = delete;

private:
    std::string& current_;
    std::string outer_;
};

} // namespace

struct NSRunLoop::InputSource {
    InputSourceID identifier;
    std::string mode;
    int fd;
    std::function<void()> callback;
    // Cleared on removal, so that a pass still holding the source in its own list does not call
    // it.
    std::atomic<bool> active{true};
};

// Non-blocking, because the loop that drains the counter ends when a read fails, and because a
// wake-up must not stall on a full counter.
NSRunLoop::NSRunLoop() : wakeup_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!wakeup_)
        throw std::system_error(errno, std::generic_category(), "eventfd for a run loop");
}

Ref<NSRunLoop> NSRunLoop::mainRunLoop()
{
    static Immortal<Ref<NSRunLoop>> mainLoop(std::make_shared<NSRunLoop>());
    return *mainLoop;
}

Ref<NSRunLoop> NSRunLoop::currentRunLoop()
{
    if (NSThread::isMainThread())
        return mainRunLoop();
    if (!workerRunLoop)
        workerRunLoop = std::make_shared<NSRunLoop>();
    return workerRunLoop;
}

bool NSRunLoop::isCurrent() const
{
    // A thread without a loop compares against a null pointer; asking does not create one.
    return NSThread::isMainThread() ? this == mainRunLoop().get() : this == workerRunLoop.get();
}

void NSRunLoop::run()
{
    // Returns once nothing is left that the default mode serves; a foreign event loop keeps it
    // going.
    while (runPass(NSDefaultRunLoopMode, Clock::time_point::max())) {
    }
}

void NSRunLoop::runUntilDate(const Ref<NSDate>& limitDate)
{
    const auto deadline = deadlineOf(limitDate);
    // A date already past runs no pass at all, whereas runMode still makes one without sleeping.
    while (Clock::now() < deadline && runPass(NSDefaultRunLoopMode, deadline)) {
    }
}

bool NSRunLoop::runMode(std::string_view mode, const Ref<NSDate>& limitDate) { return runPass(std::string(mode), deadlineOf(limitDate)); }

bool NSRunLoop::runPass(const std::string& mode, Clock::time_point deadline)
{
    // False means there was nothing to serve; the callers' loops stop on it.
    if (!hasSources(mode))
        return false;
    ModeScope scope(currentMode_, mode);
    for (;;) {
        fireDueTimers(mode);
        // Running blocks ends the pass, but firing timers alone does not: the pass goes on to wait
        // for input.
        if (isCommonMode(mode) && runQueuedBlocks())
            return true;
        // The timers just fired may have been the last work, and sleeping on nothing would last
        // until the deadline.
        if (!hasSources(mode))
            return true;
        Clock::time_point until = deadline;
        {
            std::lock_guard lock(mutex_);
            for (const auto& timer : timers_)
                if (serves(mode, timer->mode_))
                    until = std::min(until, timer->due_);
        }
        // A mere wake-up returns false here, so the pass starts over and picks up the newly added
        // block, timer or source.
        if (waitForInput(mode, until) || Clock::now() >= deadline)
            return true;
    }
}

bool NSRunLoop::hasSources(const std::string& mode) const
{
    std::lock_guard lock(mutex_);
    return foreignEventLoop_ || (isCommonMode(mode) && !blocks_.empty())
        || std::any_of(timers_.begin(), timers_.end(), [&mode](const Ref<NSTimer>& timer) { return serves(mode, timer->mode_); })
        || std::any_of(inputSources_.begin(), inputSources_.end(), [&mode](const std::shared_ptr<InputSource>& source) { return serves(mode, source->mode); });
}

void NSRunLoop::fireDueTimers(const std::string& mode)
{
    const auto now = Clock::now();
    // Copied out under the lock, since the actions may change timers_. The references keep a timer
    // alive even if an earlier action removes it.
    std::vector<std::tuple<Clock::time_point, std::uint64_t, Ref<NSTimer>>> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& timer : timers_)
            if (timer->due_ <= now && serves(mode, timer->mode_))
                due.emplace_back(timer->due_, timer->sequence_, timer);
    }
    // Ordered by due time, then by the order in which the timers were added.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b)); });

    for (const auto& [when, sequence, timer] : due) {
        {
            std::lock_guard lock(mutex_);
            // An earlier action of this pass may have invalidated the timer.
            auto found = std::find(timers_.begin(), timers_.end(), timer);
            // A due time now in the future means that a loop run from an earlier action has
            // already fired this timer.
            if (found == timers_.end() || timer->due_ > now)
                continue;
            if (timer->repeats_) {
                // Fire dates missed while the loop was busy are skipped, as on
                // the platform, rather than fired in a burst.
                const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timer->interval_));
                // Stays on the original grid: with an interval of 10 s, due at 100 and now at 135,
                // 35 / 10 + 1 = 4 intervals are added and the next date is 140. Set before the
                // action runs, so a nested pass does not fire the same date again.
                timer->due_ += interval * ((now - timer->due_) / interval + 1);
            } else {
                // Out of the schedule before its action runs, so that a loop
                // run from inside the action does not fire it again.
                timers_.erase(found);
            }
        }
        timer->fire();
    }
}

bool NSRunLoop::runQueuedBlocks()
{
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        count = blocks_.size();
    }
    // Only the blocks queued before this pass; an exception leaves the rest
    // queued for the next one.
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex_);
            // A loop run from inside a block may have taken the remaining ones.
            if (blocks_.empty())
                break;
            // Moved into a local of this iteration, so the block is destroyed right after it ran,
            // which releases a thread waiting for it before the next block starts.
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
    }
    return count > 0;
}

bool NSRunLoop::waitForInput(const std::string& mode, Clock::time_point until)
{
    // The order matters below: the wake-up descriptor is at index 0, source i at i + 1, and
    // whatever the foreign loop appends starts at foreignStart.
    std::vector<pollfd> descriptors{{wakeup_.get(), POLLIN, 0}};
    // This list keeps the sources alive while callbacks add and remove them.
    std::vector<std::shared_ptr<InputSource>> sources;
    {
        std::lock_guard lock(mutex_);
        std::copy_if(inputSources_.begin(), inputSources_.end(), std::back_inserter(sources), [&mode](const std::shared_ptr<InputSource>& source) { return serves(mode, source->mode); });
    }
    for (const auto& source : sources)
        descriptors.push_back({source->fd, POLLIN, 0});

    int timeout = pollTimeout(until);
    // Held for the pass: a callback that replaces it must not destroy the
    // one being served.
    const auto foreign = foreignEventLoop_;
    const std::size_t foreignStart = descriptors.size();
    if (foreign) {
        const int foreignTimeout = foreign->prepare(descriptors);
        // The shorter wait wins; a negative timeout means no limit, so it must not be compared as
        // a small number.
        if (foreignTimeout >= 0 && (timeout < 0 || foreignTimeout < timeout))
            timeout = foreignTimeout;
    }

    const int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
    // After a failed poll, for instance one interrupted by a signal, the events hold no result and
    // are cleared.
    if (ready < 0)
        for (auto& descriptor : descriptors)
            descriptor.revents = 0;
    if (descriptors[0].revents & POLLIN) {
        std::uint64_t count;
        // Empties the counter; a count left in it would make the next poll return at once.
        while (::read(wakeup_.get(), &count, sizeof count) > 0) {
        }
    }
    bool handled = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const short events = descriptors[i + 1].revents;
        const auto& source = sources[i];
        if (!events || !source->active)
            continue;
        // The descriptor is not open. Left in place, it would end each later poll immediately and
        // keep the loop spinning.
        if (events & POLLNVAL) {
            removeInputSource(source->identifier);
            continue;
        }
        // Hang-ups and errors reach the callback too, not just readable input.
        source->callback();
        handled = true;
    }
    // The foreign loop hears of every wait, so that its own timeouts fire
    // even when none of its descriptors woke the poll.
    if (foreign && foreign->dispatch(std::span<const pollfd>(descriptors).subspan(foreignStart)))
        handled = true;
    return handled;
}

void NSRunLoop::setForeignEventLoop(std::shared_ptr<ForeignEventLoop> foreign)
{
    foreignEventLoop_ = std::move(foreign);
    wake();
}

void NSRunLoop::addTimer(const Ref<NSTimer>& timer, std::string_view mode)
{
    if (!timer)
        return;
    {
        std::lock_guard lock(timer->mutex_);
        // A timer belongs to one loop: while that loop lives, adding the timer again, here or
        // elsewhere, does nothing.
        if (!timer->runLoop_.expired())
            return;
        timer->runLoop_ = std::static_pointer_cast<NSRunLoop>(shared_from_this());
    }
    {
        std::lock_guard lock(mutex_);
        // Checked under the loop's lock: an invalidate racing with this call
        // either sees the timer scheduled and removes it, or is seen here.
        if (!timer->isValid())
            return;
        // The delay counts from this call, not from the creation of the timer.
        timer->due_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timer->interval_));
        timer->sequence_ = nextTimerSequence_++;
        timer->mode_ = mode;
        timers_.push_back(timer);
    }
    wake();
}

void NSRunLoop::removeTimer(const NSTimer& timer)
{
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [&timer](const Ref<NSTimer>& scheduled) { return scheduled.get() == &timer; });
}

void NSRunLoop::performBlock(std::function<void()> block, bool waitUntilDone)
{
    // Waiting for a block queued on one's own loop would never end, so it runs here and now.
    if (waitUntilDone && isCurrent()) {
        block();
        return;
    }
    std::shared_ptr<Completion> completion;
    if (waitUntilDone) {
        completion = std::make_shared<Completion>();
        // The signal is shared because std::function may copy the block: only the end of the last
        // copy must release the waiter.
        block = [block = std::move(block), signal = std::make_shared<CompletionSignal>(completion)] { block(); };
    }
    {
        std::lock_guard lock(mutex_);
        // After shutDown the block is dropped without running, and the call returns without
        // waiting.
        if (shutDown_)
            return;
        blocks_.push_back(std::move(block));
    }
    wake();
    if (completion)
        completion->wait();
}

void NSRunLoop::shutDown()
{
    // Declared before the lock, so it is destroyed after the mutex is released: destroying the
    // blocks runs their captures' destructors, which may call back into this loop and would
    // deadlock under its lock.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    dropped.swap(blocks_);
}

NSRunLoop::InputSourceID NSRunLoop::addInputSource(int fd, std::function<void()> callback, std::string_view mode)
{
    auto source = std::make_shared<InputSource>();
    source->mode = mode;
    source->fd = fd;
    source->callback = std::move(callback);
    {
        std::lock_guard lock(mutex_);
        // Numbered under the lock, so that threads adding sources together get different
        // identifiers.
        source->identifier = nextInputSource_++;
        inputSources_.push_back(source);
    }
    wake();
    return source->identifier;
}

void NSRunLoop::removeInputSource(InputSourceID identifier)
{
    std::lock_guard lock(mutex_);
    std::erase_if(inputSources_, [identifier](const std::shared_ptr<InputSource>& source) {
        if (source->identifier != identifier)
            return false;
        source->active = false;
        return true;
    });
}

bool NSRunLoop::hasDueWork() const
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // Looks without running anything, and counts just what the current mode serves: blocks in a
    // common mode, and timers whose time has come.
    return (isCommonMode(currentMode_) && !blocks_.empty()) || std::any_of(timers_.begin(), timers_.end(), [this, now](const Ref<NSTimer>& timer) { return timer->due_ <= now && serves(currentMode_, timer->mode_); });
}

void NSRunLoop::wake()
{
    // If the loop is not asleep, the count stays in the eventfd and ends its next poll at once, so
    // a wake-up sent just before the sleep is not lost.
    const std::uint64_t one = 1;
    // A full counter fails the write, and is a pending wake-up already.
    [[maybe_unused]] ssize_t written = ::write(wakeup_.get(), &one, sizeof one);
}

void NSObject::performSelector(const SEL& selector, const id& argument, double afterDelay)
{
    // The timer's block owns the receiver and the argument. A class object as receiver gets a
    // class method, since the message goes through sendMessage.
    auto timer = std::make_shared<NSTimer>(afterDelay, false, [target = self(), selector, argument](const Ref<NSTimer>&) { sendMessage(target, selector, argument); }, nullptr);
    // Added for the default mode alone, so the message waits while the loop runs in another mode.
    NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
}
