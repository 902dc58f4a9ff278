/*
 * Registers the class under its name and gives it two starting points: an authorization created
 * without rights, or one that wraps a reference handed in.
 */
#include "appkit/SFAuthorization.h"

namespace {

const auto authorizationRegistration = registerClass<SFAuthorization>("SFAuthorization", "");

AuthorizationRef withoutRights()
{
    AuthorizationRef authorization = nullptr;
    AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization);
    return authorization;
}

} // namespace

SFAuthorization::SFAuthorization() : authorization_(withoutRights()) {}

SFAuthorization::SFAuthorization(AuthorizationRef authorization) : authorization_(authorization) {}
