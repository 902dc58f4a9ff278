#pragma once
// A folder that holds an executable and its resources, laid out as the
// platform lays out applications and plug-ins:
//
//   X.app/Contents/Info.plist
//   X.app/Contents/MacOS/<CFBundleExecutable>
//   X.app/Contents/Resources/<resources>, <language>.lproj/<table>.strings
//
// A folder without Contents (the folder of a bare command-line program)
// keeps Info.plist and resources at its top. Paths are platform paths.
//
// Threads: bundles are shared and may be asked from any thread; the Info
// dictionary and the strings tables are read once and kept.

#include "foundation/NSObject.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSDictionary;
class NSString;

class NSBundle : public NSObject {
public:
    // For an executable in X.app/Contents/MacOS, X.app; otherwise the folder
    // that holds the executable.
    static Ref<NSBundle> mainBundle();
    // The one bundle object for the folder at `path`; nil when no folder is
    // there.
    static Ref<NSBundle> bundleWithPath(const Ref<NSString>& path);
    // The bundle whose executable registered the class: a loaded plug-in's
    // for its classes, the main bundle for those of the application and the
    // toolkit.
    static Ref<NSBundle> bundleForClass(const NSClass* cls);
    static Ref<NSBundle> bundleForClass(const Ref<NSClass>& cls) { return bundleForClass(cls.get()); }

    // Classes registered on this thread while a bundle is set belong to it;
    // the code that loads a bundle's executable sets it around the load.
    static void setLoadingBundle(const Ref<NSBundle>& bundle);
    // Told by the class registry of every class it registers.
    static void classRegistered(const NSClass& cls);

    // Where the bundle of a main executable lies: X.app for
    // X.app/Contents/MacOS/X, else the executable's folder.
    static Ref<NSString> bundlePathForExecutable(const Ref<NSString>& executablePath);

    // Loads the interface file `<name>.plist` from the resources of the
    // bundle that holds the owner's class, with `owner` as the file's owner;
    // false, with a log line saying why, when it cannot. Defined with the
    // interface files.
    static bool loadNibNamed(const Ref<NSString>& name, const id& owner);

    // Made only by the class operations above, so that one folder has one
    // bundle object.
    class Token {
        friend class NSBundle;
        Token() = default;
    };
    NSBundle(Token, const Ref<NSString>& path, const Ref<NSString>& runningExecutable);

    Ref<NSString> bundlePath() const { return path_; }
    // Contents/Info.plist; empty when it is missing or unreadable.
    Ref<NSDictionary> infoDictionary() const;
    Ref<NSString> bundleIdentifier() const;
    Ref<NSString> resourcePath() const;
    // Contents/MacOS/<CFBundleExecutable> (for the main bundle, the running
    // executable); nil when there is no such file.
    Ref<NSString> executablePath() const;
    // Loads the executable as the bundle's code: the classes it registers
    // as it loads belong to the bundle. On failure, false and the dynamic
    // loader's reason in `error`. The code stays until the process ends (its
    // classes point into it); a bundle already loaded, the main bundle
    // among them, answers true at once.
    bool loadAndReturnError(Ref<NSString>* error);

    // `name` with the extension `ofType` (none when nil or empty), looked
    // for in the resource folder, then in the .lproj folders of the
    // preferred language (the first of the AppleLanguages setting, else the
    // language of LC_ALL, LC_MESSAGES or LANG), by its code and by its older
    // English name (de, German), then in English ones; nil when it is
    // nowhere.
    Ref<NSString> pathForResource(const Ref<NSString>& name, const Ref<NSString>& ofType) const;
    // The entry for `key` in the strings table `table` ("Localizable" when
    // nil or empty) found as pathForResource finds "<table>.strings". Where
    // the table lacks the key: `value`, or the key itself when `value` is
    // nil or empty.
    Ref<NSString> localizedStringForKey(const Ref<NSString>& key, const Ref<NSString>& value, const Ref<NSString>& table) const;

    // For a bundle whose files decide what the process runs (an Input
    // Manager's), so that no one but the user and root can change what it
    // reads: from then on its Info.plist, executable and resources count
    // only when neither they nor a folder from the bundle's down to them is
    // a symbolic link or may be written by others than the user and root
    // (WriteAccess.h). Anything else is absent, as if it were not there
    // (a resource search goes on to the next folder), and each refusal costs
    // one log line; a strings table is refused once, as it is read once.
    // The folders above the bundle are its loader's to check.
    void setGuarded() { guarded_ = true; }

private:
    static Ref<NSBundle> bundleAt(const Ref<NSString>& path, const Ref<NSString>& runningExecutable);
    // Below the bundle: the platform path, and the host path to read it at.
    Ref<NSString> platformPathOf(const std::string& relative) const;
    std::string hostPathOf(const std::string& relative) const;
    std::string resourceFolder() const;
    // The executable's path below the bundle, when it is there.
    std::optional<std::string> executableInBundle() const;
    // The path below the bundle.
    std::optional<std::string> findResource(const std::string& fileName, const std::vector<std::string>& folders) const;
    Ref<NSDictionary> stringsTable(const std::string& table, const std::vector<std::string>& folders) const;
    // Whether the file or folder at the path below the bundle may be read;
    // logs why not.
    bool mayRead(const std::string& relative) const;

    Ref<NSString> path_;
    // Taken when the bundle is made, so that it keeps reading its own files
    // even if the root changes afterwards (tests change it between cases).
    std::string hostPath_;
    bool hasContents_ = false;
    Ref<NSString> runningExecutable_;
    mutable std::mutex mutex_;
    // Apart from mutex_: the code being loaded may read the bundle.
    std::mutex loadMutex_;
    bool loaded_ = false;
    std::atomic<bool> guarded_ = false;
    mutable Ref<NSDictionary> infoDictionary_;
    mutable std::map<std::string, Ref<NSDictionary>> stringsTables_;
};
