#include "foundation/HostFileSystem.h"

#include "foundation/Immortal.h"
#include "foundation/NSString.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/mman.h>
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

namespace {

// Opening a pipe for reading waits for a writer, so nothing is opened in a
// way that can wait; a regular file ignores O_NONBLOCK.
constexpr int readingFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The size of an open file that may be read: none for anything but a
// regular file, and for one larger than `limit`. A file that reports no size
// (those of /proc) gives 0 and is read until it ends.
std::optional<std::size_t> readableSize(const FileDescriptor& fd, std::size_t limit)
{
    if (!fd)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit)
        return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
}

// Reads up to `size` bytes into `to`: how many there were, or none when a
// read fails.
std::optional<std::size_t> readInto(const FileDescriptor& fd, std::uint8_t* to, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::read(fd.get(), to + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::optional<std::vector<std::uint8_t>> readOpenFile(const FileDescriptor& fd, std::size_t limit)
{
    const auto size = readableSize(fd, limit);
    if (!size)
        return std::nullopt;
    // The size read at open is the file's: writers replace files by rename,
    // so the open file does not grow, and one read usually does it all.
    if (*size > 0) {
        std::vector<std::uint8_t> bytes(*size);
        const auto filled = readInto(fd, bytes.data(), bytes.size());
        if (!filled)
            return std::nullopt;
        bytes.resize(*filled);
        return bytes;
    }
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(4096, limit + 1));
    std::size_t filled = 0;
    for (;;) {
        const auto got = readInto(fd, bytes.data() + filled, bytes.size() - filled);
        if (!got)
            return std::nullopt;
        filled += *got;
        if (filled < bytes.size())
            break;
        if (filled > limit)
            return std::nullopt;
        bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t limit)
{
    return readOpenFile(FileDescriptor(::open(path.c_str(), readingFlags)), limit);
}

HeldContents HeldContents::holding(std::vector<std::uint8_t> bytes)
{
    auto owner = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    return {std::shared_ptr<const std::uint8_t>(owner, owner->data()), owner->size()};
}

std::shared_ptr<std::uint8_t> ContentsArena::take(std::size_t size)
{
    if (capacity_ - used_ < size) {
        const bool toMeasure = !block_;
        capacity_ = toMeasure ? size : std::max(size, std::clamp(2 * capacity_, kSmallestBlock, kLargestBlock));
        used_ = 0;
        block_ = std::make_shared_for_overwrite<std::uint8_t[]>(capacity_);
        if (!toMeasure) {
            // The whole pages of the block, made now; should the kernel not
            // make them, each is made as it is first touched.
            const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            const auto start = reinterpret_cast<std::uintptr_t>(block_.get());
            const std::uintptr_t firstPage = (start + page - 1) / page * page;
            const std::uintptr_t endOfPages = (start + capacity_) / page * page;
            if (endOfPages > firstPage)
                ::madvise(reinterpret_cast<void*>(firstPage), endOfPages - firstPage, MADV_POPULATE_WRITE);
        }
    }
    std::shared_ptr<std::uint8_t> room(block_, block_.get() + used_);
    used_ += size;
    return room;
}

Folder::Folder(const std::string& hostPath) : fd_(::open(hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

std::optional<HeldContents> Folder::readFile(const std::string& name, std::size_t limit, ContentsArena& arena) const
{
    if (!fd_)
        return std::nullopt;
    // A file read for the first time since it was written would have its
    // access time stamped, a change to its inode for the file system to
    // write out: a menu build reads thousands of samples just made. Only
    // the owner of a file may read it without the stamp.
    FileDescriptor fd(::openat(fd_.get(), name.c_str(), readingFlags | O_NOATIME));
    if (!fd && errno == EPERM)
        fd = FileDescriptor(::openat(fd_.get(), name.c_str(), readingFlags));
    if (!fd)
        return std::nullopt;
    // A file that fits the arena's spare room is read whole by one call,
    // without asking its size first: a regular file reads short only at
    // its end. One that fills the room, all of it or more than `limit`,
    // is measured and read again from its start, and anything but a
    // regular file is then dropped, as below. Opened without waiting, a
    // pipe gives at once what a writer has put in it, if anything, and a
    // device gives no more than the room.
    const auto spare = arena.spare();
    if (!spare.empty()) {
        const std::size_t attempt = std::min(spare.size(), limit + 1);
        ssize_t got;
        do
            got = ::read(fd.get(), spare.data(), attempt);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return std::nullopt;
        const auto filled = static_cast<std::size_t>(got);
        if (filled < attempt)
            return HeldContents{arena.take(filled), filled};
        if (::lseek(fd.get(), 0, SEEK_SET) != 0)
            return std::nullopt;
    }
    const auto size = readableSize(fd, limit);
    if (!size)
        return std::nullopt;
    if (*size == 0) {
        auto bytes = readOpenFile(fd, limit);
        if (!bytes)
            return std::nullopt;
        return HeldContents::holding(std::move(*bytes));
    }
    auto room = arena.take(*size);
    const auto filled = readInto(fd, room.get(), *size);
    if (!filled)
        return std::nullopt;
    return HeldContents{std::move(room), *filled};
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
    // Without O_NONBLOCK a pipe at the path would wait for a reader.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, withoutOthersWrite(0666)));
    struct stat info {};
    return fd && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && writeAll(fd.get(), bytes);
}

namespace {

constexpr std::string_view temporarySuffix = ".tmp";

// A name beside the target that no other writer uses.
std::string temporaryName(const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + std::string(temporarySuffix);
}

// Whether `name` is one that temporaryName gives: ".<name>.<pid>.<counter>.tmp".
bool isTemporaryName(std::string_view name)
{
    if (!name.starts_with('.') || !name.ends_with(temporarySuffix))
        return false;
    name.remove_suffix(temporarySuffix.size());
    for (int number = 0; number < 2; ++number) {
        auto dot = name.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == name.size() || name.find_first_not_of("0123456789", dot + 1) != std::string_view::npos)
            return false;
        name = name.substr(0, dot);
    }
    return name.size() > 1;
}

// A temporary file is stale once nothing has written to it for this long.
// Its writer's pid cannot tell instead: the folder may be shared with
// processes of another machine (a home folder on a network volume) or of
// another pid namespace, and pids are reused. A live writer renames its
// temporary file moments after its last write to it, even with a flush to
// a slow disk between, so a file untouched for minutes was left by a writer
// that was killed.
constexpr std::chrono::minutes staleAfter{10};

// Sweeps each folder once in the life of the process: a cold build writes
// thousands of samples into one folder, and a killed writer leaves only a
// handful of files behind. Folders are told apart by path, not by inode: a
// new folder may get the inode of a removed one and pass for swept.
void sweepOnce(const std::string& path, int folder)
{
    struct Swept {
        std::mutex lock;
        std::set<std::string> folders;
    };
    static Immortal<Swept> swept;
    {
        std::lock_guard guard((*swept).lock);
        if (!(*swept).folders.insert(path).second)
            return;
    }
    FileDescriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing)
        return;
    struct CloseDirectory {
        void operator()(DIR* directory) const { ::closedir(directory); }
    };
    std::unique_ptr<DIR, CloseDirectory> directory(::fdopendir(listing.get()));
    if (!directory)
        return;
    listing.release();
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat file {};
        if (::fstatat(folder, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode))
            continue;
        const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(file.st_mtim.tv_sec));
        if (now - modified > staleAfter)
            stale.emplace_back(entry->d_name);
    }
    // Removed after the listing ends: readdir may skip names while the
    // folder changes under it.
    directory.reset();
    for (const auto& name : stale)
        ::unlinkat(folder, name.c_str(), 0);
}

// The folder that a file is written into, held open, so that every step of
// the write lands in the one folder that was checked.
FileDescriptor openFolder(const std::string& folder, bool ownOnly)
{
    if (!ownOnly)
        return FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return FileDescriptor();
    return fd;
}

// The written file gets its name in one step, so that no reader ever sees
// it in part. Where the file system holds files without a name, the file
// is written nameless and then linked in under its name: one change to the
// folder instead of the two of a temporary name and a rename. A name that
// is taken already is replaced by a rename, from a temporary name.
enum class Nameless { Written, Failed, Unsupported };

Nameless writeNameless(int folder, const std::string& name, std::span<const std::uint8_t> bytes, bool durable, mode_t mode)
{
    FileDescriptor fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!fd)
        return Nameless::Unsupported;
    if (!writeAll(fd.get(), bytes) || (durable && ::fsync(fd.get()) != 0))
        return Nameless::Failed;
    // The one way to name an open file without privileges.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return Nameless::Written;
    if (errno != EEXIST)
        return Nameless::Unsupported;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporaryName(name);
        if (::linkat(AT_FDCWD, self.c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return Nameless::Failed;
        }
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0)
            return Nameless::Written;
        ::unlinkat(folder, temporary.c_str(), 0);
        return Nameless::Failed;
    }
    return Nameless::Failed;
}

} // namespace

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, const AtomicWrite& how)
{
    auto slash = path.rfind('/');
    // Without its last slash: one there would have even O_NOFOLLOW follow
    // a link in the folder's place.
    std::string folderPath = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    FileDescriptor folder = openFolder(folderPath, how.ownFolderOnly);
    if (!folder || name.empty())
        return false;
    if (how.sweepsLeftovers)
        sweepOnce(folderPath, folder.get());
    const auto mode = static_cast<mode_t>(withoutOthersWrite(how.mode));
    switch (writeNameless(folder.get(), name, bytes, how.durable, mode)) {
    case Nameless::Written:
        return true;
    case Nameless::Failed:
        return false;
    case Nameless::Unsupported:
        break;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = temporaryName(name);
        FileDescriptor fd(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        bool ok = writeAll(fd.get(), bytes) && (!how.durable || ::fsync(fd.get()) == 0);
        fd = FileDescriptor();
        if (ok && ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) == 0)
            return true;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    }
    return false;
}

bool makeFolders(const std::string& path, unsigned mode)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    auto slash = path.find_last_not_of('/');
    slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), 0777))
        return false;
    // Another process may make the same folder at the same moment.
    if (::mkdir(path.c_str(), static_cast<mode_t>(withoutOthersWrite(mode))) == 0 || errno == EEXIST)
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return false;
}

} // namespace HostFileSystem
