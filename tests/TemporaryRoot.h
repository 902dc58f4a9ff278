#pragma once
// A fresh platform root for every test, with HOME=/Users/ann inside it, so
// that no test touches the user's own files. The standard user defaults are
// let go around each test, so that each starts from what the root holds.

#include "foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

class TemporaryRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphwise-root-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        if (const char* home = std::getenv("HOME"))
            savedHome = home;
        ::setenv("TOOLKIT_ROOT", root.c_str(), 1);
        ::setenv("HOME", "/Users/ann", 1);
        NSUserDefaults::resetStandardUserDefaults();
    }

    void TearDown() override
    {
        NSUserDefaults::resetStandardUserDefaults();
        std::filesystem::remove_all(root);
        // Later tests of the same program start from the process's own
        // environment, not from a root that is gone.
        ::unsetenv("TOOLKIT_ROOT");
        if (savedHome)
            ::setenv("HOME", savedHome->c_str(), 1);
    }

    // The Linux path of a platform path inside this root.
    std::filesystem::path host(std::string_view platformPath) const { return root / std::filesystem::path(platformPath).relative_path(); }
    std::filesystem::path preferences() const { return host("/Users/ann/Library/Preferences"); }
    std::filesystem::path globalDomainFile() const { return preferences() / ".GlobalPreferences.plist"; }

    static void writeText(const std::filesystem::path& path, std::string_view text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string readText(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path root;
    std::optional<std::string> savedHome;
};
