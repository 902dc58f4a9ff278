/*
 * Tests which notifications menus, windows, views, text, drawers and modal sessions post when they
 * change, in what order and with what details. A Log subscribes to the objects under test and
 * turns each delivery into a line of text; a test makes a change, then compares the lines from
 * take() with the expected list. Menu changes are held back until a pass of the main run loop, so
 * those tests call runMainLoopPass() between the change and the check, and once before listening
 * to flush what the setup caused. Window, view and text changes are checked straight after the
 * call, without a pass.
 */
#include "appkit/ModalAnswerer.h"
#include "foundation/MainLoop.h"

#include "appkit/ModalSession.h"
#include "appkit/NSAlert.h"
#include "appkit/NSApplication.h"
#include "appkit/NSButton.h"
#include "appkit/NSButtonCell.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSImage.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSMenu.h"
#include "appkit/NSTextField.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"
#include "foundation/NSThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What observers heard, one line per notification: "<label> <name>", then
// the menu index or the window's visibility when there is one, and
// "off-main" for a delivery on another thread than the main one.
class Log {
public:
    // Observes every notification whose object is `object`; with names,
    // only those (a nil object then observes every sender).
    void listen(const std::string& label, const id& object, std::vector<Ref<NSString>> names = {nullptr})
    {
        auto center = NSNotificationCenter::defaultCenter();
        // The default list holds one null name, so the loop still runs once and registers an
        // observer that is not limited to a name.
        for (const auto& name : names)
            observers_.push_back(center->addObserverForName(name, object, [this, label](const Ref<NSNotification>& notification) {
                // The block keeps its own copy of the label but a bare pointer to this Log, so the
                // Log must stay at its address and outlive the registration.
                std::string line = label + " " + notification->name()->UTF8String();
                if (auto info = notification->userInfo()) {
                    // A missing key gives a null cast and adds nothing, so a line carries an index
                    // or a visibility when the notification has one. An index of -1 stands for the
                    // whole menu.
                    if (auto index = cast<NSNumber>(info->objectForKey(NSMenuItemIndex)))
                        line += " " + std::to_string(index->longLongValue());
                    if (auto visible = cast<NSNumber>(info->objectForKey("visible"_ns)))
                        line += visible->boolValue() ? " visible" : " hidden";
                }
                // Tested on the delivering thread itself, so a stray delivery from a worker shows
                // up as a mismatch in the compared line.
                if (!NSThread::isMainThread())
                    line += " off-main";
                // Called before the lock is taken, so the callback runs while the sender is still
                // in the state it posted from and does not hold up take().
                if (extra)
                    line += extra();
                // Deliveries may come from another thread while the test thread reads, so the
                // append is guarded.
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }));
    }
    ~Log()
    {
        // The registered blocks point at this Log, so they have to be gone from the center before
        // its members are destroyed.
        for (const auto& observer : observers_)
            NSNotificationCenter::defaultCenter()->removeObserver(observer);
    }

    // The lines heard since the last call.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex_);
        // Hands over the lines and leaves the list empty in one step under the lock, so each check
        // sees just what came after the previous one.
        return std::exchange(lines_, {});
    }

    // Appended to each line: what the test wants to see at the moment of
    // delivery.
    std::function<std::string()> extra;

private:
    // Guards lines_ alone; observers_ and extra are set up by the test thread before the changes
    // are made.
    std::mutex mutex_;
    std::vector<std::string> lines_;
    // The tokens the center returned, kept because removeObserver needs them.
    std::vector<id> observers_;
};

using Lines = std::vector<std::string>;

// A menu whose items are titled "Item 0", "Item 1" and so on, matching their indexes. The
// additions themselves leave notifications pending, so callers run a pass before they listen.
Ref<NSMenu> menuOf(int items)
{
    auto menu = NSMenu::menuWithTitle("Font"_ns);
    for (int i = 0; i < items; ++i)
        menu->addItemWithTitle(NSString::fromUTF8("Item " + std::to_string(i)), "takeFont:", ""_ns);
    return menu;
}

