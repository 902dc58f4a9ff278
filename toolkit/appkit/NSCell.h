#pragma once
// One entry of a matrix: a title, a tag, a state and whether it can be
// chosen. Cells belong to the main thread; a change of what a cell shows
// is a change of the matrix that holds it, which posts it.

#include "foundation/NSObject.h"
#include "foundation/NSRange.h"

class NSString;
class NSView;

enum { NSOffState = 0, NSOnState = 1, NSMixedState = -1 };

class NSCell : public NSObject {
public:
    NSCell();

    Ref<NSString> title() const { return title_; }
    // nil reads as the empty title.
    void setTitle(const Ref<NSString>& title);
    NSInteger tag() const { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    NSInteger state() const { return state_; }
    // Anything but off and mixed is on, as on the platform.
    void setState(NSInteger state);

private:
    friend class NSMatrix;
    void postDidChange() const;

    std::weak_ptr<NSView> control_;
    Ref<NSString> title_;
    NSInteger tag_ = 0;
    bool enabled_ = true;
    NSInteger state_ = NSOffState;
};
