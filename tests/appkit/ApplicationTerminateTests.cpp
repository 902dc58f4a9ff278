#include "TemporaryRoot.h"

#include "appkit/NSApplication.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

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

} // namespace
