#include "appkit/Authorization.h"

#include "appkit/ProgramSpawn.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSDate.h"
#include "foundation/NSRunLoop.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::string_view onlyTool = "/bin/rm";
// A fixed path: the caller's PATH must not choose what gets the password.
constexpr const char* sudoPath = "/usr/bin/sudo";

// A copy of a password that leaves nothing behind in memory it frees.
class Secret {
public:
    explicit Secret(std::string_view text) : bytes_(text.begin(), text.end()) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { ::explicit_bzero(bytes_.data(), bytes_.size()); }
    std::string_view text() const { return {bytes_.data(), bytes_.size()}; }

private:
    std::vector<char> bytes_;
};

bool isRoot() { return ::geteuid() == 0; }

struct Pipe {
    HostFileSystem::FileDescriptor readEnd;
    HostFileSystem::FileDescriptor writeEnd;
};

std::optional<Pipe> makePipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{HostFileSystem::FileDescriptor(ends[0]), HostFileSystem::FileDescriptor(ends[1])};
}

// A pipe that already holds the password's line, for sudo -S. The line
// is written before sudo starts, and a password is far below what a pipe
// buffers, so no write can block or meet a reader that has gone.
std::optional<HostFileSystem::FileDescriptor> passwordInput(std::string_view password)
{
    auto pipe = makePipe();
    if (!pipe)
        return std::nullopt;
    std::vector<char> line(password.begin(), password.end());
    line.push_back('\n');
    const bool written = ::write(pipe->writeEnd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::explicit_bzero(line.data(), line.size());
    if (!written)
        return std::nullopt;
    return std::move(pipe->readEnd);
}

// sudo reads one line: a password that holds a line end could never be
// the one it checks, and would hand sudo a second attempt.
bool isOneLine(std::string_view password) { return password.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos; }

std::optional<HostFileSystem::FileDescriptor> openNull(int flags)
{
    HostFileSystem::FileDescriptor fd(::open("/dev/null", flags | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    return fd;
}

// Starts the program with the three descriptors as its standard streams (a
// negative one: the caller's own). The child's process id, or none.
std::optional<pid_t> spawn(const std::vector<std::string>& arguments, int input, int output, int errors)
{
    SpawnActions files;
    if (input >= 0)
        ::posix_spawn_file_actions_adddup2(&files.actions, input, STDIN_FILENO);
    if (output >= 0)
        ::posix_spawn_file_actions_adddup2(&files.actions, output, STDOUT_FILENO);
    if (errors >= 0)
        ::posix_spawn_file_actions_adddup2(&files.actions, errors, STDERR_FILENO);

    SpawnAttributes spawn;

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], &files.actions, &spawn.attributes, argv.data(), environ) != 0)
        return std::nullopt;
    return child;
}

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// sudo's own options: never its cached credentials (-k, which also keeps it
// from caching these), the password from standard input (-S), no prompt.
std::vector<std::string> throughSudo(std::vector<std::string> command, bool onlyList = false)
{
    std::vector<std::string> arguments{sudoPath, "-k", "-S", "-p", ""};
    arguments.emplace_back(onlyList ? "-l" : "--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

// The tool's leading options stay as they are; everything after them is a
// platform path.
std::vector<std::string> toolCommand(char* const* arguments)
{
    std::vector<std::string> command{std::string(onlyTool)};
    bool options = true;
    for (auto argument = arguments; argument && *argument; ++argument) {
        const std::string_view text(*argument);
        if (options && text.starts_with('-') && text != "--") {
            command.emplace_back(text);
            continue;
        }
        if (options) {
            command.emplace_back("--");
            options = false;
            if (text == "--")
                continue;
        }
        command.push_back(HostFileSystem::hostPath(text));
    }
    return command;
}

} // namespace

struct AuthorizationOpaqueRef {
    bool holdsRight = false;
    // Only for a process that is not root, which needs it for every run.
    std::unique_ptr<Secret> password;
};

namespace {

bool asksOnlyForTheRight(const AuthorizationRights* rights)
{
    if (!rights)
        return true;
    if (rights->count > 0 && !rights->items)
        return false;
    for (std::uint32_t index = 0; index < rights->count; ++index) {
        const auto* name = rights->items[index].name;
        if (!name || std::strcmp(name, kAuthorizationRightExecute) != 0)
            return false;
    }
    return true;
}

std::optional<std::string_view> passwordIn(const AuthorizationEnvironment* environment)
{
    if (!environment || !environment->items)
        return std::nullopt;
    for (std::uint32_t index = 0; index < environment->count; ++index) {
        const auto& item = environment->items[index];
        if (item.name && std::strcmp(item.name, kAuthorizationEnvironmentPassword) == 0 && item.value)
            return std::string_view(static_cast<const char*>(item.value), item.valueLength);
    }
    return std::nullopt;
}

} // namespace

bool AuthorizationPasswordIsAccepted(std::string_view password)
{
    if (!isOneLine(password) || ::access(sudoPath, X_OK) != 0)
        return false;
    auto input = passwordInput(password);
    auto quiet = openNull(O_WRONLY);
    if (!input || !quiet)
        return false;
    // -l with the tool: the password is right and the rules let the user
    // run it, without running anything.
    auto child = spawn(throughSudo({std::string(onlyTool)}, true), input->get(), quiet->get(), quiet->get());
    if (!child)
        return false;
    // sudo may be held up by the wrong password's delay; anything else
    // ends at once.
    const int status = waitFor(*child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment, AuthorizationFlags flags, AuthorizationRef* authorization)
{
    if (!authorization)
        return errAuthorizationInvalidPointer;
    *authorization = nullptr;
    if (!asksOnlyForTheRight(rights))
        return errAuthorizationInvalidSet;
    auto made = std::make_unique<AuthorizationOpaqueRef>();
    const bool wantsRights = rights && rights->count > 0 && (flags & kAuthorizationFlagExtendRights);
    if (wantsRights) {
        if (isRoot()) {
            made->holdsRight = true;
        } else {
            const auto password = passwordIn(environment);
            // Nothing here could ask for it.
            if (!password)
                return errAuthorizationInteractionNotAllowed;
            if (!AuthorizationPasswordIsAccepted(*password))
                return errAuthorizationDenied;
            made->password = std::make_unique<Secret>(*password);
            made->holdsRight = true;
        }
    }
    // The platform hands out a pointer that only AuthorizationFree takes back.
    *authorization = made.release();
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags)
{
    if (!authorization)
        return errAuthorizationInvalidRef;
    std::unique_ptr<AuthorizationOpaqueRef> owned(authorization);
    return errAuthorizationSuccess;
}

bool AuthorizationHoldsRight(AuthorizationRef authorization) { return authorization && authorization->holdsRight; }

OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool, AuthorizationFlags options, char* const* arguments, std::FILE** communicationsPipe)
{
    if (communicationsPipe)
        *communicationsPipe = nullptr;
    if (!authorization)
        return errAuthorizationInvalidRef;
    if (options != kAuthorizationFlagDefaults)
        return errAuthorizationInvalidFlags;
    if (!pathToTool || pathToTool != onlyTool)
        return errAuthorizationDenied;
    if (!authorization->holdsRight || (!isRoot() && !authorization->password))
        return errAuthorizationDenied;

    std::optional<HostFileSystem::FileDescriptor> input;
    std::vector<std::string> command = toolCommand(arguments);
    if (isRoot()) {
        input = openNull(O_RDONLY);
    } else {
        input = passwordInput(authorization->password->text());
        command = throughSudo(std::move(command));
    }
    std::optional<Pipe> output;
    std::optional<HostFileSystem::FileDescriptor> nowhere;
    if (communicationsPipe)
        output = makePipe();
    else
        nowhere = openNull(O_WRONLY);
    if (!input || (communicationsPipe && !output) || (!communicationsPipe && !nowhere))
        return errAuthorizationToolExecuteFailure;

    const int outputFd = output ? output->writeEnd.get() : nowhere->get();
    const auto child = spawn(command, input->get(), outputFd, -1);
    if (!child)
        return errAuthorizationToolExecuteFailure;
    // The caller learns of the end through the pipe, as on the platform; a
    // thread of its own reaps the tool whenever it ends.
    std::thread([pid = *child] { waitFor(pid); }).detach();

    if (output) {
        std::FILE* stream = ::fdopen(output->readEnd.get(), "r");
        if (!stream)
            return errAuthorizationToolExecuteFailure;
        output->readEnd.release();
        *communicationsPipe = stream;
    }
    return errAuthorizationSuccess;
}

bool AuthorizationWaitForTool(std::FILE* communicationsPipe, double seconds)
{
    if (!communicationsPipe)
        return false;
    const int fd = ::fileno(communicationsPipe);
    bool ended = false;
    const auto loop = NSRunLoop::mainRunLoop();
    const auto source = loop->addInputSource(fd, [fd, &ended] {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            ended = true;
    }, NSModalPanelRunLoopMode);
    struct Remove {
        const Ref<NSRunLoop>& loop;
        NSRunLoop::InputSourceID source;
        ~Remove() { loop->removeInputSource(source); }
    } remove{loop, source};
    const auto limit = NSDate::dateWithTimeIntervalSinceNow(seconds);
    while (!ended && limit->timeIntervalSinceNow() > 0)
        if (!loop->runMode(NSModalPanelRunLoopMode, limit))
            break;
    return ended;
}
