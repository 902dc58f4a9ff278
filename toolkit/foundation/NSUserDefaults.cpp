/*
 * Answers setting lookups from dictionaries held in memory and carries edits to preference files
 * later. Each named domain is loaded from its file when first asked for and then kept for the life
 * of the object. An edit touches two places, the merged view that lookups read and a list of
 * pending changes, and synchronize replays that list onto the file's current entries. After a
 * store or a reload, the view is rebuilt from what was read plus whatever is still pending. One
 * non-recursive mutex covers the domain table and the registered fallbacks, so the private helpers
 * expect their caller to hold it.
 */
#include "foundation/NSUserDefaults.h"

#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSBundle.h"
#include "foundation/NSData.h"
#include "foundation/NSDate.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSException.h"
#include "foundation/NSNumber.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSProcessInfo.h"
#include "foundation/PreferencesFile.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

const auto userDefaultsRegistration = registerClass<NSUserDefaults>("NSUserDefaults", "");

constexpr std::string_view globalDomainFileName = ".GlobalPreferences.plist";
constexpr std::string_view domainFileExtension = ".plist";

// `depth` counts the containers around `value`: no more than 512 may be open
// at once in a file that the property-list readers accept.
bool isPropertyListValue(const id& value, int depth = 0)
{
    if (!value)
        return false;
    // Scalars are tested before the depth limit, so a string may sit inside the 512th container
    // while a container there is refused.
    if (value->isKindOfClass<NSString>() || value->isKindOfClass<NSNumber>() || value->isKindOfClass<NSData>() || value->isKindOfClass<NSDate>())
        return true;
    if (depth == 512)
        return false;
    if (auto array = cast<NSArray>(value))
        return std::all_of(array->begin(), array->end(), [&](const id& element) { return isPropertyListValue(element, depth + 1); });
    if (auto dictionary = cast<NSDictionary>(value))
        return std::all_of(dictionary->begin(), dictionary->end(),
            [&](const auto& entry) { return entry.first->template isKindOfClass<NSString>() && isPropertyListValue(entry.second, depth + 1); });
    return false;
}

// `depth` is that of `value` in its domain's file: 1 for a value stored
// under a key.
void requirePropertyListValue(const id& value, const char* operation, int depth)
{
    // Starting depth matters: a value under a key already has the domain's dictionary around it,
    // so it may nest 511 containers, while a whole domain checked from 0 may nest 512 including
    // itself.
    if (!isPropertyListValue(value, depth))
        throw NSException(NSInvalidArgumentException, std::string(operation) + ": attempt to insert a value that is not a property list");
}

// Replays pending edits in place. A null value is an instruction to delete the key, so it must not
// reach setObject.
void applyChanges(const NSDictionary::Storage& changes, NSMutableDictionary& dictionary)
{
    for (const auto& [key, value] : changes) {
        if (value)
            dictionary.setObject(value, key);
        else
            dictionary.removeObjectForKey(key);
    }
}

// Worker threads read the defaults until the toolkit joins them, which may
// be after static destructors have run.
struct StandardDefaults {
    // Guards the pointer below, not the settings object, which has its own mutex.
    std::mutex mutex;
    Ref<NSUserDefaults> defaults;
};

// The main bundle's identifier; the process name for a program that has
// none a file could be named after.
Ref<NSString> applicationDomainName()
{
    // The identifier may be nil, which isValidDomainName refuses. The process name is not checked
    // here; if it is refused later, domainNamed gives the domain no file.
    auto identifier = NSBundle::mainBundle()->bundleIdentifier();
    return NSUserDefaults::isValidDomainName(identifier) ? identifier : NSProcessInfo::processInfo()->processName();
}

StandardDefaults& standard()
{
    static Immortal<StandardDefaults> shared;
    return *shared;
}

} // namespace

// A persistent domain as this process knows it.
struct NSUserDefaults::Domain {
    // None for an application whose name no file may carry: its domain
    // lives in memory only.
    std::optional<PreferencesFile> file;
    // What was last read or stored, with the unsaved changes applied.
    Ref<NSMutableDictionary> contents = NSMutableDictionary::dictionary();
    // Keys changed by this process and not yet stored; nil marks a removal.
    NSDictionary::Storage changes;
    // removePersistentDomainForName, not yet carried out.
    bool removed = false;
    // The file existed when it was last read or written.
    bool stored = false;
    // The file was there at the last reading and could not be read.
    bool damaged = false;
    // Identity of the file at the last reading; refresh compares it with the present one to decide
    // whether to read again.
    PreferencesFile::Identity seen;

