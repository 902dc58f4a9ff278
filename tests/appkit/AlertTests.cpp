/*
 * Drives NSRunAlertPanel in the ways it can be answered: by a ModalAnswerer in the same process,
 * by a timer in the modal mode, by commands on the automation channel, and by nobody at all. The
 * call blocks until the alert ends, so whatever answers it has to be set up beforehand. The tests
 * compare the returned value with the button pressed and, where an answerer recorded it, the
 * description of the alert that was shown.
 */
#include "appkit/ChannelChild.h"
#include "appkit/ModalAnswerer.h"
#include "foundation/MainLoop.h"
#include "foundation/StandardErrorCapture.h"

#include "appkit/ModalSession.h"
#include "appkit/NSAlert.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSThread.h"
#include "foundation/NSTimer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps a null pointer as nil, so that a case can tell a missing button title from an empty one.
Ref<NSString> ns(const char* text) { return text ? NSString::fromUTF8(text) : nullptr; }

// Presses each of the buttons in turn.
std::vector<nlohmann::json> presses(const std::vector<std::string>& buttons)
{
    std::vector<nlohmann::json> answers;
    for (const auto& button : buttons)
        answers.push_back({{"button", button}});
    return answers;
}

// One alert: the three titles passed in, the titles to press in turn, the buttons expected on show
// in their order, and the value expected back. The presses must not be empty, since the test marks
// the last of them as the accepted one.
struct PressCase {
    const char* defaultButton;
    const char* alternateButton;
    const char* otherButton;
    std::vector<std::string> presses;
    std::vector<std::string> shown;
    NSInteger returned;
};

void PrintTo(const PressCase& c, std::ostream* out)
{
    // Prints nil without quotes and an empty title as a pair of quotes, so that two otherwise
    // equal cases stay apart in the test's name.
    const auto shown = [](const char* title) { return title ? '"' + std::string(title) + '"' : std::string("nil"); };
    *out << shown(c.defaultButton) << ' ' << shown(c.alternateButton) << ' ' << shown(c.otherButton) << ", pressing";
    for (const auto& press : c.presses)
        *out << " \"" << press << '"';
}

class AlertButtons : public testing::TestWithParam<PressCase> {};

TEST_P(AlertButtons, ThePressedButtonGivesItsReturnValue)
{
    const auto& c = GetParam();
    ModalAnswerer presser(presses(c.presses));
    const auto returned = NSRunAlertPanel(ns("Title"), "A message about %@", ns(c.defaultButton), ns(c.alternateButton), ns(c.otherButton), ns("Glyphwise"));
    EXPECT_EQ(returned, c.returned);
    ASSERT_TRUE(presser.seen.has_value());
    EXPECT_EQ((*presser.seen)["kind"], "alert");
    EXPECT_EQ((*presser.seen)["title"], "Title");
    EXPECT_EQ((*presser.seen)["message"], "A message about Glyphwise");
    EXPECT_EQ((*presser.seen)["buttons"], nlohmann::json(c.shown));
    // Only the last press, a title the alert has, ends it.
    std::vector<bool> accepted(c.presses.size(), false);
    // For the presses ok, Retry, Cancel this gives false, false, true: a title must match in its
    // case as well, and a refused press leaves the alert waiting.
    accepted.back() = true;
    EXPECT_EQ(presser.accepted, accepted);
    EXPECT_EQ(ModalSession::current(), nullptr);
}

// A nil or empty default title becomes OK, while a nil or empty alternate or other title drops its
// button. The result follows the argument and not the place on show: with OK, nil, More, the
// second button shown still returns NSAlertOtherReturn.
INSTANTIATE_TEST_SUITE_P(NSAlert, AlertButtons, testing::Values(
    PressCase{"OK", "Cancel", "Don't Save", {"OK"}, {"OK", "Cancel", "Don't Save"}, NSAlertDefaultReturn},
    PressCase{"OK", "Cancel", "Don't Save", {"Cancel"}, {"OK", "Cancel", "Don't Save"}, NSAlertAlternateReturn},
    PressCase{"OK", "Cancel", "Don't Save", {"Don't Save"}, {"OK", "Cancel", "Don't Save"}, NSAlertOtherReturn},
    PressCase{"OK", nullptr, "More", {"More"}, {"OK", "More"}, NSAlertOtherReturn},
    PressCase{"OK", "", "More", {"More"}, {"OK", "More"}, NSAlertOtherReturn},
    PressCase{nullptr, nullptr, nullptr, {"OK"}, {"OK"}, NSAlertDefaultReturn},
    PressCase{"", "Cancel", nullptr, {"Cancel"}, {"OK", "Cancel"}, NSAlertAlternateReturn},
    PressCase{"OK", "Cancel", nullptr, {"ok", "Retry", "Cancel"}, {"OK", "Cancel"}, NSAlertAlternateReturn}));