TEST(MenuNotifications, AWorkerFillingAMenuYieldsOneChangeOfTheWholeMenuOnTheMainThread)
{
    auto menu = menuOf(0);
    // Flushes anything the new menu has pending, so that what is heard later comes from the
    // worker.
    runMainLoopPass();
    Log log;
    log.listen("menu", menu);
    std::thread worker([&menu] {
        for (int i = 0; i < 2000; ++i)
            menu->addItemWithTitle(NSString::fromUTF8("Font " + std::to_string(i)), "takeFont:", ""_ns);
    });
    // Joining first means the additions are finished before the main loop gets a turn, so a single
    // pass can cover the 2000 of them.
    worker.join();
    EXPECT_EQ(log.take(), Lines{});
    runMainLoopPass();
    // Many additions collapse into one change with index -1, not 2000 separate add notifications.
    EXPECT_EQ(log.take(), (Lines{"menu NSMenuDidChangeItemNotification -1"}));
    // A second pass shows that nothing was left queued behind the first delivery.
    runMainLoopPass();
    EXPECT_EQ(log.take(), Lines{});
}

// One change made to a five-item menu, and the lines expected after the next pass. An empty list
// means the change must stay silent.
struct MenuCase {
    const char* change;
    std::function<void(const Ref<NSMenu>&)> make;
    Lines heard;
};

// GoogleTest finds this by argument lookup and prints the case's name on failure, instead of the
// raw bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.change; }

class MenuChanges : public testing::TestWithParam<MenuCase> {};

TEST_P(MenuChanges, PostAfterTheRunLoopsPassWithTheItemsIndexOrTheWholeMenu)
{
    auto menu = menuOf(5);
    // Delivers the five additions from menuOf before the Log exists; otherwise they would merge
    // with the change being tested.
    runMainLoopPass();
    Log log;
    log.listen("menu", menu);
    GetParam().make(menu);
    // Nothing may be posted from inside the change itself; delivery waits for the pass below.
    EXPECT_EQ(log.take(), Lines{});
    runMainLoopPass();
    EXPECT_EQ(log.take(), GetParam().heard);
}

// Index 3 counted from zero, which is "Item 3" in a menu from menuOf(5). One item follows it, so
// removing it shifts "Item 4" into its place.
Ref<NSMenuItem> third(const Ref<NSMenu>& menu) { return menu->itemAtIndex(3); }

