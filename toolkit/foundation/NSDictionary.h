#pragma once

#include "foundation/NSObject.h"
#include "foundation/NSRange.h"

#include <initializer_list>
#include <unordered_map>
#include <utility>

class NSArray;
class NSMutableDictionary;
class NSString;
class NSURL;

struct ObjectKeyHash {
    std::size_t operator()(const id& key) const { return key->hash(); }
};
struct ObjectKeyEqual {
    bool operator()(const id& a, const id& b) const { return a == b || a->isEqual(*b); }
};

// A map from keys to objects, by the keys' isEqual: and hash, without order.
class NSDictionary : public NSObject {
public:
    using Storage = std::unordered_map<id, id, ObjectKeyHash, ObjectKeyEqual>;

    NSDictionary() = default;
    explicit NSDictionary(Storage entries) : entries_(std::move(entries)) {}

    static Ref<NSDictionary> dictionary() { return std::make_shared<NSDictionary>(); }
    static Ref<NSDictionary> dictionaryWithObjectsAndKeys(std::initializer_list<std::pair<id, id>> keysAndObjects);
    // nil on every failure: a missing or unreadable file, a file that is not
    // a property list, a root that is not a dictionary.
    static Ref<NSDictionary> dictionaryWithContentsOfFile(const Ref<NSString>& path);
    // The same for what a URL names, read as foundation/URLLoading.h says;
    // blocks the caller until the read has ended.
    static Ref<NSDictionary> dictionaryWithContentsOfURL(const Ref<NSURL>& url);

    NSUInteger count() const { return entries_.size(); }
    id objectForKey(const id& key) const;
    Ref<NSArray> allKeys() const;
    Ref<NSArray> allValues() const;
    const Storage& entries() const { return entries_; }
    Storage::const_iterator begin() const { return entries_.begin(); }
    Storage::const_iterator end() const { return entries_.end(); }

    Ref<NSMutableDictionary> mutableCopy() const;
    // Writes an XML property list; atomically through a temporary file in
    // the same folder that is renamed into place.
    bool writeToFile(const Ref<NSString>& path, bool atomically) const;

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override { return entries_.size(); }
    Ref<NSString> description() const override;

protected:
    Storage entries_;
};

class NSMutableDictionary : public NSDictionary {
public:
    using NSDictionary::NSDictionary;
    static Ref<NSMutableDictionary> dictionary() { return std::make_shared<NSMutableDictionary>(); }
    static Ref<NSMutableDictionary> dictionaryWithDictionary(const Ref<NSDictionary>& other);

    // Raises NSInvalidArgumentException for a nil key or object.
    void setObject(const id& object, const id& forKey);
    void removeObjectForKey(const id& key);
    void removeAllObjects() { entries_.clear(); }
    void addEntriesFromDictionary(const Ref<NSDictionary>& other);
};
