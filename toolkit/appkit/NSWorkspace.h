#pragma once
// The workspace hands URLs, documents, applications and folders to the
// desktop: `xdg-open` for URLs, documents and folders, and an application
// bundle's own executable for applications. Both are started without a
// shell and detached: the caller does not wait for them, and YES means that
// the request was handed on, not that the desktop carried it out. Whatever
// comes in is passed as a single argument that no program reads as an
// option: a URL that begins with "-" is refused, paths must be absolute.
//
// With TOOLKIT_WORKSPACE_LOG set to a file (a Linux path), nothing is
// started: each request is appended there as one JSON line, with the
// platform paths it was given (the contract that tests and the automation
// read):
//   {"openURL": URL}
//   {"launchApplication": NAME}
//   {"openFile": PATH, "application": PATH or null, "deactivate": BOOL}
//   {"selectFile": PATH, "rootedAtPath": PATH}
// Each line goes out in one append, so that lines of several processes
// logging into one file never interleave.
//
// The workspace holds no state; it may be used from any thread.

#include "foundation/NSObject.h"

class NSString;
class NSURL;

class NSWorkspace : public NSObject {
public:
    static Ref<NSWorkspace> sharedWorkspace();

    bool openURL(const Ref<NSURL>& url) const;
    // A name ("TextEdit", with or without ".app") looked for in
    // /Applications, then in the user's Applications folder, then beside
    // the running application; or the absolute platform path of a bundle.
    bool launchApplication(const Ref<NSString>& appName) const;
    // With an application (the platform path of its bundle), its executable
    // gets the document's platform path as its argument; without, the
    // desktop's default application opens the document, except a package
    // (".pkg"), which the system's package installer at
    // /System/Library/CoreServices/Installer.app opens. A document that an
    // application's running instance has open (RunningInstance.h) goes to
    // that instance instead of a new one. Deactivating the caller is left
    // to the desktop's window manager.
    bool openFile(const Ref<NSString>& fullPath, const Ref<NSString>& withApplication, bool andDeactivate) const;
    // Opens the folder that holds the file; with an empty or nil file, the
    // folder at the root path.
    bool selectFile(const Ref<NSString>& fullPath, const Ref<NSString>& inFileViewerRootedAtPath) const;
};
