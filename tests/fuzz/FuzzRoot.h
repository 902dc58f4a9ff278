#pragma once
// A platform root of its own for a fuzz target that reads files or asks
// for the application: made at the first run, HOME=/Users/ann inside it,
// removed as the process ends, so that no input reaches the user's files.

#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzRoot {
public:
    FuzzRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphwise-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        ::setenv("TOOLKIT_ROOT", root_.c_str(), 1);
        ::setenv("HOME", "/Users/ann", 1);
    }
    ~FuzzRoot() { std::filesystem::remove_all(root_); }
    FuzzRoot(const FuzzRoot&) = delete;
    FuzzRoot& operator=(const FuzzRoot&) = delete;

    // The Linux path of a platform path inside the root.
    std::filesystem::path host(const std::string& platformPath) const { return root_ / std::filesystem::path(platformPath).relative_path(); }

private:
    std::filesystem::path root_;
};
