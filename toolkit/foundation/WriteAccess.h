#pragma once
// Who besides a file's owner could change it. Code that the system loads by
// itself (Input Managers), and every file that such code reads, is trusted
// only while no one but the user and root could have put it there: whoever
// may write the file, or any folder on the way to it, may replace it.

#include <optional>
#include <string>
#include <string_view>

struct stat;

namespace WriteAccess {

// Why someone other than the user and root may change the item that `info`
// describes; nothing when no one else can. A group may write it when the
// group is root's.
std::optional<std::string> othersMayWrite(const struct stat& info);
// Why anyone but root may change it; nothing when only root can.
std::optional<std::string> othersThanRootMayWrite(const struct stat& info);

using Rule = std::optional<std::string> (*)(const struct stat& info);

// The first item that `rule` refuses on the way from `hostFolder` down
// through the components of `relative` (a path below it, "" for the folder
// alone), and why. Every item below `hostFolder` must be a folder, except
// the last, which may also be a regular file, and none may be a symbolic
// link. `hostFolder` itself is taken where it leads when `followFolder` is
// set (a home folder, the platform's root), else it may not be a link
// either. `item` is relative to `hostFolder`, "" for the folder itself.
struct Refusal {
    std::string item;
    std::string why;
};
std::optional<Refusal> firstRefusedOnTheWay(const std::string& hostFolder, std::string_view relative, Rule rule, bool followFolder);

} // namespace WriteAccess
