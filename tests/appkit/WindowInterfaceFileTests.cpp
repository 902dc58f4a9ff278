/*
 * Builds objects from interface files written as property list text and checks the result:
 * windows, drawers, views and controls, their connections, the order in which they wake, and the
 * exact message for a file that breaks a rule. A file passes through two stages, first parsing
 * into an NSNib and then instantiation with an owner, and either one can refuse it with a reason.
 * Two registered test classes, an owner with outlets and a view that reports its waking, write to
 * one shared event log, which the fixture clears before each test.
 */
#include "appkit/NSApplication.h"
#include "appkit/NSButton.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSNib.h"
#include "appkit/NSScrollView.h"
#include "appkit/NSSecureTextField.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <span>

namespace {

// The log is a local static, so it exists from its first use on, whatever the order in which the
// file's globals are initialized.
std::vector<std::string>& events()
{
    static std::vector<std::string> log;
    return log;
}

// Serves both as the owner handed to instantiateWithOwner and as an object that a file creates by
// the name NibTestOwner. Its fields are filled by name through the outlets registered below, and
// those that a file does not mention stay null.
class NibOwner : public NSObject {
public:
    Ref<NSWindow> window_;
    Ref<NSButton> button_;
    Ref<NSMatrix> matrix_;
    Ref<NSTextField> field_;
    Ref<NSDrawer> drawer_;
};

// Registration happens while this constant is initialized, so the class is known by name before a
// test runs. The factory is what lets a file create an instance, and the type of each field
// decides which objects fit its outlet.
const auto ownerRegistration = registerClass<NibOwner>("NibTestOwner", "")
    .factory<NibOwner>()
    .outlet<NibOwner>("window", &NibOwner::window_)
    .outlet<NibOwner>("button", &NibOwner::button_)
    .outlet<NibOwner>("matrix", &NibOwner::matrix_)
    .outlet<NibOwner>("field", &NibOwner::field_)
    .outlet<NibOwner>("drawer", &NibOwner::drawer_)
    .instanceMethod<NibOwner>("awakeFromNib", [](NibOwner& owner, const id&) {
        events().push_back(std::string("owner, its button ") + (owner.button_ ? "connected" : "missing"));
    })
    .instanceMethod<NibOwner>("pressAction:", [](NibOwner&, const id& sender) {
        // The sender's identifier is the Id it has in the file. It is dereferenced unchecked, so a
        // control that sends this action needs an Id.
        events().push_back("pressAction: from " + cast<NSView>(sender)->identifier()->UTF8String());
    });

// Tells, as it wakes, whether the file's connections were all made before
// any object woke.
class WakingView : public NSView {
public:
    // Set by the fixture, because a waking view is not handed the owner. It is weak, so that this
    // static does not keep a test's owner alive after the test.
    static inline std::weak_ptr<NibOwner> owner;
};

const auto wakingViewRegistration = registerClass<WakingView>("NibTestWakingView", "NSView")
    .factory<WakingView>()
    .instanceMethod<WakingView>("awakeFromNib", [](WakingView& view, const id&) {
        auto owner = WakingView::owner.lock();
        // Two kinds of connection are tested at once: the owner's outlet to the button and the
        // button's target back to the owner. A file that uses this view must therefore have both
        // for the view to report success.
        bool connected = owner && owner->button_ && owner->button_->target() == owner;
        events().push_back(view.identifier()->UTF8String() + (connected ? ", everything connected" : ", not yet connected"));
    });

// Parses the text and makes the first-stage checks. A null result comes with the reason in error;
// a nib that is returned can still fail when it is instantiated, since some rules depend on the
// owner.
Ref<NSNib> nibFrom(const std::string& text, std::string* error)
{
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return NSNib::nibWithDictionary(cast<NSDictionary>(PropertyList::fromData(bytes)), error);
}

std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

// GoogleTest makes a new fixture object for each test, so the owner starts with empty outlets
// every time, while the event log outlives the fixture and has to be cleared.
class WindowInterfaceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        events().clear();
        WakingView::owner = owner;
    }

    Ref<NibOwner> owner = std::make_shared<NibOwner>();
};

