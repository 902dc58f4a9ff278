/*
 * Asks for existing files or folders through a modal session and keeps the accepted paths for the
 * caller to read. runModalForDirectory resets the previous choice, hands the session a description
 * of the question, and copies back what the session accepted. Each answer arrives as JSON text, is
 * brought to a plain absolute path and then checked against the file system and the panel's flags.
 * An empty list of chosen paths stands for a cancel throughout, so accepted choices hold at least
 * one path.
 */
#include "appkit/NSOpenPanel.h"

#include "appkit/ModalSession.h"
#include "foundation/NSArray.h"
#include "foundation/NSFileManager.h"
#include "foundation/NSLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::json;

const auto openPanelRegistration = registerClass<NSOpenPanel>("NSOpenPanel", "NSPanel");

// A nil string becomes JSON null, which keeps "not given" apart from an empty string.
json text(const Ref<NSString>& string) { return string ? json(string->UTF8String()) : json(nullptr); }

// The path without empty components or a trailing "/"; none for one that is
// not absolute, holds a zero byte, or steps through "." or "..": the root
// maps a path by joining it to the root's own, so ".." could climb out.
std::optional<std::string> cleanPath(const std::string& path)
{
    // The zero byte has to be looked for explicitly, since a std::string can carry one in its
    // middle.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::string clean;
    // Each turn takes the text up to the next slash: "/a//b/" gives "a", an empty component, "b"
    // and a last empty one, so the result is "/a/b". The bound includes path.size(), where substr
    // still yields an empty string.
    for (std::size_t at = 1; at <= path.size();) {
        const auto end = std::min(path.find('/', at), path.size());
        const auto component = path.substr(at, end - at);
        if (component == "." || component == "..")
            return std::nullopt;
        if (!component.empty())
            clean += "/" + component;
        at = end + 1;
    }
    // "/" and "//" leave no components and both stand for the root.
    return clean.empty() ? "/" : clean;
}

class OpenPanelSession final : public ModalSession {
public:
    OpenPanelSession(const NSOpenPanel& panel, Ref<NSString> file, std::optional<std::vector<std::string>> types)
        : panel_(panel), file_(std::move(file)), types_(std::move(types)) {}

    // The paths chosen; none when the panel was cancelled or nothing was
    // left that could answer it.
    std::vector<std::string> runUntilChosen() { return run() ? chosen_ : std::vector<std::string>(); }

