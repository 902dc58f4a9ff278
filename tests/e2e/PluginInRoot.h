#pragma once
// The plug-in installed for the user of a scratch root, and where its menu
// stands in an application's menus.
//
//   ScratchRoot root;
//   installPlugin(root);
//   AutomatedApp app(productPath("TextEdit.app"), root.environment());
//   auto items = fontMenu(app);

#include "e2e/AutomatedApp.h"

namespace e2e {

inline const std::string menuTitle = "Glyphwise\u2122";

// The built bundle and its Info file in /Users/ann/Library/InputManagers.
inline void installPlugin(const ScratchRoot& root)
{
    auto target = root.hostPath("/Users/ann/Library/InputManagers/Glyphwise");
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy(productPath("InputManagers/Glyphwise"), target, std::filesystem::copy_options::recursive);
}

// The installed bundle's folder in the root.
inline std::filesystem::path installedBundle(const ScratchRoot& root)
{
    return root.hostPath("/Users/ann/Library/InputManagers/Glyphwise/Glyphwise.bundle");
}

// A global setting written through the defaults tool, as a user would.
inline void defaultsWrite(const ScratchRoot& root, const std::string& key, const std::vector<std::string>& value)
{
    std::string command = "TOOLKIT_ROOT='" + root.root().string() + "' HOME=/Users/ann '" + productPath("bin/defaults").string() + "' write -g " + key;
    for (const auto& word : value)
        command += " '" + word + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Where the font menu stands: the titles of the menus down to it and its
// index in the last; nothing when it is nowhere.
inline std::optional<std::pair<std::vector<std::string>, std::size_t>> placement(const json& items, std::vector<std::string> path = {})
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]["title"] == menuTitle)
            return std::make_pair(path, i);
        if (items[i]["submenu"].is_array()) {
            auto deeper = path;
            deeper.push_back(items[i]["title"]);
            if (auto found = placement(items[i]["submenu"], deeper))
                return found;
        }
    }
    return std::nullopt;
}

// The font menu's items in a `menus` answer; nothing while there is no
// font menu (a rebuild takes it out before its worker puts the new one in).
inline std::optional<json> fontMenuIn(const json& menus)
{
    auto where = placement(menus);
    if (!where)
        return std::nullopt;
    json items = menus;
    for (const auto& title : where->first)
        for (const auto& item : items)
            if (item["title"] == title) {
                items = item["submenu"];
                break;
            }
    return items[where->second]["submenu"];
}

inline json fontMenu(AutomatedApp& app)
{
    auto menus = app.command("menus")["menus"];
    auto items = fontMenuIn(menus);
    if (!items) {
        ADD_FAILURE() << "no font menu in " << menus.dump();
        return json::array();
    }
    return *items;
}

// Each item as a word: its font name, its title, or "---" for a separator.
inline std::vector<std::string> titles(const json& items)
{
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back(item["separator"] == true ? "---" : item["representedObject"].is_string() ? item["representedObject"].get<std::string>() : item["title"].get<std::string>());
    return result;
}

} // namespace e2e