// One file that covers many keys together: views nested in a window, in a scroll view and in a
// drawer, a target that is another object of the file, and the special names Owner and
// FirstResponder. Keys left out matter too: the field does not mention Editable and is expected to
// be editable.
const char* const preferencesFile = R"({
    Objects = (
        { Class = NSWindow; Id = window; Title = "About"; Frame = "{{100, 200}, {400, 300}}";
          Views = (
            { Class = NSButton; Id = button; Title = "Preferences"; Frame = "{{20, 20}, {120, 32}}"; Target = Owner; Action = "pressAction:"; },
            { Class = NSScrollView; Id = scroller; Frame = "{{0, 60}, {400, 240}}"; Views = ( { Class = NSTextView; Id = text; } ); }
          ); },
        { Class = NSDrawer; Id = drawer; ParentWindow = window; ContentSize = "{300, 120.5}";
          Views = (
            { Class = NSMatrix; Id = matrix; Mode = Radio; Tag = 7; Target = FirstResponder; Action = "changeLayout:";
              Cells = ( { Title = "By family"; Tag = 0; State = 1; }, { Title = "By name"; Tag = 1; }, { Title = "Off"; Tag = 2; Enabled = NO; } ); },
            { Class = NSTextField; Id = field; StringValue = "14"; Target = matrix; Action = "performClick:"; },
            { Class = NSButton; Id = off; ButtonType = Switch; State = 1; Hidden = YES; },
            { Class = NSSecureTextField; Id = secret; Editable = NO; Enabled = NO; }
          ); }
    );
    Outlets = { window = window; button = button; matrix = matrix; field = field; drawer = drawer; };
})";

TEST_F(WindowInterfaceFile, BuildsWindowsDrawersViewsAndControlsAndConnectsThem)
{
    std::string error;
    auto nib = nibFrom(preferencesFile, &error);
    ASSERT_TRUE(nib) << error;
    ASSERT_TRUE(nib->instantiateWithOwner(owner, &error)) << error;

    auto window = owner->window_;
    ASSERT_TRUE(window);
    EXPECT_EQ(text(window->title()), "About");
    EXPECT_EQ(window->frame(), NSMakeRect(100, 200, 400, 300));
    ASSERT_TRUE(window->contentView());
    // The content view takes the window's size but starts at the origin: {{100, 200}, {400, 300}}
    // gives (0, 0, 400, 300). It has no entry of its own in the file, hence no identifier.
    EXPECT_EQ(window->contentView()->frame(), NSMakeRect(0, 0, 400, 300));
    EXPECT_EQ(window->contentView()->identifier(), nullptr);
    ASSERT_EQ(window->contentView()->subviews().size(), 2u);

    auto button = owner->button_;
    EXPECT_EQ(window->contentView()->subviews()[0], button);
    EXPECT_EQ(text(button->identifier()), "button");
    EXPECT_EQ(text(button->title()), "Preferences");
    EXPECT_EQ(button->frame(), NSMakeRect(20, 20, 120, 32));
    EXPECT_EQ(button->target(), owner);
    EXPECT_EQ(button->action(), "pressAction:");
    EXPECT_EQ(button->window(), window);

    auto scroller = cast<NSScrollView>(window->contentView()->subviews()[1]);
    ASSERT_TRUE(scroller);
    // The view nested in the scroll view becomes its document view, not an ordinary subview that
    // the test would have to search for.
    ASSERT_TRUE(cast<NSTextView>(scroller->documentView()));
    EXPECT_EQ(text(scroller->documentView()->identifier()), "text");

    auto drawer = owner->drawer_;
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->parentWindow(), window);
    EXPECT_EQ(window->drawers(), std::vector<Ref<NSDrawer>>{drawer});
    EXPECT_EQ(drawer->state(), NSDrawerClosedState);
    EXPECT_EQ(drawer->contentSize(), NSMakeSize(300, 120.5));
    ASSERT_EQ(drawer->contentView()->subviews().size(), 4u);

    auto matrix = owner->matrix_;
    EXPECT_EQ(drawer->contentView()->subviews()[0], matrix);
    EXPECT_EQ(matrix->tag(), 7);
    // FirstResponder is expressed as a null target with the action kept, which in AppKit leaves
    // the receiver to be found along the responder chain when the action is sent.
    EXPECT_EQ(matrix->target(), nullptr);
    EXPECT_EQ(matrix->action(), "changeLayout:");
    ASSERT_EQ(matrix->cells().size(), 3u);
    // The selection comes from the cell with State = 1, whose tag is 0. The matrix's own tag, 7,
    // is separate from the tags of its cells.
    EXPECT_EQ(matrix->selectedTag(), 0);
    EXPECT_EQ(text(matrix->cellWithTag(1)->title()), "By name");
    EXPECT_FALSE(matrix->cellWithTag(2)->isEnabled());

    auto field = owner->field_;
    // StringValue is text in the file; the control converts it when asked for a number.
    EXPECT_EQ(field->intValue(), 14);
    EXPECT_EQ(field->target(), matrix);
    EXPECT_TRUE(field->isEditable());

    auto off = cast<NSButton>(drawer->contentView()->subviews()[2]);
    EXPECT_EQ(off->buttonType(), NSSwitchButton);
    EXPECT_EQ(off->state(), NSOnState);
    EXPECT_TRUE(off->isHidden());

    auto secret = cast<NSSecureTextField>(drawer->contentView()->subviews()[3]);
    ASSERT_TRUE(secret);
    EXPECT_FALSE(secret->isEditable());
    EXPECT_FALSE(secret->isEnabled());

    // Each instantiation makes the objects anew.
    ASSERT_TRUE(nib->instantiateWithOwner(owner, &error)) << error;
    // The local variable still holds the first window, so the two pointers are compared while both
    // objects live and a reused address cannot blur the result.
    EXPECT_NE(owner->window_, window);
    EXPECT_NE(owner->window_->windowNumber(), window->windowNumber());
}

