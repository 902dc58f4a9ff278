/*
 * Checks that one application can launch another by its bare name when both sit in the same
 * folder. The outer test builds two application folders under the temporary root, copies its own
 * executable into one and runs that copy with a filter that picks the probe test. The probe writes
 * the launch call's result to a report file; the outer test reads it, then waits for the marker
 * file that the launched script makes.
 */
#include "RunProgram.h"
#include "TemporaryRoot.h"

#include "appkit/NSWorkspace.h"
#include "foundation/NSString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr const char* probeVariable = "GLYPHWISE_LAUNCH_BESIDE_PROBE";

// The program's half of the test below: a copy of this test program, run
// as an application, launches another by name.
TEST(LaunchBesideProbe, LaunchesTheHelperByName)
{
    const char* report = std::getenv(probeVariable);
    if (!report)
        GTEST_SKIP() << "runs only inside the application that LaunchBeside.FindsAnApplicationBesideTheRunningOne makes";
    std::ofstream(report) << (NSWorkspace::sharedWorkspace()->launchApplication("Helper"_ns) ? "launched" : "not found");
}

class LaunchBeside : public TemporaryRoot {};

TEST_F(LaunchBeside, FindsAnApplicationBesideTheRunningOne)
{
    // Neither in /Applications nor in the user's Applications folder.
    const auto tools = host("/Users/ann/Tools");
    const auto probe = tools / "Probe.app/Contents";
    writeText(probe / "Info.plist", "{ CFBundleIdentifier = com.example.Probe; CFBundleExecutable = Probe; }");
    std::filesystem::create_directories(probe / "MacOS");
    // A real copy rather than a link, so that the running program's own path lies inside
    // Probe.app.
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), probe / "MacOS/Probe");
    const auto started = root / "helper-started";
    const auto helper = tools / "Helper.app/Contents";
    writeText(helper / "Info.plist", "{ CFBundleExecutable = Helper; }");
    writeText(helper / "MacOS/Helper", "#!/bin/sh\ntouch '" + started.string() + "'\n");
    std::filesystem::permissions(helper / "MacOS/Helper", std::filesystem::perms::owner_all);
    const auto scratch = root / "scratch";
    std::filesystem::create_directories(scratch);
    const auto report = scratch / "report";

    auto outcome = runProgram((probe / "MacOS/Probe").string(), {"--gtest_filter=LaunchBesideProbe.*"}, scratch,
        {{probeVariable, report.string()}, {"LD_LIBRARY_PATH", std::string(GLYPHWISE_PRODUCTS_DIR) + "/lib"}, {"TOOLKIT_WORKSPACE_LOG", ""}});
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    // A skipped test also exits with 0, so only this text proves that the probe ran.
    EXPECT_EQ(readText(report), "launched");
    // A bound, not a measure: the helper runs detached.
    for (int waited = 0; waited < 500 && !std::filesystem::exists(started); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Reached once the file is there or after 500 waits of 10 ms, about 5 seconds.
    EXPECT_TRUE(std::filesystem::exists(started));
}

} // namespace
