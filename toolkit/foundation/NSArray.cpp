/*
 * Implements the immutable array and its mutable subclass over one shared vector of object
 * references. Indexes and nil are checked before the vector is touched, so a call that raises for
 * either leaves the array as it was. Because nil is refused on the way in, searching and comparing
 * can dereference elements without testing them. Copies and sorts build a new array that shares
 * the same elements: changing the list of one does not affect the other, but changing an element
 * shows in both.
 */
#include "foundation/NSArray.h"

#include "foundation/NSException.h"
#include "foundation/NSString.h"
#include "foundation/OpenStepPropertyList.h"

#include <algorithm>

namespace {
// Constants whose initialisers do the registering; within one file they run in the order written,
// so NSArray is registered before the class that names it as parent.
const auto arrayRegistration = registerClass<NSArray>("NSArray", "");
const auto mutableArrayRegistration = registerClass<NSMutableArray>("NSMutableArray", "NSArray");

// The bounds print as a half-open range: index 3 in an array of three reads "index 3 beyond bounds
// [0 .. 3)".
[[noreturn]] void raiseIndex(const char* operation, NSUInteger index, NSUInteger count)
{
    throw NSException(NSRangeException, std::string(operation) + ": index " + std::to_string(index) + " beyond bounds [0 .. " + std::to_string(count) + ")");
}

void requireObject(const id& object, const char* operation)
{
    if (!object)
        throw NSException(NSInvalidArgumentException, std::string(operation) + ": attempt to insert nil");
}
} // namespace

NSArray::NSArray(std::vector<id> objects) : objects_(std::move(objects))
{
    // Checked after the move into the member; if one element is nil the exception leaves the
    // constructor and no array comes into being.
    for (const auto& object : objects_)
        requireObject(object, "NSArray");
}

Ref<NSArray> NSArray::arrayWithObjects(std::initializer_list<id> objects) { return std::make_shared<NSArray>(std::vector<id>(objects)); }

Ref<NSArray> NSArray::arrayWithArray(const Ref<NSArray>& other) { return std::make_shared<NSArray>(other ? other->objects_ : std::vector<id>()); }

id NSArray::objectAtIndex(NSUInteger index) const
{
    if (index >= objects_.size())
        raiseIndex("objectAtIndex:", index, objects_.size());
    return objects_[index];
}

// The first match wins, and each element is asked whether it equals the argument. Nil must return
// early, since the argument is dereferenced.
NSUInteger NSArray::indexOfObject(const id& object) const
{
    if (!object)
        return NSNotFound;
    for (NSUInteger i = 0; i < objects_.size(); ++i)
        if (objects_[i]->isEqual(*object))
            return i;
    return NSNotFound;
}

NSUInteger NSArray::indexOfObjectIdenticalTo(const id& object) const
{
    // Compares the pointers alone, so an equal but distinct object is not found.
    auto found = std::find(objects_.begin(), objects_.end(), object);
    return found == objects_.end() ? NSNotFound : static_cast<NSUInteger>(found - objects_.begin());
}

Ref<NSArray> NSArray::sortedArrayUsingCompare() const
{
    // Every element is taken as a string once, not at each of the n log n
    // comparisons: a font list sorts thousands of names. A single element
    // is never compared, so it need not be a string.
    struct Entry {
        const NSString* string;
        // Points into objects_, which stays unchanged during the sort; moving entries therefore
        // copies two pointers and no reference counts.
        const id* object;
    };
    std::vector<Entry> entries;
    entries.reserve(objects_.size());
    for (const auto& object : objects_) {
        const auto* string = dynamic_cast<const NSString*>(object.get());
        if (!string && objects_.size() > 1)
            throw NSException(NSInvalidArgumentException, "compare: sent to an object that is not a string");
        entries.push_back({string, &object});
    }
    // True only for a strict "comes before", as the sort requires; equal strings keep their
    // original order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.string->compare(*b.string) == NSOrderedAscending; });
    std::vector<id> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries)
        sorted.push_back(*entry.object);
    return std::make_shared<NSArray>(std::move(sorted));
}

Ref<NSArray> NSArray::sortedArrayUsingComparator(const std::function<NSComparisonResult(const id&, const id&)>& comparator) const
{
    auto sorted = objects_;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const id& a, const id& b) { return comparator(a, b) == NSOrderedAscending; });
    return std::make_shared<NSArray>(std::move(sorted));
}

Ref<NSMutableArray> NSArray::mutableCopy() const { return std::make_shared<NSMutableArray>(objects_); }

bool NSArray::isEqual(const NSObject& other) const
{
    // The cast also accepts a mutable array, so the two kinds are equal when their elements match
    // in order. Sizes are compared first, which keeps the loop's index valid for both.
    auto* array = dynamic_cast<const NSArray*>(&other);
    if (!array || array->objects_.size() != objects_.size())
        return false;
    for (NSUInteger i = 0; i < objects_.size(); ++i)
        if (!objects_[i]->isEqual(*array->objects_[i]))
            return false;
    return true;
}

Ref<NSString> NSArray::description() const { return OpenStepPropertyList::describe(self()); }

Ref<NSMutableArray> NSMutableArray::arrayWithCapacity(NSUInteger capacity)
{
    auto array = std::make_shared<NSMutableArray>();
    // Reserves memory only; the count is still 0.
    array->objects_.reserve(capacity);
    return array;
}

Ref<NSMutableArray> NSMutableArray::arrayWithArray(const Ref<NSArray>& other)
{
    return std::make_shared<NSMutableArray>(other ? other->objects() : std::vector<id>());
}

void NSMutableArray::addObject(const id& object)
{
    requireObject(object, "addObject:");
    objects_.push_back(object);
}

void NSMutableArray::insertObject(const id& object, NSUInteger atIndex)
{
    requireObject(object, "insertObject:atIndex:");
    // An index equal to the count is allowed and appends: with three elements, 3 is accepted and 4
    // raises.
    if (atIndex > objects_.size())
        raiseIndex("insertObject:atIndex:", atIndex, objects_.size());
    objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(atIndex), object);
}

void NSMutableArray::removeObjectAtIndex(NSUInteger index)
{
    if (index >= objects_.size())
        raiseIndex("removeObjectAtIndex:", index, objects_.size());
    objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NSMutableArray::removeObject(const id& object)
{
    if (!object)
        return;
    // Removes every equal element, not just the first; without a match nothing changes and nothing
    // is raised.
    std::erase_if(objects_, [&](const id& element) { return element->isEqual(*object); });
}

void NSMutableArray::replaceObjectAtIndex(NSUInteger index, const id& withObject)
{
    requireObject(withObject, "replaceObjectAtIndex:withObject:");
    if (index >= objects_.size())
        raiseIndex("replaceObjectAtIndex:withObject:", index, objects_.size());
    objects_[index] = withObject;
}

void NSMutableArray::addObjectsFromArray(const Ref<NSArray>& other)
{
    // Needs no nil check for each element, since the source is an array too; a nil source adds
    // nothing.
    if (other)
        objects_.insert(objects_.end(), other->begin(), other->end());
}
