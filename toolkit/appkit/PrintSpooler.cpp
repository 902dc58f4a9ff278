/*
 * Lists the print queues and submits PDF documents through CUPS. The two helper classes own what
 * must be given back, the destination list and the temporary file, so every return path releases
 * them.
 */
#include "appkit/PrintSpooler.h"

#include "foundation/HostFileSystem.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace PrintSpooler {

namespace {

// The list is read once per call, and freed with it.
class Destinations {
public:
    Destinations() : count_(cupsGetDests2(CUPS_HTTP_DEFAULT, &destinations_)) {}
    ~Destinations() { cupsFreeDests(count_, destinations_); }
    Destinations(const Destinations&) = delete;
    Destinations& operator=(const Destinations&) = delete;

    // Clamped because a negative count would become a huge size in the conversion.
    std::span<const cups_dest_t> all() const { return {destinations_, static_cast<std::size_t>(std::max(count_, 0))}; }

private:
    // Must stay declared before count_: members are initialised in this order, and the call that
    // sets count_ also stores the list here. The other way round, nullptr would overwrite it.
    cups_dest_t* destinations_ = nullptr;
    int count_;
};

// A file of the host's temporary folder, removed when this ends.
class TemporaryFile {
public:
    TemporaryFile()
    {
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path(error);
        // mkstemps replaces the six X's in place, and its argument 4 is the length of ".pdf"; the
        // two must change together.
        path_ = (error ? std::filesystem::path("/tmp") : folder) / "toolkit-print-XXXXXX.pdf";
        // Made by mkstemps: a new name, readable by its owner only.
        fd_ = HostFileSystem::FileDescriptor(::mkstemps(path_.data(), 4));
        // An empty path tells print that there is no file, and the destructor that there is
        // nothing to remove.
        if (!fd_)
            path_.clear();
    }
    ~TemporaryFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Empty when no file could be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    HostFileSystem::FileDescriptor fd_;
};

} // namespace

Printers printers()
{
    Printers result;
    Destinations destinations;
    for (const auto& destination : destinations.all()) {
        const std::string name = destination.name;
        // CUPS lists a queue and its instances as separate entries with the same name, so "office"
        // and "office/draft" add "office" once.
        if (std::find(result.names.begin(), result.names.end(), name) == result.names.end())
            result.names.push_back(name);
        if (destination.is_default)
            result.defaultName = name;
    }
    return result;
}

std::optional<std::string> print(const std::string& printer, std::span<const std::uint8_t> pdf, const std::string& title)
{
    TemporaryFile file;
    if (file.path().empty() || !HostFileSystem::writeFile(file.path(), pdf))
        return "the document could not be written to a temporary file";
    // A job number of 0 means failure. The reason is copied into a string before it is returned.
    if (cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), file.path().c_str(), title.c_str(), 0, nullptr) == 0)
        return std::string(cupsLastErrorString());
    return std::nullopt;
}

} // namespace PrintSpooler