    // A removal with no later edits also counts, since the file still has to go.
    bool hasUnsavedChanges() const { return removed || !changes.empty(); }

    void takeReading(const PreferencesFile::Contents& reading)
    {
        // While a removal is pending, the file's entries must not reappear, so the view starts
        // empty. Unsaved edits go on top in either case: with a file of {a: 1, b: 2} and pending
        // {a: nil, c: 3}, lookups see {b: 2, c: 3}.
        contents = removed ? NSMutableDictionary::dictionary() : reading.dictionary;
        applyChanges(changes, *contents);
        stored = reading.identity.exists;
        damaged = reading.damaged;
        seen = reading.identity;
    }
};

Ref<NSUserDefaults> NSUserDefaults::standardUserDefaults()
{
    auto& shared = standard();
    std::lock_guard lock(shared.mutex);
    if (!shared.defaults)
        shared.defaults = std::make_shared<NSUserDefaults>(NSHomeDirectory(), applicationDomainName());
    return shared.defaults;
}

void NSUserDefaults::resetStandardUserDefaults()
{
    // The old object is moved out under the lock but saved and released after it, so file work
    // does not block threads asking for the shared object.
    Ref<NSUserDefaults> previous;
    {
        auto& shared = standard();
        std::lock_guard lock(shared.mutex);
        previous = std::move(shared.defaults);
    }
    if (previous)
        previous->synchronize();
}

NSUserDefaults::NSUserDefaults(const Ref<NSString>& homeDirectory, const Ref<NSString>& applicationDomainName)
    : preferencesFolder_(homeDirectory->stringByAppendingPathComponent("Library")->stringByAppendingPathComponent("Preferences"))
    , applicationDomainName_(applicationDomainName)
    , registrationDomain_(NSMutableDictionary::dictionary())
{
    std::lock_guard lock(mutex_);
    // These raw pointers stay good because domains_ holds each Domain through a unique_ptr and
    // entries are never erased. preferencesFolder_ must already be set, as domainNamed builds the
    // path from it.
    applicationDomain_ = &domainNamed(applicationDomainName_);
    globalDomain_ = &domainNamed(NSGlobalDomain);
}

NSUserDefaults::~NSUserDefaults() = default;

bool NSUserDefaults::isValidDomainName(const Ref<NSString>& name)
{
    if (!name || name->length() == 0 || name->characterAtIndex(0) == u'.')
        return false;
    // A "/" would lead into another folder, and a NUL would cut the path short in C file calls.
    const auto& units = name->characters();
    return units.find(u'/') == std::u16string::npos && units.find(u'\0') == std::u16string::npos;
}

NSUserDefaults::Domain& NSUserDefaults::domainNamed(const Ref<NSString>& name)
{
    // Finds or creates the domain; the caller must hold mutex_. A refused name still gets an
    // entry, with no file behind it. Every valid name gets a file, which updatePersistentDomain
    // relies on.
    auto& slot = domains_[name->characters()];
    if (!slot) {
        slot = std::make_unique<Domain>();
        if (isValidDomainName(name)) {
            auto fileName = name->isEqualToString(NSGlobalDomain) ? NSString::fromUTF8(globalDomainFileName)
                                                                  : name->stringByAppendingString(NSString::fromUTF8(domainFileExtension));
            slot->file.emplace(HostFileSystem::hostPath(*preferencesFolder_->stringByAppendingPathComponent(fileName)));
            slot->takeReading(slot->file->read());
        }
    }
    return *slot;
}

void NSUserDefaults::refresh(Domain& domain)
{
    // An unchanged identity skips the read and parse. Pending edits survive a reload because
    // takeReading applies them again.
    if (domain.file && domain.file->identity() != domain.seen)
        domain.takeReading(domain.file->read());
}

bool NSUserDefaults::store(Domain& domain)
{
    // With no file there is nothing to save: the pending list is dropped, the values stay in
    // contents, and the call counts as a success.
    if (!domain.file) {
        domain.changes.clear();
        domain.removed = false;
        return true;
    }
    // A removal followed by new edits does not come here; it goes through update below, which is
    // told of the removal by its last argument.
    if (domain.removed && domain.changes.empty()) {
        if (!domain.file->remove())
            return false;
        // Cleared before the reading is taken, or takeReading would go on treating the domain as
        // removed. On failure the flag is still set, so the next synchronize tries again.
        domain.removed = false;
        domain.takeReading(domain.file->read());
        return true;
    }
    // The edits are applied to the dictionary update supplies, not to this process's copy. If the
    // file now holds {a: 1, b: 5} and the pending list is {a: 2}, the result is {a: 2, b: 5}.
    auto written = domain.file->update(
        [&](NSMutableDictionary& dictionary) {
            applyChanges(domain.changes, dictionary);
            return true;
        },
        domain.removed);
    if (!written)
        return false;
    domain.changes.clear();
    domain.removed = false;
    domain.takeReading(*written);
    return true;
}

