#include "appkit/NSTextTab.h"

#include "foundation/NSString.h"

#include <functional>
#include <sstream>

namespace {

const auto textTabRegistration = registerClass<NSTextTab>("NSTextTab", "");

} // namespace

bool NSTextTab::isEqual(const NSObject& other) const
{
    auto tab = dynamic_cast<const NSTextTab*>(&other);
    return tab && tab->type_ == type_ && tab->location_ == location_;
}

std::size_t NSTextTab::hash() const { return std::hash<CGFloat>()(location_) ^ type_; }

// As the platform writes a stop: its location and the first letter of its
// kind, "28L".
Ref<NSString> NSTextTab::description() const
{
    static constexpr const char* letters[] = {"L", "R", "C", "D"};
    std::ostringstream text;
    text << location_ << (type_ < 4 ? letters[type_] : "?");
    return NSString::fromUTF8(text.str());
}
