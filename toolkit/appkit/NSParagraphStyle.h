#pragma once
// How the lines of a paragraph are set: its tab stops and the indent of
// every line after the first. A paragraph takes the style found at its
// first character. Styles are values: a mutable one is copied before it is
// changed by anyone but its maker.

#include "appkit/NSGeometry.h"
#include "foundation/NSString.h"

#include <vector>

class NSArray;
class NSMutableParagraphStyle;
class NSTextTab;

// The attribute that holds an NSParagraphStyle.
inline const Ref<NSString> NSParagraphStyleAttributeName = NSString::fromUTF8("NSParagraphStyle");

class NSParagraphStyle : public NSObject {
public:
    // Equal to the default style.
    NSParagraphStyle();

    // Twelve left stops, 28 points apart from 28 to 336, and no indent.
    static Ref<NSParagraphStyle> defaultParagraphStyle();
    // How far apart the default stops stand. There are no stops beyond the
    // last one: a tab past it begins the next line, as on the platform.
    static constexpr CGFloat defaultTabInterval() { return 28; }

    // The stops in the order of their locations, as NSTextTab objects.
    Ref<NSArray> tabStops() const;
    const std::vector<Ref<NSTextTab>>& tabStopList() const { return tabStops_; }
    CGFloat headIndent() const { return headIndent_; }

    Ref<NSMutableParagraphStyle> mutableCopy() const;

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override;
    Ref<NSString> description() const override;

protected:
    std::vector<Ref<NSTextTab>> tabStops_;
    CGFloat headIndent_ = 0;
};

class NSMutableParagraphStyle : public NSParagraphStyle {
public:
    // Takes every setting of `style`; nil leaves this one as it is.
    void setParagraphStyle(const Ref<NSParagraphStyle>& style);
    // nil stands for no stops. The stops are kept sorted by location.
    // Raises NSInvalidArgumentException for an element that is no NSTextTab.
    void setTabStops(const Ref<NSArray>& tabStops);
    void setHeadIndent(CGFloat headIndent) { headIndent_ = headIndent; }
};