// The single changes come first, each reported with the index of its item: adding to five items
// gives 5, inserting at 1 gives 1. The later cases make several changes within one pass and show
// how they merge.
INSTANTIATE_TEST_SUITE_P(NSMenu, MenuChanges, testing::Values(
    MenuCase{"add", [](const Ref<NSMenu>& menu) { menu->addItemWithTitle("New"_ns, "", ""_ns); }, {"menu NSMenuDidAddItemNotification 5"}},
    MenuCase{"insert", [](const Ref<NSMenu>& menu) { menu->insertItemWithTitle("New"_ns, "", ""_ns, 1); }, {"menu NSMenuDidAddItemNotification 1"}},
    MenuCase{"remove", [](const Ref<NSMenu>& menu) { menu->removeItemAtIndex(2); }, {"menu NSMenuDidRemoveItemNotification 2"}},
    MenuCase{"title", [](const Ref<NSMenu>& menu) { third(menu)->setTitle("Renamed"_ns); }, {"menu NSMenuDidChangeItemNotification 3"}},
    MenuCase{"image", [](const Ref<NSMenu>& menu) { third(menu)->setImage(NSImage::initWithSize(NSMakeSize(4, 4))); }, {"menu NSMenuDidChangeItemNotification 3"}},
    MenuCase{"enabled", [](const Ref<NSMenu>& menu) { third(menu)->setEnabled(false); }, {"menu NSMenuDidChangeItemNotification 3"}},
    MenuCase{"key equivalent", [](const Ref<NSMenu>& menu) { third(menu)->setKeyEquivalent("t"_ns); }, {"menu NSMenuDidChangeItemNotification 3"}},
    MenuCase{"action", [](const Ref<NSMenu>& menu) { third(menu)->setAction("other:"); }, {"menu NSMenuDidChangeItemNotification 3"}},
    MenuCase{"target", [](const Ref<NSMenu>& menu) { third(menu)->setTarget(menu); }, {"menu NSMenuDidChangeItemNotification 3"}},
    MenuCase{"submenu", [](const Ref<NSMenu>& menu) { third(menu)->setSubmenu(NSMenu::menuWithTitle("Sub"_ns)); }, {"menu NSMenuDidChangeItemNotification 3"}},
    MenuCase{"added, then given its image and target",
        [](const Ref<NSMenu>& menu) {
            // The image and target are set before the addition has been delivered, so they are
            // part of the new item and one add notification for index 4 covers the three calls.
            auto item = menu->insertItemWithTitle(""_ns, "takeFont:", ""_ns, 4);
            item->setImage(NSImage::initWithSize(NSMakeSize(4, 4)));
            item->setTarget(menu);
        },
        {"menu NSMenuDidAddItemNotification 4"}},
    MenuCase{"one item changed twice",
        [](const Ref<NSMenu>& menu) {
            // Two changes of the same item merge into one that can still name index 3.
            third(menu)->setTitle("Renamed"_ns);
            third(menu)->setEnabled(false);
        },
        {"menu NSMenuDidChangeItemNotification 3"}},
    MenuCase{"two items changed",
        [](const Ref<NSMenu>& menu) {
            // Items 3 and 0 both changed and one notification has room for one index, so the
            // result is -1, the whole menu.
            third(menu)->setTitle("Renamed"_ns);
            menu->itemAtIndex(0)->setTitle("Renamed"_ns);
        },
        {"menu NSMenuDidChangeItemNotification -1"}},
    MenuCase{"an item changed, then removed",
        [](const Ref<NSMenu>& menu) {
            // After the removal index 3 belongs to the former "Item 4", so neither index would
            // describe both changes, and the whole menu is reported.
            third(menu)->setTitle("Renamed"_ns);
            menu->removeItemAtIndex(3);
        },
        {"menu NSMenuDidChangeItemNotification -1"}},
    MenuCase{"a title set to the one it has", [](const Ref<NSMenu>& menu) { third(menu)->setTitle("Item 3"_ns); }, {}}));

TEST(MenuNotifications, AChangeOfASubmenuIsPostedByTheSubmenuAlone)
{
    auto menu = menuOf(2);
    auto submenu = menuOf(2);
    menu->itemAtIndex(1)->setSubmenu(submenu);
    // Attaching the submenu is itself a change of the parent's item, so it is flushed before
    // listening.
    runMainLoopPass();
    Log log;
    log.listen("menu", menu);
    log.listen("submenu", submenu);
    submenu->itemAtIndex(1)->setTitle("Renamed"_ns);
    runMainLoopPass();
    // The parent is listened to as well, so a notification passed up from the submenu would appear
    // here as an extra line.
    EXPECT_EQ(log.take(), (Lines{"submenu NSMenuDidChangeItemNotification 1"}));
}

TEST(MenuNotifications, WhileChangedMessagesAreOffNothingIsPostedAndTurningThemOnPostsTheWholeMenu)
{
    auto menu = menuOf(3);
    runMainLoopPass();
    Log log;
    log.listen("menu", menu);

    // Off before the first change, and off with a delivery on its way.
    for (bool changeFirst : {false, true}) {
        SCOPED_TRACE(changeFirst ? "turned off after a change" : "turned off first");
        // In the second round a change is already waiting for the pass when the messages are
        // switched off. The title becomes "Before 1", which differs from the current one and so
        // counts as a change.
        if (changeFirst)
            menu->itemAtIndex(0)->setTitle(NSString::fromUTF8("Before " + std::to_string(changeFirst)));
        menu->setMenuChangedMessagesEnabled(false);
        EXPECT_FALSE(menu->menuChangedMessagesEnabled());
        menu->addItemWithTitle("Added"_ns, "", ""_ns);
        // This pass must deliver nothing, not even the change that was queued before the messages
        // went off.
        runMainLoopPass();
        EXPECT_EQ(log.take(), Lines{});
        menu->setMenuChangedMessagesEnabled(true);
        EXPECT_TRUE(menu->menuChangedMessagesEnabled());
        // Switching the messages on does not post by itself; the notification still waits for the
        // next pass.
        EXPECT_EQ(log.take(), Lines{});
        runMainLoopPass();
        // One item was added while the messages were off, yet the report is -1: changes from that
        // time are told as a change of the whole menu, not one by one.
        EXPECT_EQ(log.take(), (Lines{"menu NSMenuDidChangeItemNotification -1"}));
    }

    // Nothing changed meanwhile: nothing to post.
    menu->setMenuChangedMessagesEnabled(false);
    menu->setMenuChangedMessagesEnabled(true);
    runMainLoopPass();
    EXPECT_EQ(log.take(), Lines{});
}

