#include "foundation/HostFileSystem.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::filesystem::path makeScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "host-file-system-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

// Bytes that differ from file to file and from place to place in a file, so
// that contents lent overlapping room or read into another file's room show.
std::vector<std::uint8_t> contentsOfFile(std::size_t index, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(index * 31 + i * 7 + i / 251);
    return bytes;
}

} // namespace

// Files read one after another into one arena keep their own contents, long
// after the arena is gone: through the room made to measure, blocks filled
// to their end and the next ones, an empty file, and a file larger than any
// block.
TEST(HostFileSystem, FilesReadIntoOneArenaKeepTheirOwnContents)
{
    const auto folderPath = makeScratchFolder();
    const std::vector<std::size_t> sizes = {2109, 1, 0, 40000, 30000, 65536, 2048, 700000, 3, 131072, 5000, 250000, 262144, 99};
    std::vector<std::size_t> readings;
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < sizes.size(); ++i)
            readings.push_back(i);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto bytes = contentsOfFile(i, sizes[i]);
        std::ofstream(folderPath / std::to_string(i), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<std::optional<HostFileSystem::HeldContents>> held;
    {
        const HostFileSystem::Folder folder(folderPath.string());
        ASSERT_TRUE(folder);
        HostFileSystem::ContentsArena arena;
        for (auto i : readings)
            held.push_back(folder.readFile(std::to_string(i), HostFileSystem::ReadLimit::image, arena));
        EXPECT_FALSE(folder.readFile("missing", HostFileSystem::ReadLimit::image, arena));
        EXPECT_FALSE(folder.readFile(std::to_string(sizes.size() - 1), 10, arena)) << "beyond the limit";
    }
    std::filesystem::remove_all(folderPath);

    for (std::size_t n = 0; n < readings.size(); ++n) {
        SCOPED_TRACE("reading " + std::to_string(n) + " of file " + std::to_string(readings[n]));
        ASSERT_TRUE(held[n]);
        const auto expected = contentsOfFile(readings[n], sizes[readings[n]]);
        const auto bytes = held[n]->bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
    }
}

// A file read into room the arena has left is read without its size being
// asked first; a pipe there must still not hold the reader up, nor a file
// that claims more than the limit be held.
TEST(HostFileSystem, AFolderWithRoomLeftNeitherWaitsForAPipeNorHoldsAHugeFile)
{
    for (const auto& special : specialFiles()) {
        SCOPED_TRACE(special.what);
        const auto folderPath = makeScratchFolder();
        const auto sample = contentsOfFile(1, 2000);
        std::ofstream(folderPath / "sample", std::ios::binary).write(reinterpret_cast<const char*>(sample.data()), static_cast<std::streamsize>(sample.size()));
        special.make(folderPath / "special");
        const auto report = reportOfChild([&] {
            const HostFileSystem::Folder folder(folderPath.string());
            HostFileSystem::ContentsArena arena;
            for (int i = 0; i < 2; ++i)
                if (!folder.readFile("sample", HostFileSystem::ReadLimit::image, arena))
                    return std::string("sample unread");
            if (arena.spare().empty())
                return std::string("no room left");
            const auto held = folder.readFile("special", HostFileSystem::ReadLimit::image, arena);
            return held && !held->empty() ? std::to_string(held->size) + " bytes held" : std::string("nothing held");
        });
        std::filesystem::remove_all(folderPath);
        if (report) {
            EXPECT_EQ(*report, "nothing held");
        }
    }
}
