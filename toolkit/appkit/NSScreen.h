#pragma once
// The displays. A headless session has one screen of 1920 x 1080 with a
// menu bar of 22 points along its top; a presenter or a test that shows
// windows elsewhere sets the screens it has. Main thread.

#include "appkit/NSGeometry.h"
#include "foundation/NSObject.h"

#include <vector>

class NSArray;

class NSScreen : public NSObject {
public:
    NSScreen(NSRect frame, NSRect visibleFrame) : frame_(frame), visibleFrame_(visibleFrame) {}

    // The screens, the main one (with the menu bar) first.
    static Ref<NSArray> screens();
    static Ref<NSScreen> mainScreen();
    // The screens from now on; an empty list brings back the headless one.
    static void setScreens(const std::vector<Ref<NSScreen>>& screens);

    NSRect frame() const { return frame_; }
    // The frame less the menu bar and the dock: where windows go.
    NSRect visibleFrame() const { return visibleFrame_; }

private:
    NSRect frame_;
    NSRect visibleFrame_;
};