TEST(NSAlert, DefaultModeTimersWaitWhileBlocksFromWorkersRun)
{
    // Has no answers to give, so the press has to come from the timer below.
    ModalAnswerer answerable({});
    bool timerFired = false;
    NSTimer::scheduledTimerWithTimeInterval(0.0, false, [&timerFired](const Ref<NSTimer>&) { timerFired = true; });
    std::atomic<bool> workerBlockRan{false};
    // The thread is joined before the alert starts, so the block is only queued here; it can run
    // once the main thread serves its loop, which first happens inside the alert.
    std::thread([&] { performOnMainThread([&] { workerBlockRan = true; }); }).join();
    // Presses the button once the worker's block ran, noting whether the
    // default mode's timer had fired by then.
    std::optional<bool> timerFiredDuringAlert;
    auto presser = std::make_shared<NSTimer>(0.001, true, [&](const Ref<NSTimer>& self) {
        if (!workerBlockRan)
            return;
        // Noted before the answer is given, because the default mode's timer is free to fire as
        // soon as the alert has ended.
        timerFiredDuringAlert = timerFired;
        ModalSession::current()->answer(R"({"button": "OK"})");
        self->invalidate();
    }, nullptr);
    // Added to the modal panel mode alone, the mode that the alert runs the loop in.
    NSRunLoop::mainRunLoop()->addTimer(presser, NSModalPanelRunLoopMode);

    EXPECT_EQ(NSRunAlertPanel(ns("Busy"), "Wait", ns("OK"), nullptr, nullptr), NSAlertDefaultReturn);
    // An empty optional would differ from false as well, so this also proves that the alert was
    // ended by the timer's press.
    EXPECT_EQ(timerFiredDuringAlert, std::optional<bool>(false));
    EXPECT_TRUE(runMainLoopUntil([&] { return timerFired; }));
}

TEST(NSAlert, AWorkersAlertRunsOnTheMainThreadAndHandsBackTheAnswer)
{
    ModalAnswerer presser(presses({"Cancel"}));
    std::atomic<bool> done{false};
    // Starts as a value other than the expected one, so a result that was never stored cannot
    // pass.
    std::atomic<NSInteger> returned{NSAlertDefaultReturn};
    std::thread worker([&] {
        returned = NSRunAlertPanel(ns("From a worker"), "%d fonts", ns("OK"), ns("Cancel"), nullptr, 3);
        done = true;
    });
    // The main loop has to run before the join: the worker waits for an alert that the main thread
    // shows, and joining first would leave both waiting for each other.
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(returned, NSAlertAlternateReturn);
    ASSERT_TRUE(presser.seen.has_value());
    EXPECT_EQ((*presser.seen)["message"], "3 fonts");
}

TEST(NSAlert, WithNoOneToAnswerItTakesTheDefaultButtonAndLogs)
{
    // No ModalAnswerer is set up here, so the call has to return by itself, with title and
    // formatted message joined in one log line.
    StandardErrorCapture log;
    const auto returned = NSRunAlertPanel(ns("No network connection"), "Try again %@.", ns("Retry"), ns("Cancel"), nullptr, ns("later"));
    EXPECT_EQ(returned, NSAlertDefaultReturn);
    EXPECT_NE(log.text().find("No network connection: Try again later.\n"), std::string::npos) << log.text();
    EXPECT_EQ(ModalSession::current(), nullptr);
}

// The commands are all sent while the alert waits.
TEST(NSAlert, TheAutomationChannelShowsTheAlertAndPressesItsButtons)
{
    // Six commands give six answers, and the child's own result follows as the seventh. Later is
    // no button of this alert and the array is not an object, so both are refused and the alert
    // goes on waiting until Cancel.
    const auto [child, answers] = runChannelInChild("modal\n"
                                                    "answer {\"button\": \"Later\"}\n"
                                                    "answer [\"Cancel\"]\n"
                                                    "answer {\"button\": \"Cancel\"}\n"
                                                    "answer {\"button\": \"OK\"}\n"
                                                    "modal\n",
        [] { return nlohmann::json{{"returned", NSRunAlertPanel(ns("A New Version is Available"), "Version %@", ns("OK"), ns("Cancel"), nullptr, ns("2.1"))}}; });
    ASSERT_TRUE(child.finished);
    ASSERT_EQ(answers.size(), 7u) << child.output;
    EXPECT_EQ(answers[0], nlohmann::json::parse(R"({"modal": {"kind": "alert", "title": "A New Version is Available", "message": "Version 2.1", "buttons": ["OK", "Cancel"]}})"));
    EXPECT_TRUE(answers[1].contains("error")) << answers[1];
    EXPECT_TRUE(answers[2].contains("error")) << answers[2];
    EXPECT_EQ(answers[3], nlohmann::json::parse(R"({"ok": true})"));
    // Answered already: nothing waits any more.
    EXPECT_TRUE(answers[4].contains("error")) << answers[4];
    // The 0 is the alternate button's value, so the OK sent after Cancel did not change the
    // result.
    EXPECT_EQ(answers[5], nlohmann::json::parse(R"({"modal": null})"));
    EXPECT_EQ(answers[6], nlohmann::json::parse(R"({"returned": 0})"));
}

} // namespace
