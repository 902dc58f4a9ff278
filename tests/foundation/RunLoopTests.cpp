/*
 * Checks how a run loop serves timers, delayed performs, queued blocks, readable descriptors and a
 * joined foreign event loop. Many tests share the calling thread's loop, so a test has to leave
 * nothing scheduled: a leftover timer or source would keep a later run waiting. Deadlines such as
 * in(20) are ceilings, as the loop is expected to return earlier once it has nothing to serve.
 * Recorder turns deliveries into strings whose order can be compared, and Pipe supplies real
 * descriptors that tests make readable on demand. Callbacks capture locals by reference, so work
 * must be finished, cancelled or waited for before a test body ends.
 */
#include "MainLoop.h"

#include "foundation/Foundation.h"
#include "foundation/HostFileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A target for delayed messages: it records what it was sent, and on which
// thread. "chain:" schedules another message from inside its own delivery.
class Recorder : public NSObject {
public:
    void record(const std::string& entry)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(entry);
    }
    // Returns a copy taken under the lock, so a worker can compare the entries while the main
    // thread may still be adding some.
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Class methods have no instance to record into. The list outlives a test, so a test that
    // compares it clears it first.
    static std::vector<std::string>& classCalls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    // Holds the answer for the latest "record:" delivery alone; "chain:" and "tick:" leave it
    // untouched.
    std::atomic<bool> sawMainThread{false};

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// An argument that does not cast to a string becomes "(nil)", so a lost argument shows up in the
// compared entries instead of crashing the test.
std::string text(const id& argument)
{
    auto string = cast<NSString>(argument);
    return string ? string->UTF8String() : "(nil)";
}

// Initialised at namespace scope, so the selectors are registered before a test looks them up by
// name.
const auto recorderRegistration = registerClass<Recorder>("RunLoopTestRecorder", "")
    .instanceMethod<Recorder>("record:", [](Recorder& recorder, const id& argument) {
        // Stored before the entry is added, so a thread that sees the entry in calls() also sees
        // the flag that belongs to it.
        recorder.sawMainThread = NSThread::isMainThread();
        recorder.record(text(argument));
    })
    .instanceMethod<Recorder>("chain:", [](Recorder& recorder, const id& argument) {
        // The two chain entries bracket the nested perform: were it delivered synchronously,
        // "after chain" would land between them.
        recorder.record("chain " + text(argument));
        recorder.performSelector("record:", "after chain"_ns, 0.0);
        recorder.record("chain returns");
    })
    .instanceMethod<Recorder>("tick:", [](Recorder& recorder, const id& argument) {
        // The selector form of a timer passes the timer itself; the payload has to be fetched from
        // its userInfo.
        auto timer = cast<NSTimer>(argument);
        recorder.record(timer ? "tick " + text(timer->userInfo()) : "tick without timer");
    })
    .classMethod("classRecord:", [](const id& argument) { Recorder::classCalls().push_back(text(argument)); });

// The date is fixed when this is called, so a new run needs a new call to get its full allowance.
Ref<NSDate> in(double seconds) { return NSDate::dateWithTimeIntervalSinceNow(seconds); }

TEST(NSRunLoop, TimersFireInTheOrderOfTheirFireDates)
{
    std::vector<int> order;
    // The tag is captured by value because the parameter is gone when the timer fires; the vector
    // is captured by reference and has to outlive the timers.
    auto recordAs = [&order](int tag) { return [&order, tag](const Ref<NSTimer>&) { order.push_back(tag); }; };
    NSTimer::scheduledTimerWithTimeInterval(0.03, false, recordAs(3));
    NSTimer::scheduledTimerWithTimeInterval(0.01, false, recordAs(1));
    NSTimer::scheduledTimerWithTimeInterval(0.02, false, recordAs(2));
    // Same interval as tag 1 but scheduled later, so it must follow 1 and still precede 2.
    // Scheduling 3, 1, 2, 4, 0 thus has to give 0, 1, 4, 2, 3.
    NSTimer::scheduledTimerWithTimeInterval(0.01, false, recordAs(4));
    NSTimer::scheduledTimerWithTimeInterval(0.0, false, recordAs(0));
    // Even the timer with interval 0.0 waits for a pass of the loop; scheduling does not call it.
    EXPECT_TRUE(order.empty());

    // The loop ends by itself once the last timer fired: nothing is left.
    NSRunLoop::currentRunLoop()->runUntilDate(in(20));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 4, 2, 3}));
}

