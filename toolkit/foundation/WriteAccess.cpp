/*
 * Judges from owner and mode bits whether anyone beyond the permitted users could change a file or
 * folder. Two rules each answer for a single stat result, with a reason or with nothing.
 * firstRefusedOnTheWay applies the given rule to each step of a path, from the top down, and stops
 * at the first refusal.
 */
#include "foundation/WriteAccess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace WriteAccess {

namespace {

// The mask drops the file type, so 0100664 prints as "0664"; four digits and the NUL fit the
// buffer.
std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::optional<std::string> othersMayWrite(const struct stat& info)
{
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return "belongs to uid " + std::to_string(info.st_uid) + ", neither the user nor root";
    if (info.st_mode & S_IWOTH)
        return "is writable by everyone (mode " + octal(info.st_mode) + ")";
    if ((info.st_mode & S_IWGRP) && info.st_gid != 0)
        return "is writable by group " + std::to_string(info.st_gid) + " (mode " + octal(info.st_mode) + ")";
    return std::nullopt;
}

std::optional<std::string> othersThanRootMayWrite(const struct stat& info)
{
    if (info.st_uid != 0)
        return "belongs to uid " + std::to_string(info.st_uid) + ", not root";
    // Unlike in othersMayWrite, root's own group gets no exception: mode 0775 with uid 0 and gid 0
    // is refused here.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return "is writable by others than root (mode " + octal(info.st_mode) + ")";
    return std::nullopt;
}

std::optional<Refusal> firstRefusedOnTheWay(const std::string& hostFolder, std::string_view relative, Rule rule, bool followFolder)
{
    std::string path = hostFolder;
    std::string item;
    bool first = true;
    for (;;) {
        while (relative.starts_with('/'))
            relative.remove_prefix(1);
        const bool last = relative.empty();
        struct stat info {};
        const int examined = first && followFolder ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
        // The failed call is tested first: info is then still all zero, which would read as owned
        // by root with no write bits and pass the rule.
        std::optional<std::string> why;
        if (examined != 0)
            why = errno == ENOENT ? std::string("is missing") : "cannot be examined: " + std::string(std::strerror(errno));
        else if (S_ISLNK(info.st_mode))
            why = "is a symbolic link";
        else if (!S_ISDIR(info.st_mode) && !(last && S_ISREG(info.st_mode)))
            why = last ? "is neither a file nor a folder" : "is not a folder";
        else
            why = rule(info);
        if (why)
            return Refusal {item, *why};
        if (last)
            return std::nullopt;
        // With "a//b" below "/h" the loop examines /h, /h/a and /h/a/b, and names them "", "a" and
        // "a/b" in a refusal.
        const auto component = relative.substr(0, relative.find('/'));
        relative.remove_prefix(component.size());
        if (!path.ends_with('/'))
            path += '/';
        path += component;
        item.append(item.empty() ? "" : "/").append(component);
        first = false;
    }
}

} // namespace WriteAccess
