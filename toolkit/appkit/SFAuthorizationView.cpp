/*
 * Moves a lock view between locked, in progress and unlocked by obtaining rights from the
 * authorization services. authorize first settles the state through updateStatus, which may
 * already unlock the view, and only then runs a modal password session. A newly made authorization
 * goes through becomeUnlocked, which swaps the one held, sets the state and tells the delegate.
 * The names in rights_ are what the view remembers; rightSet turns them into the C structure the
 * calls take, which points into rights_ and items_.
 */
#include "appkit/SFAuthorizationView.h"

#include "appkit/ModalSession.h"
#include "appkit/NibValue.h"
#include "appkit/SFAuthorization.h"
#include "foundation/NSLog.h"
#include "foundation/NSString.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

using json = nlohmann::json;

const auto authorizationViewRegistration = registerClass<SFAuthorizationView>("SFAuthorizationView", "NSView")
    .factory<SFAuthorizationView>()
    .property<SFAuthorizationView>("String", [](SFAuthorizationView& view, const id& value) { return withString(value, [&](const Ref<NSString>& right) { view.setString(right); }); })
    .property<SFAuthorizationView>("Autoupdate", [](SFAuthorizationView& view, const id& value) { return withFlag(value, [&](bool autoupdate) { view.setAutoupdate(autoupdate); }); })
    .property<SFAuthorizationView>("Enabled", [](SFAuthorizationView& view, const id& value) { return withFlag(value, [&](bool enabled) { view.setEnabled(enabled); }); });

// getpwuid_r keeps the strings in the caller's buffer, so the name is copied into the result
// before the buffer goes. If the lookup fails or finds no entry, the uid itself stands in, such as
// "501".
std::string userName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::to_string(::getuid());
    return found->pw_name;
}

constexpr const char* usage = "the password prompt takes {\"password\": text} or {\"cancel\": true}";

class PasswordSession final : public ModalSession {
public:
    PasswordSession(std::string right, AuthorizationRights rights) : right_(std::move(right)), rights_(rights) {}

    // The authorization that holds the right, or nil when cancelled.
    OwnedAuthorization runUntilAnswered()
    {
        if (!run())
            return nullptr;
        return std::move(authorization_);
    }

    std::string description() const override
    {
        // The replace handler turns invalid UTF-8 in a right or user name into the replacement
        // character, where the default one would throw.
        return json{{"kind", "password"}, {"right", right_}, {"user", userName()}}.dump(-1, ' ', false, json::error_handler_t::replace);
    }

protected:
    // A returned text refuses the answer; nullopt ends the prompt. Cancelling ends it too, but
    // leaves authorization_ empty.
    std::optional<std::string> takeAnswer(const std::string& text) override
    {
        // With exceptions off, malformed text parses to a discarded value, which is not an object
        // and so is refused like any other wrong shape.
        auto answer = json::parse(text, nullptr, false);
        if (!answer.is_object() || answer.size() != 1)
            return usage;
        if (answer.contains("cancel")) {
            if (answer["cancel"] != true)
                return "the password prompt is cancelled by {\"cancel\": true}";
            return std::nullopt;
        }
        if (!answer.contains("password") || !answer["password"].is_string())
            return usage;
        // Taken by reference, so that the bytes overwritten below are those of the parsed answer
        // and not of a copy.
        auto& password = answer["password"].get_ref<std::string&>();
        std::optional<std::string> refusal;
        if (auto authorization = authorizationWith(password))
            authorization_ = std::move(authorization);
        else
            refusal = "the password is not accepted";
        ::explicit_bzero(password.data(), password.size());
        return refusal;
    }

private:
    OwnedAuthorization authorizationWith(std::string& password) const
    {
        AuthorizationItem item{kAuthorizationEnvironmentPassword, password.size(), password.data(), 0};
        AuthorizationEnvironment environment{1, &item};
        AuthorizationRef made = nullptr;
        if (AuthorizationCreate(&rights_, &environment, kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights, &made) != errAuthorizationSuccess)
            return nullptr;
        return OwnedAuthorization(made);
    }