    std::string description() const override
    {
        // Strings that are not valid UTF-8 get replacement characters here; the default handler
        // would throw instead.
        return json{
            {"kind", "open"},
            {"directory", text(panel_.directory())},
            {"file", text(file_)},
            {"types", types_ ? json(*types_) : json(nullptr)},
            {"canChooseFiles", panel_.canChooseFiles()},
            {"canChooseDirectories", panel_.canChooseDirectories()},
            {"allowsMultipleSelection", panel_.allowsMultipleSelection()},
        }.dump(-1, ' ', false, json::error_handler_t::replace);
    }

protected:
    // Returns nothing when the answer is accepted, a cancel included, and otherwise the reason it
    // is refused. A refusal leaves chosen_ untouched.
    std::optional<std::string> takeAnswer(const std::string& text) override
    {
        // With exceptions turned off, malformed text parses to a discarded value, which is no
        // object and so is refused below.
        const auto answer = json::parse(text, nullptr, false);
        const auto forms = std::string(panel_.allowsMultipleSelection() ? "{\"path\": path}, {\"paths\": [path, ...]}" : "{\"path\": path}") + " or {\"cancel\": true}";
        if (!answer.is_object() || answer.size() != 1)
            return "the open panel takes " + forms;
        if (answer.contains("cancel")) {
            if (answer["cancel"] != true)
                return "the open panel is cancelled by {\"cancel\": true}";
            chosen_.clear();
            return std::nullopt;
        }
        // Both forms become one list, so a single path goes through the same checks as several.
        json paths;
        if (answer.contains("path"))
            paths = json::array({answer["path"]});
        else if (answer.contains("paths") && panel_.allowsMultipleSelection())
            paths = answer["paths"];
        else
            return "the open panel takes " + forms;
        if (!paths.is_array() || paths.empty())
            return "\"paths\" is a list of one or more paths";
        // Paths gather in a local list and replace chosen_ once all have passed, so one bad path
        // among three chooses none of them. Order and duplicates are kept.
        std::vector<std::string> chosen;
        for (const auto& path : paths) {
            const auto clean = path.is_string() ? cleanPath(path.get<std::string>()) : std::nullopt;
            if (!clean)
                return "a path is absolute and free of \".\" and \"..\", not " + path.dump(-1, ' ', false, json::error_handler_t::replace);
            if (auto refusal = refusalOf(*clean))
                return refusal;
            chosen.push_back(*clean);
        }
        chosen_ = std::move(chosen);
        return std::nullopt;
    }

private:
    // Why the panel cannot choose what is at the path, if it cannot.
    std::optional<std::string> refusalOf(const std::string& clean) const
    {
        const auto path = NSString::fromUTF8(clean);
        const auto named = json(clean).dump();
        bool isFolder = false;
        if (!NSFileManager::defaultManager()->fileExistsAtPath(path, &isFolder))
            return "nothing exists at " + named;
        if (isFolder && !panel_.canChooseDirectories())
            return named + " is a folder, and the panel does not choose folders";
        if (!isFolder && !panel_.canChooseFiles())
            return named + " is not a folder, and the panel does not choose files";
        // Extensions are compared exactly, case included: "txt" does not admit "a.TXT". Folders
        // skip this test.
        if (!isFolder && types_ && std::find(types_->begin(), types_->end(), path->pathExtension()->UTF8String()) == types_->end())
            return named + " has none of the extensions " + json(*types_).dump();
        return std::nullopt;
    }

    // Held by reference, so the panel must outlive the session; its flags are read anew for each
    // answer.
    const NSOpenPanel& panel_;
    Ref<NSString> file_;
    // No value admits files of any extension, while an empty list admits no file at all.
    std::optional<std::vector<std::string>> types_;
    std::vector<std::string> chosen_;
};

} // namespace

Ref<NSOpenPanel> NSOpenPanel::openPanel() { return std::make_shared<NSOpenPanel>(); }

NSInteger NSOpenPanel::runModalForDirectory(const Ref<NSString>& directory, const Ref<NSString>& file, const Ref<NSArray>& types)
{
    chosen_.clear();
    // Takes effect before anything is asked, so the new folder stays even when the panel is
    // cancelled or cannot be answered.
    if (directory)
        directory_ = directory;
    if (!ModalSession::isAnswerable()) {
        NSLog("Open: nothing can answer the open panel; nothing is chosen");
        return NSCancelButton;
    }
    std::optional<std::vector<std::string>> extensions;
    if (types) {
        extensions.emplace();
        // Elements that are not strings are passed over; a list without strings therefore ends up
        // empty, not absent.
        for (const auto& type : *types)
            if (auto name = cast<NSString>(type))
                extensions->push_back(name->UTF8String());
    }
    OpenPanelSession session(*this, file, std::move(extensions));
    for (const auto& path : session.runUntilChosen())
        chosen_.push_back(NSString::fromUTF8(path));
    if (chosen_.empty())
        return NSCancelButton;
    // Choosing "/docs/a.txt" leaves the panel at "/docs", where a later run given a nil directory
    // starts.
    directory_ = chosen_.front()->stringByDeletingLastPathComponent();
    return NSOKButton;
}

Ref<NSArray> NSOpenPanel::filenames() const { return std::make_shared<NSArray>(std::vector<id>(chosen_.begin(), chosen_.end())); }

Ref<NSString> NSOpenPanel::filename() const { return chosen_.empty() ? nullptr : chosen_.front(); }
