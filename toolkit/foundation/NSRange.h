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

enum NSComparisonResult { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };
