#pragma once
// A package as the package installer opens it: a folder "<name>.pkg" with
//
//   Contents/Info.plist   InstallLocation: the platform path it installs to,
//                         one folder directly below /Library/InputManagers;
//                         CFBundleName and CFBundleShortVersionString, shown
//   Contents/Payload/     what the install location holds afterwards
//
// The payload holds folders, regular files and symbolic links that stay
// within it, nothing else. A package that breaks these rules is damaged and
// is refused as a whole: it installs nothing.
//
// Paths are platform paths; the package is read through TOOLKIT_ROOT.

#include "foundation/NSString.h"

#include <optional>
#include <string>
#include <vector>

class Package {
public:
    // None, with what is wrong in `problem`, for a damaged package.
    static std::optional<Package> open(const Ref<NSString>& path, std::string& problem);

    const Ref<NSString>& path() const { return path_; }
    const Ref<NSString>& name() const { return name_; }
    const Ref<NSString>& version() const { return version_; }
    const Ref<NSString>& location() const { return location_; }
    // The payload's top-level items, by name, in the order of their names.
    const std::vector<std::string>& items() const { return items_; }

    // Replaces the install location with a copy of the payload, owned by
    // root and writable by nobody else (folders 0755, files 0644), as the
    // super-user only. The package is read again as it is copied; damage
    // found then leaves the location as it was. False, with the reason in
    // `problem`, when nothing was installed.
    bool install(std::string& problem) const;

private:
    Ref<NSString> path_;
    Ref<NSString> name_;
    Ref<NSString> version_;
    Ref<NSString> location_;
    std::vector<std::string> items_;
};
