/*
 * Makes dates from the system clock and shows them as UTC text.
 */
#include "foundation/NSDate.h"

#include "foundation/NSString.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
const auto dateRegistration = registerClass<NSDate>("NSDate", "");
}

NSTimeInterval NSDate::currentTimeIntervalSinceReferenceDate()
{
    using namespace std::chrono;
    // The system clock counts from 1970, so the constant moves it to the reference date: a clock
    // at 978307260 gives 60.
    return duration<double>(system_clock::now().time_since_epoch()).count() - referenceDateSince1970;
}

Ref<NSDate> NSDate::date() { return std::make_shared<NSDate>(currentTimeIntervalSinceReferenceDate()); }

Ref<NSDate> NSDate::dateWithTimeIntervalSinceNow(NSTimeInterval interval)
{
    return std::make_shared<NSDate>(currentTimeIntervalSinceReferenceDate() + interval);
}

bool NSDate::isEqual(const NSObject& other) const
{
    auto* date = dynamic_cast<const NSDate*>(&other);
    return date && date->seconds_ == seconds_;
}

Ref<NSString> NSDate::description() const
{
    // A date read from a file may be any double: the calendar shown is held
    // to the years 1 to 9999, and a date that is no number shows as 1970.
    constexpr double firstSecond = -62135596800.0, lastSecond = 253402300799.0;
    const double since1970 = timeIntervalSince1970();
    // Clamping comes before the cast, which is undefined for a double outside time_t's range; NaN
    // would pass through the clamp and is caught first. Rounding down puts half a second before
    // midnight at 23:59:59 of the day before, where a plain cast would show midnight.
    std::time_t seconds = std::isnan(since1970) ? 0 : static_cast<std::time_t>(std::floor(std::clamp(since1970, firstSecond, lastSecond)));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return NSString::fromUTF8(text);
}
