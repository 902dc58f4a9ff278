#pragma once
// The file manager: existence and access tests, folders, whole-tree copies,
// moves and removals, item attributes. Every path it is given is a platform
// path and goes through HostFileSystem::hostPath.
//
// The manager holds no state of its own, so the one default manager may be
// used from any thread at once. Failures are reported the platform's way, by
// NO or nil and nothing else.

#include "foundation/NSDictionary.h"
#include "foundation/NSObject.h"
#include "foundation/NSString.h"

class NSArray;
class NSData;

// Attribute keys and the values of NSFileType.
inline const Ref<NSString> NSFileType = NSString::fromUTF8("NSFileType");
inline const Ref<NSString> NSFileSize = NSString::fromUTF8("NSFileSize");
inline const Ref<NSString> NSFileModificationDate = NSString::fromUTF8("NSFileModificationDate");
inline const Ref<NSString> NSFileReferenceCount = NSString::fromUTF8("NSFileReferenceCount");
inline const Ref<NSString> NSFilePosixPermissions = NSString::fromUTF8("NSFilePosixPermissions");
inline const Ref<NSString> NSFileOwnerAccountID = NSString::fromUTF8("NSFileOwnerAccountID");
inline const Ref<NSString> NSFileGroupOwnerAccountID = NSString::fromUTF8("NSFileGroupOwnerAccountID");

inline const Ref<NSString> NSFileTypeDirectory = NSString::fromUTF8("NSFileTypeDirectory");
inline const Ref<NSString> NSFileTypeRegular = NSString::fromUTF8("NSFileTypeRegular");
inline const Ref<NSString> NSFileTypeSymbolicLink = NSString::fromUTF8("NSFileTypeSymbolicLink");
inline const Ref<NSString> NSFileTypeSocket = NSString::fromUTF8("NSFileTypeSocket");
inline const Ref<NSString> NSFileTypeCharacterSpecial = NSString::fromUTF8("NSFileTypeCharacterSpecial");
inline const Ref<NSString> NSFileTypeBlockSpecial = NSString::fromUTF8("NSFileTypeBlockSpecial");
inline const Ref<NSString> NSFileTypeUnknown = NSString::fromUTF8("NSFileTypeUnknown");

class NSFileManager : public NSObject {
public:
    static Ref<NSFileManager> defaultManager();

    // Both follow symbolic links: a link to a folder is a folder, a dangling
    // link is nothing.
    bool fileExistsAtPath(const Ref<NSString>& path) const;
    bool fileExistsAtPath(const Ref<NSString>& path, bool* isDirectory) const;
    // By access(2), that is for the real user of the process.
    bool isReadableFileAtPath(const Ref<NSString>& path) const;
    bool isWritableFileAtPath(const Ref<NSString>& path) const;

    // One folder below an existing one. NSFilePosixPermissions (an NSNumber)
    // gives the mode, 0777 without it; either way the process's umask limits
    // it, so a caller never gets a folder more open than its umask allows,
    // and no folder is made writable by others. NO when something exists at
    // the path already.
    bool createDirectoryAtPath(const Ref<NSString>& path, const Ref<NSDictionary>& attributes) const;
    // Replaces whatever file is at the path, atomically; NSFilePosixPermissions
    // as for folders, 0666 without it, and never writable by others.
    bool createFileAtPath(const Ref<NSString>& path, const Ref<NSData>& contents, const Ref<NSDictionary>& attributes) const;

    // Removes the item with everything inside it. A symbolic link is removed
    // as a link; the walk never leaves the tree, not even when a folder in it
    // is swapped for a link while it runs. NO when anything stays behind; "/"
    // and paths ending in "." or ".." are refused. The handler is ignored.
    bool removeFileAtPath(const Ref<NSString>& path, const id& handler) const;
    // Copies a whole tree: folders, files with their permissions (less
    // others' write bit) and modification dates, symbolic links as links. NO when anything exists at
    // the destination (which is left alone) or when any item cannot be
    // copied; a failed copy leaves nothing at the destination. The handler is
    // ignored.
    bool copyPath(const Ref<NSString>& source, const Ref<NSString>& toPath, const id& handler) const;
    // Renames, or copies and removes across file systems. NO when anything
    // exists at the destination.
    bool movePath(const Ref<NSString>& source, const Ref<NSString>& toPath, const id& handler) const;
    bool moveItemAtPath(const Ref<NSString>& source, const Ref<NSString>& toPath) const { return movePath(source, toPath, nullptr); }

    // The names in a folder, without "." and "..", in ascending order; nil
    // for a missing or unreadable folder.
    Ref<NSArray> contentsOfDirectoryAtPath(const Ref<NSString>& path) const;
    Ref<NSArray> directoryContentsAtPath(const Ref<NSString>& path) const { return contentsOfDirectoryAtPath(path); }

    // The attributes of the item itself (a link's own, not its target's);
    // nil when nothing is there.
    Ref<NSDictionary> attributesOfItemAtPath(const Ref<NSString>& path) const { return fileAttributesAtPath(path, false); }
    Ref<NSDictionary> fileAttributesAtPath(const Ref<NSString>& path, bool traverseLink) const;

    // nil when the working folder lies outside the platform's root and so has
    // no platform path.
    Ref<NSString> currentDirectoryPath() const;
};
