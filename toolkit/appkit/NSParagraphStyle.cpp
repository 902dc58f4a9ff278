/*
 * Implements paragraph styles as values compared by content: a sorted list of tab stops and a head
 * indent. A new style starts with the default stops, and copies and setters then replace them as a
 * whole. The list is copied between styles, but the tab objects in it are shared.
 */
#include "appkit/NSParagraphStyle.h"

#include "appkit/NSTextTab.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSException.h"

#include <algorithm>
#include <functional>

namespace {

const auto paragraphStyleRegistration = registerClass<NSParagraphStyle>("NSParagraphStyle", "");
const auto mutableParagraphStyleRegistration = registerClass<NSMutableParagraphStyle>("NSMutableParagraphStyle", "NSParagraphStyle");

constexpr int defaultTabStopCount = 12;

} // namespace

NSParagraphStyle::NSParagraphStyle()
{
    // Counts from 1, so the stops fall at 28, 56 and so on up to 12 * 28 = 336.
    for (int stop = 1; stop <= defaultTabStopCount; ++stop)
        tabStops_.push_back(std::make_shared<NSTextTab>(NSLeftTabStopType, stop * defaultTabInterval()));
}

Ref<NSParagraphStyle> NSParagraphStyle::defaultParagraphStyle()
{
    // Built at the first call; later calls return the same object.
    static Immortal<Ref<NSParagraphStyle>> style(std::make_shared<NSParagraphStyle>());
    return *style;
}

Ref<NSArray> NSParagraphStyle::tabStops() const { return std::make_shared<NSArray>(std::vector<id>(tabStops_.begin(), tabStops_.end())); }

Ref<NSMutableParagraphStyle> NSParagraphStyle::mutableCopy() const
{
    auto copy = std::make_shared<NSMutableParagraphStyle>();
    // Replaces the twelve stops that the constructor has just put in.
    copy->tabStops_ = tabStops_;
    copy->headIndent_ = headIndent_;
    return copy;
}

bool NSParagraphStyle::isEqual(const NSObject& other) const
{
    // The cast accepts the mutable subclass too, so a mutable and an immutable style with the same
    // settings are equal.
    auto style = dynamic_cast<const NSParagraphStyle*>(&other);
    return style && style->headIndent_ == headIndent_
        && std::equal(tabStops_.begin(), tabStops_.end(), style->tabStops_.begin(), style->tabStops_.end(),
            [](const Ref<NSTextTab>& a, const Ref<NSTextTab>& b) { return a->isEqual(*b); });
}

// Uses the number of stops, not their locations: equal styles hash alike, and styles differing
// just in where a stop stands collide.
std::size_t NSParagraphStyle::hash() const { return tabStops_.size() ^ std::hash<CGFloat>()(headIndent_); }

Ref<NSString> NSParagraphStyle::description() const
{
    std::string text = "HeadIndent " + NSString::format("%f", headIndent_)->UTF8String() + ", Tabs (";
    for (std::size_t stop = 0; stop < tabStops_.size(); ++stop)
        text += (stop ? ", " : "") + tabStops_[stop]->description()->UTF8String();
    return NSString::fromUTF8(text + ")");
}

void NSMutableParagraphStyle::setParagraphStyle(const Ref<NSParagraphStyle>& style)
{
    if (!style)
        return;
    tabStops_ = style->tabStopList();
    headIndent_ = style->headIndent();
}

void NSMutableParagraphStyle::setTabStops(const Ref<NSArray>& tabStops)
{
    // Filled apart from tabStops_, so an exception on a wrong element leaves the style as it was.
    std::vector<Ref<NSTextTab>> stops;
    if (tabStops) {
        for (const auto& object : *tabStops) {
            auto stop = cast<NSTextTab>(object);
            if (!stop)
                throw NSException(NSInvalidArgumentException, "setTabStops: takes NSTextTab objects only");
            stops.push_back(std::move(stop));
        }
    }
    // The stable sort keeps stops at the same location in the order given.
    std::stable_sort(stops.begin(), stops.end(), [](const Ref<NSTextTab>& a, const Ref<NSTextTab>& b) { return a->location() < b->location(); });
    tabStops_ = std::move(stops);
}
