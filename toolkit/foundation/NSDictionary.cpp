/*
 * Keeps objects under keys, with lookup, comparison and copying in the base class and changes in
 * the mutable one. Both work on the same kind of storage, so turning one into the other copies the
 * entries while keys and objects stay shared. setObject turns nil away, which lets the comparison
 * use values unchecked.
 */
#include "foundation/NSDictionary.h"

#include "foundation/NSArray.h"
#include "foundation/NSException.h"
#include "foundation/NSString.h"
#include "foundation/OpenStepPropertyList.h"

namespace {
const auto dictionaryRegistration = registerClass<NSDictionary>("NSDictionary", "");
const auto mutableDictionaryRegistration = registerClass<NSMutableDictionary>("NSMutableDictionary", "NSDictionary");
} // namespace

Ref<NSDictionary> NSDictionary::dictionaryWithObjectsAndKeys(std::initializer_list<std::pair<id, id>> keysAndObjects)
{
    // Filled through setObject so that its rules hold here too: nil throws, and a repeated key
    // keeps the last object. Each pair has the key first, while setObject takes the object first.
    auto dictionary = std::make_shared<NSMutableDictionary>();
    for (const auto& [key, object] : keysAndObjects)
        dictionary->setObject(object, key);
    return std::make_shared<NSDictionary>(dictionary->entries());
}

id NSDictionary::objectForKey(const id& key) const
{
    if (!key)
        return nullptr;
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second;
}

Ref<NSArray> NSDictionary::allKeys() const
{
    std::vector<id> keys;
    keys.reserve(entries_.size());
    // The same walk as in allValues, so on an unchanged dictionary the two arrays match index by
    // index.
    for (const auto& entry : entries_)
        keys.push_back(entry.first);
    return std::make_shared<NSArray>(std::move(keys));
}

Ref<NSArray> NSDictionary::allValues() const
{
    std::vector<id> values;
    values.reserve(entries_.size());
    for (const auto& entry : entries_)
        values.push_back(entry.second);
    return std::make_shared<NSArray>(std::move(values));
}

Ref<NSMutableDictionary> NSDictionary::mutableCopy() const { return std::make_shared<NSMutableDictionary>(entries_); }

bool NSDictionary::isEqual(const NSObject& other) const
{
    auto* dictionary = dynamic_cast<const NSDictionary*>(&other);
    // With equal sizes, finding each key of this one in the other is enough; no walk the other way
    // is needed.
    if (!dictionary || dictionary->entries_.size() != entries_.size())
        return false;
    for (const auto& [key, value] : entries_) {
        auto found = dictionary->entries_.find(key);
        if (found == dictionary->entries_.end() || !value->isEqual(*found->second))
            return false;
    }
    return true;
}

Ref<NSString> NSDictionary::description() const { return OpenStepPropertyList::describe(self()); }

Ref<NSMutableDictionary> NSMutableDictionary::dictionaryWithDictionary(const Ref<NSDictionary>& other)
{
    return std::make_shared<NSMutableDictionary>(other ? other->entries() : Storage());
}

void NSMutableDictionary::setObject(const id& object, const id& forKey)
{
    if (!object || !forKey)
        throw NSException(NSInvalidArgumentException, "setObject:forKey: nil object or key");
    // For a key already there, only the object is replaced; the first key object stays.
    entries_.insert_or_assign(forKey, object);
}

void NSMutableDictionary::removeObjectForKey(const id& key)
{
    if (key)
        entries_.erase(key);
}

void NSMutableDictionary::addEntriesFromDictionary(const Ref<NSDictionary>& other)
{
    // Entries of the other dictionary win over those already here, and nil adds nothing.
    if (other)
        for (const auto& [key, value] : other->entries())
            entries_.insert_or_assign(key, value);
}
