#pragma once
// Runs the main thread's loop for a while, as an application would between
// events, so that input sources and timers of the main loop get their turn.

#include "foundation/NSDate.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSTimer.h"

#include <chrono>
#include <functional>

// One pass of the main loop without waiting: what is due runs, blocks that
// other threads queued among it.
inline void runMainLoopPass() { NSRunLoop::mainRunLoop()->runMode(NSDefaultRunLoopMode, nullptr); }

// A repeating timer keeps the loop from returning early for want of sources.
inline void runMainLoopFor(std::chrono::milliseconds duration)
{
    auto keepAlive = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [](const Ref<NSTimer>&) {});
    NSRunLoop::mainRunLoop()->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(std::chrono::duration<double>(duration).count()));
    keepAlive->invalidate();
}

// Runs the loop until `done` or a generous bound; whether `done` came.
inline bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto limit = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < limit)
        runMainLoopFor(std::chrono::milliseconds(20));
    return done();
}
