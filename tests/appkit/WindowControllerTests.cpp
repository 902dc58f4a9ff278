/*
 * Checks how a window controller loads its window from an interface file on first use, and how a
 * window's frame is saved and restored under an autosave name. Each test that needs a controller
 * first registers its own numbered class in a bundle under the temporary root, because the class
 * leads to the bundle and the bundle to the file. The controller notes its callbacks in a list,
 * which the tests compare as a whole to prove their order. User defaults, the screens and the
 * loading bundle are state shared between these steps, so the order of the calls matters.
 */
#include "appkit/NSApplication.h"
#include "appkit/NSButton.h"
#include "appkit/NSScreen.h"
#include "appkit/NSWindow.h"
#include "appkit/NSWindowController.h"
#include "foundation/Foundation.h"
#include "foundation/StandardErrorCapture.h"

#include "TemporaryRoot.h"

#include <gtest/gtest.h>

namespace {

// One controller class per test: a class belongs to the bundle that was
// loading when it registered, and each test's bundle lives in its own root.
template <int N> class Controller : public NSWindowController {
public:
    Ref<NSButton> button_;
    std::vector<std::string> steps;
    void windowWillLoad() override { steps.push_back("will load"); }
    void windowDidLoad() override { steps.push_back(std::string("did load, button ") + (button_ ? "connected" : "missing")); }
};

// The button's target is the owner and its action is showWindow:, so a click on it reaches the
// controller that loaded the file. The frame here is also what the autosave tests expect whenever
// a stored frame is refused.
const char* const windowFile = R"({
    Objects = ( { Class = NSWindow; Id = window; Title = Preferences; Frame = "{{100, 200}, {400, 300}}";
                  Views = ( { Class = NSButton; Id = button; Target = Owner; Action = "showWindow:"; } ); } );
    Outlets = { button = button; };
    Window = window;
})";

// A null string becomes "(nil)", so a failed comparison shows it as different from an empty one
// and nothing is dereferenced.
std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

class WindowController : public TemporaryRoot {
protected:
    // The screens are set for the whole process. A test that installs two of them must not leave
    // them to later tests, whose expected frames count on a visible frame of 1920 by 1058.
    void TearDown() override
    {
        NSScreen::setScreens({});
        TemporaryRoot::TearDown();
    }

    // Registers the controller class of this test in a bundle of the root
    // that holds the interface file "Panel".
    template <int N> void registerController()
    {
        const std::string bundle = "/Library/Bundles/Windows" + std::to_string(N) + ".bundle";
        writeText(host(bundle + "/Contents/Resources/Panel.plist"), windowFile);
        // This has to come before registerClass, since a class belongs to the bundle that is
        // loading when it registers.
        NSBundle::setLoadingBundle(NSBundle::bundleWithPath(NSString::fromUTF8(bundle)));
        registerClass<Controller<N>>("WindowControllerTest" + std::to_string(N), "NSWindowController")
            .template outlet<Controller<N>>("button", &Controller<N>::button_)
            .template instanceMethod<Controller<N>>("awakeFromNib", [](Controller<N>& controller, const id&) { controller.steps.push_back("awake"); });
        // Without this, classes registered later would count as part of this test's bundle.
        NSBundle::setLoadingBundle(nullptr);
    }

    // Hands over the name of the file and loads nothing yet; the window is made when a test first
    // calls window(). That leaves room to set an autosave name in between.
    template <int N> Ref<Controller<N>> controller(const char* nibName = "Panel")
    {
        auto made = std::make_shared<Controller<N>>();
        EXPECT_TRUE(made->initWithWindowNibName(NSString::fromUTF8(nibName)));
        return made;
    }

    static Ref<NSString> storedFrame(const char* name) { return NSUserDefaults::standardUserDefaults()->stringForKey(NSString::fromUTF8(std::string("NSWindow Frame ") + name)); }
};

