/*
 * Sends action messages through a small tree of views, windows and a delegate and checks who
 * receives them, then checks how key window, main window and first responder change as windows and
 * views come and go. Recording subclasses share handlers registered under selector names, and
 * these append to one log that outlives the fixture. A test switches single links on, sends an
 * action and reads the log. The fixture attaches everything to the shared application before a
 * test and detaches it afterwards, so that no test sees the windows of another.
 */
#include "appkit/NSApplication.h"
#include "appkit/NSMenu.h"
#include "appkit/NSPanel.h"
#include "appkit/NSView.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

struct Delivery {
    std::string receiver;
    SEL action;
    id sender;
};

// The log stands outside the fixture because the registered handlers are handed only a receiver
// and a sender. It persists from test to test, so SetUp empties it, and a test that sends in
// several rounds must empty it between them.
std::vector<Delivery>& deliveries()
{
    static std::vector<Delivery> log;
    return log;
}

// Answers the test actions only while `answers` is set, so that one chain
// can be probed link by link.
template <class Base> class Recording : public Base {
public:
    explicit Recording(std::string name) : name_(std::move(name)) {}
    bool answers = false;
    // SetUp asserts that an inner view and the panel's content become first responder, and a view
    // that declines here is refused.
    bool acceptsFirstResponder() const override { return true; }
    // The switch can only withhold an answer. While it is on, the lookup still decides, so a
    // selector without a registered handler is refused either way. The qualified call goes
    // straight to NSObject's version, past any override in Base.
    bool respondsToSelector(const SEL& selector) const override { return answers && NSObject::respondsToSelector(selector); }
    void record(const SEL& action, const id& sender) { deliveries().push_back({name_, action, sender}); }

private:
    std::string name_;
};

using RecordingView = Recording<NSView>;
using RecordingWindow = Recording<NSWindow>;
using RecordingPanel = Recording<NSPanel>;

// Built on a bare responder, so it sits in no window or view tree; the tests reach it as the
// application's delegate or as an explicit target.
class RecordingDelegate : public Recording<NSResponder> {
public:
    using Recording::Recording;
};

// Both handlers take T by reference and log through the instance, so an entry carries the name of
// the very object that was hit, not just its class.
template <class T> void registerRecording(const char* name, const char* superclass)
{
    registerClass<T>(name, superclass)
        .template instanceMethod<T>("changeFont:", [](T& receiver, const id& sender) { receiver.record("changeFont:", sender); })
        .template instanceMethod<T>("testAction:", [](T& receiver, const id& sender) { receiver.record("testAction:", sender); });
}

// Initialising this constant runs the registrations during static initialisation, so the selectors
// are known before a test body sends anything.
const bool registered = [] {
    registerRecording<RecordingView>("TestRecordingView", "NSView");
    registerRecording<RecordingWindow>("TestRecordingWindow", "NSWindow");
    registerRecording<RecordingPanel>("TestRecordingPanel", "NSPanel");
    registerRecording<RecordingDelegate>("TestRecordingDelegate", "");
    // The application's own link of the chain, probed with an action of its own.
    registerClass<NSApplication>("NSApplication", "NSResponder").instanceMethod<NSApplication>("applicationTestAction:", [](NSApplication&, const id& sender) {
        // The application is no Recording and has no name to log, so a fixed one stands for it.
        deliveries().push_back({"application", "applicationTestAction:", sender});
    });
    return true;
}();

// A document window (content view > text view) and a panel, each with a
// first responder inside it, and an application delegate.
class ResponderChain : public ::testing::Test {
protected:
    // Views are in their window's tree before they are made first responder. The document is
    // ordered front last of all, which makes it key and main when a test begins; the panel is not
    // shown until a test brings it forward.
    void SetUp() override
    {
        deliveries().clear();
        document->setContentView(documentContent);
        documentContent->addSubview(documentText);
        documentText->addSubview(documentInner);
        // A fatal failure here makes gtest skip the test body, which would otherwise probe a chain
        // that starts in the wrong place.
        ASSERT_TRUE(document->makeFirstResponder(documentInner));
        panel->setContentView(panelContent);
        ASSERT_TRUE(panel->makeFirstResponder(panelContent));
        document->makeKeyAndOrderFront(nullptr);
        NSApp()->setDelegate(delegate);
    }
    // The application is shared by all tests, so windows, delegate and menu would carry over into
    // the next one if they were left in place.
    void TearDown() override
    {
        auto windows = NSApp()->windows();
        for (const auto& window : *windows)
            cast<NSWindow>(window)->close();
        NSApp()->setDelegate(nullptr);
        NSApp()->setMainMenu(nullptr);
    }

    // Gives the names in order of delivery. Comparing the whole list also catches a second,
    // unwanted delivery.
    std::vector<std::string> receivers() const
    {
        std::vector<std::string> names;
        for (const auto& delivery : deliveries())
            names.push_back(delivery.receiver);
        return names;
    }

