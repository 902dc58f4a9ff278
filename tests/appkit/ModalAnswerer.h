#pragma once
// Stands in for whoever answers modal sessions (an alert's buttons, the
// print panel): it looks at the innermost session from a common-mode timer,
// so that it gets its turn while the session waits, and gives each of its
// answers in turn, noting the description it saw and whether each answer
// was taken.

#include "appkit/ModalSession.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSTimer.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

class ModalAnswerer {
public:
    explicit ModalAnswerer(std::vector<nlohmann::json> answers) : answers_(std::move(answers))
    {
        ModalSession::setAnswerable(true);
        timer_ = std::make_shared<NSTimer>(0.001, true, [this](const Ref<NSTimer>&) {
            auto session = ModalSession::current();
            if (!session || next_ == answers_.size())
                return;
            seen = nlohmann::json::parse(session->description());
            const auto refusal = session->answer(answers_[next_++].dump());
            accepted.push_back(!refusal);
            refusals.push_back(refusal.value_or(""));
        }, nullptr);
        NSRunLoop::mainRunLoop()->addTimer(timer_, NSRunLoopCommonModes);
    }
    ~ModalAnswerer()
    {
        timer_->invalidate();
        ModalSession::setAnswerable(false);
    }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    // The description of the last session answered.
    std::optional<nlohmann::json> seen;
    std::vector<bool> accepted;
    // The reason for each answer refused, "" for one taken.
    std::vector<std::string> refusals;

private:
    std::vector<nlohmann::json> answers_;
    std::size_t next_ = 0;
    Ref<NSTimer> timer_;
};
