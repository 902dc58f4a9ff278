#pragma once
// A timer fires on the run loop of the thread that scheduled it, on that
// thread, at or after its fire date; it never interrupts anything.

#include "foundation/NSDate.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class NSRunLoop;

class NSTimer : public NSObject {
public:
    using Block = std::function<void(const Ref<NSTimer>& timer)>;

    // A timer not yet scheduled: NSRunLoop::addTimer makes it due `interval`
    // seconds after it is added. A repeating timer repeats at least every
    // 0.1 ms.
    NSTimer(NSTimeInterval interval, bool repeats, Block block, id userInfo);

    // Scheduled on the current thread's run loop. The selector form sends
    // `selector` to `target` (an object or a class object) with the timer as
    // argument. The target and the block are held until the timer is
    // invalidated; a non-repeating timer invalidates itself once it fired.
    // An interval of 0 or less means 0.1 ms, as on the platform.
    static Ref<NSTimer> scheduledTimerWithTimeInterval(NSTimeInterval interval, const id& target, const SEL& selector, const id& userInfo, bool repeats);
    static Ref<NSTimer> scheduledTimerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block);

    // Fires now; a repeating timer keeps its schedule, a non-repeating one is
    // invalidated. An invalid timer does nothing.
    void fire();
    // Unschedules the timer and lets go of its target and block; safe from
    // the timer's own action and from any thread.
    void invalidate();
    bool isValid() const { return valid_; }
    // The repeat interval; 0 for a non-repeating timer, as on the platform.
    NSTimeInterval timeInterval() const { return repeats_ ? interval_ : 0.0; }
    id userInfo() const { return userInfo_; }

private:
    friend class NSRunLoop;

    const NSTimeInterval interval_;
    const bool repeats_;
    const id userInfo_;
    std::atomic<bool> valid_{true};

    mutable std::mutex mutex_; // guards block_ and runLoop_
    Block block_;
    std::weak_ptr<NSRunLoop> runLoop_;

    // Owned by the run loop that schedules the timer, under its lock.
    std::chrono::steady_clock::time_point due_;
    std::uint64_t sequence_ = 0;
    std::string mode_;
};
