/*
 * Shows an alert as a modal session and turns the title of the pressed button into its return
 * value. The public function copies its strings to plain text, moves to the main thread and waits
 * there for the result; the main-thread part either logs and takes the default at once, or runs an
 * AlertSession whose takeAnswer() stores the result that runUntilPressed() hands back.
 */
#include "appkit/NSAlert.h"

#include "appkit/ModalSession.h"
#include "foundation/NSLog.h"
#include "foundation/NSThread.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::json;

class AlertSession final : public ModalSession {
public:
    AlertSession(std::string title, std::string message, std::string defaultButton) : title_(std::move(title)), message_(std::move(message)), buttons_{std::move(defaultButton)}, returns_{NSAlertDefaultReturn} {}

    void addButton(const std::string& title, NSInteger returned)
    {
        // An absent button gets no entry in either list, which keeps both the same length and a
        // title's index valid for its return value.
        if (title.empty())
            return;
        buttons_.push_back(title);
        returns_.push_back(returned);
    }

    // The button pressed's return value; the default one when nothing was
    // left that could press one.
    NSInteger runUntilPressed() { return run() ? *result_ : NSAlertDefaultReturn; }

    std::string description() const override { return json{{"kind", "alert"}, {"title", title_}, {"message", message_}, {"buttons", buttons_}}.dump(); }

protected:
    std::optional<std::string> takeAnswer(const std::string& text) override
    {
        // With exceptions off, malformed text yields a discarded value, which is not an object and
        // so is refused below like any other wrong answer.
        const auto answer = json::parse(text, nullptr, false);
        if (!answer.is_object() || !answer.contains("button") || !answer["button"].is_string())
            return "an alert takes the answer {\"button\": title}";
        const auto button = answer["button"].get<std::string>();
        // When two buttons share a title, the first one added wins.
        const auto found = std::find(buttons_.begin(), buttons_.end(), button);
        if (found == buttons_.end())
            return "the alert has no button " + json(button).dump();
        // With "Save", no alternate and "Cancel", the lists are {"Save", "Cancel"} and {1, -1}:
        // "Cancel" is found at index 1 and gives -1.
        result_ = returns_[static_cast<std::size_t>(std::distance(buttons_.begin(), found))];
        return std::nullopt;
    }

private:
    std::string title_;
    std::string message_;
    // The titles of the buttons present, the default one first, and what
    // each returns.
    std::vector<std::string> buttons_;
    std::vector<NSInteger> returns_;
    // Holds a value whenever run() returns true, since a session counts as answered only after
    // takeAnswer() accepted.
    std::optional<NSInteger> result_;
};

// Nil becomes empty, which later means "OK" for the default button and no button for the other
// two.
std::string utf8(const Ref<NSString>& string) { return string ? string->UTF8String() : std::string(); }

NSInteger runOnMainThread(const std::string& title, const std::string& message, std::string defaultButton, const std::string& alternateButton, const std::string& otherButton)
{
    if (defaultButton.empty())
        defaultButton = "OK";
    if (!ModalSession::isAnswerable()) {
        NSLog("Alert: %@: %@", NSString::fromUTF8(title), NSString::fromUTF8(message));
        return NSAlertDefaultReturn;
    }
    AlertSession session(title, message, defaultButton);
    session.addButton(alternateButton, NSAlertAlternateReturn);
    session.addButton(otherButton, NSAlertOtherReturn);
    return session.runUntilPressed();
}

} // namespace

NSInteger NSRunAlertPanelWithMessage(const Ref<NSString>& title, const Ref<NSString>& message, const Ref<NSString>& defaultButton, const Ref<NSString>& alternateButton, const Ref<NSString>& otherButton)
{
    // The block writes this through a reference, so the call below has to wait until the block has
    // run.
    NSInteger result = NSAlertDefaultReturn;
    // Titles as text: the NSStrings belong to the caller's thread.
    performOnMainThread([&, title = utf8(title), message = utf8(message), defaultButton = utf8(defaultButton), alternateButton = utf8(alternateButton), otherButton = utf8(otherButton)] {
        result = runOnMainThread(title, message, defaultButton, alternateButton, otherButton);
    }, true);
    return result;
}