TEST_F(WindowInterfaceFile, ObjectsWakeAfterEverythingIsConnectedAndTheOwnerWakesLast)
{
    std::string error;
    // The first view stands before the window that holds the button. It can see the button
    // connected only if the whole file is built and joined before any awakeFromNib is sent.
    auto nib = nibFrom(R"({
        Objects = (
            { Class = NibTestWakingView; Id = first; },
            { Class = NSWindow; Id = window; Views = (
                { Class = NibTestWakingView; Id = inner; },
                { Class = NSButton; Id = button; Target = Owner; Action = "pressAction:"; }
            ); },
            { Class = NibTestWakingView; Id = last; }
        );
        Outlets = { button = button; };
    })",
                       &error);
    ASSERT_TRUE(nib) << error;
    ASSERT_TRUE(nib->instantiateWithOwner(owner, &error)) << error;
    // Objects wake in the order of the file, with nested views in the place of their window:
    // first, inner, last. The owner follows after them.
    EXPECT_EQ(events(), (std::vector<std::string>{"first, everything connected", "inner, everything connected", "last, everything connected", "owner, its button connected"}));

    events().clear();
    owner->button_->performClick(nullptr);
    EXPECT_EQ(events(), std::vector<std::string>{"pressAction: from button"});
}

TEST_F(WindowInterfaceFile, AFileThatBreaksARuleIsRefusedWithTheReason)
{
    struct Case {
        const char* name;
        std::string objects;
        std::string outlets;
        std::string reason;
    };
    // These two objects precede the one under test, which is why the reasons speak of Objects[2].
    // They are valid, so an awakening or a connection that slipped through before the refusal
    // would show in the event log or the owner.
    const std::string awake = "{ Class = NibTestWakingView; Id = awake; }, { Class = NSButton; Id = button; Target = Owner; }";
    // Each case adds one broken object or one broken outlet to the valid pair. The reason is
    // compared in full, including the path to the faulty key, such as Objects[2].Cells[1].State
    // for the second cell of a matrix.
    const Case cases[] = {
        {"unknown class", "{ Class = NSNoSuchView; Id = a; }", "", "Objects[2].Class NSNoSuchView is no known class"},
        {"no class", "{ Id = a; }", "", "Objects[2] has no Class"},
        {"an Id twice", "{ Class = NSView; Id = button; }", "", "Objects[2].Id button names an earlier object too"},
        {"a reserved Id", "{ Class = NSView; Id = Owner; }", "", "Objects[2].Id \"Owner\" cannot name an object"},
        {"unknown target", "{ Class = NSButton; Id = b; Target = nowhere; }", "", "Objects[2].Target nowhere is neither Owner, FirstResponder nor an Id of the file"},
        {"action that is no selector", "{ Class = NSButton; Id = b; Action = \"press action\"; }", "", "Objects[2].Action \"press action\" is not a selector"},
        {"target of a plain view", "{ Class = NSView; Id = v; Target = Owner; }", "", "Objects[2]: a NSView is no control and takes no Target or Action"},
        {"subview that is no view", "{ Class = NSWindow; Id = w; Views = ( { Class = NSDrawer; } ); }", "", "Objects[2].Views[0].Class NSDrawer is no view"},
        {"parent window that is no window", "{ Class = NSDrawer; Id = d; ParentWindow = button; }", "", "Objects[2].ParentWindow button is no window"},
        {"two document views", "{ Class = NSScrollView; Views = ( { Class = NSView; }, { Class = NSView; } ); }", "", "Objects[2].Views: a scroll view holds one document view"},
        {"outlet to an unknown Id", "", "button = missing;", "Outlets.button missing is no Id of the file"},
        {"unknown outlet", "", "colour = button;", "Outlets.colour: the owner, a NibTestOwner, has no outlet colour"},
        {"outlet of the wrong class", "{ Class = NSMatrix; Id = m; }", "button = m;", "Outlets.button: a NSMatrix does not fit the outlet button of NibTestOwner"},
        {"damaged frame", "{ Class = NSView; Frame = \"{{0, 0}, {-4, 3}}\"; }", "", "Objects[2].Frame is not a rectangle {{x, y}, {w, h}}"},
        {"damaged content size", "{ Class = NSDrawer; ContentSize = \"{400, 256} }\"; }", "", "Objects[2].ContentSize is not a size {w, h}"},
        {"content size below 0", "{ Class = NSDrawer; ContentSize = \"{400, -1}\"; }", "", "Objects[2].ContentSize is not a size {w, h}"},
        {"tag that is no integer", "{ Class = NSButton; Tag = 1.5; }", "", "Objects[2].Tag is not an integer"},
        {"damaged cell", "{ Class = NSMatrix; Cells = ( { Title = a; }, { State = on; } ); }", "", "Objects[2].Cells[1].State is not an integer"},
        {"class that cannot be made", "{ Class = NSResponder; }", "", "Objects[2].Class NSResponder cannot be made from a file"},
        {"object's outlet to an unknown Id", "{ Class = NibTestOwner; Outlets = { button = missing; }; }", "", "Objects[2].Outlets.button missing is no Id of the file"},
        {"object's unknown outlet", "{ Class = NibTestOwner; Outlets = { colour = button; }; }", "", "Objects[2].Outlets.colour: a NibTestOwner has no outlet colour"},
        {"object's outlet of the wrong class", "{ Class = NibTestOwner; Outlets = { matrix = button; }; }", "", "Objects[2].Outlets.matrix: a NSButton does not fit the outlet matrix of NibTestOwner"},
        {"object's outlets that are no dictionary", "{ Class = NibTestOwner; Outlets = ( button ); }", "", "Objects[2].Outlets is not a dictionary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events().clear();
        auto objects = awake + (c.objects.empty() ? "" : ", " + c.objects);
        std::string error;
        auto nib = nibFrom("{ Objects = ( " + objects + " ); Outlets = { " + c.outlets + " }; }", &error);
        // The two stages count as one here, because a case does not say which of them must refuse
        // the file. If parsing fails, the nib is null, instantiation is skipped and the error
        // keeps the parser's reason.
        bool loaded = nib && nib->instantiateWithOwner(owner, &error);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, c.reason);
        // Refusal leaves no partial result: the owner's outlet is untouched and nothing has woken.
        // The same owner serves all the cases, so a leftover from one would also make the
        // following ones fail.
        EXPECT_EQ(owner->button_, nullptr);
        EXPECT_TRUE(events().empty());
    }
}

