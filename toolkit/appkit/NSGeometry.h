/*
 * Plain value types for points, sizes and rectangles in double coordinates, with short functions
 * to build them.
 */
#pragma once

using CGFloat = double;

struct NSPoint {
    CGFloat x = 0, y = 0;
    // Compares the doubles exactly, with no tolerance: an x computed as 0.1 + 0.2 does not equal
    // 0.3.
    bool operator==(const NSPoint&) const = default;
};

struct NSSize {
    CGFloat width = 0, height = 0;
    bool operator==(const NSSize&) const = default;
};

// The platform's coordinates: the origin at the bottom left, y upwards.
struct NSRect {
    NSPoint origin;
    NSSize size;
    bool operator==(const NSRect&) const = default;
};

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return {x, y}; }
inline NSSize NSMakeSize(CGFloat width, CGFloat height) { return {width, height}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) { return {{x, y}, {width, height}}; }
inline constexpr NSRect NSZeroRect{};
inline constexpr NSSize NSZeroSize{};