id NSUserDefaults::objectForKey(const Ref<NSString>& key) const
{
    if (!key)
        return nullptr;
    // Taken as an object once, not by each of the three domains.
    const id object = key;
    std::lock_guard lock(mutex_);
    for (const auto* dictionary : {applicationDomain_->contents.get(), globalDomain_->contents.get(), registrationDomain_.get()}) {
        if (auto value = dictionary->objectForKey(object))
            return value;
    }
    return nullptr;
}

// The type is checked after the search has ended, so a number in the application's domain gives
// nil here even if the global domain holds a string for that key.
Ref<NSString> NSUserDefaults::stringForKey(const Ref<NSString>& key) const { return cast<NSString>(objectForKey(key)); }

Ref<NSArray> NSUserDefaults::arrayForKey(const Ref<NSString>& key) const { return cast<NSArray>(objectForKey(key)); }

bool NSUserDefaults::boolForKey(const Ref<NSString>& key) const
{
    // The lock is released once objectForKey returns; the conversion works on the reference held
    // here.
    auto value = objectForKey(key);
    if (auto number = cast<NSNumber>(value))
        return number->boolValue();
    if (auto string = cast<NSString>(value))
        return string->boolValue();
    return false;
}

float NSUserDefaults::floatForKey(const Ref<NSString>& key) const
{
    auto value = objectForKey(key);
    if (auto number = cast<NSNumber>(value))
        return number->floatValue();
    if (auto string = cast<NSString>(value))
        return string->floatValue();
    return 0;
}

NSInteger NSUserDefaults::integerForKey(const Ref<NSString>& key) const
{
    auto value = objectForKey(key);
    if (auto number = cast<NSNumber>(value))
        return static_cast<NSInteger>(number->longLongValue());
    // Text follows NSString's reading rules, so "12 items" gives 12 and "items" gives 0.
    if (auto string = cast<NSString>(value))
        return static_cast<NSInteger>(string->longLongValue());
    return 0;
}

void NSUserDefaults::setObject(const id& value, const Ref<NSString>& forKey)
{
    if (!forKey)
        throw NSException(NSInvalidArgumentException, "setObject:forKey: nil key");
    if (!value) {
        removeObjectForKey(forKey);
        return;
    }
    // Checked before anything changes, so a refused value leaves both the view and the pending
    // list as they were.
    requirePropertyListValue(value, "setObject:forKey:", 1);
    std::lock_guard lock(mutex_);
    applicationDomain_->contents->setObject(value, forKey);
    // One entry per key: setting a key twice, or setting and then removing it, leaves the last
    // action to be stored.
    applicationDomain_->changes.insert_or_assign(forKey, value);
}

void NSUserDefaults::removeObjectForKey(const Ref<NSString>& key)
{
    if (!key)
        return;
    std::lock_guard lock(mutex_);
    applicationDomain_->contents->removeObjectForKey(key);
    // Recorded even if the key is not in memory, because another process may have stored it since
    // the last reading. Lookups then fall through to the global domain and the registered
    // fallbacks.
    applicationDomain_->changes.insert_or_assign(key, nullptr);
}

bool NSUserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    bool stored = true;
    for (auto& [name, domain] : domains_) {
        // store stands to the left of && so that it runs for each changed domain, even after an
        // earlier one failed.
        if (domain->hasUnsavedChanges())
            stored = store(*domain) && stored;
        else
            refresh(*domain);
    }
    return stored;
}

Ref<NSDictionary> NSUserDefaults::persistentDomainForName(const Ref<NSString>& name)
{
    if (!isValidDomainName(name))
        return nullptr;
    std::lock_guard lock(mutex_);
    auto& domain = domainNamed(name);
    // An existing file with an empty dictionary gives an empty result, not nil. Nil needs no
    // entries, no pending edits, and either a pending removal or no file at the last reading.
    if (domain.contents->count() == 0 && domain.changes.empty() && (domain.removed || !domain.stored))
        return nullptr;
    return std::make_shared<NSDictionary>(domain.contents->entries());
}

