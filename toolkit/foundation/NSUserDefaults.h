#pragma once
// The current user's settings. A read looks in the application's own domain,
// then in the global domain that every application of the user shares, then
// in the fallbacks that the process registered; the first that holds the key
// answers. Persistent domains live in ~/Library/Preferences, the global one
// as .GlobalPreferences.plist, an application's as <identifier>.plist.
//
// Threads: every operation may be called from any thread; one mutex guards
// the domains in memory. Changes stay in memory until `synchronize`, which
// merges them into the files under the domain's cross-process lock, so that
// keys other processes changed meanwhile survive.

#include "foundation/NSObject.h"
#include "foundation/NSRange.h"
#include "foundation/NSString.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class NSArray;
class NSDictionary;
class NSMutableDictionary;

inline const Ref<NSString> NSGlobalDomain = NSString::fromUTF8("NSGlobalDomain");

class NSUserDefaults : public NSObject {
public:
    // Made on first use for the process's home folder and application.
    static Ref<NSUserDefaults> standardUserDefaults();
    // Saves the shared object's changes and lets it go; the next
    // standardUserDefaults starts afresh from HOME, the root and the files.
    static void resetStandardUserDefaults();

    // The defaults of the user whose home folder is `homeDirectory` (a
    // platform path), for the application whose domain is named
    // `applicationDomainName`. standardUserDefaults is one of these.
    NSUserDefaults(const Ref<NSString>& homeDirectory, const Ref<NSString>& applicationDomainName);
    ~NSUserDefaults() override;

    id objectForKey(const Ref<NSString>& key) const;
    // nil unless the value is a string (a number is not one).
    Ref<NSString> stringForKey(const Ref<NSString>& key) const;
    // nil unless the value is an array.
    Ref<NSArray> arrayForKey(const Ref<NSString>& key) const;
    // True for a number other than 0 and for text that reads as YES ("YES",
    // "true", "1"); false for anything else and for a missing key.
    bool boolForKey(const Ref<NSString>& key) const;
    // The number, or the numeric value of text; 0 for anything else.
    float floatForKey(const Ref<NSString>& key) const;
    NSInteger integerForKey(const Ref<NSString>& key) const;

    // In the application's domain. A nil value removes the key; a value
    // that a property list cannot hold raises NSInvalidArgumentException.
    void setObject(const id& value, const Ref<NSString>& forKey);
    void removeObjectForKey(const Ref<NSString>& key);

    // Stores this process's changes and reads in what other processes
    // stored. Costs a stat per domain when nothing changed. False when a
    // change could not be stored; it stays pending for the next attempt.
    bool synchronize();

    // nil for a domain that was never stored.
    Ref<NSDictionary> persistentDomainForName(const Ref<NSString>& name);
    // Stored at the next synchronize. Only the keys that differ from the
    // domain as this process last saw it are written, so a key that another
    // process stored meanwhile is kept. Raises NSInvalidArgumentException
    // for a nil domain, a value that a property list cannot hold, or a name
    // that isValidDomainName refuses.
    void setPersistentDomain(const Ref<NSDictionary>& domain, const Ref<NSString>& forName);
    // The whole domain goes at the next synchronize.
    void removePersistentDomainForName(const Ref<NSString>& name);
    // The domain's file is there but is no property list with a dictionary
    // at its root. Such a domain reads as empty, and its file stays as it is
    // until a store moves it aside.
    bool persistentDomainIsDamaged(const Ref<NSString>& name);
    // Every stored domain, NSGlobalDomain among them, in ascending order.
    Ref<NSArray> persistentDomainNames();

    // Fallbacks, held in memory only; later registrations replace earlier
    // values of the same key.
    void registerDefaults(const Ref<NSDictionary>& registrationDictionary);

    // Read-modify-write of a whole domain as one step under its
    // cross-process lock: `change` gets the domain as stored right now
    // (empty when it was never stored), with this process's unsaved changes
    // to it applied, and answers whether to store the result. A write from
    // another process can therefore never fall between the read and the
    // store. `change` must not call back into these defaults. False when the
    // name is refused or the result could not be stored.
    bool updatePersistentDomain(const Ref<NSString>& name, const std::function<bool(NSMutableDictionary&)>& change);

    // A name that stands for a file in the preferences folder: not empty,
    // no "/" and no leading ".", which would name files elsewhere.
    static bool isValidDomainName(const Ref<NSString>& name);

private:
    struct Domain;

    Domain& domainNamed(const Ref<NSString>& name);
    bool store(Domain& domain);
    void refresh(Domain& domain);

    Ref<NSString> preferencesFolder_;
    Ref<NSString> applicationDomainName_;
    mutable std::mutex mutex_;
    std::map<std::u16string, std::unique_ptr<Domain>> domains_;
    Domain* applicationDomain_ = nullptr;
    Domain* globalDomain_ = nullptr;
    Ref<NSMutableDictionary> registrationDomain_;
};
