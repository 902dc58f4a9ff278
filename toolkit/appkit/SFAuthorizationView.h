#pragma once
// A view that obtains a right for its window's controller: a lock that is
// closed until an administrator's credentials open it.
//
// A process that runs as root holds the right at once. Any other asks in a
// modal session (ModalSession.h) of the kind "password":
//
//   {"kind": "password", "right": "system.privilege.admin", "user": name}
//
// naming the user whose password sudo asks for, answered by {"password":
// text} or {"cancel": true}. A password that sudo does not take is refused
// and the session goes on waiting, as the platform's dialog shakes and asks
// again; sudo holds up its answer to a wrong one by a few seconds. The password is kept, in memory only, by the authorization the
// view then holds, and wiped with it.
//
// A headless application without the automation channel has no one to
// ask: the view logs one line, "Authorization: nothing can ask for an
// administrator's password; the right is not obtained", and stays locked.
//
// authorize: is synchronous: the delegate hears authorizationViewDidAuthorize:
// before it returns, and authorizationViewDidDeauthorize: as the view lets
// the right go. Main thread only.

#include "appkit/Authorization.h"
#include "appkit/NSView.h"

#include <string>
#include <vector>

class NSString;
class SFAuthorization;

using SFAuthorizationViewState = NSInteger;
enum : SFAuthorizationViewState {
    SFAuthorizationStartupState = 0,
    SFAuthorizationViewLockedState = 1,
    SFAuthorizationViewInProgressState = 2,
    SFAuthorizationViewUnlockedState = 3,
};

class SFAuthorizationView : public NSView {
public:
    explicit SFAuthorizationView(NSRect frame = NSZeroRect);

    // The one right the view obtains.
    void setString(const Ref<NSString>& right);
    // The rights' names; their values and flags are the platform's business.
    void setAuthorizationRights(const AuthorizationRights* rights);

    // Whether the view follows changes of the right on its own; it holds
    // nothing that expires, so this only records the wish.
    void setAutoupdate(bool autoupdate) { autoupdate_ = autoupdate; }
    bool autoupdate() const { return autoupdate_; }
    // Whether the user can open or close the lock; the program's own
    // authorize: and deauthorize: work either way.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    // Settles the state from the right held: unlocked when it is held (at
    // once for root), locked otherwise. True when unlocked.
    bool updateStatus(const id& sender);
    // Obtains the right, asking for the password where needed. True when
    // the view holds it at the end.
    bool authorize(const id& sender);
    // Lets the right go, wiping the credentials.
    bool deauthorize(const id& sender);

    SFAuthorizationViewState authorizationState() const { return state_; }
    // Never nil: an authorization without the right until it is obtained.
    Ref<SFAuthorization> authorization() const { return authorization_; }

    // Not retained, as on the platform.
    id delegate() const { return delegate_.lock(); }
    void setDelegate(const id& delegate) { delegate_ = delegate; }

private:
    bool becomeUnlocked(AuthorizationRef authorization);
    bool askForPassword();
    void tellDelegate(const SEL& selector);
    AuthorizationRights rightSet();

    std::vector<std::string> rights_;
    // The items rightSet points into.
    std::vector<AuthorizationItem> items_;
    bool autoupdate_ = false;
    bool enabled_ = true;
    SFAuthorizationViewState state_ = SFAuthorizationStartupState;
    Ref<SFAuthorization> authorization_;
    std::weak_ptr<NSObject> delegate_;
};
