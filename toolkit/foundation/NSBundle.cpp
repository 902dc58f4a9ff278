/*
 * Finds bundles by folder or by class, loads their code, and looks up their Info dictionary,
 * resources and localized strings. Folder lookups meet in bundleAt, which keeps one object for
 * each host folder in a process-wide table; a second table records which bundle was loading when a
 * class registered. Inside a bundle, files travel as paths relative to its folder:
 * executableInBundle and findResource choose one, mayRead has its say for guarded bundles, and
 * platformPathOf or hostPathOf makes the full path. The table lock, the cache lock and the load
 * lock are separate and not recursive, so mind what is called under each.
 */
#include "foundation/NSBundle.h"

#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSLog.h"
#include "foundation/NSString.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/OpenStepPropertyList.h"
#include "foundation/PropertyList.h"
#include "foundation/WriteAccess.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

const auto bundleRegistration = registerClass<NSBundle>("NSBundle", "");

struct Bundles {
    std::mutex mutex;
    // By host path: two roots may hold bundles at the same platform path.
    std::map<std::string, Ref<NSBundle>> byHostPath;
    // Holds just the classes registered during a load; bundleForClass gives the main bundle for a
    // class that is absent.
    std::unordered_map<const NSClass*, Ref<NSBundle>> byClass;
};

// Worker threads look up bundles until the toolkit joins them, which may be
// after static destructors have run.
Bundles& bundles()
{
    static Immortal<Bundles> shared;
    return *shared;
}

// Per thread, so that a load on one thread does not claim classes another thread registers
// meanwhile. Null outside a load.
thread_local Ref<NSBundle> loadingBundle;

std::string withoutTrailingSlashes(std::string path)
{
    // The length test keeps the root: "/a/b//" becomes "/a/b", but "///" stops at "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder names the platform used before language codes, still found in
// older bundles.
constexpr std::pair<std::string_view, std::string_view> legacyLanguageNames[] = {
    {"en", "English"}, {"de", "German"}, {"fr", "French"}, {"it", "Italian"}, {"es", "Spanish"}, {"ja", "Japanese"}, {"nl", "Dutch"},
};

// "de_DE.UTF-8" -> "de_DE"; nothing for the C locale.
std::string languageOfLocale(std::string_view locale)
{
    // A mark that is absent gives npos, so the earlier one wins and a name with neither stays
    // whole: "de_DE@euro" also gives "de_DE".
    locale = locale.substr(0, std::min(locale.find('.'), locale.find('@')));
    if (locale == "C" || locale == "POSIX")
        return {};
    return std::string(locale);
}

std::string preferredLanguage()
{
    auto languages = NSUserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages"_ns);
    // A first entry that is empty or no string is passed over in favour of the environment.
    if (auto first = cast<NSString>(languages ? languages->firstObject() : nullptr); first && first->length() > 0)
        return first->UTF8String();
    // The first variable that is set and not empty decides, even if it yields nothing: with
    // LC_ALL=C, a LANG of de_DE.UTF-8 is not looked at.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return languageOfLocale(value);
    }
    return {};
}

void addLanguageFolders(std::vector<std::string>& folders, const std::string& language)
{
    if (language.empty())
        return;
    // "de-DE" adds de-DE, de_DE, de and German. An older name works the other way: "German" adds
    // itself three times, then de. The repeats are left for preferredLocalizationFolders to drop.
    std::string underscored = language;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    std::string code = underscored.substr(0, underscored.find('_'));
    for (const auto& candidate : {language, underscored, code})
        folders.push_back(candidate);
    for (const auto& [legacyCode, name] : legacyLanguageNames) {
        if (code == legacyCode)
            folders.emplace_back(name);
        else if (language == name)
            folders.emplace_back(legacyCode);
    }
}

// The .lproj folders to search, best first: the preferred language, each
// form of it, then English.
std::vector<std::string> preferredLocalizationFolders()
{
    std::vector<std::string> folders;
    addLanguageFolders(folders, preferredLanguage());
    addLanguageFolders(folders, "en");
    // Keeps the first of equal names, so the order of preference survives: "de_DE" ends as de_DE,
    // de, German, en, English. A plain set would lose that order.
    std::vector<std::string> unique;
    for (auto& folder : folders)
        if (std::find(unique.begin(), unique.end(), folder) == unique.end())
            unique.push_back(std::move(folder));
    return unique;
}

