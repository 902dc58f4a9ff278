#pragma once
// The toolkit's one door to the Linux file system. Platform paths ("/Users/ann/
// Library/...") are mapped through TOOLKIT_ROOT here and nowhere else.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class NSString;

namespace HostFileSystem {

// The Linux folder that stands for the platform's "/" ("" when it is "/").
std::string root();
// A program run from outside the root (a build product under a test's
// root) still has a platform path for its own files: the host's "/" appears
// as this volume, as a disk of the host would on the platform.
inline constexpr std::string_view hostVolume = "/Volumes/Host";

// An absolute platform path below the root; a relative path stays relative.
std::string hostPath(std::string_view platformPath);
std::string hostPath(const NSString& platformPath);
// The platform path of an absolute Linux path, none for one outside the root.
std::optional<std::string> platformPath(const std::string& hostPath);
// As platformPath, with a path outside the root reached below hostVolume.
std::string platformPathAnywhere(const std::string& hostPath);

// The most that readFile takes in, by the kind of file read: far beyond every
// honest file of the kind, far below what would exhaust memory.
namespace ReadLimit {
// Defaults domains, Info files, interface files, strings tables.
inline constexpr std::size_t propertyList = std::size_t(64) << 20;
// Cached samples and other TIFF images; a sample is some kilobytes, a
// large one at a large size a few megabytes.
inline constexpr std::size_t image = std::size_t(64) << 20;
// The list of every installed font: 15,000 fonts take a few megabytes.
inline constexpr std::size_t fontCatalog = std::size_t(256) << 20;
// The kernel holds arguments and environment to a few megabytes together.
inline constexpr std::size_t commandLine = std::size_t(16) << 20;
// Whatever a caller asks NSData for.
inline constexpr std::size_t data = std::size_t(1) << 30;
} // namespace ReadLimit

// A regular file's contents; none for anything else (a pipe, a device, a
// folder) and for a file larger than `limit`, as though it were absent.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& hostPath, std::size_t limit);
// Neither writer ever makes a file writable by others, whatever the umask.
bool writeFile(const std::string& hostPath, std::span<const std::uint8_t> bytes);
struct AtomicWrite {
    // Flushes the file to the disk before it takes its name, for files whose
    // loss would lose the user's data.
    bool durable = false;
    // Less the umask and less others' write bit.
    unsigned mode = 0666;
    // Writes only into a real folder (not a link to one) that belongs to the
    // effective user, so that nobody can send the file elsewhere by putting
    // a link or a folder of their own in its place.
    bool ownFolderOnly = false;
    // Removes what writers that were killed left behind: at the first such
    // write into a folder in this process, temporary files of the writers'
    // naming that are clearly stale.
    bool sweepsLeftovers = false;
};
// Writes a temporary file beside the target and renames it into place.
bool writeFileAtomically(const std::string& hostPath, std::span<const std::uint8_t> bytes, const AtomicWrite& how);
inline bool writeFileAtomically(const std::string& hostPath, std::span<const std::uint8_t> bytes, bool durable = false, unsigned mode = 0666)
{
    return writeFileAtomically(hostPath, bytes, AtomicWrite {.durable = durable, .mode = mode});
}

// A mode for something new: none of the toolkit's files or folders is ever
// writable by others, since any local user could then plant what every
// application of ours reads.
constexpr unsigned withoutOthersWrite(unsigned mode) { return mode & 07775; }

// Makes the folder and those missing above it, the folders above with 0777
// and the folder itself with `mode`, each less the umask and others' write
// bit. True when a folder is there at the end.
bool makeFolders(const std::string& hostPath, unsigned mode);

// Owns a file descriptor.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();
    int get() const { return fd_; }
    // Hands the descriptor to a new owner (fdopendir) and forgets it.
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A file's contents in room that they may share with the contents of other
// files (see ContentsArena): the bytes stay while anything holds them.
struct HeldContents {
    std::shared_ptr<const std::uint8_t> data;
    std::size_t size = 0;

    // Contents read on their own.
    static HeldContents holding(std::vector<std::uint8_t> bytes);
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
    bool empty() const { return size == 0; }
};

// Room for the contents of many small files that are read one after another
// and kept, such as the samples of a menu. After a first room made to
// measure, so that an arena that lends once costs what its contents do, the
// room comes in blocks, each twice as large as the one before up to a
// limit, whose pages are all made at one call as the block is taken:
// otherwise every page costs a fault of its own when the read first fills
// it, and a build keeps thousands of samples. A block lives as long as any
// contents in it. An arena is used on one thread at a time.
class ContentsArena {
public:
    // Room for `size` bytes, which holds the block it lies in.
    std::shared_ptr<std::uint8_t> take(std::size_t size);
    // The room left in the current block, into which a file may be read
    // before its size is known: a take of no more than this hands out its
    // first bytes.
    std::span<std::uint8_t> spare() const { return {block_.get() + used_, capacity_ - used_}; }

private:
    static constexpr std::size_t kSmallestBlock = std::size_t(64) << 10;
    static constexpr std::size_t kLargestBlock = std::size_t(256) << 10;
    std::shared_ptr<std::uint8_t[]> block_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// A folder held open, whose files are then reached by their names alone:
// the kernel looks up one name instead of walking the whole path again for
// every file, and every file comes from the folder that was opened, even
// when its path is changed meanwhile.
class Folder {
public:
    Folder() = default;
    // A folder that is not there, or is no folder, is not open.
    explicit Folder(const std::string& hostPath);
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // As readFile, for the file `name` in this folder, into room from
    // `arena`. A name with a "/" reaches below it. A pipe that a writer
    // has put bytes in gives those that are there at once.
    std::optional<HeldContents> readFile(const std::string& name, std::size_t limit, ContentsArena& arena) const;

private:
    FileDescriptor fd_;
};

} // namespace HostFileSystem
