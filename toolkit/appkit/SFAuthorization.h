#pragma once
// An authorization reference as an object: what an authorization view
// holds and hands out. It frees the reference, and with it the credentials
// it holds, when it goes.

#include "appkit/Authorization.h"
#include "foundation/NSObject.h"

class SFAuthorization : public NSObject {
public:
    // An authorization that holds no right.
    SFAuthorization();
    // Takes over the reference.
    explicit SFAuthorization(AuthorizationRef authorization);

    AuthorizationRef authorizationRef() const { return authorization_.get(); }

private:
    OwnedAuthorization authorization_;
};
