#include "appkit/InputManagerLoader.h"

#include "appkit/NSAppKitVersion.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSArray.h"
#include "foundation/NSBundle.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSException.h"
#include "foundation/NSLog.h"
#include "foundation/NSNumber.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSString.h"
#include "foundation/NSThread.h"
#include "foundation/PropertyList.h"
#include "foundation/WriteAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// From here on only root's own folder counts (Mac OS X 10.5 and later).
constexpr double lastVersionWithEveryFolder = 900.0;

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

enum class Kind { folder, file };

// What is wrong with an item inside an InputManagers folder, named `shown`
// in the answer; nothing when it may be used.
std::optional<std::string> problemWith(const Ref<NSString>& platformPath, const std::string& shown, Kind kind)
{
    struct stat info {};
    if (::lstat(HostFileSystem::hostPath(*platformPath).c_str(), &info) != 0)
        return shown + (errno == ENOENT ? " is missing" : " cannot be examined: " + std::string(std::strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return shown + " is a symbolic link";
    if (kind == Kind::folder && !S_ISDIR(info.st_mode))
        return shown + " is not a folder";
    if (kind == Kind::file && !S_ISREG(info.st_mode))
        return shown + " is not a file";
    if (auto why = WriteAccess::othersMayWrite(info))
        return shown + " " + *why;
    return std::nullopt;
}

// A name that stays inside the folder it is looked up in.
bool isSingleName(const Ref<NSString>& name)
{
    if (!name)
        return false;
    const std::string text = name->UTF8String();
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos && text.find('\0') == std::string::npos;
}

bool asksToLoad(const id& value)
{
    if (auto number = cast<NSNumber>(value))
        return number->boolValue();
    if (auto text = cast<NSString>(value))
        return text->boolValue();
    return false;
}

// The visible entries of a folder in name order, so that the order of
// loading does not depend on the file system's.
std::vector<std::string> entriesOf(const std::string& hostFolder)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(hostFolder.c_str()));
    if (!directory)
        return names;
    while (const dirent* entry = ::readdir(directory.get()))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    return names;
}

class InputManagerLoader {
public:
    // Loads the Input Managers in the folder `below` the folder `top` (the
    // home folder or the platform's root), when `rule` allows it and every
    // folder from `top` down to it.
    void loadFolder(const Ref<NSString>& top, const char* below, WriteAccess::Rule rule);

private:
    // Whether the InputManagers folder is one that may be loaded from; logs
    // why not when it exists and may not.
    bool mayLoadFrom(const Ref<NSString>& top, const Ref<NSString>& folder, const char* below, WriteAccess::Rule rule);
    void loadInputManager(const Ref<NSString>& inputManager);
    // Loads the bundle's executable unless a copy of the bundle was loaded
    // already; what keeps it from loading, if anything.
    std::optional<std::string> loadBundle(const Ref<NSString>& bundlePath, const Ref<NSString>& bundleName, Ref<NSBundle>& loaded);
    // What went wrong, if anything.
    std::optional<std::string> initialisePrincipalClass(const NSBundle& bundle);

    std::set<std::u16string> loadedBundles_;
    std::set<const NSClass*> initialisedClasses_;
};

bool InputManagerLoader::mayLoadFrom(const Ref<NSString>& top, const Ref<NSString>& folder, const char* below, WriteAccess::Rule rule)
{
    struct stat info {};
    if (::lstat(HostFileSystem::hostPath(*folder).c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)))
        return false;
    // Whoever may write a folder on the way may put another folder in place
    // of the one below it. The top is wherever it leads (a home folder may
    // be a link, and the platform's root is wherever TOOLKIT_ROOT says);
    // below it no step may be a link.
    auto refusal = WriteAccess::firstRefusedOnTheWay(HostFileSystem::hostPath(*top), below, rule, true);
    if (!refusal)
        return true;
    NSLog("Not loading the Input Managers in %@: %@ %@", folder, top->stringByAppendingPathComponent(NSString::fromUTF8(refusal->item)), NSString::fromUTF8(refusal->why));
    return false;
}

void InputManagerLoader::loadFolder(const Ref<NSString>& top, const char* below, WriteAccess::Rule rule)
{
    auto folder = top->stringByAppendingPathComponent(NSString::fromUTF8(below));
    if (!mayLoadFrom(top, folder, below, rule))
        return;
    for (const auto& name : entriesOf(HostFileSystem::hostPath(*folder))) {
        auto inputManager = folder->stringByAppendingPathComponent(name);
        struct stat info {};
        if (::lstat(HostFileSystem::hostPath(*inputManager).c_str(), &info) != 0)
            continue;
        if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
            continue;
        loadInputManager(inputManager);
    }
}

