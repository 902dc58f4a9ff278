/*
 * Answers questions about files and changes them through Linux system calls, after mapping
 * platform paths to host paths. Failures come back as false or nil; an exception is raised only
 * for a permissions attribute that is not a number. Removing and copying walk trees recursively
 * relative to open folder descriptors, without following links met on the way. A copy grows under
 * a temporary name beside its target and is then renamed. A move is a rename, and falls back on
 * copy and removal when the two paths lie on different file systems.
 */
#include "foundation/NSFileManager.h"

#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSDate.h"
#include "foundation/NSException.h"
#include "foundation/NSNumber.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using HostFileSystem::FileDescriptor;

namespace {

// closedir also closes the descriptor under the stream, so a Directory is the sole owner of both.
// unique_ptr does not call this for a null stream.
struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

// A nil path gives no host path, which callers turn into false or nil before any system call.
std::optional<std::string> host(const Ref<NSString>& path)
{
    if (!path)
        return std::nullopt;
    return HostFileSystem::hostPath(*path);
}

// The fallback serves when there is no dictionary or no such entry; an entry of another class
// raises. The mask keeps the permission, set-id and sticky bits, so a number with higher bits set
// cannot pass them on. Others' write bit may still be in the result, and is taken off where the
// item is made.
mode_t requestedMode(const Ref<NSDictionary>& attributes, mode_t fallback)
{
    id value = attributes ? attributes->objectForKey(NSFilePosixPermissions) : nullptr;
    if (!value)
        return fallback;
    auto number = cast<NSNumber>(value);
    if (!number)
        throw NSException(NSInvalidArgumentException, "NSFilePosixPermissions takes a number");
    return static_cast<mode_t>(number->unsignedLongValue() & 07777);
}

// An item named by the folder that holds it, so that every step below works
// relative to an open folder and a link swapped in above cannot redirect it.
struct Entry {
    // Opened with O_PATH, so it serves only as the base of the *at calls and needs no read
    // permission on the folder. It must stay open as long as `name` is used.
    FileDescriptor parent;
    std::string name;
};

// Refuses "/", "." and "..": no caller means to remove or replace those.
std::optional<Entry> openEntry(const std::string& hostPath)
{
    std::string path = hostPath;
    // "/a/b/" becomes "/a/b", hence folder "/a" and name "b"; "/b" gives "/" and "b"; a bare "b"
    // gives "." and "b". "/" keeps its one slash, so its name comes out empty and is refused
    // below.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    FileDescriptor parent(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return std::nullopt;
    return Entry{std::move(parent), std::move(name)};
}

// `extraFlags` is O_NOFOLLOW where a link must not be entered, and 0 where one may be followed. On
// failure the result is null and callers go on to read errno.
Directory openDirectoryAt(int parent, const std::string& name, int extraFlags)
{
    FileDescriptor fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags));
    if (!fd)
        return Directory();
    Directory directory(::fdopendir(fd.get()));
    // fdopendir takes over the descriptor only when it succeeds. Without the release it would be
    // closed twice; after a failure `fd` still closes it.
    if (directory)
        fd.release();
    return directory;
}

// All names or none: a read error part way discards those already gathered, so a caller cannot
// mistake a part of the folder for the whole.
std::optional<std::vector<std::string>> entryNames(DIR* directory)
{
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before the call is what tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) {
            if (errno != 0)
                return std::nullopt;
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

// Removes a file, a link itself, or a folder with all below it. A child that cannot be removed
// does not stop its siblings from going, so a false result may leave a tree partly removed.
bool removeEntry(int parent, const std::string& name)
{
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name.c_str(), 0) == 0;
    Directory folder = openDirectoryAt(parent, name, O_NOFOLLOW);
    if (!folder) {
        // Replaced by a link or a file since the stat: remove that, as it is.
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(parent, name.c_str(), 0) == 0;
        // A folder that cannot be opened, for want of read permission say, can still go if it is
        // empty; with anything in it this call fails.
        return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
    }
    // Read every name first: removing entries while reading a folder may
    // make readdir skip some.
    auto names = entryNames(folder.get());
    bool removedAll = names.has_value();
    for (const auto& child : names.value_or(std::vector<std::string>{})) {
        if (!removeEntry(::dirfd(folder.get()), child))
            removedAll = false;
    }
    folder.reset();
    // The folder's own removal is tried even after a failure below. `removedAll` keeps the result
    // false when the names could not be read, though the folder may have been empty and be gone.
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 && removedAll;
}

