#include "appkit/NSAlert.h"

#include "foundation/NSDate.h"
#include "foundation/NSLog.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSThread.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

struct Session {
    ModalAlert::Description description;
    // What each button present returns, in the description's order.
    std::vector<NSInteger> returns;
    std::optional<NSInteger> result;
};

struct State {
    bool answerable = false;
    // Innermost last: an action taken while an alert waits may raise another.
    std::vector<Session*> sessions;
};

State& state()
{
    static State shared;
    return shared;
}

std::string utf8(const Ref<NSString>& string) { return string ? string->UTF8String() : std::string(); }

NSInteger runOnMainThread(const std::string& title, const std::string& message, std::string defaultButton, const std::string& alternateButton, const std::string& otherButton)
{
    if (defaultButton.empty())
        defaultButton = "OK";
    if (!state().answerable) {
        NSLog("Alert: %@: %@", NSString::fromUTF8(title), NSString::fromUTF8(message));
        return NSAlertDefaultReturn;
    }
    Session session{{title, message, {defaultButton}}, {NSAlertDefaultReturn}, std::nullopt};
    for (const auto& [button, returned] : {std::pair{alternateButton, NSAlertAlternateReturn}, std::pair{otherButton, NSAlertOtherReturn}})
        if (!button.empty()) {
            session.description.buttons.push_back(button);
            session.returns.push_back(returned);
        }
    state().sessions.push_back(&session);
    struct Pop {
        ~Pop() { state().sessions.pop_back(); }
    } pop;
    const auto loop = NSRunLoop::mainRunLoop();
    while (!session.result)
        // Nothing is left in the mode that could press a button.
        if (!loop->runMode(NSModalPanelRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(1e10)))
            return NSAlertDefaultReturn;
    return *session.result;
}

} // namespace

NSInteger NSRunAlertPanelWithMessage(const Ref<NSString>& title, const Ref<NSString>& message, const Ref<NSString>& defaultButton, const Ref<NSString>& alternateButton, const Ref<NSString>& otherButton)
{
    NSInteger result = NSAlertDefaultReturn;
    // Titles as text: the NSStrings belong to the caller's thread.
    performOnMainThread([&, title = utf8(title), message = utf8(message), defaultButton = utf8(defaultButton), alternateButton = utf8(alternateButton), otherButton = utf8(otherButton)] {
        result = runOnMainThread(title, message, defaultButton, alternateButton, otherButton);
    }, true);
    return result;
}

namespace ModalAlert {

void setAnswerable(bool answerable) { state().answerable = answerable; }

std::optional<Description> current()
{
    // An answered alert is gone, though its loop has yet to return.
    if (state().sessions.empty() || state().sessions.back()->result)
        return std::nullopt;
    return state().sessions.back()->description;
}

bool answer(const std::string& button)
{
    if (state().sessions.empty())
        return false;
    auto& session = *state().sessions.back();
    if (session.result)
        return false;
    const auto& buttons = session.description.buttons;
    const auto found = std::find(buttons.begin(), buttons.end(), button);
    if (found == buttons.end())
        return false;
    session.result = session.returns[static_cast<std::size_t>(std::distance(buttons.begin(), found))];
    // A pass that only fires timers goes on waiting; a block ends it, so
    // that the alert's loop sees the answer given from a timer.
    NSRunLoop::mainRunLoop()->performBlock([] {});
    return true;
}

} // namespace ModalAlert