void NSUserDefaults::setPersistentDomain(const Ref<NSDictionary>& domain, const Ref<NSString>& forName)
{
    if (!domain)
        throw NSException(NSInvalidArgumentException, "setPersistentDomain:forName: nil domain");
    if (!isValidDomainName(forName))
        throw NSException(NSInvalidArgumentException, "setPersistentDomain:forName: invalid domain name");
    requirePropertyListValue(domain, "setPersistentDomain:forName:", 0);
    std::lock_guard lock(mutex_);
    auto& known = domainNamed(forName);
    // Both loops compare against the old contents, so these may be replaced only afterwards. Going
    // from {a: 1, b: 2} to {b: 2, c: 3} records a as removed and c as 3; b is left out, so a newer
    // b from another process survives.
    for (const auto& [key, value] : *known.contents) {
        if (!domain->objectForKey(key))
            known.changes.insert_or_assign(key, nullptr);
    }
    for (const auto& [key, value] : *domain) {
        auto current = known.contents->objectForKey(key);
        if (!current || !current->isEqual(*value))
            known.changes.insert_or_assign(key, value);
    }
    known.contents = domain->mutableCopy();
}

void NSUserDefaults::removePersistentDomainForName(const Ref<NSString>& name)
{
    if (!isValidDomainName(name))
        return;
    std::lock_guard lock(mutex_);
    auto& domain = domainNamed(name);
    domain.contents = NSMutableDictionary::dictionary();
    // Earlier edits belong to the domain being dropped. Edits made after this call collect afresh
    // and are stored along with the removal.
    domain.changes.clear();
    domain.removed = true;
}

bool NSUserDefaults::persistentDomainIsDamaged(const Ref<NSString>& name)
{
    if (!isValidDomainName(name))
        return false;
    std::lock_guard lock(mutex_);
    return domainNamed(name).damaged;
}

Ref<NSArray> NSUserDefaults::persistentDomainNames()
{
    std::vector<std::u16string> names;
    std::error_code error;
    // The folder is listed without the lock. If it cannot be opened, the error overload yields an
    // empty listing instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(HostFileSystem::hostPath(*preferencesFolder_), error)) {
        auto fileName = entry.path().filename().string();
        if (fileName == globalDomainFileName) {
            names.push_back(NSGlobalDomain->characters());
        } else if (fileName.size() > domainFileExtension.size() && fileName.ends_with(domainFileExtension)) {
            auto name = NSString::fromUTF8(fileName.substr(0, fileName.size() - domainFileExtension.size()));
            if (isValidDomainName(name))
                names.push_back(name->characters());
        }
    }
    std::lock_guard lock(mutex_);
    // Memory corrects the listing: a domain awaiting removal is taken out, and one with entries is
    // added even before its first save.
    for (const auto& [name, domain] : domains_) {
        if (domain->removed)
            std::erase(names, name);
        else if (domain->file && domain->contents->count() > 0)
            names.push_back(name);
    }
    // unique drops only neighbouring duplicates, so the sort has to come first; a domain found
    // both on disk and in memory is listed once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    auto result = NSMutableArray::arrayWithCapacity(names.size());
    for (auto& name : names)
        result->addObject(NSString::fromUTF16(std::move(name)));
    return result;
}

void NSUserDefaults::registerDefaults(const Ref<NSDictionary>& registrationDictionary)
{
    if (!registrationDictionary)
        return;
    std::lock_guard lock(mutex_);
    registrationDomain_->addEntriesFromDictionary(registrationDictionary);
}

bool NSUserDefaults::updatePersistentDomain(const Ref<NSString>& name, const std::function<bool(NSMutableDictionary&)>& change)
{
    if (!isValidDomainName(name))
        return false;
    std::lock_guard lock(mutex_);
    auto& domain = domainNamed(name);
    bool accepted = false;
    // change runs with mutex_ held, so calling back into this object would deadlock.
    auto written = domain.file->update(
        [&](NSMutableDictionary& dictionary) {
            applyChanges(domain.changes, dictionary);
            accepted = change(dictionary);
            return accepted;
        },
        domain.removed);
    if (!written)
        return false;
    // If change declined, the pending edits are kept and takeReading lays them over the fresh
    // reading. The method still returns true then, so true does not mean that the result was
    // stored.
    if (accepted) {
        domain.changes.clear();
        domain.removed = false;
    }
    domain.takeReading(*written);
    return true;
}