    // Members are initialised in the order of declaration, so the shared application exists before
    // the first window or view is made, and it is released last.
    Ref<NSApplication> application = NSApplication::sharedApplication();
    Ref<RecordingWindow> document = std::make_shared<RecordingWindow>("document");
    Ref<RecordingView> documentContent = std::make_shared<RecordingView>("documentContent");
    Ref<RecordingView> documentText = std::make_shared<RecordingView>("documentText");
    Ref<RecordingView> documentInner = std::make_shared<RecordingView>("documentInner");
    Ref<RecordingPanel> panel = std::make_shared<RecordingPanel>("panel");
    Ref<RecordingView> panelContent = std::make_shared<RecordingView>("panelContent");
    Ref<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>("delegate");
};

// Most cases switch on links further along the chain as well, which shows that the nearest one
// wins and that delivery stops there.
TEST_F(ResponderChain, ActionWithoutTargetGoesToTheFirstLinkThatAnswers)
{
    struct Case {
        const char* name;
        // With the panel key, the search goes through its responders first and then through those
        // of the document, which is still main.
        bool panelIsKey;
        std::vector<std::string> answering;
        const char* expected; // nullptr: nobody receives it
    };
    const Case cases[] = {
        {"first responder", false, {"documentInner", "documentText", "document", "delegate"}, "documentInner"},
        {"its superview", false, {"documentText", "documentContent", "delegate"}, "documentText"},
        {"the content view", false, {"documentContent", "document"}, "documentContent"},
        {"the window", false, {"document", "delegate"}, "document"},
        {"the delegate", false, {"delegate"}, "delegate"},
        {"nobody", false, {}, nullptr},
        {"a key panel answers first", true, {"panelContent", "documentInner"}, "panelContent"},
        {"the panel itself", true, {"panel", "documentInner"}, "panel"},
        {"past a key panel to the main document", true, {"documentText", "delegate"}, "documentText"},
        {"past both windows to the delegate", true, {"delegate"}, "delegate"},
    };
    // The instantiations of Recording have no common base that holds `answers`, so a closure for
    // each link lets the loop set them by name.
    const std::vector<std::pair<std::string, std::function<void(bool)>>> links = {
        {"documentInner", [&](bool on) { documentInner->answers = on; }},
        {"documentText", [&](bool on) { documentText->answers = on; }},
        {"documentContent", [&](bool on) { documentContent->answers = on; }},
        {"document", [&](bool on) { document->answers = on; }},
        {"panel", [&](bool on) { panel->answers = on; }},
        {"panelContent", [&](bool on) { panelContent->answers = on; }},
        {"delegate", [&](bool on) { delegate->answers = on; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliveries().clear();
        // Every link is set, on or off, so nothing lingers from the case before: "nobody" turns
        // off the delegate that the previous case had turned on.
        for (const auto& [name, set] : links)
            set(std::find(c.answering.begin(), c.answering.end(), name) != c.answering.end());
        if (c.panelIsKey)
            panel->makeKeyAndOrderFront(nullptr);
        else
            document->makeKeyAndOrderFront(nullptr);
        // Holds whichever window is key. The cases that go past the panel to the document depend
        // on it.
        ASSERT_EQ(NSApp()->mainWindow(), document);

        auto sender = "sender"_ns;
        bool sent = NSApp()->sendAction("changeFont:", nullptr, sender);
        EXPECT_EQ(sent, c.expected != nullptr);
        if (c.expected) {
            // Must be fatal, since the next lines index the first entry.
            ASSERT_EQ(deliveries().size(), 1u);
            EXPECT_EQ(deliveries()[0].receiver, c.expected);
            EXPECT_EQ(deliveries()[0].sender, sender);
        } else {
            EXPECT_TRUE(deliveries().empty());
        }
    }
}

TEST_F(ResponderChain, TheApplicationAnswersBeforeItsDelegate)
{
    delegate->answers = true;
    // Asking for the target delivers nothing, so the single log entry below comes from sendAction
    // alone.
    EXPECT_EQ(NSApp()->targetForAction("applicationTestAction:"), NSApp());
    EXPECT_TRUE(NSApp()->sendAction("applicationTestAction:", nullptr, nullptr));
    EXPECT_EQ(receivers(), std::vector<std::string>{"application"});
}

TEST_F(ResponderChain, AnExplicitTargetIsTheOnlyReceiver)
{
    // This view would win a search without a target, so its absence from the log shows that the
    // chain was bypassed.
    documentInner->answers = true;
    delegate->answers = true;
    EXPECT_TRUE(NSApp()->sendAction("changeFont:", delegate, nullptr));
    EXPECT_EQ(receivers(), std::vector<std::string>{"delegate"});

    // A target that does not answer gets nothing, and the chain is not asked instead.
    deliveries().clear();
    delegate->answers = false;
    EXPECT_FALSE(NSApp()->sendAction("changeFont:", delegate, nullptr));
    EXPECT_TRUE(deliveries().empty());
}

TEST_F(ResponderChain, AChainThatLoopsBackEnds)
{
    // The chain now runs inner view, text view, content view and back to the inner view, and no
    // longer reaches the window. With nobody answering, the search must still come to an end.
    documentContent->setNextResponder(documentInner);
    EXPECT_EQ(NSApp()->targetForAction("changeFont:"), nullptr);
    // The delegate is found although the looped part never leads to it.
    delegate->answers = true;
    EXPECT_EQ(NSApp()->targetForAction("changeFont:"), delegate);
}

TEST_F(ResponderChain, PerformingAMenuItemSendsItsActionWithTheItemAsSender)
{
    auto menu = NSMenu::menuWithTitle("Format"_ns);
    auto targeted = menu->addItemWithTitle("Targeted"_ns, "testAction:", ""_ns);
    targeted->setTarget(delegate);
    auto untargeted = menu->addItemWithTitle("Untargeted"_ns, "changeFont:", ""_ns);
    menu->addItemWithTitle("No action"_ns, "", ""_ns);
    auto submenuItem = menu->addItemWithTitle("Submenu"_ns, "changeFont:", ""_ns);
    // Without the submenu this item would go the way of the untargeted one and reach
    // documentInner, which answers the same action.
    menu->setSubmenu(NSMenu::menuWithTitle("Submenu"_ns), submenuItem);
    delegate->answers = true;
    documentInner->answers = true;

    menu->performActionForItemAtIndex(0);
    menu->performActionForItemAtIndex(1);
    menu->performActionForItemAtIndex(2);
    // The submenu is the item's target, and it answers no action.
    menu->performActionForItemAtIndex(3);

    // Four items were performed, but the one without an action and the one with a submenu deliver
    // nothing.
    ASSERT_EQ(deliveries().size(), 2u);
    EXPECT_EQ(deliveries()[0].receiver, "delegate");
    EXPECT_EQ(deliveries()[0].action, "testAction:");
    EXPECT_EQ(deliveries()[0].sender, targeted);
    EXPECT_EQ(deliveries()[1].receiver, "documentInner");
    EXPECT_EQ(deliveries()[1].sender, untargeted);
    // The items have indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_THROW(menu->performActionForItemAtIndex(4), NSException);
}

TEST_F(ResponderChain, KeyAndMainFollowTheWindowsOnScreen)
{
    EXPECT_TRUE(document->isKeyWindow());
    EXPECT_TRUE(document->isMainWindow());
    // A panel takes the keyboard but not the main status, so key and main are now two different
    // windows.
    panel->makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_FALSE(panel->isMainWindow());
    EXPECT_TRUE(document->isMainWindow());
    ASSERT_EQ(NSApp()->windows()->count(), 2u);
    // The list runs from front to back, and the panel was ordered front last.
    EXPECT_EQ(NSApp()->windows()->objectAtIndex(0), panel);

    // Closing the key panel hands the keyboard back to the document.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(NSApp()->keyWindow(), document);
    document->close();
    EXPECT_EQ(NSApp()->keyWindow(), nullptr);
    EXPECT_EQ(NSApp()->mainWindow(), nullptr);
}

TEST_F(ResponderChain, FirstResponderLeavesWithItsView)
{
    EXPECT_EQ(document->firstResponder(), documentInner);
    // Removes the parent of the first responder, not the view itself; the window must notice that
    // the focus lies inside the detached subtree and take it over.
    documentText->removeFromSuperview();
    EXPECT_EQ(document->firstResponder(), document);
    EXPECT_EQ(documentInner->window(), nullptr);
    EXPECT_EQ(documentText->nextResponder(), nullptr);
    EXPECT_EQ(documentContent->window(), document);
}

// Can refuse either half of a handover: taking the focus or giving it up.
class StubbornView : public NSView {
public:
    bool accepts = true;
    bool resigns = true;
    bool acceptsFirstResponder() const override { return accepts; }
    bool resignFirstResponder() override { return resigns; }
};

TEST_F(ResponderChain, MakeFirstResponderAsksBothSides)
{
    auto stubborn = std::make_shared<StubbornView>();
    documentContent->addSubview(stubborn);
    stubborn->accepts = false;
    EXPECT_FALSE(document->makeFirstResponder(stubborn));
    // The old responder had already given way when the new one declined, so the focus rests with
    // the window and does not return to documentInner.
    EXPECT_EQ(document->firstResponder(), document);

    stubborn->accepts = true;
    EXPECT_TRUE(document->makeFirstResponder(stubborn));
    stubborn->resigns = false;
    // A refusal to resign stops the change before it starts, so the focus stays where it was.
    EXPECT_FALSE(document->makeFirstResponder(documentInner));
    EXPECT_EQ(document->firstResponder(), stubborn);
    stubborn->resigns = true;
    // Null means no particular view, which leaves the window itself as first responder.
    EXPECT_TRUE(document->makeFirstResponder(nullptr));
    EXPECT_EQ(document->firstResponder(), document);
}

} // namespace
