#pragma once
// The platform's authorization services, for the one right the system asks
// for, "system.privilege.admin", and the one tool it runs with it, "/bin/rm".
//
// A process that already runs as root holds the right at once and starts
// the tool itself. Any other process gets the right through an
// administrator's credentials: its user's password, as sudo asks for it,
// which the reference keeps in memory only, wiped when the reference is
// freed, and hands to sudo on its standard input (`sudo -S`), never on a
// command line. sudo then runs the tool, as its rules allow.
//
// The tool's arguments are platform paths and options: each argument that
// follows the leading options is mapped through the root as every platform
// path is, behind a "--", so that no path is read as an option. The tool is
// started without a shell.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

using OSStatus = std::int32_t;
using AuthorizationFlags = std::uint32_t;

enum : OSStatus {
    errAuthorizationSuccess = 0,
    errAuthorizationInvalidSet = -60001,
    errAuthorizationInvalidRef = -60002,
    errAuthorizationInvalidTag = -60003,
    errAuthorizationInvalidPointer = -60004,
    errAuthorizationDenied = -60005,
    errAuthorizationCanceled = -60006,
    errAuthorizationInteractionNotAllowed = -60007,
    errAuthorizationInternal = -60008,
    errAuthorizationExternalizeNotAllowed = -60009,
    errAuthorizationInternalizeNotAllowed = -60010,
    errAuthorizationInvalidFlags = -60011,
    errAuthorizationToolExecuteFailure = -60031,
    errAuthorizationToolEnvironmentError = -60032,
    errAuthorizationBadAddress = -60033,
};

enum : AuthorizationFlags {
    kAuthorizationFlagDefaults = 0,
    kAuthorizationFlagInteractionAllowed = 1 << 0,
    kAuthorizationFlagExtendRights = 1 << 1,
    kAuthorizationFlagPartialRights = 1 << 2,
    kAuthorizationFlagDestroyRights = 1 << 3,
    kAuthorizationFlagPreAuthorize = 1 << 4,
};

inline constexpr const char* kAuthorizationRightExecute = "system.privilege.admin";
inline constexpr const char* kAuthorizationEnvironmentPassword = "password";

struct AuthorizationItem {
    const char* name;
    std::size_t valueLength;
    void* value;
    std::uint32_t flags;
};

struct AuthorizationItemSet {
    std::uint32_t count;
    AuthorizationItem* items;
};
using AuthorizationRights = AuthorizationItemSet;
using AuthorizationEnvironment = AuthorizationItemSet;

struct AuthorizationOpaqueRef;
using AuthorizationRef = AuthorizationOpaqueRef*;

// Makes a reference. With rights, kAuthorizationFlagExtendRights asks for
// them at once: root holds them; anyone else holds them with a password
// item in `environment` that sudo accepts, and is denied otherwise (there
// is no dialog here: the authorization view asks for the password). Rights
// other than "system.privilege.admin" are an invalid set.
OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment, AuthorizationFlags flags, AuthorizationRef* authorization);
// Wipes the credentials the reference holds and frees it.
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);
// A reference owned as every resource of the toolkit is.
struct AuthorizationFreeing {
    void operator()(AuthorizationRef authorization) const { AuthorizationFree(authorization, kAuthorizationFlagDefaults); }
};
using OwnedAuthorization = std::unique_ptr<AuthorizationOpaqueRef, AuthorizationFreeing>;
// Whether the reference holds the right.
bool AuthorizationHoldsRight(AuthorizationRef authorization);

// Starts the tool with administrator rights and returns at once, as on the
// platform. `arguments` ends with a null pointer. With a pipe the caller
// gets the tool's standard output, which reaches its end once the tool
// has ended (AuthorizationWaitForTool); it closes it with fclose.
OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool, AuthorizationFlags options, char* const* arguments, std::FILE** communicationsPipe);

// The toolkit's own: runs the main run loop in the modal panel mode, so
// that the interface and the automation channel go on answering while the
// default mode's work waits, until the tool's output reaches its end (the
// tool has ended) or `seconds` have passed. What the tool writes is read
// and dropped. True when the tool ended in time. Main thread only.
bool AuthorizationWaitForTool(std::FILE* communicationsPipe, double seconds);

// The toolkit's own: whether sudo takes this password from the process's
// user for running "/bin/rm". The check neither caches the credentials nor
// leaves any copy of the password behind.
bool AuthorizationPasswordIsAccepted(std::string_view password);
