/*
 * Checks how TOOLKIT_PRESENTER, DISPLAY and WAYLAND_DISPLAY decide between the GTK and the
 * headless presenter. requestedPresenter is tested in this process with the variables set for each
 * case. startPresenter, which has to cope with a display that does not open, runs in a child,
 * where environment and standard error can be changed freely.
 */
#include "foundation/ChildProcess.h"
#include "foundation/EnvironmentVariable.h"

#include "appkit/Presenter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Null stands for an unset variable and "" for one that is set but empty; the cases keep the two
// apart.
struct ChoiceCase {
    const char* presenter;
    const char* display;
    const char* waylandDisplay;
    PresenterKind chosen;
};

// Null is written as (unset), since streaming a null char pointer is undefined.
void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << "TOOLKIT_PRESENTER=" << (c.presenter ? c.presenter : "(unset)") << " DISPLAY=" << (c.display ? c.display : "(unset)")
         << " WAYLAND_DISPLAY=" << (c.waylandDisplay ? c.waylandDisplay : "(unset)");
}

class PresenterChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(PresenterChoice, FollowsTheEnvironment)
{
    const auto& c = GetParam();
    // Named objects, so that the settings last until the expectation. All three are set in each
    // case to keep the machine's own display out of it.
    EnvironmentVariable presenter("TOOLKIT_PRESENTER", c.presenter);
    EnvironmentVariable display("DISPLAY", c.display);
    EnvironmentVariable wayland("WAYLAND_DISPLAY", c.waylandDisplay);
    EXPECT_EQ(requestedPresenter(), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Presenter, PresenterChoice, testing::Values(
    ChoiceCase{nullptr, nullptr, nullptr, PresenterKind::headless},
    ChoiceCase{nullptr, ":0", nullptr, PresenterKind::gtk},
    ChoiceCase{nullptr, nullptr, "wayland-0", PresenterKind::gtk},
    ChoiceCase{nullptr, "", "", PresenterKind::headless},
    ChoiceCase{"headless", ":0", "wayland-0", PresenterKind::headless},
    ChoiceCase{"gtk", nullptr, nullptr, PresenterKind::gtk},
    // An unknown name does not override the display's presence.
    ChoiceCase{"qt", nullptr, nullptr, PresenterKind::headless}));

TEST(Presenter, WithoutADisplayToOpenTheApplicationStaysHeadlessWithOneLogLine)
{
    // Standard error goes to the same descriptor as the verdict, so one output holds both. _exit
    // ends the child without running the exit handlers it has from the test process.
    auto result = runInChild([](int output) {
        ::dup2(output, STDERR_FILENO);
        ::setenv("TOOLKIT_PRESENTER", "gtk", 1);
        // A display number no X server serves.
        ::setenv("DISPLAY", ":65000", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        const bool headless = startPresenter() == PresenterKind::headless;
        const std::string verdict = headless ? "headless\n" : "gtk\n";
        [[maybe_unused]] auto written = ::write(output, verdict.data(), verdict.size());
        ::_exit(0);
    });
    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.output.find("headless\n"), std::string::npos) << result.output;
    // GTK may warn about the display itself; the toolkit says it once.
    const std::string line = "running headless";
    const auto first = result.output.find(line);
    ASSERT_NE(first, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(line, first + 1), std::string::npos) << result.output;
}

} // namespace