// Null both for a file that cannot be read and for one that neither parser turns into a
// dictionary; stringsTable treats the two alike.
Ref<NSDictionary> readStringsTable(const std::string& hostPath)
{
    auto bytes = HostFileSystem::readFile(hostPath, HostFileSystem::ReadLimit::propertyList);
    if (!bytes)
        return nullptr;
    // XML and binary tables exist too; the usual one is OpenStep text
    // without the outer braces.
    if (auto table = cast<NSDictionary>(PropertyList::fromData(*bytes)))
        return table;
    return cast<NSDictionary>(OpenStepPropertyList::parse(PropertyList::textFromData(*bytes), true));
}

} // namespace

NSBundle::NSBundle(Token, const Ref<NSString>& path, const Ref<NSString>& runningExecutable)
    : path_(path)
    , hostPath_(HostFileSystem::hostPath(*path))
    , runningExecutable_(runningExecutable)
{
    std::error_code error;
    // Settled once for the life of the object, since resource, Info.plist and executable paths all
    // depend on it. The error_code form does not throw on a file system error, which counts as no
    // Contents.
    hasContents_ = std::filesystem::is_directory(hostPath_ + "/Contents", error);
}

Ref<NSBundle> NSBundle::bundleAt(const Ref<NSString>& path, const Ref<NSString>& runningExecutable)
{
    if (!path || !path->isAbsolutePath())
        return nullptr;
    // "/A/X.app" and "/A/X.app/" must lead to the same table key, or one folder would get two
    // objects.
    auto platform = NSString::fromUTF8(withoutTrailingSlashes(path->UTF8String()));
    auto host = HostFileSystem::hostPath(*platform);
    std::error_code error;
    if (!std::filesystem::is_directory(host, error))
        return nullptr;
    auto& shared = bundles();
    // Held from lookup to insertion, so that two threads asking for a new folder get the same
    // object.
    std::lock_guard lock(shared.mutex);
    auto& slot = shared.byHostPath[host];
    if (!slot)
        slot = std::make_shared<NSBundle>(Token(), platform, runningExecutable);
    return slot;
}

Ref<NSBundle> NSBundle::bundleWithPath(const Ref<NSString>& path) { return bundleAt(path, nullptr); }

// "/A/X.app/Contents/MacOS/X" gives "/A/X.app"; "/usr/bin/tool" gives "/usr/bin". Both folder
// names must match, so a MacOS folder outside Contents is itself the answer.
Ref<NSString> NSBundle::bundlePathForExecutable(const Ref<NSString>& executablePath)
{
    auto folder = executablePath->stringByDeletingLastPathComponent();
    auto contents = folder->stringByDeletingLastPathComponent();
    if (folder->lastPathComponent()->isEqualToString(u"MacOS") && contents->lastPathComponent()->isEqualToString(u"Contents"))
        return contents->stringByDeletingLastPathComponent();
    return folder;
}

Ref<NSBundle> NSBundle::mainBundle()
{
    // The initialiser runs once, and other threads wait for it, so the executable's path is worked
    // out a single time.
    static Immortal<Ref<NSBundle>> main([] {
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
        // An executable replaced while it runs reads as "<path> (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (executable.ends_with(deleted))
            executable.resize(executable.size() - deleted.size());
        auto platform = NSString::fromUTF8(HostFileSystem::platformPathAnywhere(executable));
        auto bundle = bundleAt(bundlePathForExecutable(platform), platform);
        // Keeps the result from being null when the executable's folder cannot be found, as
        // callers use it unchecked.
        return bundle ? bundle : std::make_shared<NSBundle>(Token(), "/"_ns, platform);
    }());
    return *main;
}

void NSBundle::setLoadingBundle(const Ref<NSBundle>& bundle) { loadingBundle = bundle; }