TEST(NSRunLoop, WithoutSourcesTheLoopReturnsAtOnce)
{
    auto loop = NSRunLoop::currentRunLoop();
    EXPECT_FALSE(loop->runMode(NSDefaultRunLoopMode, in(20)));
    // There is no deadline here, so a loop that kept waiting with nothing to serve would hang the
    // test.
    loop->run();
    loop->runUntilDate(in(20));
}

TEST(NSRunLoop, RunUntilDateReturnsOnceTheDateHasPassed)
{
    int ticks = 0;
    // A repeating timer keeps the loop supplied with work, which leaves the date as the thing that
    // ends the run.
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.005, true, [&ticks](const Ref<NSTimer>&) { ++ticks; });
    // Read before the deadline is computed, so the measured span covers the whole 50 ms.
    const auto start = std::chrono::steady_clock::now();
    NSRunLoop::currentRunLoop()->runUntilDate(in(0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(timer->isValid());
    // The timer is still scheduled and its action refers to a local of this test, so it must not
    // survive the test body.
    timer->invalidate();
}

TEST(NSTimer, RepeatsUntilInvalidatedFromItsOwnAction)
{
    int ticks = 0;
    // The action uses the timer it is handed, since the variable on the left is not yet
    // initialised when the lambda is created. The counter goes 1, 2, 3, and the third firing
    // empties the loop long before the 20 seconds.
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.001, true, [&ticks](const Ref<NSTimer>& fired) {
        if (++ticks == 3)
            fired->invalidate();
    });
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.001);
    NSRunLoop::currentRunLoop()->runUntilDate(in(20));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST(NSTimer, FireFollowsThePlatform)
{
    struct Case {
        bool repeats;
        bool invalidateFirst;
        int expectedFirings;
        bool validAfterwards;
    };
    const Case cases[] = {
        {false, false, 1, false}, // a one-shot timer is done once fired
        {true, false, 1, true},   // a repeating one keeps its schedule
        {false, true, 0, false},  // an invalid timer does nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "repeats " << c.repeats << ", invalidated first " << c.invalidateFirst);
        int firings = 0;
        // A minute is far enough away that the count comes from the explicit fire() and not from
        // the schedule.
        auto timer = NSTimer::scheduledTimerWithTimeInterval(60, c.repeats, [&firings](const Ref<NSTimer>&) { ++firings; });
        if (c.invalidateFirst)
            timer->invalidate();
        // Runs the action synchronously, without a pass of the loop, so the count can be checked
        // on the next line.
        timer->fire();
        EXPECT_EQ(firings, c.expectedFirings);
        EXPECT_EQ(timer->isValid(), c.validAfterwards);
        // Still scheduled exactly when still valid.
        EXPECT_EQ(NSRunLoop::currentRunLoop()->runMode(NSDefaultRunLoopMode, nullptr), c.validAfterwards);
        // Needed for the repeating case, which is still scheduled here and would otherwise be
        // found by the next case's pass.
        timer->invalidate();
    }
}

