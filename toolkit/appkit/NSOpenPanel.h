#pragma once
// The open panel: the user picks existing files or folders, asked as a
// modal session (ModalSession.h) of the kind "open":
//
//   {"kind": "open", "directory": the platform path it starts in or null,
//    "file": the name it proposes or null, "types": [extension, ...] or
//    null, "canChooseFiles", "canChooseDirectories",
//    "allowsMultipleSelection"}
//
// answered by {"path": "/platform/path"}, by {"paths": [path, ...]} where
// the panel allows several, or by {"cancel": true}. A path is absolute, with
// no "." or ".." among its components, and names something that exists
// (through the root, as every platform path does) of a kind the panel may
// choose: a folder only when it chooses folders, anything else only when
// it chooses files and, given types, has one of their extensions. An
// answer it cannot take is refused and the panel goes on waiting.
//
// A headless application without the automation channel has no one to
// ask: the panel logs one line, "Open: nothing can answer the open panel;
// nothing is chosen", and returns NSCancelButton at once.
//
// The platform puts a save panel between this class and NSPanel; nothing
// here saves, so there is none. The panel is never ordered on screen: the
// session is how it shows. Main thread only.

#include "appkit/NSPanel.h"
#include "foundation/NSString.h"

#include <vector>

class NSArray;

inline constexpr NSInteger NSOKButton = 1;
inline constexpr NSInteger NSCancelButton = 0;

class NSOpenPanel : public NSPanel {
public:
    // Use openPanel().
    NSOpenPanel() = default;
    // A new panel: files only, one at a time, as on the platform.
    static Ref<NSOpenPanel> openPanel();

    bool canChooseFiles() const { return canChooseFiles_; }
    void setCanChooseFiles(bool flag) { canChooseFiles_ = flag; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    void setCanChooseDirectories(bool flag) { canChooseDirectories_ = flag; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool flag) { allowsMultipleSelection_ = flag; }

    // Starts in `directory` (nil: where the panel last was) proposing
    // `file` (nil for none), offering the files with one of the extensions
    // in `types` (nil for all, a list of strings otherwise). NSOKButton once
    // something is chosen, NSCancelButton when the user cancels; the
    // previous choice is forgotten either way.
    NSInteger runModalForDirectory(const Ref<NSString>& directory, const Ref<NSString>& file, const Ref<NSArray>& types);

    // The platform paths chosen, in the order given; empty after a cancel.
    Ref<NSArray> filenames() const;
    // The first of them; nil when there is none.
    Ref<NSString> filename() const;
    // The folder the panel shows: the one it started in, and after a choice
    // the one holding the first item chosen.
    Ref<NSString> directory() const { return directory_; }

private:
    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    bool allowsMultipleSelection_ = false;
    Ref<NSString> directory_;
    std::vector<Ref<NSString>> chosen_;
};
