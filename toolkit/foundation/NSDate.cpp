#include "foundation/NSDate.h"

#include "foundation/NSString.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {
const auto dateRegistration = registerClass<NSDate>("NSDate", "");
}

NSTimeInterval NSDate::currentTimeIntervalSinceReferenceDate()
{
    using namespace std::chrono;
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
    std::time_t seconds = static_cast<std::time_t>(std::floor(timeIntervalSince1970()));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return NSString::fromUTF8(text);
}
