/*
 * Runs the presenter benchmark as a child process and checks its JSON result, its refusal of bad
 * arguments and that it cleans up. Each run gets a TMPDIR of its own under the test root, so
 * whatever the benchmark leaves there can be seen afterwards.
 */
#include "RunProgram.h"
#include "TemporaryRoot.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PresenterBench : public TemporaryRoot {
protected:
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        scratch = root / "scratch";
        temporary = root / "tmp";
        fs::create_directories(scratch);
        fs::create_directories(temporary);
    }

    // The benchmark's own folders go in `temporary`.
    ProgramOutcome run(const std::vector<std::string>& arguments) const { return runProgram(PRESENTER_BENCH, arguments, scratch, {{"TMPDIR", temporary.string()}}); }

    fs::path scratch, temporary;
};

TEST_F(PresenterBench, TimesTheHeadlessLaunchAndLeavesNothingBehind)
{
    auto outcome = run({"--fonts", "8", "--runs", "3", "--headless"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto result = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(result["fonts"], 8);
    const auto& launch = result["launch_headless_ms"];
    EXPECT_EQ(launch["runs"], 3);
    EXPECT_GT(launch["min"].get<double>(), 0);
    // The order of the three figures holds for any set of samples, so these checks do not depend
    // on the machine's speed.
    EXPECT_LE(launch["min"].get<double>(), launch["median"].get<double>());
    EXPECT_LE(launch["median"].get<double>(), launch["max"].get<double>());
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(PresenterBench, RefusesArgumentsItDoesNotKnow)
{
    // Among them a count of zero, an option without its value and a word in place of a number.
    const std::vector<std::vector<std::string>> cases = {{"--runs", "0"}, {"--fonts"}, {"--menu-runs", "many"}, {"--display", ":3"}};
    for (const auto& arguments : cases) {
        auto outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments[0];
        EXPECT_NE(outcome.err.find("usage: presenter-bench"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    // Checked once after all the cases: a leftover from any of them would still be here.
    EXPECT_TRUE(fs::is_empty(temporary));
}

} // namespace