TEST_F(WindowController, LoadsItsWindowFromItsClassesBundleOnFirstUse)
{
    registerController<1>();
    auto panel = controller<1>();
    EXPECT_FALSE(panel->isWindowLoaded());
    EXPECT_TRUE(panel->steps.empty());

    auto window = panel->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(panel->isWindowLoaded());
    EXPECT_EQ(text(window->title()), "Preferences");
    EXPECT_EQ(panel->button_->target(), panel);
    // The button wakes nobody here: "awake" is the controller's own awakeFromNib, which runs
    // inside the load, before windowDidLoad. By then the outlet is set.
    EXPECT_EQ(panel->steps, (std::vector<std::string>{"will load", "awake", "did load, button connected"}));
    // A second call gives the same window and runs no callback again, so the list still has its
    // three entries.
    EXPECT_EQ(panel->window(), window);
    EXPECT_EQ(panel->steps.size(), 3u);

    // The click travels by target and action to the controller's showWindow:, which proves the
    // connection works and is not merely stored.
    panel->button_->performClick(nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    panel->close();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowController, AFileThatCannotBeLoadedGivesNoWindowAndOneLogLine)
{
    registerController<2>();
    auto missing = controller<2>("Missing");
    StandardErrorCapture errors;
    EXPECT_EQ(missing->window(), nullptr);
    // The failure is remembered: the second call neither logs again nor repeats windowWillLoad.
    EXPECT_EQ(missing->window(), nullptr);
    auto log = errors.text();
    EXPECT_NE(log.find("WindowControllerTest2: cannot load the window of the interface file Missing: no such resource"), std::string::npos) << log;
    // Searches again from one character after the first match, so a second message would be found.
    // If there were no message at all, npos + 1 would wrap to 0 and this check would still pass;
    // the one above covers that case.
    EXPECT_EQ(log.find("cannot load", log.find("cannot load") + 1), std::string::npos) << log;
    EXPECT_EQ(missing->steps, std::vector<std::string>{"will load"});

    EXPECT_FALSE(std::make_shared<Controller<2>>()->initWithWindowNibName(nullptr));
    EXPECT_FALSE(std::make_shared<Controller<2>>()->initWithWindowNibName(""_ns));
}

TEST_F(WindowController, TheBundleOfTheOwnersClassHoldsTheFileItLoads)
{
    registerController<5>();
    auto owner = std::make_shared<Controller<5>>();
    // The file is loaded directly, without initWithWindowNibName. Its Window key still gives the
    // controller its window, but windowWillLoad and windowDidLoad do not run, so "awake" is the
    // sole step.
    EXPECT_TRUE(NSBundle::loadNibNamed("Panel"_ns, owner));
    ASSERT_TRUE(owner->isWindowLoaded());
    EXPECT_EQ(text(owner->window()->title()), "Preferences");
    EXPECT_EQ(owner->steps, std::vector<std::string>{"awake"});

    StandardErrorCapture errors;
    EXPECT_FALSE(NSBundle::loadNibNamed("Missing"_ns, owner));
    EXPECT_NE(errors.text().find("cannot load the interface file Missing: no such resource"), std::string::npos) << errors.text();
}

TEST_F(WindowController, TheAutosavedFrameIsRestoredUnlessItIsDamagedOrOffEveryScreen)
{
    registerController<3>();
    const NSRect fileFrame = NSMakeRect(100, 200, 400, 300);
    struct Case {
        const char* name;
        id stored;
        NSRect frame;
    };
    // A stored frame is eight numbers: x, y, width and height of the window, then the same four
    // for the screen's visible frame. Being partly visible is enough: at x -400 a width of 500
    // ends at 100, on the screen, while at -600 it ends at -100, off it. At y -351 a height of 350
    // ends at -1, just below the screen.
    const Case cases[] = {
        {"nothing stored", nullptr, fileFrame},
        {"a stored frame", "300 400 500 350 0 0 1920 1058"_ns, NSMakeRect(300, 400, 500, 350)},
        {"partly on screen", "-400 100 500 350 0 0 1920 1058"_ns, NSMakeRect(-400, 100, 500, 350)},
        {"empty", ""_ns, fileFrame},
        {"words", "left top"_ns, fileFrame},
        {"too few numbers", "300 400 500 350"_ns, fileFrame},
        {"too many numbers", "300 400 500 350 0 0 1920 1058 7"_ns, fileFrame},
        {"a damaged number", "300 400 500 350 0 0 1920 x"_ns, fileFrame},
        {"not a number", "nan 400 500 350 0 0 1920 1058"_ns, fileFrame},
        {"no width", "300 400 0 350 0 0 1920 1058"_ns, fileFrame},
        {"a negative height", "300 400 500 -350 0 0 1920 1058"_ns, fileFrame},
        {"a number, not a text", [] { return std::static_pointer_cast<NSObject>(NSNumber::numberWithInt(3)); }(), fileFrame},
        {"right of every screen", "5000 100 500 350 0 0 1920 1058"_ns, fileFrame},
        {"wholly left of the screen", "-600 100 500 350 0 0 1920 1058"_ns, fileFrame},
        {"below the screen", "100 -351 500 350 0 0 1920 1058"_ns, fileFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = NSUserDefaults::standardUserDefaults();
        if (c.stored)
            defaults->setObject(c.stored, "NSWindow Frame Panel Frame"_ns);
        else
            defaults->removeObjectForKey("NSWindow Frame Panel Frame"_ns);
        // The controller of the previous case died at the end of its pass, which frees the
        // autosave name for this one.
        auto panel = controller<3>();
        panel->setWindowFrameAutosaveName("Panel Frame"_ns);
        ASSERT_TRUE(panel->window());
        EXPECT_EQ(panel->window()->frame(), c.frame);
        EXPECT_EQ(text(panel->window()->frameAutosaveName()), "Panel Frame");
    }
}

TEST_F(WindowController, TheFrameIsSavedWithTheScreensVisibleFrameWhenTheWindowMoves)
{
    registerController<4>();
    auto panel = controller<4>();
    panel->setWindowFrameAutosaveName("Moving"_ns);
    auto window = panel->window();
    ASSERT_TRUE(window);
    // Loading the window under the name already stores the file's frame, before anything moves.
    EXPECT_EQ(text(storedFrame("Moving")), "100 200 400 300 0 0 1920 1058");

    window->setFrameOrigin(NSMakePoint(50.5, 60));
    EXPECT_EQ(text(storedFrame("Moving")), "50.5 60 400 300 0 0 1920 1058");

    NSScreen::setScreens({std::make_shared<NSScreen>(NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 0, 1920, 1058)),
                          std::make_shared<NSScreen>(NSMakeRect(1920, 0, 1280, 1024), NSMakeRect(1920, 0, 1280, 1024))});
    // From x 2000 to 2500 the window lies within the second screen, which spans 1920 to 3200, so
    // the last four numbers become that screen's visible frame.
    window->setFrame(NSMakeRect(2000, 100, 500, 350), true);
    EXPECT_EQ(text(storedFrame("Moving")), "2000 100 500 350 1920 0 1280 1024");

    // The second screen is still there for the next window of that name.
    panel.reset();
    // Both references must go before the name is free, because the test holds the window apart
    // from its controller.
    window.reset();
    auto next = controller<4>();
    next->setWindowFrameAutosaveName("Moving"_ns);
    ASSERT_TRUE(next->window());
    EXPECT_EQ(next->window()->frame(), NSMakeRect(2000, 100, 500, 350));
}

TEST_F(WindowController, WindowNumbersAreUniqueAndAnAutosaveNameBelongsToOneWindow)
{
    auto first = std::make_shared<NSWindow>();
    auto second = std::make_shared<NSWindow>();
    EXPECT_GE(first->windowNumber(), 1);
    EXPECT_NE(first->windowNumber(), second->windowNumber());

    EXPECT_TRUE(first->setFrameAutosaveName("WindowTestsShared"_ns));
    EXPECT_FALSE(second->setFrameAutosaveName("WindowTestsShared"_ns));
    EXPECT_EQ(second->frameAutosaveName(), nullptr);
    // The name is given up when its window dies, and the same call that just failed for the second
    // window now succeeds.
    first.reset();
    EXPECT_TRUE(second->setFrameAutosaveName("WindowTestsShared"_ns));
}

} // namespace