// A delegate that answers windowShouldClose: as it is told.
class CloseDelegate : public NSObject {
public:
    bool allows = false;
};

// Defined at namespace scope so that its initializer registers the class and its method before the
// test relies on the window finding windowShouldClose: by name.
const auto closeDelegateRegistration = registerClass<CloseDelegate>("ModelNotificationTestCloseDelegate", "")
    .instanceMethod<CloseDelegate>("windowShouldClose:", [](CloseDelegate& delegate, const id&) { return NSNumber::numberWithBool(delegate.allows); });

TEST(WindowNotifications, OrderingKeyAndMainStatusAndClosingPostInTheirOrder)
{
    NSApplication::sharedApplication();
    auto document = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 200));
    auto panel = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    Log log;
    log.listen("document", document);
    log.listen("panel", panel);

    // The window is reported on screen first, then as key, then as main.
    document->makeKeyAndOrderFront(nullptr);
    EXPECT_EQ(log.take(), (Lines{"document ToolkitWindowDidOrderNotification visible", "document NSWindowDidBecomeKeyNotification",
                              "document NSWindowDidBecomeMainNotification"}));
    panel->makeKeyAndOrderFront(nullptr);
    // Each status is handed over in a pair: the document resigns key before the panel becomes key,
    // and the same then happens for main.
    EXPECT_EQ(log.take(), (Lines{"panel ToolkitWindowDidOrderNotification visible", "document NSWindowDidResignKeyNotification",
                              "panel NSWindowDidBecomeKeyNotification", "document NSWindowDidResignMainNotification",
                              "panel NSWindowDidBecomeMainNotification"}));
    panel->close();
    // The close is announced while the panel is still on screen. Once it is hidden, key and then
    // main status pass back to the document, the window that remains.
    EXPECT_EQ(log.take(), (Lines{"panel NSWindowWillCloseNotification", "panel ToolkitWindowDidOrderNotification hidden",
                              "panel NSWindowDidResignKeyNotification", "document NSWindowDidBecomeKeyNotification",
                              "panel NSWindowDidResignMainNotification", "document NSWindowDidBecomeMainNotification"}));
    // Off screen already: nothing goes off.
    panel->orderOut(nullptr);
    EXPECT_EQ(log.take(), Lines{});
    document->close();
}

TEST(WindowNotifications, TheApplicationPostsItsHidingAndUnhiding)
{
    auto application = NSApplication::sharedApplication();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 200));
    window->orderFront(nullptr);
    Log log;
    // Limited to named notifications, so others from the shared application do not add lines to
    // the comparison.
    log.listen("application", application, {NSApplicationDidHideNotification, NSApplicationDidUnhideNotification});
    log.listen("window", window, {ToolkitWindowDidOrderNotification});
    application->hide(nullptr);
    // The application is already hidden, so this second call must add no line.
    application->hide(nullptr);
    application->unhide(nullptr);
    // In both directions the window's change precedes the application's, so an observer of the
    // application finds the windows already in their new state.
    EXPECT_EQ(log.take(), (Lines{"window ToolkitWindowDidOrderNotification hidden", "application NSApplicationDidHideNotification",
                              "window ToolkitWindowDidOrderNotification visible", "application NSApplicationDidUnhideNotification"}));
    window->orderOut(nullptr);
}

