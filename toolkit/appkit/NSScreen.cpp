/*
 * Keeps the list of displays and falls back to one built-in screen while that list is empty.
 * screens() and mainScreen() test for this at each call, so what setScreens stores counts at once.
 */
#include "appkit/NSScreen.h"

#include "foundation/NSArray.h"

namespace {

const auto screenRegistration = registerClass<NSScreen>("NSScreen", "");

std::vector<Ref<NSScreen>>& configuredScreens()
{
    static std::vector<Ref<NSScreen>> screens;
    return screens;
}

Ref<NSScreen> headlessScreen()
{
    // Made once, so that repeated calls give the same object.
    static const auto screen = std::make_shared<NSScreen>(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 0, 1920, 1058));
    return screen;
}

} // namespace

Ref<NSArray> NSScreen::screens()
{
    if (configuredScreens().empty())
        return NSArray::arrayWithObjects({headlessScreen()});
    return std::make_shared<NSArray>(std::vector<id>(configuredScreens().begin(), configuredScreens().end()));
}

Ref<NSScreen> NSScreen::mainScreen() { return configuredScreens().empty() ? headlessScreen() : configuredScreens().front(); }

void NSScreen::setScreens(const std::vector<Ref<NSScreen>>& screens) { configuredScreens() = screens; }
