/*
 * Creates timers, fires their blocks and lets go of those blocks on invalidation; waiting for the
 * due time is the run loop's part. Both scheduling methods end in `schedule`, which adds the timer
 * to the current thread's loop. `valid_` turns false once and for good, and mutex_ guards the
 * block and the loop that invalidate takes away.
 */
#include "foundation/NSTimer.h"

#include "foundation/NSRunLoop.h"

#include <algorithm>

namespace {

const auto timerRegistration = registerClass<NSTimer>("NSTimer", "");

constexpr NSTimeInterval shortestRepeat = 0.0001;
// Far enough to mean "never" and near enough to stay inside the clock's range.
constexpr NSTimeInterval longestInterval = 1e9;

NSTimeInterval usableInterval(NSTimeInterval interval, bool repeats)
{
    NSTimeInterval usable = interval > 0 ? std::min(interval, longestInterval) : 0.0; // NaN is 0
    return repeats ? std::max(usable, shortestRepeat) : usable;
}

Ref<NSTimer> schedule(NSTimeInterval interval, bool repeats, NSTimer::Block block, id userInfo)
{
    // A one-shot timer gets the lower bound here too: -5 becomes 0 and then 0.0001, while the
    // constructor alone would leave it at 0.
    auto timer = std::make_shared<NSTimer>(std::max(usableInterval(interval, repeats), shortestRepeat), repeats, std::move(block), std::move(userInfo));
    NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
    return timer;
}

} // namespace

NSTimer::NSTimer(NSTimeInterval interval, bool repeats, Block block, id userInfo)
    : interval_(usableInterval(interval, repeats)), repeats_(repeats), userInfo_(std::move(userInfo)), block_(std::move(block))
{
}

Ref<NSTimer> NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, const id& target, const SEL& selector, const id& userInfo, bool repeats)
{
    return schedule(interval, repeats, [target, selector](const Ref<NSTimer>& timer) { sendMessage(target, selector, timer); }, userInfo);
}

Ref<NSTimer> NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, bool repeats, Block block)
{
    return schedule(interval, repeats, std::move(block), nullptr);
}

void NSTimer::fire()
{
    if (!valid_)
        return;
    Block block;
    {
        std::lock_guard lock(mutex_);
        block = block_; // the action may invalidate the timer, which drops block_
    }
    // A destructor does this so that a one-shot timer is invalidated even when its block throws.
    // If the block has already invalidated it, the second call returns at once.
    struct InvalidateOnceFired {
        NSTimer* timer;
        ~InvalidateOnceFired()
        {
            if (timer)
                timer->invalidate();
        }
    } afterwards{repeats_ ? nullptr : this};
    if (block)
        block(std::static_pointer_cast<NSTimer>(shared_from_this()));
}

void NSTimer::invalidate()
{
    // The exchange lets one caller through, however many threads race here.
    if (!valid_.exchange(false))
        return;
    Block released;
    Ref<NSRunLoop> runLoop;
    {
        std::lock_guard lock(mutex_);
        released = std::move(block_);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        block_ = nullptr;
        runLoop = runLoop_.lock();
        runLoop_.reset();
    }
    if (runLoop)
        runLoop->removeTimer(*this);
    // `released` goes here, outside every lock: the target it holds may do
    // anything in its destructor.
}
