#include "TemporaryRoot.h"

#include "appkit/NSApplication.h"
#include "foundation/ChildProcess.h"
#include "foundation/Foundation.h"
#include "foundation/NSThread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ApplicationTerminate = TemporaryRoot;

// What an application set in its own defaults and did not write yet is on
// disk once terminate: has ended the process.
TEST_F(ApplicationTerminate, WritesUnsavedDefaultsBeforeTheProcessEnds)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NSUserDefaults::standardUserDefaults()->setObject("kept"_ns, "UnsavedSetting"_ns);
        NSApplication::sharedApplication()->terminate(nullptr);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(preferences()))
        if (readText(entry.path()).find("UnsavedSetting") != std::string::npos)
            found = true;
    EXPECT_TRUE(found);
}

// A worker may be anywhere when the application quits, even somewhere it
// never comes back from: the process ends at once all the same, with
// status 0, and what its standard output still buffered (an automation
// peer's last answer) reaches the other end.
TEST_F(ApplicationTerminate, EndsAtOnceWhileAWorkerIsAtWorkAndFlushesStandardOutput)
{
    auto child = runInChild(
        [](int output) {
            ::dup2(output, STDOUT_FILENO);
            std::fputs("the last answer", stdout);
            NSThread::detachNewThread([] {
                for (;;)
                    ::pause();
            });
            NSApplication::sharedApplication()->terminate(nullptr);
        },
        std::chrono::seconds(3));
    ASSERT_TRUE(child.finished) << "terminate: waited for the worker";
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(child.output, "the last answer");
}

} // namespace
