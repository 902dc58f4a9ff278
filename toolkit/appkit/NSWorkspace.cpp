#include "appkit/NSWorkspace.h"

#include "appkit/ProgramSpawn.h"
#include "appkit/RunningInstance.h"
#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"
#include "foundation/NSBundle.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSString.h"
#include "foundation/NSURL.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : std::string(); }

bool isAbsolute(const Ref<NSString>& path) { return path && path->isAbsolutePath(); }

std::optional<std::string> requestLog()
{
    const char* log = std::getenv("TOOLKIT_WORKSPACE_LOG");
    if (!log || !*log)
        return std::nullopt;
    return std::string(log);
}

// O_APPEND and a single write keep each line whole against other writers.
bool appendLine(const std::string& logPath, const nlohmann::ordered_json& request)
{
    const std::string line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    HostFileSystem::FileDescriptor fd(::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, HostFileSystem::withoutOthersWrite(0666)));
    if (!fd)
        return false;
    return ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// Starts the program in a session of its own, so that the caller's terminal
// and its signals to the caller's group leave it alone, and with standard
// input and output on /dev/null: an application driven over its standard
// streams must not have a child read its commands or write into its answers.
// A thread of its own reaps it whenever it ends.
bool spawnDetached(const std::vector<std::string>& argumentText, bool searchPath)
{
    SpawnActions files;
    ::posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    SpawnAttributes spawn(POSIX_SPAWN_SETSID);

    std::vector<char*> argv;
    for (const auto& argument : argumentText)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    const int failed = searchPath ? ::posix_spawnp(&child, argv[0], &files.actions, &spawn.attributes, argv.data(), environ)
                                  : ::posix_spawn(&child, argv[0], &files.actions, &spawn.attributes, argv.data(), environ);
    if (failed)
        return false;
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return true;
}

bool desktopOpen(const std::string& target) { return spawnDetached({"xdg-open", target}, true); }

bool runExecutable(const Ref<NSBundle>& bundle, std::vector<std::string> arguments)
{
    auto executable = bundle ? bundle->executablePath() : nullptr;
    if (!executable)
        return false;
    arguments.insert(arguments.begin(), HostFileSystem::hostPath(*executable));
    return spawnDetached(arguments, false);
}

// A bare name: one path component, nothing that walks out of the folder.
bool isApplicationName(const Ref<NSString>& name)
{
    const std::string value = text(name);
    return !value.empty() && value.find('/') == std::string::npos && value != "." && value != "..";
}

Ref<NSBundle> applicationNamed(const Ref<NSString>& name)
{
    if (isAbsolute(name))
        return NSBundle::bundleWithPath(name);
    auto fileName = name->pathExtension()->isEqualToString(u"app") ? name : name->stringByAppendingPathExtension("app");
    std::vector<Ref<NSString>> folders {"/Applications"_ns, NSHomeDirectory()->stringByAppendingPathComponent("Applications")};
    // The folder of the running application, as the platform finds an
    // application that was installed beside the one that asks.
    if (auto running = NSBundle::mainBundle(); running && running->bundlePath())
        folders.push_back(running->bundlePath()->stringByDeletingLastPathComponent());
    for (const auto& folder : folders) {
        auto bundle = NSBundle::bundleWithPath(folder->stringByAppendingPathComponent(fileName));
        if (bundle && bundle->executablePath())
            return bundle;
    }
    return nullptr;
}

// Packages are the system's package installer's to open.
const Ref<NSString> packageInstaller = "/System/Library/CoreServices/Installer.app"_ns;

} // namespace

Ref<NSWorkspace> NSWorkspace::sharedWorkspace()
{
    static Immortal<Ref<NSWorkspace>> workspace(std::make_shared<NSWorkspace>());
    return *workspace;
}

bool NSWorkspace::openURL(const Ref<NSURL>& url) const
{
    const std::string value = url ? text(url->absoluteString()) : std::string();
    // xdg-open takes no "--": a leading "-" would read as one of its options.
    if (value.empty() || value.front() == '-')
        return false;
    if (auto log = requestLog())
        return appendLine(*log, {{"openURL", value}});
    return desktopOpen(value);
}

bool NSWorkspace::launchApplication(const Ref<NSString>& appName) const
{
    if (!isAbsolute(appName) && !isApplicationName(appName))
        return false;
    if (auto log = requestLog())
        return appendLine(*log, {{"launchApplication", text(appName)}});
    return runExecutable(applicationNamed(appName), {});
}

bool NSWorkspace::openFile(const Ref<NSString>& fullPath, const Ref<NSString>& withApplication, bool andDeactivate) const
{
    if (!isAbsolute(fullPath) || (withApplication && !isAbsolute(withApplication)))
        return false;
    if (auto log = requestLog()) {
        nlohmann::ordered_json request {{"openFile", text(fullPath)}, {"application", nullptr}, {"deactivate", andDeactivate}};
        if (withApplication)
            request["application"] = text(withApplication);
        return appendLine(*log, request);
    }
    auto application = withApplication;
    if (!application && fullPath->pathExtension()->isEqualToString(u"pkg"))
        application = packageInstaller;
    if (application) {
        // The instance that has the document open shows it again.
        if (RunningInstance::reach(fullPath))
            return true;
        return runExecutable(NSBundle::bundleWithPath(application), {text(fullPath)});
    }
    return desktopOpen(HostFileSystem::hostPath(*fullPath));
}

bool NSWorkspace::selectFile(const Ref<NSString>& fullPath, const Ref<NSString>& inFileViewerRootedAtPath) const
{
    const bool fileGiven = fullPath && fullPath->length() > 0;
    auto folder = fileGiven ? fullPath->stringByDeletingLastPathComponent() : inFileViewerRootedAtPath;
    if ((fileGiven && !isAbsolute(fullPath)) || !isAbsolute(folder))
        return false;
    if (auto log = requestLog())
        return appendLine(*log, {{"selectFile", text(fullPath)}, {"rootedAtPath", text(inFileViewerRootedAtPath)}});
    return desktopOpen(HostFileSystem::hostPath(*folder));
}
