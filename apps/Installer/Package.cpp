/*
 * Checks a package folder and copies its payload to a root-owned install location. `open` reads
 * the property list, checks the location it names and walks the payload without a destination; a
 * package that fails one of these steps yields no Package. `install` opens the payload afresh and
 * runs the same walk with a destination, so the rules are checked again on what is copied. That
 * copy grows in a temporary folder beside the location and is renamed into place at the end.
 */
#include "Package.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSDictionary.h"
#include "foundation/PropertyList.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using HostFileSystem::FileDescriptor;

namespace {

const std::string installFolderParent = "/Library/InputManagers";
// A file of exactly 1048576 bytes still passes; the limit bounds the memory that readInfo sets
// aside.
constexpr std::size_t infoLimit = std::size_t(1) << 20;

// Every step below opens what it reads relative to the folder above it and
// never through a link, so that nothing swapped in while the package is read
// makes the super-user copy what lies outside it.
FileDescriptor openBelow(int folder, const std::string& name, int flags)
{
    // O_NOFOLLOW guards just the last part of a path, so `name` has to be a single name without
    // slashes; deeper items are reached by opening one folder after another.
    return FileDescriptor(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
}

FileDescriptor openFolderBelow(int folder, const std::string& name) { return openBelow(folder, name, O_RDONLY | O_DIRECTORY); }

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

// The names in a folder, sorted; `folder` stays open.
std::optional<std::vector<std::string>> namesIn(int folder)
{
    // closedir closes the descriptor it was given, so the listing works on a copy and the caller's
    // `folder` survives for openat and further listings.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::nullopt;
    Directory directory(::fdopendir(copy));
    // The copy has no owner until fdopendir succeeds, so it is closed by hand here.
    if (!directory) {
        ::close(copy);
        return std::nullopt;
    }
    // The copy shares its position with `folder`, which may have been read.
    ::rewinddir(directory.get());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        // The entries for the folder itself and its parent would send walk round in circles or
        // above the payload.
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool copyBytes(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        // write may take fewer bytes than offered. With 65536 read and 40000 taken, the next turn
        // offers the 25536 from offset 40000 on.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer + written, static_cast<std::size_t>(got - written));
            if (put <= 0)
                return false;
            written += put;
        }
    }
}

// Walks the payload folder `folder`, which lies `depth` folders below the
// payload's top, and, given a destination folder, copies it there. False
// with the reason at the first thing that a payload may not hold.
bool walk(int folder, const std::filesystem::path& below, const std::optional<std::string>& destination, std::string& problem)
{
    auto names = namesIn(folder);
    if (!names) {
        problem = "the folder \"" + below.string() + "\" cannot be read";
        return false;
    }
    for (const auto& name : *names) {
        const auto item = below / name;
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            problem = "\"" + item.string() + "\" cannot be read";
            return false;
        }
        const std::string target = destination ? *destination + "/" + name : std::string();
        if (S_ISLNK(status.st_mode)) {
            // readlinkat adds no terminator and cuts a long target short without an error, so a
            // result that fills the buffer counts as unreadable.
            std::string link(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(folder, name.c_str(), link.data(), link.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
                problem = "the link \"" + item.string() + "\" cannot be read";
                return false;
            }
            link.resize(static_cast<std::size_t>(length));
            // The target is worked out as text, from the folder that holds the link. In folder
            // "A", "../x" becomes "x" and passes; at the payload's top the same link stays "../x"
            // and is refused.
            const auto reached = (below / link).lexically_normal();
            if (std::filesystem::path(link).is_absolute() || reached.empty() || *reached.begin() == "..") {
                problem = "the link \"" + item.string() + "\" leads out of the payload";
                return false;
            }
            // lchown changes the link itself, where chown would act on what it points to.
            if (destination && (::symlink(link.c_str(), target.c_str()) != 0 || ::lchown(target.c_str(), 0, 0) != 0)) {
                problem = "\"" + target + "\" cannot be made";
                return false;
            }
        } else if (S_ISDIR(status.st_mode)) {
            auto inner = openFolderBelow(folder, name);
            if (!inner) {
                problem = "the folder \"" + item.string() + "\" cannot be read";
                return false;
            }
            // The folder opens to others once root owns it. chmod sets the mode exactly, while the
            // mode given to mkdir is cut by the umask.
            if (destination && (::mkdir(target.c_str(), 0700) != 0 || ::chown(target.c_str(), 0, 0) != 0 || ::chmod(target.c_str(), 0755) != 0)) {
                problem = "\"" + target + "\" cannot be made";
                return false;
            }
            if (!walk(inner.get(), item, destination ? std::optional(target) : std::nullopt, problem))
                return false;
        } else if (S_ISREG(status.st_mode)) {
            // Without a destination a file is not opened, so unreadable contents first come to
            // light during the copy.
            if (!destination)
                continue;
            // The entry may have changed since fstatat: O_NONBLOCK keeps the open from hanging on
            // a pipe, and fstat tells what was really opened.
            auto source = openBelow(folder, name, O_RDONLY | O_NONBLOCK);
            struct stat opened {};
            if (!source || ::fstat(source.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
                problem = "\"" + item.string() + "\" cannot be read";
                return false;
            }
            // O_EXCL refuses a name that already exists, so the bytes go into a new file; others
            // may read it after the last byte is written.
            FileDescriptor copy(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!copy || !copyBytes(source.get(), copy.get()) || ::fchown(copy.get(), 0, 0) != 0 || ::fchmod(copy.get(), 0644) != 0) {
                problem = "\"" + target + "\" cannot be written";
                return false;
            }
        } else {
            problem = "\"" + item.string() + "\" is a special file";
            return false;
        }
    }
    return true;
}

// The payload folder, opened below the package without following a link.
FileDescriptor openPayload(const Ref<NSString>& path, std::string& problem)
{
    FileDescriptor package(::open(HostFileSystem::hostPath(*path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto contents = package ? openFolderBelow(package.get(), "Contents") : FileDescriptor();
    auto payload = contents ? openFolderBelow(contents.get(), "Payload") : FileDescriptor();
    if (!payload)
        problem = "it has no folder Contents/Payload";
    return payload;
}

std::optional<std::vector<std::uint8_t>> readInfo(const Ref<NSString>& path)
{
    FileDescriptor package(::open(HostFileSystem::hostPath(*path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto contents = package ? openFolderBelow(package.get(), "Contents") : FileDescriptor();
    auto info = contents ? openBelow(contents.get(), "Info.plist", O_RDONLY | O_NONBLOCK) : FileDescriptor();
    struct stat status {};
    if (!info || ::fstat(info.get(), &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > infoLimit)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t read = 0;
    // Reads the size that fstat gave. An early end, as when the file shrinks meanwhile, fails the
    // read instead of leaving zero bytes at the tail.
    while (read < bytes.size()) {
        const ssize_t got = ::read(info.get(), bytes.data() + read, bytes.size() - read);
        if (got <= 0)
            return std::nullopt;
        read += static_cast<std::size_t>(got);
    }
    return bytes;
}

// One folder directly below /Library/InputManagers, named plainly.
bool isInstallLocation(const std::string& location)
{
    // "/Library/InputManagers/Foo" passes. With a slash at its end it has no file name,
    // "/Library/InputManagers/Foo/Bar" has the wrong parent, and a path with ".." in the middle
    // differs from its normal form.
    const std::filesystem::path path(location);
    return path.is_absolute() && path.lexically_normal() == path && path.has_filename() && path.parent_path() == installFolderParent
        && path.filename() != "." && path.filename() != "..";
}

Ref<NSString> stringFor(const Ref<NSDictionary>& info, const char* key)
{
    // A key that is missing or holds no string still gives a string object, so callers can
    // dereference the result.
    auto value = cast<NSString>(info->objectForKey(NSString::fromUTF8(key)));
    return value ? value : ""_ns;
}

} // namespace

std::optional<Package> Package::open(const Ref<NSString>& path, std::string& problem)
{
    if (!path || !path->isAbsolutePath()) {
        problem = "it is not a package";
        return std::nullopt;
    }
    auto bytes = readInfo(path);
    auto info = bytes ? cast<NSDictionary>(PropertyList::fromData(*bytes)) : nullptr;
    if (!info) {
        problem = "it has no readable Contents/Info.plist";
        return std::nullopt;
    }
    Package package;
    package.path_ = path;
    package.name_ = stringFor(info, "CFBundleName");
    package.version_ = stringFor(info, "CFBundleShortVersionString");
    package.location_ = stringFor(info, "InstallLocation");
    if (!isInstallLocation(package.location_->UTF8String())) {
        problem = "its install location \"" + package.location_->UTF8String() + "\" is not a folder in " + installFolderParent;
        return std::nullopt;
    }
    auto payload = openPayload(path, problem);
    if (!payload || !walk(payload.get(), {}, std::nullopt, problem))
        return std::nullopt;
    auto items = namesIn(payload.get());
    // walk accepts a folder without entries, so an empty payload has to be caught here.
    if (!items || items->empty()) {
        problem = "its payload is empty";
        return std::nullopt;
    }
    package.items_ = std::move(*items);
    return package;
}

bool Package::install(std::string& problem) const
{
    if (::geteuid() != 0) {
        problem = "installing into " + installFolderParent + " takes an administrator's rights";
        return false;
    }
    // The location's folder belongs to root alone, so that nobody else can
    // put a link or a folder of theirs where the copy goes.
    const std::string parent = HostFileSystem::hostPath(installFolderParent);
    HostFileSystem::makeFolders(parent, 0755);
    struct stat status {};
    // lstat shows a link as a link, so one in the folder's place is refused. The mask 022 picks
    // the write bits of group and others: 0755 gives 0, while 0775 gives 020 and is refused.
    if (::lstat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0 || (status.st_mode & 022)) {
        problem = "\"" + installFolderParent + "\" is not a folder that only an administrator can change";
        return false;
    }
    auto payload = openPayload(path_, problem);
    if (!payload)
        return false;
    // The copy takes its place only once it is whole.
    std::string staging = parent + "/.installing-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and makes the folder with mode 0700. Sharing the
    // location's parent lets the later rename move it without copying.
    if (!::mkdtemp(staging.data())) {
        problem = "nothing can be written into \"" + installFolderParent + "\"";
        return false;
    }
    std::error_code ignored;
    const std::string location = HostFileSystem::hostPath(*location_);
    const bool copied = walk(payload.get(), {}, staging, problem) && ::chown(staging.c_str(), 0, 0) == 0 && ::chmod(staging.c_str(), 0755) == 0;
    if (copied) {
        // An earlier install goes; a link there is removed, not followed.
        std::filesystem::remove_all(location, ignored);
        // rename cannot replace a folder that still holds something, so a removal that failed
        // shows up here.
        if (::rename(staging.c_str(), location.c_str()) == 0)
            return true;
        problem = "\"" + location_->UTF8String() + "\" cannot be replaced";
    }
    std::filesystem::remove_all(staging, ignored);
    return false;
}
