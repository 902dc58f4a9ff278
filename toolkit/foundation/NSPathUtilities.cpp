/*
 * Finds the user's home folder and login name from the environment and the password database. The
 * home folder prefers the environment and the name prefers the database, each falling back on the
 * other.
 */
#include "foundation/NSPathUtilities.h"

#include "foundation/NSString.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The password entry of the effective user; nullptr when there is none.
const passwd* account(passwd& entry, std::vector<char>& buffer)
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // The strings of the entry point into this buffer, so the caller must keep it as long as it
    // uses them. Where the system suggests no size, 16384 bytes are tried, then doubled while the
    // entry does not fit.
    buffer.resize(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found;
}

} // namespace

Ref<NSString> NSHomeDirectory()
{
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home && *home)
        return NSString::fromUTF8(home);
    passwd entry{};
    std::vector<char> buffer;
    const passwd* found = account(entry, buffer);
    return NSString::fromUTF8(found && found->pw_dir ? found->pw_dir : "/");
}

Ref<NSString> NSUserName()
{
    passwd entry{};
    std::vector<char> buffer;
    if (const passwd* found = account(entry, buffer); found && found->pw_name)
        return NSString::fromUTF8(found->pw_name);
    const char* user = std::getenv("USER");
    return NSString::fromUTF8(user ? user : "");
}
