#pragma once

#include <climits>
#include <cstddef>

using NSUInteger = std::size_t;
using NSInteger = long;

// The platform's "not found" is NSIntegerMax; as an index it is larger than
// any collection's count.
inline constexpr NSUInteger NSNotFound = static_cast<NSUInteger>(LONG_MAX);

struct NSRange {
    NSUInteger location = NSNotFound;
    NSUInteger length = 0;
    bool operator==(const NSRange&) const = default;
};

inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) { return {location, length}; }
inline NSUInteger NSMaxRange(NSRange range) { return range.location + range.length; }
inline bool NSLocationInRange(NSUInteger location, NSRange range) { return location >= range.location && location - range.location < range.length; }
// The characters both hold; {0, 0} when they hold none in common.
inline NSRange NSIntersectionRange(NSRange a, NSRange b)
{
    const NSUInteger start = a.location > b.location ? a.location : b.location;
    const NSUInteger end = NSMaxRange(a) < NSMaxRange(b) ? NSMaxRange(a) : NSMaxRange(b);
    return end > start ? NSRange{start, end - start} : NSRange{0, 0};
}

enum NSComparisonResult { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };
