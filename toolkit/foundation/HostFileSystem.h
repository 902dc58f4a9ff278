#pragma once
// The toolkit's one door to the Linux file system. Platform paths ("/Users/ann/
// Library/...") are mapped through TOOLKIT_ROOT here and nowhere else.

#include <cstdint>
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

std::optional<std::vector<std::uint8_t>> readFile(const std::string& hostPath);
bool writeFile(const std::string& hostPath, std::span<const std::uint8_t> bytes);
// Writes a temporary file beside the target and renames it into place; the
// file gets `mode` (the usual 0666) less the umask. `durable` also flushes it
// to the disk before the rename, for files whose loss would lose the user's
// data.
bool writeFileAtomically(const std::string& hostPath, std::span<const std::uint8_t> bytes, bool durable = false, unsigned mode = 0666);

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

} // namespace HostFileSystem
