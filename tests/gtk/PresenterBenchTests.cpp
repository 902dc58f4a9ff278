#include "TemporaryRoot.h"
#include "apps/RunProgram.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using PresenterBench = TemporaryRoot;

// The benchmark in this test's virtual X server: the title that it finds
// for the font menu must open that menu, or it fails.
TEST_F(PresenterBench, TimesTheLaunchAndTheFontMenuInRealWindows)
{
    const fs::path temporary = root / "tmp";
    fs::create_directories(temporary);

    auto outcome = runProgram(PRESENTER_BENCH, {"--fonts", "8", "--runs", "2", "--menu-runs", "1"}, root, {{"TMPDIR", temporary.string()}});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto result = nlohmann::json::parse(outcome.out);
    for (const char* series : {"launch_headless_ms", "launch_gtk_ms", "launch_gtk_drawn_ms", "launch_added_ms"})
        EXPECT_EQ(result[series]["runs"], 2) << series;
    EXPECT_GE(result["launch_gtk_drawn_ms"]["min"].get<double>(), result["launch_gtk_ms"]["min"].get<double>());
    EXPECT_EQ(result["menu_open_mapped_ms"]["runs"], 1);
    EXPECT_EQ(result["menu_close_ms"]["runs"], 1);
    EXPECT_GE(result["menu_open_drawn_ms"]["min"].get<double>(), result["menu_open_mapped_ms"]["min"].get<double>());
    EXPECT_TRUE(fs::is_empty(temporary));
}

} // namespace
