#include "appkit/RunningInstance.h"

#include "foundation/NSString.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A request is the document's path and a newline; the answer one byte.
constexpr char taken = '1';
constexpr char notMine = '0';
// The most a request may be: a path the platform allows, and its newline.
constexpr std::size_t requestLimit = 4096;
// An instance answers between two events of its main loop.
constexpr int answerTimeoutMilliseconds = 2000;

std::string documentKey(const Ref<NSString>& documentPath)
{
    return std::filesystem::path(documentPath->UTF8String()).lexically_normal().string();
}

// FNV-1a: a short name for a path of any length, which a socket's address
// could not hold.
std::string socketName(const std::string& key)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.socket", static_cast<unsigned long long>(hash));
    return name;
}

// The user's folder of sockets, made when missing if `make`; none when
// what is there is not a folder of the user's that nobody else may enter.
std::optional<std::string> socketFolder(bool make)
{
    const std::string temporary = HostFileSystem::hostPath("/tmp");
    const std::string folder = temporary + "/RunningInstances-" + std::to_string(::geteuid());
    if (make && HostFileSystem::makeFolders(temporary, 01777))
        ::mkdir(folder.c_str(), 0700);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077))
        return std::nullopt;
    return folder;
}

std::optional<sockaddr_un> addressOf(const std::string& socketPath)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    return address;
}

HostFileSystem::FileDescriptor newSocket() { return HostFileSystem::FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

bool connectTo(const HostFileSystem::FileDescriptor& socket, const sockaddr_un& address)
{
    return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool writeAll(int fd, const std::string& bytes)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t put = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

std::optional<std::string> socketPathFor(const std::string& name, bool makeFolder)
{
    auto folder = socketFolder(makeFolder);
    if (!folder)
        return std::nullopt;
    return *folder + "/" + name;
}

// An application's socket carries its process number in its name, so that
// the others can be found by listing the folder.
constexpr std::string_view applicationPrefix = "application-";
constexpr std::string_view socketSuffix = ".socket";

std::string applicationKey(pid_t process) { return "application " + std::to_string(process); }

std::string applicationSocketName(pid_t process)
{
    return std::string(applicationPrefix) + std::to_string(process) + std::string(socketSuffix);
}

std::optional<pid_t> applicationOfSocket(std::string_view name)
{
    if (!name.starts_with(applicationPrefix) || !name.ends_with(socketSuffix))
        return std::nullopt;
    name.remove_prefix(applicationPrefix.size());
    name.remove_suffix(socketSuffix.size());
    pid_t process = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), process);
    if (error != std::errc() || end != name.data() + name.size() || process <= 0)
        return std::nullopt;
    return process;
}

} // namespace

RunningInstance::RunningInstance(HostFileSystem::FileDescriptor socket, std::string socketPath, std::string documentPath, std::function<void()> onRequest)
    : socket_(std::move(socket))
    , socketPath_(std::move(socketPath))
    , documentPath_(std::move(documentPath))
    , onRequest_(std::move(onRequest))
{
    // Common modes: a request that comes while an alert is up still brings
    // the instance's windows to the front.
    source_ = NSRunLoop::mainRunLoop()->addInputSource(socket_.get(), [this] { answerRequest(); }, NSRunLoopCommonModes);
}

RunningInstance::~RunningInstance()
{
    NSRunLoop::mainRunLoop()->removeInputSource(source_);
    ::unlink(socketPath_.c_str());
}

Ref<RunningInstance> RunningInstance::claim(const Ref<NSString>& documentPath, std::function<void()> onRequest)
{
    if (!documentPath)
        return nullptr;
    const std::string key = documentKey(documentPath);
    return claim(key, socketName(key), std::move(onRequest));
}

bool RunningInstance::reach(const Ref<NSString>& documentPath)
{
    if (!documentPath)
        return false;
    const std::string key = documentKey(documentPath);
    return reach(key, socketName(key));
}

Ref<RunningInstance> RunningInstance::claimApplication(std::function<void()> onRequest)
{
    const pid_t self = ::getpid();
    return claim(applicationKey(self), applicationSocketName(self), std::move(onRequest));
}

std::size_t RunningInstance::reachOtherApplications()
{
    auto folder = socketFolder(false);
    if (!folder)
        return 0;
    std::vector<pid_t> others;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
        auto process = applicationOfSocket(entry.path().filename().string());
        if (!process || *process == ::getpid())
            continue;
        // An application that ended without removing its socket.
        if (::kill(*process, 0) != 0 && errno == ESRCH)
            ::unlink(entry.path().c_str());
        else
            others.push_back(*process);
    }
    std::size_t reached = 0;
    for (pid_t process : others)
        reached += reach(applicationKey(process), applicationSocketName(process));
    return reached;
}

Ref<RunningInstance> RunningInstance::claim(const std::string& key, const std::string& socketName, std::function<void()> onRequest)
{
    if (reach(key, socketName))
        return nullptr;
    auto socketPath = socketPathFor(socketName, true);
    auto address = socketPath ? addressOf(*socketPath) : std::nullopt;
    if (!address)
        return nullptr;
    auto socket = newSocket();
    if (!socket)
        return nullptr;
    // Nobody answered there: what is left is the socket of an instance that
    // ended without removing it.
    ::unlink(socketPath->c_str());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(socket.get(), 8) != 0)
        return nullptr;
    return std::make_shared<RunningInstance>(std::move(socket), *socketPath, key, std::move(onRequest));
}

bool RunningInstance::reach(const std::string& key, const std::string& socketName)
{
    auto socketPath = socketPathFor(socketName, false);
    auto address = socketPath ? addressOf(*socketPath) : std::nullopt;
    if (!address)
        return false;
    auto socket = newSocket();
    if (!socket || !connectTo(socket, *address) || !writeAll(socket.get(), key + "\n"))
        return false;
    pollfd wait {socket.get(), POLLIN, 0};
    char answer = notMine;
    return ::poll(&wait, 1, answerTimeoutMilliseconds) == 1 && ::recv(socket.get(), &answer, 1, 0) == 1 && answer == taken;
}

void RunningInstance::answerRequest()
{
    HostFileSystem::FileDescriptor client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client)
        return;
    // A client that sends nothing holds the main thread no longer than this.
    const timeval timeout {0, answerTimeoutMilliseconds * 1000 / 4};
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request;
    char buffer[512];
    while (request.find('\n') == std::string::npos && request.size() < requestLimit) {
        const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const bool mine = request == documentPath_ + "\n";
    writeAll(client.get(), std::string(1, mine ? taken : notMine));
    if (mine && onRequest_)
        onRequest_();
}