    std::string right_;
    // Only a count and a pointer: the items belong to the view, whose rights must stay as they are
    // while the session runs.
    AuthorizationRights rights_;
    OwnedAuthorization authorization_;
};

} // namespace

SFAuthorizationView::SFAuthorizationView(NSRect frame) : NSView(frame), authorization_(std::make_shared<SFAuthorization>()) {}

void SFAuthorizationView::setString(const Ref<NSString>& right)
{
    rights_.clear();
    if (right)
        rights_.push_back(right->UTF8String());
}

void SFAuthorizationView::setAuthorizationRights(const AuthorizationRights* rights)
{
    rights_.clear();
    if (!rights || !rights->items)
        return;
    for (std::uint32_t index = 0; index < rights->count; ++index)
        if (rights->items[index].name)
            rights_.emplace_back(rights->items[index].name);
}

// The result borrows the strings of rights_ and the storage of items_, so it holds only until
// either changes. Call it again after setting rights.
AuthorizationRights SFAuthorizationView::rightSet()
{
    items_.clear();
    for (const auto& right : rights_)
        items_.push_back({right.c_str(), 0, nullptr, 0});
    return {static_cast<std::uint32_t>(items_.size()), items_.data()};
}

bool SFAuthorizationView::updateStatus(const id&)
{
    if (AuthorizationHoldsRight(authorization_->authorizationRef())) {
        state_ = SFAuthorizationViewUnlockedState;
        return true;
    }
    // Root needs no password, hence no environment. Without a right to ask for this is skipped,
    // and a failure falls through to locked.
    if (::geteuid() == 0 && !rights_.empty()) {
        const auto rights = rightSet();
        AuthorizationRef made = nullptr;
        if (AuthorizationCreate(&rights, nullptr, kAuthorizationFlagExtendRights, &made) == errAuthorizationSuccess)
            return becomeUnlocked(made);
    }
    state_ = SFAuthorizationViewLockedState;
    return false;
}

bool SFAuthorizationView::authorize(const id& sender)
{
    if (updateStatus(sender))
        return true;
    if (rights_.empty())
        return false;
    if (!ModalSession::isAnswerable()) {
        NSLog("Authorization: nothing can ask for an administrator's password; the right is not obtained");
        return false;
    }
    // Set before the session, which blocks until it is answered; askForPassword then replaces it
    // with locked or unlocked.
    state_ = SFAuthorizationViewInProgressState;
    return askForPassword();
}

bool SFAuthorizationView::askForPassword()
{
    // The prompt names the first right only, while the whole set is requested. authorize has made
    // sure that there is a first one.
    PasswordSession session(rights_.front(), rightSet());
    auto authorization = session.runUntilAnswered();
    if (!authorization) {
        state_ = SFAuthorizationViewLockedState;
        return false;
    }
    // release gives the reference up to the new SFAuthorization; keeping it here as well would
    // free it twice.
    return becomeUnlocked(authorization.release());
}

// Takes over the reference. The delegate is told last, so that it finds the new state and
// authorization in place when it asks the view.
bool SFAuthorizationView::becomeUnlocked(AuthorizationRef authorization)
{
    authorization_ = std::make_shared<SFAuthorization>(authorization);
    state_ = SFAuthorizationViewUnlockedState;
    tellDelegate("authorizationViewDidAuthorize:");
    return true;
}

bool SFAuthorizationView::deauthorize(const id&)
{
    // Read before the authorization is replaced, since the delegate hears of the change only when
    // a right was really held.
    const bool held = AuthorizationHoldsRight(authorization_->authorizationRef());
    authorization_ = std::make_shared<SFAuthorization>();
    state_ = SFAuthorizationViewLockedState;
    if (held)
        tellDelegate("authorizationViewDidDeauthorize:");
    return true;
}

void SFAuthorizationView::tellDelegate(const SEL& selector)
{
    // The locked pointer keeps the delegate alive during the message; one that is gone or lacks
    // the method is passed over.
    auto delegate = delegate_.lock();
    if (delegate && ::respondsToSelector(delegate, selector))
        sendMessage(delegate, selector, self());
}
