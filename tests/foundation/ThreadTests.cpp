#include "ChildProcess.h"
#include "StandardErrorCapture.h"

#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Job : public NSObject {
public:
    std::atomic<bool> ranOnWorker{false};
    std::string argument;
    static std::atomic<int>& classRuns()
    {
        static std::atomic<int> runs{0};
        return runs;
    }
};

const auto jobRegistration = registerClass<Job>("ThreadTestJob", "")
    .instanceMethod<Job>("work:", [](Job& job, const id& argument) {
        job.argument = cast<NSString>(argument)->UTF8String();
        job.ranOnWorker = !NSThread::isMainThread();
    })
    .classMethod("classWork:", [](const id&) {
        if (!NSThread::isMainThread())
            ++Job::classRuns();
    });

// Lets workers wait until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(NSThread, TheMainThreadIsTheProcessesInitialThread)
{
    EXPECT_TRUE(NSThread::isMainThread());
    EXPECT_EQ(NSThread::currentThread(), NSThread::mainThread());

    bool mainElsewhere = true;
    bool sameObjectTwice = false;
    Ref<NSThread> other;
    std::thread([&] {
        mainElsewhere = NSThread::isMainThread();
        other = NSThread::currentThread();
        sameObjectTwice = other == NSThread::currentThread();
    }).join();
    EXPECT_FALSE(mainElsewhere);
    EXPECT_TRUE(sameObjectTwice);
    EXPECT_NE(other, NSThread::mainThread());
}

TEST(NSThread, DetachNewThreadSelectorSendsOnAWorker)
{
    auto job = std::make_shared<Job>();
    Job::classRuns() = 0;
    NSThread::detachNewThreadSelector("work:", job, "argument"_ns);
    NSThread::detachNewThreadSelector("classWork:", NSClassFromString("ThreadTestJob"), nullptr);
    ToolkitWorkers::waitUntilIdle();
    EXPECT_TRUE(job->ranOnWorker);
    EXPECT_EQ(job->argument, "argument");
    EXPECT_EQ(Job::classRuns(), 1);
}

TEST(ToolkitWorkers, WaitUntilIdleWaitsForEveryWorkerAndTheirOffspring)
{
    Gate gate;
    std::atomic<int> finished{0};
    constexpr int workers = 4;
    for (int i = 0; i < workers; ++i)
        NSThread::detachNewThread([&] {
            gate.pass();
            // A worker that starts another before it ends: the count never
            // drops to zero in between.
            NSThread::detachNewThread([&finished] {
                std::this_thread::sleep_for(10ms);
                ++finished;
            });
            ++finished;
        });
    EXPECT_EQ(ToolkitWorkers::runningCount(), static_cast<std::size_t>(workers));
    gate.open();
    ToolkitWorkers::waitUntilIdle();
    EXPECT_EQ(finished, 2 * workers);
    EXPECT_EQ(ToolkitWorkers::runningCount(), 0u);
}

TEST(ToolkitWorkers, WhatTheWorkHeldIsGoneOnceIdle)
{
    auto payload = std::make_shared<NSObject>();
    std::weak_ptr<NSObject> watchedPayload = payload;
    std::weak_ptr<NSRunLoop> watchedLoop;
    std::mutex mutex;
    NSThread::detachNewThread([payload = std::move(payload), &watchedLoop, &mutex] {
        std::lock_guard lock(mutex);
        watchedLoop = NSRunLoop::currentRunLoop(); // a thread-local of the worker
    });
    ToolkitWorkers::waitUntilIdle();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(watchedPayload.expired());
    EXPECT_TRUE(watchedLoop.expired());
}

TEST(ToolkitWorkers, AnNSExceptionEndsOnlyItsWorkerAndIsLogged)
{
    std::string logged;
    {
        StandardErrorCapture capture;
        NSThread::detachNewThread([] { throw NSException(NSRangeException, "index 3 beyond bounds"); });
        ToolkitWorkers::waitUntilIdle();
        logged = capture.text();
    }
    EXPECT_NE(logged.find("NSRangeException"), std::string::npos) << logged;
    EXPECT_NE(logged.find("index 3 beyond bounds"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" foundation_tests["), std::string::npos) << logged;
    EXPECT_EQ(ToolkitWorkers::runningCount(), 0u);

    // The process goes on, and so do other workers.
    std::atomic<bool> ran{false};
    NSThread::detachNewThread([&ran] { ran = true; });
    ToolkitWorkers::waitUntilIdle();
    EXPECT_TRUE(ran);
}

void writeText(int fd, std::string_view text) { [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size()); }

TEST(ToolkitWorkers, TheProcessJoinsItsWorkersAsItExits)
{
    auto child = runInChild([](int output) {
        NSThread::detachNewThread([output] {
            std::this_thread::sleep_for(200ms);
            writeText(output, "worker done");
        });
        std::exit(0);
    });
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.output, "worker done");
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
}

TEST(ToolkitWorkers, AWorkerWaitingOnTheMainThreadDoesNotHangTheExit)
{
    auto child = runInChild([](int output) {
        NSThread::detachNewThread([output] {
            performOnMainThread([output] { writeText(output, "ran at exit "); }, true);
            writeText(output, "released");
        });
        // The main thread never runs its loop again: it exits.
        while (!NSRunLoop::mainRunLoop()->hasDueWork())
            std::this_thread::sleep_for(1ms);
        std::exit(0);
    });
    ASSERT_TRUE(child.finished) << "the exit hung";
    EXPECT_EQ(child.output, "released");
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
}

} // namespace
