#pragma once
// Threads of a toolkit process. The main thread is the process's initial
// thread, whichever thread touched the toolkit first: that is the thread the
// platform calls main, the one that runs the application's loop, and a
// library may well be used from a helper thread before main() starts it.
//
// Detached threads are workers known to the toolkit: a test or the
// automation channel can wait until they are done. An application ends
// through terminate:, which does not wait for them: the process ends at once,
// without exit handlers or static destructors, wherever its workers are. A
// process that ends by exit() or by returning from main waits for them from
// an exit hook (after the main loop stopped taking work from them, so that a
// worker waiting on the main thread cannot hang the exit); that hook runs
// only after the statics made since the first worker started are destroyed,
// so such a process lets its workers finish before it ends. A worker must
// therefore come to an end on its own. The toolkit's process-wide objects a
// worker may reach outlive that wait.

#include "foundation/NSObject.h"

#include <cstddef>
#include <functional>

class NSThread : public NSObject {
public:
    static Ref<NSThread> currentThread();
    static Ref<NSThread> mainThread();
    static bool isMainThread();

    // Starts a worker that sends `selector` to `target` (an object or a class
    // object) with `argument`, and returns without waiting. Target and
    // argument are held until the worker ends. An NSException escaping the
    // worker is logged and ends only that worker; any other exception ends
    // the process, as an uncaught exception does.
    static void detachNewThreadSelector(const SEL& selector, const id& target, const id& argument);
    static void detachNewThread(std::function<void()> block);
};

// Runs `block` on the main thread's run loop, the way system callbacks and
// presenter notifications reach the main thread. With waitUntilDone the
// caller waits until it has run (at once when called on the main thread).
void performOnMainThread(std::function<void()> block, bool waitUntilDone = false);

namespace ToolkitWorkers {

// Workers whose work has not finished yet.
std::size_t runningCount();
// Returns once every worker has finished and its thread is gone (its
// thread-local objects destroyed). Called on a worker, it waits for the
// others.
void waitUntilIdle();

} // namespace ToolkitWorkers
