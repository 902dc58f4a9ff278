#pragma once
// Things that may stand where the toolkit expects a file it reads: a pipe,
// whose open waits for a writer, and a file that claims 100 GB without
// taking room on the disk. A reader given either must neither wait nor try
// to hold it all. Tests run the reading in a child (ChildProcess.h), so that
// a reader that waits or aborts fails the test instead of ending the run.

#include "foundation/ChildProcess.h"
#include "foundation/HostFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct SpecialFile {
    const char* what;
    void (*make)(const std::filesystem::path& path);
};

inline std::vector<SpecialFile> specialFiles()
{
    return {
        {"a pipe", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }},
        {"a sparse 100 GB file",
            [](const std::filesystem::path& path) {
                HostFileSystem::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
                ASSERT_TRUE(file) << path;
                ASSERT_EQ(::ftruncate(file.get(), off_t(100) << 30), 0) << path;
            }},
    };
}

// What `report` says when run in a child, as a reader of a special file must
// be; none, and a failure, when the child waited or did not end cleanly.
inline std::optional<std::string> reportOfChild(const std::function<std::string()>& report)
{
    auto outcome = runInChild(
        [&](int output) {
            const auto text = report();
            ::_exit(::write(output, text.data(), text.size()) < 0 ? 2 : 0);
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(outcome.finished) << "the reader waited";
    if (!outcome.finished)
        return std::nullopt;
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
    return outcome.output;
}