bool NSBundle::loadAndReturnError(Ref<NSString>* error)
{
    // Held through the whole load: a second thread waits, then finds loaded_ set. A failed load
    // leaves it unset, so a later call tries again.
    std::lock_guard lock(loadMutex_);
    if (loaded_ || runningExecutable_)
        return true;
    auto executable = executableInBundle();
    if (!executable) {
        if (error)
            *error = "the bundle has no executable"_ns;
        return false;
    }
    // A bundle's code may load another bundle from its initialisers.
    auto outer = std::exchange(loadingBundle, std::static_pointer_cast<NSBundle>(self()));
    // Shared with the application: one toolkit, one class registry.
    void* handle = ::dlopen(hostPathOf(*executable).c_str(), RTLD_NOW | RTLD_LOCAL);
    // Read at once, because a later call into the dynamic loader may replace or clear the message.
    const char* reason = handle ? nullptr : ::dlerror();
    // Put back before the result is looked at; otherwise a failed load would leave this thread
    // crediting later classes to the bundle.
    loadingBundle = std::move(outer);
    if (!handle) {
        if (error)
            *error = NSString::fromUTF8(reason ? reason : "the dynamic loader refused it");
        return false;
    }
    loaded_ = true;
    return true;
}

void NSBundle::classRegistered(const NSClass& cls)
{
    if (!loadingBundle)
        return;
    auto& shared = bundles();
    std::lock_guard lock(shared.mutex);
    shared.byClass[&cls] = loadingBundle;
}

Ref<NSBundle> NSBundle::bundleForClass(const NSClass* cls)
{
    {
        // The inner block gives up the lock before mainBundle runs. Its first call goes through
        // bundleAt, which takes the same mutex and would deadlock.
        auto& shared = bundles();
        std::lock_guard lock(shared.mutex);
        auto found = shared.byClass.find(cls);
        if (found != shared.byClass.end())
            return found->second;
    }
    return mainBundle();
}

Ref<NSString> NSBundle::platformPathOf(const std::string& relative) const
{
    // An empty path means the bundle's folder itself, as resourceFolder returns for a bundle
    // without Contents.
    return relative.empty() ? path_ : path_->stringByAppendingPathComponent(relative);
}

std::string NSBundle::hostPathOf(const std::string& relative) const { return relative.empty() ? hostPath_ : hostPath_ + "/" + relative; }

std::string NSBundle::resourceFolder() const { return hasContents_ ? "Contents/Resources" : ""; }

Ref<NSDictionary> NSBundle::infoDictionary() const
{
    // Held while reading, so the file is parsed once. The result is kept, even an empty one, and
    // not checked again: setGuarded must come before the first call to affect it.
    std::lock_guard lock(mutex_);
    const std::string infoPlist = hasContents_ ? "Contents/Info.plist" : "Info.plist";
    std::error_code error;
    // A refused file is stored as an empty dictionary, which also keeps the refusal from being
    // logged again. A missing file skips mayRead and ends up empty below.
    if (!infoDictionary_ && std::filesystem::exists(hostPathOf(infoPlist), error) && !mayRead(infoPlist))
        infoDictionary_ = NSDictionary::dictionary();
    if (!infoDictionary_) {
        auto bytes = HostFileSystem::readFile(hostPathOf(infoPlist), HostFileSystem::ReadLimit::propertyList);
        auto info = bytes ? cast<NSDictionary>(PropertyList::fromData(*bytes)) : nullptr;
        infoDictionary_ = info ? info : NSDictionary::dictionary();
    }
    return infoDictionary_;
}

Ref<NSString> NSBundle::bundleIdentifier() const { return cast<NSString>(infoDictionary()->objectForKey("CFBundleIdentifier"_ns)); }

Ref<NSString> NSBundle::resourcePath() const { return platformPathOf(resourceFolder()); }

std::optional<std::string> NSBundle::executableInBundle() const
{
    auto name = cast<NSString>(infoDictionary()->objectForKey("CFBundleExecutable"_ns));
    if (!name || name->length() == 0)
        return std::nullopt;
    // For the name "X" this is "Contents/MacOS/X", or plain "X" in a bundle without Contents.
    auto relative = (hasContents_ ? "Contents/MacOS/" : "") + name->UTF8String();
    std::error_code error;
    // Existence comes first, so that a missing executable costs no log line from mayRead.
    if (!std::filesystem::is_regular_file(hostPathOf(relative), error) || !mayRead(relative))
        return std::nullopt;
    return relative;
}