TEST(NSTimer, SelectorFormGetsTheTimerAndLetsGoOfItsTargetOnceDone)
{
    auto recorder = std::make_shared<Recorder>();
    // Observes the target without keeping it alive. Once the test drops its own reference below,
    // expiry proves that neither the timer nor the loop still holds one.
    std::weak_ptr<Recorder> watched = recorder;
    NSTimer::scheduledTimerWithTimeInterval(0.001, recorder, "tick:", "payload"_ns, false);
    NSRunLoop::currentRunLoop()->runUntilDate(in(20));
    EXPECT_EQ(recorder->calls(), std::vector<std::string>{"tick payload"});
    recorder.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(NSTimer, AOneShotTimerFiresOnceEvenWhenItsActionRunsTheLoop)
{
    int outer = 0, inner = 0;
    NSTimer::scheduledTimerWithTimeInterval(0.001, false, [&](const Ref<NSTimer>&) {
        ++outer;
        // A modal loop inside an action, as an alert would run.
        NSTimer::scheduledTimerWithTimeInterval(0.01, false, [&inner](const Ref<NSTimer>&) { ++inner; });
        // This nested run ends when the inner timer is done. If the outer one-shot timer still
        // counted as scheduled during its own action, it would fire again here and raise the outer
        // count above 1.
        NSRunLoop::currentRunLoop()->runUntilDate(in(20));
    });
    NSRunLoop::currentRunLoop()->runUntilDate(in(20));
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST(NSRunLoop, ZeroDelayPerformRunsOnTheNextPassNotDuringTheCall)
{
    Recorder::classCalls().clear();
    auto recorder = std::make_shared<Recorder>();
    auto loop = NSRunLoop::currentRunLoop();
    recorder->performSelector("chain:", "one"_ns, 0.0);
    recorder->performSelector("record:", "two"_ns, 0.0);
    // The receiver is the class itself, so this entry goes to the static list and does not appear
    // among the recorder's own calls.
    NSClassFromString("RunLoopTestRecorder")->performSelector("classRecord:", "class"_ns, 0.0);
    EXPECT_TRUE(recorder->calls().empty());
    EXPECT_TRUE(loop->hasDueWork());

    loop->runUntilDate(in(20));
    // The perform scheduled inside "chain:" runs after it returned, after
    // the ones that were already due.
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"chain one", "chain returns", "two", "after chain"}));
    EXPECT_EQ(Recorder::classCalls(), std::vector<std::string>{"class"});
    EXPECT_FALSE(loop->hasDueWork());
}

TEST(NSRunLoop, NothingQueuedIsLostWhenACallbackThrows)
{
    auto loop = NSRunLoop::currentRunLoop();
    std::vector<std::string> ran;
    // This timer and the first block below are both due at once and both throw. The test does not
    // depend on which goes first, just on one exception ending one run, hence two expected throws.
    auto throwing = NSTimer::scheduledTimerWithTimeInterval(0.0, false, [](const Ref<NSTimer>&) { throw NSException(NSGenericException, "from a timer"); });
    NSTimer::scheduledTimerWithTimeInterval(0.01, false, [&ran](const Ref<NSTimer>&) { ran.push_back("later timer"); });
    loop->performBlock([] { throw NSException(NSGenericException, "from a block"); });
    loop->performBlock([&ran] { ran.push_back("next block"); });

    // Each exception leaves the loop once; whatever was still queued stays.
    EXPECT_THROW(loop->runUntilDate(in(20)), NSException);
    EXPECT_THROW(loop->runUntilDate(in(20)), NSException);
    // A one-shot timer is used up even when its action throws; otherwise the next run would throw
    // again.
    EXPECT_FALSE(throwing->isValid());
    // The third run has no thrower left and finishes what remains: the block was due at once, the
    // timer 10 ms after scheduling, which gives the order checked below.
    loop->runUntilDate(in(20));
    EXPECT_EQ(ran, (std::vector<std::string>{"next block", "later timer"}));
}

