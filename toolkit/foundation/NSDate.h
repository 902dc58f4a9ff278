/*
 * Keeps a moment as one double that does not change after construction; other time scales are
 * reached by adding or subtracting a constant or the current time.
 */
#pragma once

#include "foundation/NSObject.h"

using NSTimeInterval = double;

// A moment, as seconds since the platform's reference date, 2001-01-01 UTC.
class NSDate : public NSObject {
public:
    // 31 years with 8 leap days are 11323 days, times 86400 seconds.
    static constexpr NSTimeInterval referenceDateSince1970 = 978307200.0;

    explicit NSDate(NSTimeInterval sinceReferenceDate) : seconds_(sinceReferenceDate) {}

    static Ref<NSDate> date();
    static Ref<NSDate> dateWithTimeIntervalSinceNow(NSTimeInterval interval);
    static Ref<NSDate> dateWithTimeIntervalSinceReferenceDate(NSTimeInterval interval) { return std::make_shared<NSDate>(interval); }
    static NSTimeInterval currentTimeIntervalSinceReferenceDate();

    NSTimeInterval timeIntervalSinceReferenceDate() const { return seconds_; }
    NSTimeInterval timeIntervalSince1970() const { return seconds_ + referenceDateSince1970; }
    // Negative for a moment in the past. The clock is read at each call, so two calls can differ.
    NSTimeInterval timeIntervalSinceNow() const { return seconds_ - currentTimeIntervalSinceReferenceDate(); }

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override { return std::hash<double>()(seconds_); }
    // "2001-01-01 00:00:00 +0000"
    Ref<NSString> description() const override;

private:
    NSTimeInterval seconds_;
};