Ref<NSString> NSBundle::executablePath() const
{
    if (runningExecutable_)
        return runningExecutable_;
    auto relative = executableInBundle();
    return relative ? platformPathOf(*relative) : nullptr;
}

// stringsTable calls this with mutex_ held, so neither this nor mayRead may call infoDictionary,
// which locks it too.
std::optional<std::string> NSBundle::findResource(const std::string& fileName, const std::vector<std::string>& folders) const
{
    auto resources = resourceFolder();
    // The plain file leads the list, so a copy directly in the resource folder hides those in the
    // .lproj folders.
    std::vector<std::string> candidates {fileName};
    for (const auto& folder : folders)
        candidates.push_back(folder + ".lproj/" + fileName);
    for (const auto& candidate : candidates) {
        auto relative = resources.empty() ? candidate : resources + "/" + candidate;
        std::error_code error;
        // A guarded bundle passes over a copy it may not read, as if it were
        // not there.
        if (std::filesystem::exists(hostPathOf(relative), error) && mayRead(relative))
            return relative;
    }
    return std::nullopt;
}

bool NSBundle::mayRead(const std::string& relative) const
{
    if (!guarded_)
        return true;
    // One look at each step on the way: a strings table costs a few lstat
    // calls. A step that passes can be changed only by the user and root,
    // so the answer still holds when the file is read.
    auto refusal = WriteAccess::firstRefusedOnTheWay(hostPath_, relative, WriteAccess::othersMayWrite, false);
    if (!refusal)
        return true;
    // The log line gives both the file asked for and the step that was refused, the latter
    // starting from the bundle folder's name.
    auto shown = path_->lastPathComponent()->stringByAppendingPathComponent(NSString::fromUTF8(refusal->item));
    NSLog("Not reading %@: %@ %@", platformPathOf(relative), shown, NSString::fromUTF8(refusal->why));
    return false;
}

Ref<NSString> NSBundle::pathForResource(const Ref<NSString>& name, const Ref<NSString>& ofType) const
{
    if (!name || name->length() == 0)
        return nullptr;
    auto fileName = name->UTF8String();
    if (ofType && ofType->length() > 0)
        fileName += "." + ofType->UTF8String();
    // The folders are worked out anew for each call, so a changed language setting counts from the
    // next lookup.
    auto relative = findResource(fileName, preferredLocalizationFolders());
    return relative ? platformPathOf(*relative) : nullptr;
}

Ref<NSDictionary> NSBundle::stringsTable(const std::string& table, const std::vector<std::string>& folders) const
{
    // The folders are part of the key, so a change of language reads a new table instead of
    // reusing the old one. The NUL, which no file name can hold, keeps "a", "bc" apart from "ab",
    // "c".
    std::string key = table;
    for (const auto& folder : folders)
        key += '\0' + folder;
    std::lock_guard lock(mutex_);
    auto& slot = stringsTables_[key];
    if (!slot) {
        auto relative = findResource(table + ".strings", folders);
        auto found = relative ? readStringsTable(hostPathOf(*relative)) : nullptr;
        // A table that is not found is kept as an empty one, so the folders are not searched again
        // for every string.
        slot = found ? found : NSDictionary::dictionary();
    }
    return slot;
}

Ref<NSString> NSBundle::localizedStringForKey(const Ref<NSString>& key, const Ref<NSString>& value, const Ref<NSString>& table) const
{
    auto tableName = table && table->length() > 0 ? table->UTF8String() : std::string("Localizable");
    if (key) {
        // An entry that is not a string counts as missing and falls through to the default.
        if (auto found = cast<NSString>(stringsTable(tableName, preferredLocalizationFolders())->objectForKey(key)))
            return found;
    }
    if (value && value->length() > 0)
        return value;
    return key ? key : NSString::string();
}
