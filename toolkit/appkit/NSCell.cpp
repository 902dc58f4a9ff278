#include "appkit/NSCell.h"

#include "foundation/NSString.h"

namespace {

const auto cellRegistration = registerClass<NSCell>("NSCell", "").factory<NSCell>();

} // namespace

NSCell::NSCell() : title_(NSString::string()) {}

void NSCell::setTitle(const Ref<NSString>& title) { title_ = title ? title : NSString::string(); }

void NSCell::setState(NSInteger state)
{
    state_ = state;
    if (state != NSOffState && state != NSMixedState)
        state_ = NSOnState;
}
