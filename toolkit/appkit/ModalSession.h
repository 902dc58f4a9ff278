#pragma once
// A modal session: an alert, the print panel, an open panel waits until
// someone answers it, while the main loop runs in NSModalPanelRunLoopMode,
// so that the default mode's timers and delayed performs wait and the
// automation channel (in the common modes) goes on reading commands.
// Sessions nest: an action taken while one waits may begin another, and
// only the innermost one takes answers. Main thread only.
//
// Each kind describes itself for the channel's `modal` and parses the
// channel's `answer`, both as JSON objects in text, so that callers outside
// the toolkit never see a JSON library.

#include "foundation/NSString.h"

#include <optional>
#include <string>

// Posted on the main thread with no object: a session began waiting (it is
// ModalSession::current() then), and a session was answered, by anyone, or
// stopped waiting with nothing left that could answer it.
inline const Ref<NSString> ToolkitModalSessionDidBeginNotification = "ToolkitModalSessionDidBeginNotification"_ns;
inline const Ref<NSString> ToolkitModalSessionDidEndNotification = "ToolkitModalSessionDidEndNotification"_ns;

class ModalSession {
public:
    ModalSession() = default;
    ModalSession(const ModalSession&) = delete;
    ModalSession& operator=(const ModalSession&) = delete;
    virtual ~ModalSession();

    // Whether anything can answer sessions: the automation channel, which
    // says so with setAnswerable, or the GTK presenter, which shows them
    // (see presenterShowsModalSessions). Without, a headless application has
    // no one to ask: each kind then takes its own way out at once, without
    // running.
    static void setAnswerable(bool answerable);
    static bool isAnswerable();

    // The innermost session still waiting; nil when none waits, or when it
    // was answered and its loop has yet to return.
    static ModalSession* current();

    // {"kind": "...", ...}: what the session shows.
    virtual std::string description() const = 0;

    // Takes an answer, a JSON text. A refused one leaves the session waiting
    // and gives the reason; an accepted one ends it.
    std::optional<std::string> answer(const std::string& json);

    bool isAnswered() const { return answered_; }

protected:
    // The kind's parser: the reason the answer is refused, or nothing when
    // it was taken (the session then ends).
    virtual std::optional<std::string> takeAnswer(const std::string& json) = 0;

    // Runs the main loop in the modal panel mode until the session is
    // answered. False when the mode has nothing left that could answer it.
    bool run();

private:
    bool answered_ = false;
};
