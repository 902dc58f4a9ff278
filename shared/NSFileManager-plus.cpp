#include "shared/NSFileManager-plus.h"

#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"

namespace {

// Open to everyone but without others' write bit. The cache folder is shared
// by all of the user's applications and the install folder is loaded into
// every application, so no folder of ours may be writable by others; the
// umask may close it further, and nothing widens it afterwards.
constexpr unsigned long newFolderPermissions = 0777 & ~0002;

bool directoryOK(const Ref<NSString>& path)
{
    auto manager = NSFileManager::defaultManager();
    bool isDirectory = false;
    if (manager->fileExistsAtPath(path, &isDirectory) && isDirectory)
        return true;
    auto attributes = NSDictionary::dictionaryWithObjectsAndKeys({{NSFilePosixPermissions, NSNumber::numberWithUnsignedLong(newFolderPermissions)}});
    if (manager->createDirectoryAtPath(path, attributes))
        return true;
    // Every application of the user may be making the same folder at once:
    // one that another made since our test is as good as our own.
    return manager->fileExistsAtPath(path, &isDirectory) && isDirectory;
}

Ref<NSString> existingPath(Ref<NSString> path)
{
    auto manager = NSFileManager::defaultManager();
    while (path && !path->isEqualToString(u"") && !manager->fileExistsAtPath(path)) {
        auto parent = path->stringByDeletingLastPathComponent();
        // "/" is its own parent; it is missing only under a root that is.
        if (parent->isEqualToString(path))
            break;
        path = parent;
    }
    return path;
}

Ref<NSMutableArray> directoriesToAdd(Ref<NSString> path, const Ref<NSString>& existing)
{
    auto components = NSMutableArray::arrayWithCapacity(4);
    if (!path || !existing)
        return components;
    while (!path->isEqualToString(existing)) {
        components->insertObject(path->lastPathComponent(), 0);
        path = path->stringByDeletingLastPathComponent();
    }
    return components;
}

// An existing folder that may be written to: one question of the file
// system asks all three, since "." can be looked up and written in nothing
// else. Callers ask it before every file they store, so it must be cheap.
bool isWritableFolder(const Ref<NSFileManager>& manager, const Ref<NSString>& path)
{
    static Immortal<Ref<NSString>> itself("."_ns);
    return path && manager->isWritableFileAtPath(path->stringByAppendingPathComponent(*itself));
}

} // namespace

bool createWritableDirectory(const Ref<NSFileManager>&, const Ref<NSString>& path)
{
    auto manager = NSFileManager::defaultManager();
    if (isWritableFolder(manager, path))
        return true;
    auto existing = existingPath(path);
    auto missing = directoriesToAdd(path, existing);
    for (const auto& component : *missing) {
        existing = existing->stringByAppendingPathComponent(cast<NSString>(component));
        if (!directoryOK(existing))
            return false;
    }
    return true;
}
