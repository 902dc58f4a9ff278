/*
 * Checks what the process information and path functions report against what the system itself
 * says. Most checks read the running test process, with environment variables set for the duration
 * of a scope. The process name needs more: the test copies its own executable under another name,
 * runs only itself in that copy, and reads the log line the copy wrote. An environment variable
 * tells the two roles of that test apart.
 */
#include "EnvironmentVariable.h"
#include "foundation/Foundation.h"
#include "foundation/HostFileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(NSProcessInfo, DescribesThisProcess)
{
    EnvironmentVariable probe("PROCESS_INFO_PROBE", "a=b c");
    auto info = NSProcessInfo::processInfo();
    EXPECT_EQ(info, NSProcessInfo::processInfo());
    EXPECT_EQ(info->processName()->UTF8String(), "foundation_tests");
    EXPECT_EQ(info->processIdentifier(), ::getpid());

    auto arguments = info->arguments();
    ASSERT_GE(arguments->count(), 1u);
    EXPECT_EQ(cast<NSString>(arguments->objectAtIndex(0))->lastPathComponent()->UTF8String(), "foundation_tests");

    // The entry reads "PROCESS_INFO_PROBE=a=b c": the name ends at the first equals sign, and the
    // second belongs to the value.
    auto value = cast<NSString>(info->environment()->objectForKey("PROCESS_INFO_PROBE"_ns));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->UTF8String(), "a=b c");
}

TEST(NSProcessInfo, ARenamedCopyOfTheExecutableBearsItsNewName)
{
    // In the copy, this test only logs its process name.
    if (std::getenv("PROCESS_INFO_RENAMED_COPY")) {
        // Without this early return the copy would make and start a further copy of itself.
        NSLog("%@", NSProcessInfo::processInfo()->processName());
        return;
    }

    // The process number keeps concurrent runs out of each other's folder.
    const auto folder = fs::temp_directory_path() / ("process-info-" + std::to_string(::getpid()));
    const auto executable = folder / "Safari.app/Contents/MacOS/Safari";
    fs::create_directories(executable.parent_path());
    // On Linux this link leads to the executable of the running process, wherever it was started
    // from.
    fs::copy_file("/proc/self/exe", executable);
    fs::permissions(executable, fs::perms::owner_all);
    const auto logFile = folder / "stderr";

    // These entries stand before the inherited ones, so a lookup that takes the first match finds
    // them even if a name occurs twice. The library path lets the loader find the products'
    // libraries from the copy's new place.
    std::vector<std::string> environment{"PROCESS_INFO_RENAMED_COPY=1", std::string("LD_LIBRARY_PATH=") + GLYPHWISE_PRODUCTS_DIR + "/lib"};
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    // Holds pointers into the strings of `environment`, so that vector must be complete first:
    // growing it could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = executable.string(), filter = "--gtest_filter=NSProcessInfo.ARenamedCopyOfTheExecutableBearsItsNewName";
    char* argv[] = {program.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The log line is expected on standard error, which goes to a file here; the test framework's
    // own output is discarded.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Reading and clearing up come before the assertions, since a failed assertion leaves the
    // function at once and would leave the folder behind.
    auto bytes = HostFileSystem::readFile(logFile.string(), HostFileSystem::ReadLimit::data);
    fs::remove_all(folder);
    ASSERT_TRUE(bytes);
    const std::string logged(bytes->begin(), bytes->end());
    std::smatch match;
    // The whole output must be this single line: time with milliseconds, process name, process and
    // thread number in brackets, then the message.
    ASSERT_TRUE(std::regex_match(logged, match, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Safari\[(\d+):(\d+)\] Safari\n$)"))) << logged;
    EXPECT_EQ(std::stol(match[1]), child);
    EXPECT_EQ(std::stol(match[2]), child); // logged from its main thread
}

TEST(NSPathUtilities, HomeDirectoryIsTheHomeVariable)
{
    {
        EnvironmentVariable home("HOME", "/Users/ann");
        EXPECT_EQ(NSHomeDirectory()->UTF8String(), "/Users/ann");
    }
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_TRUE(account);
    {
        // With null given for HOME, the directory must come from the account's password entry
        // instead.
        EnvironmentVariable home("HOME", nullptr);
        EXPECT_EQ(NSHomeDirectory()->UTF8String(), account->pw_dir);
    }
    EXPECT_EQ(NSUserName()->UTF8String(), account->pw_name);
}

} // namespace
