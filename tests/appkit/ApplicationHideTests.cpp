/*
 * Hides and unhides the shared application with two windows up, and compares its window list
 * before and after. The list runs from front to back, so equal lists mean that the order came back
 * along with the windows.
 */
#include "appkit/NSApplication.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

// Copies the list into a vector, so that an earlier state can be compared with a later one.
std::vector<Ref<NSWindow>> shownWindows()
{
    std::vector<Ref<NSWindow>> shown;
    auto windows = NSApplication::sharedApplication()->windows();
    for (NSUInteger i = 0; i < windows->count(); ++i)
        shown.push_back(cast<NSWindow>(windows->objectAtIndex(i)));
    return shown;
}

TEST(ApplicationHide, HidingTakesEveryWindowOffTheScreenAndUnhidingRestoresTheirOrder)
{
    auto application = NSApplication::sharedApplication();
    auto back = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    auto front = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    back->orderFront(nullptr);
    front->orderFront(nullptr);
    const auto before = shownWindows();
    ASSERT_EQ(before.front(), front);

    // Through the action, as a menu item or a delayed perform sends it.
    application->performSelector("hide:", nullptr);
    EXPECT_TRUE(application->isHidden());
    EXPECT_TRUE(shownWindows().empty());
    EXPECT_FALSE(front->isVisible());
    application->hide(nullptr);
    EXPECT_TRUE(application->isHidden()) << "hiding twice changes nothing";

    application->performSelector("unhide:", nullptr);
    EXPECT_FALSE(application->isHidden());
    EXPECT_EQ(shownWindows(), before);
    // The application object is shared, so windows left on screen would show up in the lists of
    // later tests.
    front->orderOut(nullptr);
    back->orderOut(nullptr);
}

} // namespace
