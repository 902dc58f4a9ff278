#include "foundation/HostFileSystem.h"

#include "foundation/NSString.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace HostFileSystem {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Read afresh at every use, as a test may move the root between steps.
std::string_view rootView()
{
    const char* value = std::getenv("TOOLKIT_ROOT");
    std::string_view rootPath = value ? value : "";
    while (!rootPath.empty() && rootPath.back() == '/')
        rootPath.remove_suffix(1);
    return rootPath;
}

// `path` is `folder` or lies below it.
bool isWithin(std::string_view path, std::string_view folder)
{
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

std::string root() { return std::string(rootView()); }

std::string hostPath(std::string_view platformPath)
{
    if (platformPath.empty() || platformPath.front() != '/')
        return std::string(platformPath);
    const auto rootPath = rootView();
    if (!rootPath.empty() && isWithin(platformPath, hostVolume)) {
        auto below = platformPath.substr(hostVolume.size());
        return below.empty() ? "/" : std::string(below);
    }
    std::string path;
    path.reserve(rootPath.size() + platformPath.size());
    path += rootPath;
    path += platformPath;
    return path;
}

std::string hostPath(const NSString& platformPath) { return hostPath(platformPath.UTF8String()); }

std::optional<std::string> platformPath(const std::string& path)
{
    std::string spelled = root();
    if (spelled.empty())
        return path;
    // The root may be spelled through links, while the kernel gives resolved
    // paths (getcwd): either spelling counts.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(spelled.c_str(), nullptr), &std::free);
    for (std::string_view rootPath : {std::string_view(spelled), std::string_view(resolved ? resolved.get() : "")}) {
        if (rootPath.empty() || !path.starts_with(rootPath))
            continue;
        if (path.size() == rootPath.size())
            return "/";
        if (path[rootPath.size()] == '/')
            return path.substr(rootPath.size());
    }
    return std::nullopt;
}

std::string platformPathAnywhere(const std::string& path)
{
    if (auto below = platformPath(path))
        return *below;
    return std::string(hostVolume) + (path == "/" ? "" : path);
}

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The size read at open is the file's: writers replace files by rename,
    // so the open file does not grow, and one read usually does it all.
    // Files that report no size (those of /proc) are read until they end.
    const bool sized = info.st_size > 0;
    std::vector<std::uint8_t> bytes(sized ? static_cast<std::size_t>(info.st_size) : 4096);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (sized)
                break;
            bytes.resize(bytes.size() * 2);
        }
        ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

namespace {

bool writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return fd && writeAll(fd.get(), bytes);
}

namespace {

// A name beside the target that no other writer uses.
std::string temporaryName(const std::string& folder, const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    return folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
}

// The written file gets its name in one step, so that no reader ever sees
// it in part. Where the file system holds files without a name, the file
// is written nameless and then linked in under its name: one change to the
// folder instead of the two of a temporary name and a rename. A name that
// is taken already is replaced by a rename, from a temporary name.
enum class Nameless { Written, Failed, Unsupported };

Nameless writeNameless(const std::string& folder, const std::string& name, const std::string& path, std::span<const std::uint8_t> bytes, bool durable, unsigned mode)
{
    FileDescriptor fd(::openat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!fd)
        return Nameless::Unsupported;
    if (!writeAll(fd.get(), bytes) || (durable && ::fsync(fd.get()) != 0))
        return Nameless::Failed;
    // The one way to name an open file without privileges.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return Nameless::Written;
    if (errno != EEXIST)
        return Nameless::Unsupported;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporaryName(folder, name);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return Nameless::Failed;
        }
        if (::rename(temporary.c_str(), path.c_str()) == 0)
            return Nameless::Written;
        ::unlink(temporary.c_str());
        return Nameless::Failed;
    }
    return Nameless::Failed;
}

} // namespace

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, bool durable, unsigned mode)
{
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    switch (writeNameless(folder, name, path, bytes, durable, mode)) {
    case Nameless::Written:
        return true;
    case Nameless::Failed:
        return false;
    case Nameless::Unsupported:
        break;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporaryName(folder, name);
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        bool ok = writeAll(fd.get(), bytes) && (!durable || ::fsync(fd.get()) == 0);
        fd = FileDescriptor();
        if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
            return true;
        ::unlink(temporary.c_str());
        return false;
    }
    return false;
}

} // namespace HostFileSystem
