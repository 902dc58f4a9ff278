#include "appkit/ModalSession.h"

#include "appkit/Presenter.h"

#include "foundation/NSDate.h"
#include "foundation/NSNotification.h"
#include "foundation/NSRunLoop.h"

#include <vector>

namespace {

struct State {
    bool answerable = false;
    // Innermost last.
    std::vector<ModalSession*> running;
};

State& state()
{
    static State shared;
    return shared;
}

} // namespace

ModalSession::~ModalSession() = default;

void ModalSession::setAnswerable(bool answerable) { state().answerable = answerable; }

bool ModalSession::isAnswerable() { return state().answerable || presenterShowsModalSessions(); }

ModalSession* ModalSession::current()
{
    const auto& running = state().running;
    if (running.empty() || running.back()->answered_)
        return nullptr;
    return running.back();
}

std::optional<std::string> ModalSession::answer(const std::string& json)
{
    if (answered_)
        return "the session was answered already";
    if (auto refusal = takeAnswer(json))
        return refusal;
    // Set before the notification goes out, so that its observers no longer get this session from
    // current().
    answered_ = true;
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitModalSessionDidEndNotification, nullptr);
    // A pass that only fires timers goes on waiting; a block ends it, so
    // that the session's loop sees an answer given from a timer.
    NSRunLoop::mainRunLoop()->performBlock([] {});
    return std::nullopt;
}

bool ModalSession::run()
{
    auto& running = state().running;
    running.push_back(this);
    // Pops on each way out, an exception from the loop included, so that the stack keeps no
    // pointer to a session that is gone.
    struct Pop {
        std::vector<ModalSession*>& running;
        ~Pop() { running.pop_back(); }
    } pop{running};
    if (!answered_)
        NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitModalSessionDidBeginNotification, nullptr);
    const auto loop = NSRunLoop::mainRunLoop();
    while (!answered_)
        if (!loop->runMode(NSModalPanelRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(1e10))) {
            NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitModalSessionDidEndNotification, nullptr);
            return false;
        }
    return true;
}
