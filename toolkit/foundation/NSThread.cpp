/*
 * Runs blocks on detached threads and keeps each thread's handle until it can be joined.
 * detachNewThread puts the handle in `running`; the worker moves it to `finished` when its block
 * is done, and a later detachNewThread or waitUntilIdle joins it from there. One mutex guards both
 * lists and the exit hook flag, and joins happen outside it. Work for the main thread goes to the
 * main run loop instead.
 */
#include "foundation/NSThread.h"

#include "foundation/Immortal.h"
#include "foundation/NSException.h"
#include "foundation/NSLog.h"
#include "foundation/NSRunLoop.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const auto threadRegistration = registerClass<NSThread>("NSThread", "");

struct WorkerRegistry {
    std::mutex mutex;
    std::condition_variable changed;
    // Workers still at work, by thread; a finished worker moves to
    // `finished` until someone joins it.
    std::unordered_map<std::thread::id, std::thread> running;
    std::vector<std::thread> finished;
    bool exitHookInstalled = false;
};

WorkerRegistry& registry()
{
    static Immortal<WorkerRegistry> workers;
    return *workers;
}

thread_local Ref<NSThread> currentThreadObject;
thread_local bool onWorker = false;

void join(std::vector<std::thread>& threads)
{
    for (auto& thread : threads)
        thread.join();
}

void joinWorkersAtExit()
{
    NSRunLoop::mainRunLoop()->shutDown();
    ToolkitWorkers::waitUntilIdle();
}

void runWorker(std::function<void()> block, Ref<NSThread> thread)
{
    currentThreadObject = std::move(thread);
    onWorker = true;
    try {
        block();
    } catch (const NSException& exception) {
        NSLog("*** Uncaught exception in a detached thread: <%@> %@", NSString::fromUTF8(exception.name()), NSString::fromUTF8(exception.reason()));
    }
    // What the work held goes before anyone learns that it is done.
    block = nullptr;

    auto& workers = registry();
    std::lock_guard lock(workers.mutex);
    // A thread cannot join itself, so it hands its own handle over for another to join. The entry
    // is there, because detachNewThread inserts it under this same lock.
    auto self = workers.running.extract(std::this_thread::get_id());
    workers.finished.push_back(std::move(self.mapped()));
    workers.changed.notify_all();
}

} // namespace

// On Linux the initial thread's id equals the process id, and no other thread's does.
bool NSThread::isMainThread() { return ::gettid() == ::getpid(); }

Ref<NSThread> NSThread::mainThread()
{
    static Immortal<Ref<NSThread>> main(std::make_shared<NSThread>());
    return *main;
}

Ref<NSThread> NSThread::currentThread()
{
    if (isMainThread())
        return mainThread();
    // Workers get their object from runWorker; a thread started by other means gets one at its
    // first call.
    if (!currentThreadObject)
        currentThreadObject = std::make_shared<NSThread>();
    return currentThreadObject;
}

void NSThread::detachNewThread(std::function<void()> block)
{
    auto& workers = registry();
    auto thread = std::make_shared<NSThread>();
    std::vector<std::thread> reaped;
    {
        // Held while the thread starts, so that it cannot report itself
        // finished before it is on the list.
        std::lock_guard lock(workers.mutex);
        if (!workers.exitHookInstalled) {
            std::atexit(joinWorkersAtExit);
            workers.exitHookInstalled = true;
        }
        std::thread worker([block = std::move(block), thread = std::move(thread)]() mutable { runWorker(std::move(block), std::move(thread)); });
        auto identifier = worker.get_id();
        workers.running.emplace(identifier, std::move(worker));
        // Taking the handles out under the lock gives each to a single caller. Joining after the
        // lock is released lets an ending thread still take it in its thread-local destructors.
        reaped.swap(workers.finished);
    }
    join(reaped);
}

void NSThread::detachNewThreadSelector(const SEL& selector, const id& target, const id& argument)
{
    detachNewThread([selector, target, argument] { sendMessage(target, selector, argument); });
}

void performOnMainThread(std::function<void()> block, bool waitUntilDone)
{
    NSRunLoop::mainRunLoop()->performBlock(std::move(block), waitUntilDone);
}

void NSObject::performSelectorOnMainThread(const SEL& selector, const id& argument, bool waitUntilDone)
{
    performOnMainThread([target = self(), selector, argument] { sendMessage(target, selector, argument); }, waitUntilDone);
}

namespace ToolkitWorkers {

std::size_t runningCount()
{
    auto& workers = registry();
    std::lock_guard lock(workers.mutex);
    return workers.running.size();
}

void waitUntilIdle()
{
    auto& workers = registry();
    std::vector<std::thread> reaped;
    {
        std::unique_lock lock(workers.mutex);
        const std::size_t self = onWorker ? 1 : 0;
        // A calling worker is itself still in `running`: with three at work, one of them waits
        // until the size is 1, while a caller that is no worker waits for 0.
        workers.changed.wait(lock, [&] { return workers.running.size() <= self; });
        reaped.swap(workers.finished);
    }
    join(reaped);
}

} // namespace ToolkitWorkers
