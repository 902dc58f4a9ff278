/*
 * Gathers the process's name, identifier, arguments and environment. The command line and the name
 * are read once, when the object is built, and the name may fall back on the first argument; the
 * identifier and the environment are read afresh on each call.
 */
#include "foundation/NSProcessInfo.h"

#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"

#include <climits>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const auto processInfoRegistration = registerClass<NSProcessInfo>("NSProcessInfo", "");

Ref<NSArray> commandLine()
{
    std::vector<id> arguments;
    // The arguments are each ended by a NUL, so "a", NUL, NUL, "b", NUL gives "a", an empty
    // argument and "b". An unreadable file gives an empty list.
    if (auto bytes = HostFileSystem::readFile("/proc/self/cmdline", HostFileSystem::ReadLimit::commandLine)) {
        std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        while (!rest.empty()) {
            auto end = rest.find('\0');
            arguments.push_back(NSString::fromUTF8(rest.substr(0, end)));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
    }
    return std::make_shared<NSArray>(std::move(arguments));
}

std::string lastComponent(std::string_view path)
{
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The executable itself rather than argv[0], which a launcher may set to
// anything; argv[0] only where /proc cannot tell.
Ref<NSString> executableName(const NSArray& arguments)
{
    char target[PATH_MAX];
    // readlink writes no terminating NUL, so the returned length sets the end of the path.
    ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length > 0) {
        std::string_view path(target, static_cast<std::size_t>(length));
        // An executable replaced while it runs reads as "<path> (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (path.ends_with(deleted))
            path.remove_suffix(deleted.size());
        return NSString::fromUTF8(lastComponent(path));
    }
    auto program = cast<NSString>(arguments.firstObject());
    return NSString::fromUTF8(program ? lastComponent(program->UTF8String()) : std::string());
}

} // namespace

// Members are initialised in the order of their declaration, so arguments_ must stay declared
// before processName_, which reads it.
NSProcessInfo::NSProcessInfo() : arguments_(commandLine()), processName_(executableName(*arguments_)) {}

Ref<NSProcessInfo> NSProcessInfo::processInfo()
{
    static Immortal<Ref<NSProcessInfo>> shared(std::make_shared<NSProcessInfo>());
    return *shared;
}

int NSProcessInfo::processIdentifier() const { return static_cast<int>(::getpid()); }

Ref<NSDictionary> NSProcessInfo::environment() const
{
    NSDictionary::Storage variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Split at the first equals sign: "A=b=c" gives the name "A" and the value "b=c". An entry
        // without one is skipped.
        auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        // emplace keeps the first of duplicate names, the one getenv finds.
        variables.emplace(NSString::fromUTF8(text.substr(0, equals)), NSString::fromUTF8(text.substr(equals + 1)));
    }
    return std::make_shared<NSDictionary>(std::move(variables));
}