TEST(NSRunLoop, PerformsFromAWorkerRunOnTheMainLoopInOrder)
{
    auto recorder = std::make_shared<Recorder>();
    // Needs no lock, because the blocks that append to it run on the main thread and the test
    // reads it there as well.
    std::vector<int> order;
    std::atomic<bool> ranOnMain{true};
    std::atomic<bool> workerSawItDone{false};
    NSThread::detachNewThread([&] {
        for (int i = 0; i < 50; ++i)
            performOnMainThread([&order, &ranOnMain, i] {
                // Folding in the previous value makes a single wrong thread stick, even if later
                // blocks run on the right one.
                ranOnMain = ranOnMain && NSThread::isMainThread();
                order.push_back(i);
            });
        // Blocks the worker until the main loop has delivered the message, so the entry must
        // already be there when the next line reads it.
        recorder->performSelectorOnMainThread("record:", "waited"_ns, true);
        workerSawItDone = recorder->calls() == std::vector<std::string>{"waited"};
    });
    // The main thread has to keep running its loop here. Merely waiting for the worker would
    // deadlock, since the worker is itself waiting for the main loop to deliver "waited".
    EXPECT_TRUE(runMainLoopUntil([] { return ToolkitWorkers::runningCount() == 0; }));
    ToolkitWorkers::waitUntilIdle();
    EXPECT_TRUE(workerSawItDone);
    EXPECT_TRUE(recorder->sawMainThread);
    EXPECT_TRUE(ranOnMain);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(NSRunLoop, WaitingOnTheMainThreadFromTheMainThreadRunsAtOnce)
{
    bool ran = false;
    // The second argument asks to wait. The main thread cannot wait for its own loop to come
    // round, so the block has to run inside the call.
    performOnMainThread([&ran] { ran = true; }, true);
    EXPECT_TRUE(ran);

    bool queued = false;
    performOnMainThread([&queued] { queued = true; });
    EXPECT_FALSE(queued);
    NSRunLoop::mainRunLoop()->runMode(NSDefaultRunLoopMode, nullptr);
    EXPECT_TRUE(queued);
}

TEST(NSRunLoop, DelayedPerformsPostToTheCurrentThreadsLoop)
{
    auto recorder = std::make_shared<Recorder>();
    std::atomic<bool> ownLoop{false};
    NSThread::detachNewThread([&] {
        // A thread has one loop of its own: different from the main one, and the same object on
        // repeated calls.
        ownLoop = NSRunLoop::currentRunLoop() != NSRunLoop::mainRunLoop() && NSRunLoop::currentRunLoop() == NSRunLoop::currentRunLoop();
        recorder->performSelector("record:", "on the worker"_ns, 0.0);
        // The delayed perform is delivered only if this thread runs its loop; run() then returns
        // because nothing else is scheduled there.
        NSRunLoop::currentRunLoop()->run();
    });
    // Waiting without running the main loop is enough here, as the worker needs nothing from the
    // main thread.
    ToolkitWorkers::waitUntilIdle();
    EXPECT_TRUE(ownLoop);
    EXPECT_EQ(recorder->calls(), std::vector<std::string>{"on the worker"});
    EXPECT_FALSE(recorder->sawMainThread);
    EXPECT_FALSE(NSRunLoop::mainRunLoop()->hasDueWork());
}

// Owns both ends of a pipe, so destroying it closes them. If pipe() fails, both ends stay
// default-constructed.
struct Pipe {
    HostFileSystem::FileDescriptor readEnd, writeEnd;
    Pipe()
    {
        int ends[2];
        if (::pipe(ends) == 0) {
            readEnd = HostFileSystem::FileDescriptor(ends[0]);
            writeEnd = HostFileSystem::FileDescriptor(ends[1]);
        }
    }
    // The global qualifier is needed because this method hides the system call's name. A failed
    // ASSERT returns from this method alone, not from the calling test.
    void write(std::string_view text) const { ASSERT_EQ(::write(writeEnd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size())); }
};

// Does a single read of at most 64 bytes. An empty pipe with an open write end would block it, so
// call it once data is known to be there. End of file and errors both give an empty string.
std::string readSome(int fd)
{
    char buffer[64];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

TEST(NSRunLoop, InputSourceCallsBackWhenItsDescriptorIsReadable)
{
    auto loop = NSRunLoop::currentRunLoop();
    Pipe channel;
    std::string received;
    // Declared ahead of the callback, which captures it by reference to remove its own source. The
    // real ID is assigned before the loop runs.
    NSRunLoop::InputSourceID source = 0;
    std::atomic<bool> onLoopThread{true};
    source = loop->addInputSource(channel.readEnd.get(), [&] {
        onLoopThread = onLoopThread && NSThread::isMainThread();
        received += readSome(channel.readEnd.get());
        // Searches everything received so far, because the two writes may arrive in one read or in
        // two.
        if (received.find("end") != std::string::npos)
            loop->removeInputSource(source);
    });
    NSThread::detachNewThread([&channel] {
        channel.write("hello ");
        channel.write("end");
    });
    // Once the source is gone the loop has nothing left and returns.
    loop->runUntilDate(in(20));
    // The worker writes through a reference to the local pipe, so it has to be finished before the
    // pipe is destroyed.
    ToolkitWorkers::waitUntilIdle();
    EXPECT_EQ(received, "hello end");
    EXPECT_TRUE(onLoopThread);
}

TEST(NSRunLoop, ASourceRemovedDuringAPassIsNotCalled)
{
    auto loop = NSRunLoop::currentRunLoop();
    Pipe first, second;
    // Both pipes are readable before the pass starts, so the second source is ready when the first
    // callback removes it. The test relies on sources being served in the order they were added.
    first.write("x");
    second.write("y");
    bool secondCalled = false;
    NSRunLoop::InputSourceID firstSource = 0, secondSource = 0;
    firstSource = loop->addInputSource(first.readEnd.get(), [&] {
        readSome(first.readEnd.get());
        loop->removeInputSource(secondSource);
        loop->removeInputSource(firstSource);
    });
    secondSource = loop->addInputSource(second.readEnd.get(), [&] { secondCalled = true; });
    EXPECT_TRUE(loop->runMode(NSDefaultRunLoopMode, in(20)));
    EXPECT_FALSE(secondCalled);
    EXPECT_FALSE(loop->runMode(NSDefaultRunLoopMode, nullptr));
}

TEST(NSRunLoop, ASourceWhoseDescriptorWasClosedIsDropped)
{
    auto loop = NSRunLoop::currentRunLoop();
    auto channel = std::make_unique<Pipe>();
    bool called = false;
    loop->addInputSource(channel->readEnd.get(), [&called] { called = true; });
    // The source was given a bare descriptor number, which this closes. The loop must forget such
    // a source, or the last check would still find something to serve.
    channel.reset();
    loop->runMode(NSDefaultRunLoopMode, in(20));
    EXPECT_FALSE(called);
    EXPECT_FALSE(loop->runMode(NSDefaultRunLoopMode, nullptr));
}

TEST(NSRunLoop, HasDueWorkCountsOnlyWhatIsDueNow)
{
    // A separate loop object, so nothing left on the thread's own loop can affect the answers.
    auto loop = std::make_shared<NSRunLoop>();
    EXPECT_FALSE(loop->hasDueWork());

    // No action is given, as the test concerns the fire date: 60 seconds away is scheduled but not
    // due, 0.0 is due at once.
    auto later = std::make_shared<NSTimer>(60, false, nullptr, nullptr);
    loop->addTimer(later, NSDefaultRunLoopMode);
    EXPECT_FALSE(loop->hasDueWork());

    auto now = std::make_shared<NSTimer>(0.0, false, nullptr, nullptr);
    loop->addTimer(now, NSDefaultRunLoopMode);
    EXPECT_TRUE(loop->hasDueWork());
    now->invalidate();
    EXPECT_FALSE(loop->hasDueWork());

    loop->performBlock([] {});
    EXPECT_TRUE(loop->hasDueWork());
    loop->runMode(NSDefaultRunLoopMode, nullptr);
    EXPECT_FALSE(loop->hasDueWork());
    later->invalidate();
}

// The mode in which the timer and source are added, the mode of the pass, and whether that pass
// should serve them.
struct ModeCase {
    const char* added;
    const char* running;
    bool served;
};

// GoogleTest finds this through argument-dependent lookup and names the parameter with it;
// otherwise it would print the struct's raw bytes.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.added << " run in " << c.running; }

class RunLoopModes : public testing::TestWithParam<ModeCase> {};

TEST_P(RunLoopModes, APassServesTimersAndSourcesOfItsModeOnly)
{
    const auto& c = GetParam();
    auto loop = NSRunLoop::currentRunLoop();
    bool fired = false;
    // Timer and descriptor are both ready before the pass, so whatever is not served was held back
    // by its mode.
    auto timer = std::make_shared<NSTimer>(0.0, false, [&fired](const Ref<NSTimer>&) { fired = true; }, nullptr);
    loop->addTimer(timer, c.added);
    Pipe channel;
    channel.write("x");
    bool read = false;
    const auto source = loop->addInputSource(channel.readEnd.get(), [&] {
        readSome(channel.readEnd.get());
        read = true;
    }, c.added);
    // One pass has to serve both kinds: firing the timer must not end it before the readable
    // source gets its turn.
    loop->runMode(c.running, in(20));
    EXPECT_EQ(fired, c.served);
    EXPECT_EQ(read, c.served);
    // In the cases that are not served, both are still registered and refer to locals, so they
    // must go before the test body ends.
    timer->invalidate();
    loop->removeInputSource(source);
}

// The common modes stand for a set that holds the default and modal panel modes. "SomeOtherMode"
// is outside it, so the last row expects no service.
INSTANTIATE_TEST_SUITE_P(NSRunLoop, RunLoopModes, testing::Values(
    ModeCase{NSDefaultRunLoopMode, NSDefaultRunLoopMode, true},
    ModeCase{NSDefaultRunLoopMode, NSModalPanelRunLoopMode, false},
    ModeCase{NSModalPanelRunLoopMode, NSDefaultRunLoopMode, false},
    ModeCase{NSModalPanelRunLoopMode, NSModalPanelRunLoopMode, true},
    ModeCase{NSRunLoopCommonModes, NSDefaultRunLoopMode, true},
    ModeCase{NSRunLoopCommonModes, NSModalPanelRunLoopMode, true},
    ModeCase{NSRunLoopCommonModes, "SomeOtherMode", false}));

TEST(NSRunLoop, BlocksFromOtherThreadsRunInTheModalPanelMode)
{
    auto loop = NSRunLoop::mainRunLoop();
    std::atomic<bool> ran{false};
    // Joining first guarantees that the block is queued before the pass begins. It was posted
    // without a mode, yet a modal pass must run it.
    std::thread([&] { loop->performBlock([&ran] { ran = true; }); }).join();
    EXPECT_TRUE(loop->runMode(NSModalPanelRunLoopMode, in(20)));
    EXPECT_TRUE(ran);
}

TEST(NSRunLoop, HasDueWorkCountsWhatTheRunningModeServes)
{
    auto loop = NSRunLoop::mainRunLoop();
    auto waiting = std::make_shared<NSTimer>(0.0, false, nullptr, nullptr);
    loop->addTimer(waiting, NSDefaultRunLoopMode);
    // Stays empty if the probe does not run, which keeps that apart from a probe that ran and got
    // false.
    std::optional<bool> dueInsideModalPass;
    // Asks from inside the modal pass. False means that neither the waiting default-mode timer nor
    // the probe now firing is counted.
    auto probe = std::make_shared<NSTimer>(0.0, false, [&](const Ref<NSTimer>&) { dueInsideModalPass = loop->hasDueWork(); }, nullptr);
    loop->addTimer(probe, NSModalPanelRunLoopMode);
    EXPECT_TRUE(loop->hasDueWork());
    loop->runMode(NSModalPanelRunLoopMode, nullptr);
    ASSERT_TRUE(dueInsideModalPass.has_value());
    EXPECT_FALSE(*dueInsideModalPass);
    // Still valid, so the modal pass left this due timer alone.
    EXPECT_TRUE(waiting->isValid());
    waiting->invalidate();
}

// Another library's loop that shares the thread: one descriptor of its own
// and a timeout; it records what each wait brought it.
class PipeEventLoop : public ForeignEventLoop {
public:
    // Called ahead of a wait to add the pipe's descriptor and to limit the wait; -1 sets no limit,
    // as with poll().
    int prepare(std::vector<pollfd>& descriptors) override
    {
        ++prepared;
        descriptors.push_back({channel.readEnd.get(), POLLIN, 0});
        return timeout;
    }
    bool dispatch(std::span<const pollfd> descriptors) override
    {
        // The span is just a view, so the entries are copied for checking after the pass. A nested
        // dispatch overwrites them.
        seen.assign(descriptors.begin(), descriptors.end());
        bool readable = descriptors.size() == 1 && (descriptors[0].revents & POLLIN);
        // Reading before the callback runs means that a nested pass finds just what the callback
        // itself wrote.
        if (readable)
            received += readSome(channel.readEnd.get());
        // The callback is cleared before it is called, so a dispatch nested inside it does not
        // start it again.
        if (onDispatch)
            std::exchange(onDispatch, nullptr)();
        // Reports work done when input came or when the timeout is 0, which lets an expired wait
        // count as a served pass.
        return readable || timeout == 0;
    }

    Pipe channel;
    int timeout = -1;
    int prepared = 0;
    std::vector<pollfd> seen;
    std::string received;
    std::function<void()> onDispatch;
};

// Takes the foreign loop off the main loop again, whatever the test did.
struct ForeignLoopJoined {
    explicit ForeignLoopJoined(std::shared_ptr<ForeignEventLoop> foreign) { NSRunLoop::mainRunLoop()->setForeignEventLoop(std::move(foreign)); }
    ~ForeignLoopJoined() { NSRunLoop::mainRunLoop()->setForeignEventLoop(nullptr); }
    // A copy's destructor would detach the foreign loop while the original is still in scope.
    ForeignLoopJoined(const ForeignLoopJoined&) = delete;
    ForeignLoopJoined& operator=(const ForeignLoopJoined&) = delete;
};

class ForeignEventLoopModes : public testing::TestWithParam<const char*> {};

TEST_P(ForeignEventLoopModes, ItsDescriptorWakesAPassOfEveryMode)
{
    auto foreign = std::make_shared<PipeEventLoop>();
    ForeignLoopJoined joined(foreign);
    foreign->channel.write("event");
    // Nothing else is there to serve: the foreign loop alone keeps the pass.
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runMode(GetParam(), in(3600)));
    EXPECT_EQ(foreign->received, "event");
    // An ASSERT, because the next line indexes the first entry.
    ASSERT_EQ(foreign->seen.size(), 1u);
    EXPECT_EQ(foreign->seen[0].fd, foreign->channel.readEnd.get());
}

// Includes a mode outside the common ones, because a foreign loop is joined without naming a mode.
INSTANTIATE_TEST_SUITE_P(NSRunLoop, ForeignEventLoopModes, testing::Values(NSDefaultRunLoopMode, NSModalPanelRunLoopMode, "SomeOtherMode"));

TEST(NSRunLoop, AForeignLoopsTimeoutEndsTheWaitWithoutInput)
{
    auto foreign = std::make_shared<PipeEventLoop>();
    foreign->timeout = 0;
    ForeignLoopJoined joined(foreign);
    // Were the timeout ignored, the pass would wait for the hour.
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runMode(NSDefaultRunLoopMode, in(3600)));
    ASSERT_EQ(foreign->seen.size(), 1u);
    // Dispatch was reached with no event flagged, so the timeout ended the wait and not the
    // descriptor.
    EXPECT_EQ(foreign->seen[0].revents, 0);
    EXPECT_EQ(foreign->received, "");
}

TEST(NSRunLoop, AForeignCallbackMayRunAModalPassThatServesTheForeignLoopAgain)
{
    auto foreign = std::make_shared<PipeEventLoop>();
    ForeignLoopJoined joined(foreign);
    auto loop = NSRunLoop::mainRunLoop();
    foreign->channel.write("first");
    bool innerPassServed = false;
    // The outer dispatch has already read "first" when this runs. It writes " second", and the
    // inner pass prepares and dispatches the same foreign loop again, giving "first second" from
    // two prepare() calls.
    foreign->onDispatch = [&] {
        foreign->channel.write(" second");
        innerPassServed = loop->runMode(NSModalPanelRunLoopMode, in(3600));
    };
    EXPECT_TRUE(loop->runMode(NSDefaultRunLoopMode, in(3600)));
    EXPECT_TRUE(innerPassServed);
    EXPECT_EQ(foreign->received, "first second");
    EXPECT_EQ(foreign->prepared, 2);
}

} // namespace