// Does not follow links, so a link whose target is missing counts as existing and its name as
// taken.
bool existsAt(int parent, const std::string& name)
{
    struct stat info {};
    return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Never replaces what another process put at the destination meanwhile.
bool renameWithoutReplacing(int fromParent, const std::string& from, int toParent, const std::string& to)
{
    // An existing destination makes this fail with EEXIST. On failure errno is left as the rename
    // set it, since movePath reads it to recognise EXDEV.
    if (::renameat2(fromParent, from.c_str(), toParent, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL || existsAt(toParent, to))
        return false;
    // A file system without the flag: the test above is all we have.
    return ::renameat(fromParent, from.c_str(), toParent, to.c_str()) == 0;
}

// The bits a copy keeps. Set-user and set-group bits are dropped, since the
// copy belongs to whoever makes it, not to the original's owner; so is
// others' write bit, as for everything the toolkit makes.
mode_t keptMode(const struct stat& info) { return static_cast<mode_t>(HostFileSystem::withoutOthersWrite(info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX))); }

// Copies at most `size` bytes, the length seen when the source was opened, so a file that keeps
// growing cannot keep the copy running. sendfile may move fewer bytes than asked, hence the loop;
// a return of 0 means the source ended early, and counts as success.
bool copyContents(int from, int to, off_t size)
{
    while (size > 0) {
        ssize_t copied = ::sendfile(to, from, nullptr, static_cast<std::size_t>(size));
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied <= 0)
            return copied == 0;
        size -= copied;
    }
    return true;
}