void InputManagerLoader::loadInputManager(const Ref<NSString>& inputManager)
{
    auto refuse = [&inputManager](const std::string& why) { NSLog("Not loading the Input Manager %@: %@", inputManager, NSString::fromUTF8(why)); };

    if (auto why = problemWith(inputManager, "its folder", Kind::folder))
        return refuse(*why);
    auto infoPath = inputManager->stringByAppendingPathComponent("Info");
    if (auto why = problemWith(infoPath, "Info", Kind::file))
        return refuse(*why);
    auto info = cast<NSDictionary>(PropertyList::contentsOfFile(infoPath));
    if (!info)
        return refuse("Info is not a property list");
    if (!asksToLoad(info->objectForKey("LoadBundleOnLaunch"_ns)))
        return;
    auto bundleName = cast<NSString>(info->objectForKey("BundleName"_ns));
    if (!bundleName)
        return refuse("Info names no BundleName");
    if (!isSingleName(bundleName))
        return refuse("the BundleName \"" + bundleName->UTF8String() + "\" is not a name inside the folder");
    Ref<NSBundle> bundle;
    if (auto why = loadBundle(inputManager->stringByAppendingPathComponent(bundleName), bundleName, bundle))
        return refuse(*why);
    if (!bundle)
        return;
    if (auto why = initialisePrincipalClass(*bundle))
        NSLog("The Input Manager %@ is loaded, but %@", inputManager, NSString::fromUTF8(*why));
}

std::optional<std::string> InputManagerLoader::loadBundle(const Ref<NSString>& bundlePath, const Ref<NSString>& bundleName, Ref<NSBundle>& loaded)
{
    const std::string shown = bundleName->UTF8String();
    if (auto why = problemWith(bundlePath, shown, Kind::folder))
        return why;
    auto contents = bundlePath->stringByAppendingPathComponent("Contents");
    if (auto why = problemWith(contents, shown + "/Contents", Kind::folder))
        return why;
    if (auto why = problemWith(contents->stringByAppendingPathComponent("Info.plist"), shown + "/Contents/Info.plist", Kind::file))
        return why;

    auto bundle = NSBundle::bundleWithPath(bundlePath);
    if (!bundle)
        return shown + " is missing";
    bundle->setGuarded();
    auto identifier = bundle->bundleIdentifier();
    const std::u16string identity = identifier && identifier->length() > 0 ? u"identifier " + identifier->characters() : u"name " + bundleName->characters();
    if (loadedBundles_.contains(identity))
        return std::nullopt;

    auto executableName = cast<NSString>(bundle->infoDictionary()->objectForKey("CFBundleExecutable"_ns));
    if (!isSingleName(executableName))
        return shown + "/Contents/Info.plist names no executable inside Contents/MacOS";
    auto macOS = contents->stringByAppendingPathComponent("MacOS");
    if (auto why = problemWith(macOS, shown + "/Contents/MacOS", Kind::folder))
        return why;
    if (auto why = problemWith(macOS->stringByAppendingPathComponent(executableName), shown + "/Contents/MacOS/" + executableName->UTF8String(), Kind::file))
        return why;

    Ref<NSString> loadError;
    if (!bundle->loadAndReturnError(&loadError))
        return shown + " cannot be loaded: " + (loadError ? loadError->UTF8String() : std::string("unknown error"));
    loadedBundles_.insert(identity);
    loaded = bundle;
    return std::nullopt;
}

std::optional<std::string> InputManagerLoader::initialisePrincipalClass(const NSBundle& bundle)
{
    auto principalName = cast<NSString>(bundle.infoDictionary()->objectForKey("NSPrincipalClass"_ns));
    if (!principalName)
        return std::string("its Info.plist names no principal class (NSPrincipalClass)");
    auto principal = NSClassFromString(principalName);
    if (!principal)
        return "its principal class " + principalName->UTF8String() + " is not there";
    if (!initialisedClasses_.insert(principal.get()).second || !respondsToSelector(principal, "initialize"))
        return std::nullopt;
    try {
        sendMessage(principal, "initialize");
    } catch (const NSException& exception) {
        return principalName->UTF8String() + " raised " + exception.name() + " in initialize: " + exception.reason();
    }
    return std::nullopt;
}

} // namespace

void loadInputManagers()
{
    if (!NSThread::isMainThread())
        throw NSException(NSInternalInconsistencyException, "Input Managers are loaded on the main thread");
    InputManagerLoader loader;
    if (NSAppKitVersionNumber() > lastVersionWithEveryFolder) {
        loader.loadFolder("/"_ns, "Library/InputManagers", WriteAccess::othersThanRootMayWrite);
        return;
    }
    loader.loadFolder(NSHomeDirectory(), "Library/InputManagers", WriteAccess::othersMayWrite);
    loader.loadFolder("/"_ns, "Library/InputManagers", WriteAccess::othersMayWrite);
    loader.loadFolder("/"_ns, "Network/Library/InputManagers", WriteAccess::othersMayWrite);
}
