#pragma once

#include "foundation/NSObject.h"
#include "foundation/NSRange.h"

#include <functional>
#include <initializer_list>
#include <vector>

class NSMutableArray;
class NSString;

// An ordered list of objects. It never holds nil; asking past its end
// raises NSRangeException, as on the platform.
class NSArray : public NSObject {
public:
    NSArray() = default;
    explicit NSArray(std::vector<id> objects);

    static Ref<NSArray> array() { return std::make_shared<NSArray>(); }
    static Ref<NSArray> arrayWithObjects(std::initializer_list<id> objects);
    static Ref<NSArray> arrayWithArray(const Ref<NSArray>& other);
    // nil on every failure and for a root that is not an array.
    static Ref<NSArray> arrayWithContentsOfFile(const Ref<NSString>& path);

    NSUInteger count() const { return objects_.size(); }
    id objectAtIndex(NSUInteger index) const;
    id firstObject() const { return objects_.empty() ? nullptr : objects_.front(); }
    id lastObject() const { return objects_.empty() ? nullptr : objects_.back(); }
    bool containsObject(const id& object) const { return indexOfObject(object) != NSNotFound; }
    // By isEqual:, as on the platform; indexOfObjectIdenticalTo: by identity.
    NSUInteger indexOfObject(const id& object) const;
    NSUInteger indexOfObjectIdenticalTo(const id& object) const;

    const std::vector<id>& objects() const { return objects_; }
    std::vector<id>::const_iterator begin() const { return objects_.begin(); }
    std::vector<id>::const_iterator end() const { return objects_.end(); }

    // sortedArrayUsingSelector: with compare:, for lists of strings: raises
    // NSInvalidArgumentException when an element is not a string.
    Ref<NSArray> sortedArrayUsingCompare() const;
    Ref<NSArray> sortedArrayUsingComparator(const std::function<NSComparisonResult(const id&, const id&)>& comparator) const;
    Ref<NSMutableArray> mutableCopy() const;
    bool writeToFile(const Ref<NSString>& path, bool atomically) const;

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override { return objects_.size(); }
    Ref<NSString> description() const override;

protected:
    std::vector<id> objects_;
};

class NSMutableArray : public NSArray {
public:
    using NSArray::NSArray;
    static Ref<NSMutableArray> array() { return std::make_shared<NSMutableArray>(); }
    static Ref<NSMutableArray> arrayWithCapacity(NSUInteger capacity);
    static Ref<NSMutableArray> arrayWithArray(const Ref<NSArray>& other);

    void addObject(const id& object);
    void insertObject(const id& object, NSUInteger atIndex);
    void removeObjectAtIndex(NSUInteger index);
    void removeObject(const id& object);
    void removeAllObjects() { objects_.clear(); }
    void replaceObjectAtIndex(NSUInteger index, const id& withObject);
    void addObjectsFromArray(const Ref<NSArray>& other);
};
