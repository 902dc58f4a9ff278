#pragma once
// A tab stop of a paragraph style: where a tab character takes the text
// that follows it. The text layout sets every stop as a left one: the text
// after the tab begins at the stop.

#include "appkit/NSGeometry.h"
#include "foundation/NSObject.h"
#include "foundation/NSRange.h"

enum NSTextTabType : NSUInteger {
    NSLeftTabStopType = 0,
    NSRightTabStopType = 1,
    NSCenterTabStopType = 2,
    NSDecimalTabStopType = 3,
};

class NSTextTab : public NSObject {
public:
    // initWithType:location:
    NSTextTab(NSTextTabType type, CGFloat location) : type_(type), location_(location) {}

    NSTextTabType tabStopType() const { return type_; }
    // From the left edge of the text, in points.
    CGFloat location() const { return location_; }

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override;
    Ref<NSString> description() const override;

private:
    NSTextTabType type_;
    CGFloat location_;
};
