#include "foundation/PreferencesFile.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSDictionary.h"
#include "foundation/PropertyList.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Domains and their locks are readable by their owner only, as on the
// platform: settings may hold what others should not read.
constexpr mode_t ownerOnly = 0600;

// Holds the exclusive lock on "<file>.lock" for as long as it lives. flock
// belongs to the open file description, so two threads of one process that
// each open the lock file exclude each other as two processes do.
class LockFile {
public:
    static std::optional<LockFile> acquire(const std::string& domainPath)
    {
        // The Preferences folder is its owner's alone, as on the platform.
        HostFileSystem::makeFolders(std::filesystem::path(domainPath).parent_path().string(), 0700);
        std::string lockPath = domainPath + ".lock";
        // O_NOFOLLOW: a link in the lock's place would have the open create
        // its target, wherever it points.
        HostFileSystem::FileDescriptor fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, ownerOnly));
        if (!fd)
            return std::nullopt;
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                return std::nullopt;
        }
        return LockFile(std::move(fd));
    }

private:
    explicit LockFile(HostFileSystem::FileDescriptor fd) : fd_(std::move(fd)) {}
    HostFileSystem::FileDescriptor fd_;
};

std::int64_t nanoseconds(const timespec& time) { return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

std::string utcTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Runs under the lock, so no other writer of the toolkit picks the same name
// between the check and the rename.
bool moveAside(const std::string& path)
{
    std::string base = path + ".damaged-" + utcTimestamp();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) == 0)
            continue;
        return ::rename(path.c_str(), candidate.c_str()) == 0;
    }
    return false;
}

} // namespace

PreferencesFile::Identity PreferencesFile::identity() const
{
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0)
        return {};
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
        nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

PreferencesFile::Contents PreferencesFile::read() const
{
    // A writer may rename a new file into place while this one is read; the
    // identity taken before and after tells whether the bytes belong to it.
    Contents contents;
    std::optional<std::vector<std::uint8_t>> bytes;
    for (int attempt = 0; attempt < 8; ++attempt) {
        contents.identity = identity();
        if (!contents.identity.exists)
            break;
        bytes = HostFileSystem::readFile(path_, HostFileSystem::ReadLimit::propertyList);
        if (identity() == contents.identity)
            break;
    }
    if (!contents.identity.exists) {
        contents.dictionary = NSMutableDictionary::dictionary();
        return contents;
    }
    auto dictionary = bytes ? cast<NSDictionary>(PropertyList::fromData(*bytes)) : nullptr;
    contents.damaged = !dictionary;
    contents.dictionary = dictionary ? dictionary->mutableCopy() : NSMutableDictionary::dictionary();
    return contents;
}

std::optional<PreferencesFile::Contents> PreferencesFile::update(const std::function<bool(NSMutableDictionary&)>& change, bool startEmpty) const
{
    auto lock = LockFile::acquire(path_);
    if (!lock)
        return std::nullopt;
    auto current = read();
    auto edited = startEmpty ? NSMutableDictionary::dictionary() : current.dictionary->mutableCopy();
    if (!change(*edited))
        return current;
    auto xml = PropertyList::XMLData(edited);
    if (!xml)
        return std::nullopt;
    if (current.damaged && !moveAside(path_))
        return std::nullopt;
    if (!HostFileSystem::writeFileAtomically(path_, *xml, {.durable = true, .mode = ownerOnly, .sweepsLeftovers = true}))
        return std::nullopt;
    return Contents {edited, identity(), false};
}

bool PreferencesFile::remove() const
{
    auto lock = LockFile::acquire(path_);
    if (!lock)
        return false;
    // Even a deliberate removal keeps what could not be read: it may be
    // the only copy of settings that a repair would recover.
    if (read().damaged)
        return moveAside(path_);
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}