TEST(MenuNotifications, TheApplicationPostsANewMainMenuOnce)
{
    auto application = NSApplication::sharedApplication();
    // The application object is shared by the tests in this process, so its menu is kept here and
    // put back at the end.
    const auto former = application->mainMenu();
    auto menu = NSMenu::menuWithTitle("MainMenu"_ns);
    Log log;
    log.listen("application", application, {ToolkitApplicationDidChangeMainMenuNotification});
    application->setMainMenu(menu);
    // Setting the menu it already has is not a change, hence the single line expected below.
    application->setMainMenu(menu);
    EXPECT_EQ(log.take(), Lines{"application ToolkitApplicationDidChangeMainMenuNotification"});
    application->setMainMenu(former);
}

TEST(WindowNotifications, PerformCloseAsksTheDelegateAndClosesWhenAllowed)
{
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 200));
    auto delegate = std::make_shared<CloseDelegate>();
    window->setDelegate(delegate);
    window->orderFront(nullptr);
    Log log;
    log.listen("window", window, {NSWindowWillCloseNotification});

    // Sent by selector name here and called directly further down, so both routes to performClose:
    // are covered. The delegate still refuses, so the window stays up and no closing is announced.
    sendMessage(window, "performClose:", nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(log.take(), Lines{});
    delegate->allows = true;
    window->performClose(nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(log.take(), (Lines{"window NSWindowWillCloseNotification"}));

    // A delegate that does not answer, or none, leaves the closing to the user.
    window->orderFront(nullptr);
    // A plain NSObject has no windowShouldClose:, and the window then closes as if it had been
    // allowed.
    window->setDelegate(std::make_shared<NSObject>());
    window->performClose(nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(log.take(), (Lines{"window NSWindowWillCloseNotification"}));
}

TEST(WindowNotifications, FrameTitleAndContentChangesPostOnlyWhatChanged)
{
    auto window = std::make_shared<NSWindow>(NSMakeRect(10, 10, 300, 200));
    Log log;
    log.listen("window", window);
    // The cases run in order and each starts from the frame and title the one before left. "moved"
    // changes the origin from (10, 10) to (20, 30); "resized" keeps that origin and widens 300 to
    // 400, so one notification is due; "both" changes origin and size and expects the move first.
    const struct {
        const char* change;
        std::function<void()> make;
        Lines heard;
    } cases[] = {
        {"moved", [&] { window->setFrameOrigin(NSMakePoint(20, 30)); }, {"window NSWindowDidMoveNotification"}},
        {"resized", [&] { window->setFrame(NSMakeRect(20, 30, 400, 200), true); }, {"window NSWindowDidResizeNotification"}},
        {"both", [&] { window->setFrame(NSMakeRect(0, 0, 100, 100), true); }, {"window NSWindowDidMoveNotification", "window NSWindowDidResizeNotification"}},
        {"the same frame", [&] { window->setFrame(NSMakeRect(0, 0, 100, 100), true); }, {}},
        {"titled", [&] { window->setTitle("Untitled"_ns); }, {"window ToolkitWindowDidChangeNotification"}},
        {"the same title", [&] { window->setTitle("Untitled"_ns); }, {}},
        {"a content view", [&] { window->setContentView(std::make_shared<NSView>()); }, {"window ToolkitWindowDidChangeNotification"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        EXPECT_EQ(log.take(), c.heard);
    }
}

TEST(ViewNotifications, EachVisibleChangeIsPostedAtOnceByTheViewThatShowsIt)
{
    auto container = std::make_shared<NSView>(NSMakeRect(0, 0, 300, 200));
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 10, 10));
    auto button = std::make_shared<NSButton>();
    auto field = std::make_shared<NSTextField>();
    auto matrix = std::make_shared<NSMatrix>();
    // Cell 1 starts on and cell 2 off, so that selecting tag 2 at the end has to change both.
    for (int tag : {1, 2}) {
        auto cell = std::make_shared<NSButtonCell>();
        cell->setTag(tag);
        cell->setState(tag == 1 ? NSOnState : NSOffState);
        matrix->addCell(cell);
    }
    auto text = std::make_shared<NSTextView>();
    // The view named "view" is left out here, because adding it to the container is one of the
    // cases below.
    for (const auto& subview : std::vector<Ref<NSView>>{button, field, matrix, text})
        container->addSubview(subview);
    Log log;
    for (const auto& [label, object] : std::vector<std::pair<std::string, id>>{
             {"container", container}, {"view", view}, {"button", button}, {"field", field}, {"matrix", matrix}, {"text", text}})
        log.listen(label, object);

    const std::string changed = " ToolkitViewDidChangeNotification";
    // Order matters, as each case builds on the previous ones. The state is already on when 7 is
    // set, and 7 counts as on, so nothing changes; likewise the float 14 equals the int 14 set
    // before it. The second typing attributes are a new dictionary with equal contents, which
    // shows that contents are compared and not identity. Adding or removing a subview is posted by
    // the container, and a cell's new title by its matrix.
    const struct {
        const char* change;
        std::function<void()> make;
        Lines heard;
    } cases[] = {
        {"frame", [&] { view->setFrame(NSMakeRect(1, 1, 10, 10)); }, {"view NSViewFrameDidChangeNotification"}},
        {"the same frame", [&] { view->setFrame(NSMakeRect(1, 1, 10, 10)); }, {}},
        {"subview added", [&] { container->addSubview(view); }, {"container" + changed}},
        {"hidden", [&] { view->setHidden(true); }, {"view" + changed}},
        {"subview removed", [&] { view->removeFromSuperview(); }, {"container" + changed}},
        {"button enabled", [&] { button->setEnabled(false); }, {"button" + changed}},
        {"button title", [&] { button->setTitle("OK"_ns); }, {"button" + changed}},
        {"button state", [&] { button->setState(NSOnState); }, {"button" + changed}},
        {"button state as it is", [&] { button->setState(7); }, {}},
        {"field string value", [&] { field->setStringValue("Helvetica"_ns); }, {"field" + changed}},
        {"field int value", [&] { field->setIntValue(14); }, {"field" + changed}},
        {"field float value as it is", [&] { field->setFloatValue(14); }, {}},
        {"field editable", [&] { field->setEditable(false); }, {"field" + changed}},
        {"matrix cell title", [&] { matrix->cellWithTag(2)->setTitle("Two"_ns); }, {"matrix" + changed}},
        {"matrix cell added", [&] { matrix->addCell(std::make_shared<NSButtonCell>()); }, {"matrix" + changed}},
        {"typing attributes", [&] { text->setTypingAttributes(NSDictionary::dictionaryWithObjectsAndKeys({{"NSUnderline"_ns, NSNumber::numberWithInt(1)}})); }, {"text" + changed}},
        {"equal typing attributes", [&] { text->setTypingAttributes(NSDictionary::dictionaryWithObjectsAndKeys({{"NSUnderline"_ns, NSNumber::numberWithInt(1)}})); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        EXPECT_EQ(log.take(), c.heard);
    }

    // A new selection: cells turn off and on, and the selection moves; each
    // is the matrix's change, and nothing else posts.
    matrix->selectCellWithTag(2);
    // Taken once and kept, since take() empties the Log. The number of lines is left open; what
    // matters is who posted them.
    const auto heard = log.take();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(heard.empty());
    for (const auto& line : heard)
        EXPECT_EQ(line, "matrix" + changed);
    // Tag 2 is selected already, so repeating the selection must stay silent.
    matrix->selectCellWithTag(2);
    EXPECT_EQ(log.take(), Lines{});
}

TEST(TextNotifications, EditsPostFromTheStorageAndSelectionChangesFromTheView)
{
    auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, 200, 100));
    auto storage = view->textStorage();
    Log log;
    log.listen("storage", storage);
    // Narrowed to the selection notification, so other notifications from the text view do not
    // enter the comparison.
    log.listen("view", view, {NSTextViewDidChangeSelectionNotification});
    // The cases share one text. Typing "Glyphs" posts the edit before the moved selection; the
    // range (1, 3) then covers "lyp", and selecting it again is silent. The last two cases edit
    // the storage directly, and no selection change is expected from the view, even when deleting
    // the "G" shifts the characters.
    const struct {
        const char* change;
        std::function<void()> make;
        Lines heard;
    } cases[] = {
        {"typing", [&] { view->insertText("Glyphs"_ns); }, {"storage NSTextStorageDidProcessEditingNotification", "view NSTextViewDidChangeSelectionNotification"}},
        {"selecting", [&] { view->setSelectedRange(NSMakeRange(1, 3)); }, {"view NSTextViewDidChangeSelectionNotification"}},
        {"selecting the same", [&] { view->setSelectedRange(NSMakeRange(1, 3)); }, {}},
        {"an attribute of the storage", [&] { storage->addAttribute("NSUnderline"_ns, NSNumber::numberWithInt(1), NSMakeRange(1, 3)); }, {"storage NSTextStorageDidProcessEditingNotification"}},
        {"characters of the storage", [&] { storage->deleteCharactersInRange(NSMakeRange(0, 1)); }, {"storage NSTextStorageDidProcessEditingNotification"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        EXPECT_EQ(log.take(), c.heard);
    }
}

TEST(DrawerNotifications, EachStatePostsAsTheDrawerEntersIt)
{
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 200));
    auto drawer = std::make_shared<NSDrawer>();
    drawer->setParentWindow(window);
    Log log;
    log.listen("drawer", drawer);
    // Reads the state during delivery, so the lines prove that the drawer has already entered the
    // state it announces: 1 opening, 2 open, 3 closing, 0 closed.
    log.extra = [&] { return " in state " + std::to_string(drawer->state()); };

    drawer->open(nullptr);
    // The opening and the closing each finish in a pass of the run loop, which is where the "Did"
    // notifications come from.
    runMainLoopPass();
    drawer->close(nullptr);
    runMainLoopPass();
    EXPECT_EQ(log.take(), (Lines{"drawer NSDrawerWillOpenNotification in state 1", "drawer NSDrawerDidOpenNotification in state 2",
                              "drawer NSDrawerWillCloseNotification in state 3", "drawer NSDrawerDidCloseNotification in state 0"}));

    // Opened again before it closed: the close never finishes.
    drawer->open(nullptr);
    drawer->close(nullptr);
    // No pass has run since close(), so the drawer is still in state 3 when it is told to open
    // again.
    drawer->open(nullptr);
    runMainLoopPass();
    // There is no NSDrawerDidCloseNotification, and although open() was called twice, the opening
    // completes once.
    EXPECT_EQ(log.take(), (Lines{"drawer NSDrawerWillOpenNotification in state 1", "drawer NSDrawerWillCloseNotification in state 3",
                              "drawer NSDrawerWillOpenNotification in state 1", "drawer NSDrawerDidOpenNotification in state 2"}));
}

TEST(ModalNotifications, ASessionPostsWhenItBeginsWaitingAndWhenItIsAnswered)
{
    // Set up before the alert, because the call that shows it does not return until the session
    // has been answered. The one answer given presses the button titled "OK".
    ModalAnswerer presser(std::vector<nlohmann::json>{{{"button", "OK"}}});
    Log log;
    // The test has no session object to observe beforehand, so it listens by name with a nil
    // object, which accepts any sender.
    log.listen("session", nullptr, {ToolkitModalSessionDidBeginNotification, ToolkitModalSessionDidEndNotification});
    // Records whether a session is current at the moment of delivery.
    log.extra = [] { return ModalSession::current() ? " waiting" : " none waiting"; };
    const auto returned = NSRunAlertPanel("Title"_ns, "Message", "OK"_ns, nullptr, nullptr);
    // "OK" was passed as the first, default button, so answering with that title gives the default
    // return value.
    EXPECT_EQ(returned, NSAlertDefaultReturn);
    // The beginning is posted once the session can be found as the current one, and the end after
    // it has stopped being current, so an observer of the end does not find the finished session
    // there.
    EXPECT_EQ(log.take(), (Lines{"session ToolkitModalSessionDidBeginNotification waiting", "session ToolkitModalSessionDidEndNotification none waiting"}));
}

} // namespace