// Copies one item under a name that must not exist yet, and calls itself for a folder's children.
// It stops at the first failure and leaves what it has made; copyPath clears that away.
bool copyEntry(int sourceParent, const std::string& sourceName, int destinationParent, const std::string& destinationName)
{
    struct stat info {};
    if (::fstatat(sourceParent, sourceName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Taken before anything is read, because reading the source may move its access time.
    const timespec times[2] = {info.st_atim, info.st_mtim};

    if (S_ISLNK(info.st_mode)) {
        // One byte more than the reported length shows whether the target was read whole: for
        // "abc" the buffer has 4 bytes, and a result of 3 is complete. A result that fills the
        // buffer may be cut off, so it doubles and reads again. This also copes with links that
        // report a size of 0.
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        for (;;) {
            ssize_t length = ::readlinkat(sourceParent, sourceName.c_str(), target.data(), target.size());
            if (length < 0)
                return false;
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        return ::symlinkat(target.c_str(), destinationParent, destinationName.c_str()) == 0
            && ::utimensat(destinationParent, destinationName.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }

    if (S_ISREG(info.st_mode)) {
        // O_NONBLOCK: should a pipe be swapped in, opening it must not hang.
        FileDescriptor in(::openat(sourceParent, sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // The second stat goes through the descriptor, so size and mode belong to the file really
        // opened, not to one that had the name earlier.
        if (!in || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        FileDescriptor out(::openat(destinationParent, destinationName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // The file starts at 0600 and gets its final mode by fchmod, which the umask does not
        // affect. The times come last because writing changes the modification time.
        return out && copyContents(in.get(), out.get(), info.st_size)
            && ::fchmod(out.get(), keptMode(info)) == 0
            && ::futimens(out.get(), times) == 0;
    }

    if (S_ISDIR(info.st_mode)) {
        Directory in = openDirectoryAt(sourceParent, sourceName, O_NOFOLLOW);
        if (!in)
            return false;
        // Owner-only while it fills, so that nobody else sees a half copy
        // and a read-only original still lets us write into the copy.
        if (::mkdirat(destinationParent, destinationName.c_str(), 0700) != 0)
            return false;
        FileDescriptor out(::openat(destinationParent, destinationName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        auto names = entryNames(in.get());
        if (!out || !names)
            return false;
        for (const auto& child : *names) {
            if (!copyEntry(::dirfd(in.get()), child, out.get(), child))
                return false;
        }
        // Only after the children: a mode without owner write would block adding them, and each
        // new entry would change the folder's modification time.
        return ::fchmod(out.get(), keptMode(info)) == 0 && ::futimens(out.get(), times) == 0;
    }

    // Pipes, sockets and devices are not copied.
    return false;
}

// Whether the folder `folder` is `item` or lies inside it.
bool isInside(int folder, const struct stat& item)
{
    // A duplicate, so that `current` can close what it holds at each step while the caller's
    // descriptor stays open.
    FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    while (current) {
        struct stat info {};
        if (::fstat(current.get(), &info) != 0)
            return false;
        // Device and inode together identify a folder whatever path led to it. Copying /a to
        // /a/b/c starts at /a/b, climbs to /a and matches there.
        if (info.st_dev == item.st_dev && info.st_ino == item.st_ino)
            return true;
        FileDescriptor up(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat upInfo {};
        // The top folder is its own "..", which ends the climb.
        if (!up || ::fstat(up.get(), &upInfo) != 0 || (upInfo.st_dev == info.st_dev && upInfo.st_ino == info.st_ino))
            return false;
        current = std::move(up);
    }
    return false;
}

// A pipe has no type of its own here and is reported as unknown.
Ref<NSString> fileType(mode_t mode)
{
    if (S_ISDIR(mode))
        return NSFileTypeDirectory;
    if (S_ISREG(mode))
        return NSFileTypeRegular;
    if (S_ISLNK(mode))
        return NSFileTypeSymbolicLink;
    if (S_ISSOCK(mode))
        return NSFileTypeSocket;
    if (S_ISCHR(mode))
        return NSFileTypeCharacterSpecial;
    if (S_ISBLK(mode))
        return NSFileTypeBlockSpecial;
    return NSFileTypeUnknown;
}

} // namespace

Ref<NSFileManager> NSFileManager::defaultManager()
{
    // Built once, at the first call, and never destroyed, so threads still running during exit can
    // use it.
    static Immortal<Ref<NSFileManager>> manager(std::make_shared<NSFileManager>());
    return *manager;
}

bool NSFileManager::fileExistsAtPath(const Ref<NSString>& path) const { return fileExistsAtPath(path, nullptr); }

bool NSFileManager::fileExistsAtPath(const Ref<NSString>& path, bool* isDirectory) const
{
    // Set before any return, so the caller's variable has a value on failure too.
    if (isDirectory)
        *isDirectory = false;
    auto hostPath = host(path);
    struct stat info {};
    // stat follows links: a link to a folder counts as a folder, and one whose target is missing
    // as absent.
    if (!hostPath || ::stat(hostPath->c_str(), &info) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

bool NSFileManager::isReadableFileAtPath(const Ref<NSString>& path) const
{
    auto hostPath = host(path);
    // access judges by the real user and group, not the effective ones.
    return hostPath && ::access(hostPath->c_str(), R_OK) == 0;
}

bool NSFileManager::isWritableFileAtPath(const Ref<NSString>& path) const
{
    auto hostPath = host(path);
    return hostPath && ::access(hostPath->c_str(), W_OK) == 0;
}

// Makes one folder only: a missing parent or an existing item gives false. The default 0777 loses
// others' write bit to become 0775, and a umask of 022 then leaves 0755.
bool NSFileManager::createDirectoryAtPath(const Ref<NSString>& path, const Ref<NSDictionary>& attributes) const
{
    mode_t mode = requestedMode(attributes, 0777);
    auto hostPath = host(path);
    return hostPath && ::mkdir(hostPath->c_str(), static_cast<mode_t>(HostFileSystem::withoutOthersWrite(mode))) == 0;
}

bool NSFileManager::createFileAtPath(const Ref<NSString>& path, const Ref<NSData>& contents, const Ref<NSDictionary>& attributes) const
{
    mode_t mode = requestedMode(attributes, 0666);
    auto hostPath = host(path);
    if (!hostPath)
        return false;
    // Nil contents leave the span empty and so make an empty file. An existing file at the path is
    // replaced.
    std::span<const std::uint8_t> bytes;
    if (contents)
        bytes = contents->byteVector();
    return HostFileSystem::writeFileAtomically(*hostPath, bytes, false, mode);
}

bool NSFileManager::removeFileAtPath(const Ref<NSString>& path, const id&) const
{
    auto hostPath = host(path);
    // Tests the platform path, because its "/" may map to an ordinary host folder: with a root of
    // /srv/x, openEntry would see the name "x" and accept it. An empty path is refused here as
    // well.
    if (!hostPath || path->characters().find_first_not_of(u'/') == std::u16string::npos)
        return false;
    auto entry = openEntry(*hostPath);
    return entry && removeEntry(entry->parent.get(), entry->name);
}

bool NSFileManager::copyPath(const Ref<NSString>& source, const Ref<NSString>& toPath, const id&) const
{
    // Shared by all threads, so copies running at the same time in one process take different
    // temporary names.
    static std::atomic<unsigned> counter{0};
    auto sourcePath = host(source);
    auto destinationPath = host(toPath);
    if (!sourcePath || !destinationPath)
        return false;
    auto destination = openEntry(*destinationPath);
    struct stat sourceInfo {};
    // An early refusal that spares a useless copy; the rename at the end checks the destination
    // again. The source is not followed, so a link to a folder is copied as a link.
    if (!destination || existsAt(destination->parent.get(), destination->name)
        || ::fstatat(AT_FDCWD, sourcePath->c_str(), &sourceInfo, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // A folder copied into itself would copy its copy without end.
    if (S_ISDIR(sourceInfo.st_mode) && isInside(destination->parent.get(), sourceInfo))
        return false;

    // The tree is built under a hidden name and renamed into place once
    // complete, so that a failure leaves nothing at the destination and no
    // reader ever sees half a copy there.
    const int parent = destination->parent.get();
    // For "notes" in process 4211 the first name is ".notes.copy-4211-0". The loop passes over
    // names already taken, such as one left by an earlier process with the same number. Lying in
    // the destination's folder, the tree can be renamed without leaving the file system.
    std::string partial;
    do
        partial = "." + destination->name + ".copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    while (existsAt(parent, partial));
    if (copyEntry(AT_FDCWD, *sourcePath, parent, partial) && renameWithoutReplacing(parent, partial, parent, destination->name))
        return true;
    // Reached when the copy failed, perhaps before it made anything, or when the destination
    // appeared meanwhile and the rename refused it.
    if (existsAt(parent, partial))
        removeEntry(parent, partial);
    return false;
}

bool NSFileManager::movePath(const Ref<NSString>& source, const Ref<NSString>& toPath, const id&) const
{
    auto sourcePath = host(source);
    auto destinationPath = host(toPath);
    if (!sourcePath || !destinationPath)
        return false;
    if (renameWithoutReplacing(AT_FDCWD, *sourcePath, AT_FDCWD, *destinationPath))
        return true;
    // Depends on errno from the failed rename, so no call that may change it can come between. An
    // existing destination ends here, as EEXIST is not EXDEV.
    if (errno != EXDEV)
        return false;
    // Across file systems: the original goes only once the copy is whole. If
    // it cannot all be removed, the copy stays, so nothing is lost either way.
    return copyPath(source, toPath, nullptr) && removeFileAtPath(source, nullptr);
}

// Gives bare names, those with a leading dot included, of the folder or of the one a link leads
// to. An empty folder gives an empty array, and a failure nil.
Ref<NSArray> NSFileManager::contentsOfDirectoryAtPath(const Ref<NSString>& path) const
{
    auto hostPath = host(path);
    if (!hostPath)
        return nullptr;
    Directory directory = openDirectoryAt(AT_FDCWD, *hostPath, 0);
    auto names = directory ? entryNames(directory.get()) : std::nullopt;
    if (!names)
        return nullptr;
    std::vector<Ref<NSString>> sorted;
    sorted.reserve(names->size());
    for (const auto& name : *names)
        sorted.push_back(NSString::fromUTF8(name));
    // readdir promises no order; sorting makes the result the same from call to call.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->compare(*b) == NSOrderedAscending; });
    return std::make_shared<NSArray>(std::vector<id>(sorted.begin(), sorted.end()));
}

Ref<NSDictionary> NSFileManager::fileAttributesAtPath(const Ref<NSString>& path, bool traverseLink) const
{
    auto hostPath = host(path);
    struct stat info {};
    // Without `traverseLink` the attributes are those of the link itself, which is the only way
    // NSFileTypeSymbolicLink can come out.
    if (!hostPath || (traverseLink ? ::stat(hostPath->c_str(), &info) : ::lstat(hostPath->c_str(), &info)) != 0)
        return nullptr;
    // Linux counts from 1970 and NSDate from its reference date, so the distance between them is
    // subtracted. Nanoseconds become a fraction: 500,000,000 adds 0.5.
    NSTimeInterval modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9 - NSDate::referenceDateSince1970;
    return NSDictionary::dictionaryWithObjectsAndKeys({
        {NSFileType, fileType(info.st_mode)},
        {NSFileSize, NSNumber::numberWithInteger(info.st_size)},
        {NSFileModificationDate, NSDate::dateWithTimeIntervalSinceReferenceDate(modified)},
        {NSFileReferenceCount, NSNumber::numberWithInteger(static_cast<long long>(info.st_nlink))},
        {NSFilePosixPermissions, NSNumber::numberWithUnsignedLong(info.st_mode & 07777)},
        {NSFileOwnerAccountID, NSNumber::numberWithUnsignedLong(info.st_uid)},
        {NSFileGroupOwnerAccountID, NSNumber::numberWithUnsignedLong(info.st_gid)},
    });
}

Ref<NSString> NSFileManager::currentDirectoryPath() const
{
    // Given a null buffer, getcwd allocates one of the right size with malloc, hence std::free.
    // The result is nil when getcwd fails, as in a folder since removed, and when the folder lies
    // outside the root.
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    auto platformPath = folder ? HostFileSystem::platformPath(folder.get()) : std::nullopt;
    return platformPath ? NSString::fromUTF8(*platformPath) : nullptr;
}