TEST_F(WindowInterfaceFile, TheWindowKeyNeedsAWindowAndAWindowController)
{
    std::string error;
    // Whether the Id exists and names a window can be told from the file alone, so these two fail
    // at parsing, without an owner.
    EXPECT_FALSE(nibFrom("{ Objects = ( { Class = NSView; Id = v; } ); Window = v; }", &error));
    EXPECT_EQ(error, "Window v is no window");
    EXPECT_FALSE(nibFrom("{ Objects = ( ); Window = w; }", &error));
    EXPECT_EQ(error, "Window w is no Id of the file");
    // An NSPanel counts as a window, so this file parses. It is refused at instantiation, when the
    // owner turns out to be no window controller.
    auto nib = nibFrom("{ Objects = ( { Class = NSPanel; Id = w; } ); Window = w; }", &error);
    ASSERT_TRUE(nib) << error;
    EXPECT_FALSE(nib->instantiateWithOwner(owner, &error));
    EXPECT_EQ(error, "Window w: the owner is no window controller");
}

TEST_F(WindowInterfaceFile, TheApplicationTakesTheDelegateTheFileNamesAndKeepsIt)
{
    auto application = NSApplication::sharedApplication();
    std::string error;
    // The references run in both directions: the delegate's outlets name a window and a button
    // that come later in the file, while the button's target names the delegate.
    auto nib = nibFrom(R"({
        Delegate = delegate;
        Objects = (
            { Class = NibTestOwner; Id = delegate; Outlets = { button = press; window = w; }; },
            { Class = NSWindow; Id = w; Views = ( { Class = NSButton; Id = press; Target = delegate; Action = "pressAction:"; } ); }
        );
    })", &error);
    ASSERT_TRUE(nib) << error;
    ASSERT_TRUE(nib->instantiateWithOwner(application, &error)) << error;
    // Dropping the nib shows that the objects do not live merely because the nib holds them.
    nib.reset();
    // The application does not retain its delegate; the file's objects are
    // kept with it.
    auto delegate = cast<NibOwner>(application->delegate());
    ASSERT_TRUE(delegate);
    ASSERT_TRUE(delegate->button_);
    EXPECT_EQ(delegate->button_->window(), delegate->window_);
    EXPECT_EQ(delegate->button_->target(), delegate);
    // The application is shared by the process, so the delegate must not stay behind for other
    // tests.
    application->setDelegate(nullptr);

    EXPECT_FALSE(nibFrom("{ Objects = ( ); Delegate = d; }", &error));
    EXPECT_EQ(error, "Delegate d is no Id of the file");
    // The key is valid in itself and the file parses; the refusal waits for an owner that is not
    // an application.
    auto toAnother = nibFrom("{ Objects = ( { Class = NibTestOwner; Id = d; } ); Delegate = d; }", &error);
    ASSERT_TRUE(toAnother) << error;
    EXPECT_FALSE(toAnother->instantiateWithOwner(owner, &error));
    EXPECT_EQ(error, "Delegate d: the owner is no application");
}

TEST_F(WindowInterfaceFile, AMenuFileStillBuildsTheApplicationsMenus)
{
    auto application = NSApplication::sharedApplication();
    // Kept to be put back at the end, since the menu belongs to the shared application. It also
    // lets the test tell a newly built menu from one that was there before.
    auto saved = application->mainMenu();
    std::string error;
    // MainMenu stands beside Objects in one file, so the menu has to be built even though the file
    // also describes a window.
    auto nib = nibFrom("{ MainMenu = ( { Title = File; } ); Objects = ( { Class = NSWindow; Id = w; } ); }", &error);
    ASSERT_TRUE(nib) << error;
    ASSERT_TRUE(nib->instantiateWithOwner(application, &error)) << error;
    ASSERT_TRUE(application->mainMenu());
    EXPECT_NE(application->mainMenu(), saved);
    application->setMainMenu(saved);
}

} // namespace
