#pragma once
// A temporary root with a known umask, helpers that lay out a tree of
// folders, files and links in it, and a picture of every item below a
// folder, so that a test can state exactly what an operation changed.

#include "TemporaryRoot.h"

#include "foundation/NSString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

class FileTreeRoot : public TemporaryRoot {
protected:
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        previousUmask = ::umask(022);
        previousFolder = std::filesystem::current_path();
    }

    void TearDown() override
    {
        std::filesystem::current_path(previousFolder);
        ::umask(previousUmask);
        // Read-only folders of a test must not stop the clean-up.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_directory() && !entry.is_symlink())
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        TemporaryRoot::TearDown();
    }

    // Folders and files get exactly the mode given, whatever the umask.
    void makeFolder(std::string_view platformPath, mode_t mode = 0755) const
    {
        std::filesystem::create_directories(host(platformPath));
        ASSERT_EQ(::chmod(host(platformPath).c_str(), mode), 0);
    }
    void makeFile(std::string_view platformPath, std::string_view contents = "", mode_t mode = 0644) const
    {
        std::filesystem::create_directories(host(platformPath).parent_path());
        std::ofstream(host(platformPath), std::ios::binary) << contents;
        ASSERT_EQ(::chmod(host(platformPath).c_str(), mode), 0);
    }
    void makeLink(std::string_view platformPath, const std::filesystem::path& target) const
    {
        std::filesystem::create_directories(host(platformPath).parent_path());
        std::filesystem::create_symlink(target, host(platformPath));
    }

    static mode_t modeOf(const std::filesystem::path& path)
    {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    struct Item {
        char kind; // 'd' folder, 'f' file, 'l' link, '?' anything else
        mode_t mode;
        std::string contents; // a file's bytes, a link's target
        std::int64_t modified; // nanoseconds, when asked for
        bool operator==(const Item&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Item& item)
        {
            return out << item.kind << " " << std::oct << item.mode << std::dec << " \"" << item.contents << "\" @" << item.modified;
        }
    };
    using Picture = std::map<std::string, Item>;

    // Every item below `folder` (a Linux path), by its path relative to it;
    // links are pictured, never followed.
    static Picture picture(const std::filesystem::path& folder, bool withTimes = false)
    {
        Picture items;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            Item item{'?', static_cast<mode_t>(info.st_mode & 07777), "", 0};
            if (S_ISDIR(info.st_mode))
                item.kind = 'd';
            else if (S_ISREG(info.st_mode))
                item = {'f', item.mode, readText(entry.path()), 0};
            else if (S_ISLNK(info.st_mode))
                item = {'l', item.mode, std::filesystem::read_symlink(entry.path()).string(), 0};
            if (withTimes)
                item.modified = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
            items[entry.path().lexically_relative(folder).string()] = item;
        }
        return items;
    }
    Picture picture(bool withTimes = false) const { return picture(root, withTimes); }

    static Ref<NSString> ns(std::string_view text) { return NSString::fromUTF8(text); }

private:
    std::filesystem::path previousFolder;
    mode_t previousUmask = 022;
};
