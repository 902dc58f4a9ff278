/*
 * Drives the GTK presenter's menus with real clicks and keys and compares three things: the menu
 * model, the widgets made from it and the actions that reach a target. Each test builds a
 * MenuScene, which fills the model, shows a window and, as it goes, takes the menus down again.
 * Widgets follow the model only as the main loop runs, so the tests wait on conditions and look
 * widgets up again inside them. What was performed gathers in the scene's Performer, while a
 * TrackingLog hears when the main menu starts and ends tracking.
 */
#include "GtkTesting.h"

#include "appkit/NSApplication.h"
#include "appkit/NSGraphicsContext.h"
#include "appkit/NSImage.h"
#include "appkit/NSMenu.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

#include <algorithm>
#include <cairo.h>

#include <string>
#include <vector>

namespace {

// Records the titles of the items performed; refuses refusedAction:.
class Performer : public NSObject {
public:
    // In the order performed, with "?" for a sender that is not a menu item, so a wrong sender
    // shows up in a comparison instead of being lost.
    std::vector<std::string> performed;
};

void record(Performer& performer, const id& sender)
{
    auto item = cast<NSMenuItem>(sender);
    performer.performed.push_back(item ? item->title()->UTF8String() : "?");
}

// Both actions record, the refused one too: if an item were performed in spite of
// validateMenuItem:, its title would turn up in performed and fail the test. Registration runs
// during static initialization, before any test asks for the class.
const auto performerRegistration = registerClass<Performer>("GtkMenuTestPerformer", "")
    .instanceMethod<Performer>("allowedAction:", [](Performer& performer, const id& sender) { record(performer, sender); })
    .instanceMethod<Performer>("refusedAction:", [](Performer& performer, const id& sender) { record(performer, sender); })
    .instanceMethod<Performer>("validateMenuItem:", [](Performer&, const id& argument) {
        auto item = cast<NSMenuItem>(argument);
        // Judged by action, not by title or state, so "Switched off" passes here and is
        // insensitive through its own setEnabled(false) alone.
        return NSNumber::numberWithBool(item && item->action() != "refusedAction:");
    });

// 20 x 10 pixels of opaque red.
Ref<NSImage> redPicture()
{
    auto image = NSImage::initWithSize(NSMakeSize(20, 10));
    image->lockFocus();
    // The current context is that of the image only between lockFocus and unlockFocus, so all
    // drawing stays between them.
    cairo_t* cairo = NSGraphicsContext::currentContext()->cairo();
    cairo_set_source_rgb(cairo, 1, 0, 0);
    cairo_paint(cairo);
    image->unlockFocus();
    return image;
}

// The main menu of these tests: "Items" and "Other" in the bar.
struct MenuScene {
    Ref<Performer> performer = std::make_shared<Performer>();
    Ref<NSMenu> bar = NSMenu::menuWithTitle("MainMenu"_ns);
    Ref<NSMenu> items = NSMenu::menuWithTitle("Items"_ns);
    Ref<NSMenu> inner = NSMenu::menuWithTitle("More"_ns);
    Ref<NSMenu> other = NSMenu::menuWithTitle("Other"_ns);
    Ref<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(200, 300, 400, 200));

    MenuScene()
    {
        // Adds to "Items" with the performer as target, and hands the item back so that a caller
        // can alter it further.
        auto add = [this](const char* title, const char* action, const char* key) {
            auto item = items->addItemWithTitle(NSString::fromUTF8(title), action, NSString::fromUTF8(key));
            item->setTarget(performer);
            return item;
        };
        add("Allowed", "allowedAction:", "a");
        items->addItem(NSMenuItem::separatorItem());
        // The capital letter stands for Shift: "R" is expected as Ctrl+Shift+R, while "a" above is
        // plain Ctrl+A.
        add("Refused", "refusedAction:", "R");
        add("Switched off", "allowedAction:", "")->setEnabled(false);
        // No title, so the picture is all there is to show; the represented object supplies the
        // name expected for screen readers. It is the fifth item, children[4] in the first test.
        auto picture = add("", "allowedAction:", "");
        picture->setImage(redPicture());
        picture->setRepresentedObject("PictureFont"_ns);
        inner->addItemWithTitle("Inner"_ns, "allowedAction:", ""_ns)->setTarget(performer);
        items->addItemWithTitle("More"_ns, "", ""_ns)->setSubmenu(inner);
        bar->addItemWithTitle("Items"_ns, "", ""_ns)->setSubmenu(items);
        // The one item of the second menu, with a key equivalent that is neither a letter nor
        // typed without Shift.
        other->addItemWithTitle("Asked"_ns, "allowedAction:", "?"_ns)->setTarget(performer);
        bar->addItemWithTitle("Other"_ns, "", ""_ns)->setSubmenu(other);
        NSApplication::sharedApplication()->setMainMenu(bar);
        window->makeKeyAndOrderFront(nullptr);
        // The menus' batched notifications of the filling above arrive.
        runMainLoopUntil([] { return !NSRunLoop::mainRunLoop()->hasDueWork(); });
    }
    // Also runs when an ASSERT leaves a test early. Escape comes first because several tests end
    // with a menu still open, and the loop must then run for the key to arrive before the window
    // and the main menu go away. The last wait lets the presenter, which outlives the scene, take
    // in their removal before the next test.
    ~MenuScene()
    {
        xdotool("key Escape");
        runMainLoopFor(std::chrono::milliseconds(50));
        window->close();
        NSApplication::sharedApplication()->setMainMenu(nullptr);
        runMainLoopFor(std::chrono::milliseconds(20));
    }

    // Being a member, it is initialized before the constructor's body runs, so the presenter is
    // already running when the menus are filled and the main menu is set.
    GtkPresenter& presenter = startedPresenter();

    // Matches by the label the user sees; null while there is no bar or no such title, so it can
    // be polled inside a wait.
    GtkWidget* titleInBar(const std::string& title)
    {
        GtkWidget* menuBar = presenter.menuBar();
        if (!menuBar)
            return nullptr;
        for (GtkWidget* child : childrenOf(menuBar))
            if (labelOf(child) == title)
                return child;
        return nullptr;
    }

    // Clicks the title of "Items" once the bar is in the window; the open menu.
    GtkWidget* openItems()
    {
        GtkWidget* title = nullptr;
        if (!runMainLoopUntil([&] {
                // Looked up afresh on each pass, since the bar and its titles may not exist yet or
                // may be replaced while the loop runs.
                title = titleInBar("Items");
                return title && gtk_widget_get_mapped(title);
            }))
            return nullptr;
        clickOn(title);
        GtkWidget* menu = nullptr;
        runMainLoopUntil([&] {
            menu = presenter.menuWidget(items);
            return menu && gtk_widget_get_mapped(menu);
        });
        return menu;
    }

    // Goes from widget to model item and compares the model's title, so it does not depend on the
    // label shown. Children for which the presenter knows no item are passed over.
    GtkWidget* itemWidget(GtkWidget* menu, const std::string& title)
    {
        for (GtkWidget* child : childrenOf(menu))
            if (auto item = presenter.itemOfWidget(child); item && item->title()->UTF8String() == title)
                return child;
        return nullptr;
    }
};

// Key 0 without modifiers means no accelerator, which is what {} in an expected row compares equal
// to.
struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers {};
    bool operator==(const Accelerator&) const = default;
};

// An item without an accelerator label keeps the default value, the same as one whose label has no
// key set.
Accelerator acceleratorOf(GtkWidget* item)
{
    Accelerator accelerator;
    if (GtkWidget* label = findDescendant(item, GTK_TYPE_ACCEL_LABEL))
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &accelerator.key, &accelerator.modifiers);
    return accelerator;
}

TEST(GtkMenus, TheBarShowsTheMainMenuAndAMenuBecomesWidgetsOnlyWhenItOpens)
{
    MenuScene scene;
    // "Other" is the last title added to the bar, so waiting for it avoids reading a half-filled
    // bar.
    ASSERT_TRUE(runMainLoopUntil([&] { return scene.titleInBar("Other") != nullptr; }));
    std::vector<std::string> titles;
    for (GtkWidget* child : childrenOf(scene.presenter.menuBar()))
        titles.push_back(labelOf(child));
    EXPECT_EQ(titles, (std::vector<std::string>{"Items", "Other"}));
    // Nothing has been opened yet, so the model's menu must have no widget.
    EXPECT_EQ(scene.presenter.menuWidget(scene.items), nullptr);

    GtkWidget* menu = scene.openItems();
    ASSERT_NE(menu, nullptr);
    // The submenu of "More" waits for its own opening.
    EXPECT_EQ(scene.presenter.menuWidget(scene.inner), nullptr);

    struct Row {
        std::string label;
        bool separator;
        bool sensitive;
        Accelerator accelerator;
        std::string accessibleName;
    };
    const std::vector<Row> expected = {
        {"Allowed", false, true, {GDK_KEY_a, GDK_CONTROL_MASK}, "Allowed"},
        {"", true, false, {}, ""},
        // Its target refuses it when asked as the menu opens.
        {"Refused", false, false, {GDK_KEY_r, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)}, "Refused"},
        {"Switched off", false, false, {}, "Switched off"},
        // A picture alone: a screen reader speaks the font name it stands for.
        {"", false, true, {}, "PictureFont"},
        {"More", false, true, {}, "More"},
    };
    const auto children = childrenOf(menu);
    // Must stop the test on a mismatch: the loop and the later children[4] and children[5] index
    // without further checks.
    ASSERT_EQ(children.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        GtkWidget* child = children[i];
        EXPECT_EQ(labelOf(child), expected[i].label);
        EXPECT_EQ(GTK_IS_SEPARATOR_MENU_ITEM(child), expected[i].separator);
        // For a separator only the label and the kind are compared; the other columns of its row
        // are placeholders.
        if (!expected[i].separator) {
            EXPECT_EQ(gtk_widget_is_sensitive(child), expected[i].sensitive);
            EXPECT_EQ(acceleratorOf(child), expected[i].accelerator);
            EXPECT_EQ(atk_object_get_name(gtk_widget_get_accessible(child)), expected[i].accessibleName);
        }
    }

    // The picture at its pixel size: its 20 x 10 red pixels, each once,
    // within the item on the screen, beginning where a text item's label
    // begins.
    GtkWidget* pictureItem = children[4];
    // Measured on "More", an ordinary text item, as the distance from the item's left edge to its
    // label. The picture's first red column is counted from its own item's left edge, so the two
    // can be compared directly.
    int labelStart = 0, unused = 0;
    gtk_widget_translate_coordinates(gtk_bin_get_child(GTK_BIN(children[5])), children[5], 0, 0, &labelStart, &unused);
    int x = 0, y = 0;
    GtkWidget* popup = gtk_widget_get_toplevel(pictureItem);
    gtk_widget_translate_coordinates(pictureItem, popup, 0, 0, &x, &y);
    int originX = 0, originY = 0;
    // The item's offset inside the popup plus the popup's origin gives root window coordinates,
    // which the screen capture below needs.
    gdk_window_get_origin(gtk_widget_get_window(popup), &originX, &originY);
    const int width = gtk_widget_get_allocated_width(pictureItem), height = gtk_widget_get_allocated_height(pictureItem);
    // The pixels are read from the root window, so they show what really reached the screen.
    // Drawing may lag behind mapping, hence a new capture on each pass; a capture that fails
    // counts no red and is tried again.
    ASSERT_TRUE(runMainLoopUntil([&] {
        GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), originX + x, originY + y, width, height);
        int red = 0;
        // Starts one past the last column, so any red pixel lowers it and an item without red
        // can't match a label's start.
        int redStart = width;
        for (int row = 0; pixels && row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const guchar* rgb = gdk_pixbuf_get_pixels(pixels) + row * gdk_pixbuf_get_rowstride(pixels) + column * gdk_pixbuf_get_n_channels(pixels);
                if (rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 0) {
                    ++red;
                    redStart = std::min(redStart, column);
                }
            }
        if (pixels)
            g_object_unref(pixels);
        // Exactly 200 pure red pixels: a picture scaled to twice its size would give 800, and
        // blended edges would not count at all.
        return red == 20 * 10 && redStart == labelStart;
    }));
}

// The tracking notifications of the main menu, in their order.
struct TrackingLog {
    std::vector<std::string> heard;
    std::vector<id> observers;
    // The blocks hold this, so the log must stay where it is until its destructor has removed
    // them. Passing the menu limits them to notifications about that menu.
    explicit TrackingLog(const Ref<NSMenu>& menu)
    {
        for (const auto& name : {NSMenuDidBeginTrackingNotification, NSMenuDidEndTrackingNotification})
            observers.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(name, menu, [this](const Ref<NSNotification>& notification) {
                heard.push_back(notification->name()->isEqualToString(NSMenuDidBeginTrackingNotification) ? "begin" : "end");
            }));
    }
    ~TrackingLog()
    {
        for (const auto& observer : observers)
            NSNotificationCenter::defaultCenter()->removeObserver(observer);
    }
};

TEST(GtkMenus, ClickingAnItemPerformsItAndEscapeClosesTheMenuWithNothingPerformed)
{
    MenuScene scene;
    // Declared after the scene and so destroyed before it: the observers are gone by the time the
    // scene's teardown closes menus.
    TrackingLog tracking(scene.bar);
    GtkWidget* menu = scene.openItems();
    ASSERT_NE(menu, nullptr);
    clickOn(scene.itemWidget(menu, "Allowed"));
    EXPECT_TRUE(runMainLoopUntil([&] { return !scene.performer->performed.empty(); }));
    EXPECT_EQ(scene.performer->performed, std::vector<std::string>{"Allowed"});
    EXPECT_TRUE(runMainLoopUntil([&] { return !gtk_widget_get_mapped(menu); }));
    EXPECT_EQ(tracking.heard, (std::vector<std::string>{"begin", "end"}));

    // A disabled item does nothing when clicked, and the menu stays open.
    tracking.heard.clear();
    menu = scene.openItems();
    ASSERT_NE(menu, nullptr);
    clickOn(scene.itemWidget(menu, "Refused"));
    // Nothing is expected to happen, so there is no condition to wait for; the fixed time gives a
    // wrongly performed action or a closing menu the chance to show.
    runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(scene.performer->performed, std::vector<std::string>{"Allowed"});
    EXPECT_TRUE(gtk_widget_get_mapped(menu));

    // Escape closes it, and the model hears that the tracking ended.
    ASSERT_EQ(xdotool("key Escape"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return !gtk_widget_get_mapped(menu); }));
    // The log was cleared before the second opening, so this pair belongs to the menu that Escape
    // closed.
    EXPECT_EQ(tracking.heard, (std::vector<std::string>{"begin", "end"}));
    // The loop goes on serving the model.
    bool served = false;
    NSRunLoop::mainRunLoop()->performBlock([&served] { served = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return served; }));
    EXPECT_EQ(scene.performer->performed, std::vector<std::string>{"Allowed"});
}

TEST(GtkMenus, AMenuReachedWithTheArrowKeysAlongTheBarOpensAtTheSizeOfItsItems)
{
    MenuScene scene;
    // The arrow key moves along the bar only while one of its menus is open, so "Items" is opened
    // by a click first.
    ASSERT_NE(scene.openItems(), nullptr);
    // "Other" has not been open before: its items are made as it opens.
    ASSERT_EQ(xdotool("key Right"), 0);
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
        menu = scene.presenter.menuWidget(scene.other);
        return menu && gtk_widget_get_mapped(menu);
    }));
    ASSERT_NE(scene.itemWidget(menu, "Asked"), nullptr);
    int naturalWidth = 0, naturalHeight = 0;
    gtk_widget_get_preferred_width(menu, nullptr, &naturalWidth);
    gtk_widget_get_preferred_height(menu, nullptr, &naturalHeight);
    GdkWindow* popup = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
    // The natural size is asked of the finished menu, the actual size of its popup window. The
    // window may be larger but not smaller, as it would be if sized before its items were made;
    // resizing takes a round trip to the X server, hence the wait.
    EXPECT_TRUE(runMainLoopUntil([&] { return gdk_window_get_width(popup) >= naturalWidth && gdk_window_get_height(popup) >= naturalHeight; }))
        << gdk_window_get_width(popup) << " x " << gdk_window_get_height(popup) << " for " << naturalWidth << " x " << naturalHeight;
}

TEST(GtkMenus, KeyEquivalentsWithCtrlPerformTheirEnabledItems)
{
    MenuScene scene;
    GtkWidget* toplevel = nullptr;
    // Keys go to the active window, so being mapped is not enough before they are sent.
    ASSERT_TRUE(runMainLoopUntil([&] {
        toplevel = scene.presenter.windowWidget(scene.window);
        return toplevel && gtk_widget_get_mapped(toplevel) && gtk_window_is_active(GTK_WINDOW(toplevel));
    }));
    const auto [x, y] = centreOnScreen(toplevel);
    // Refused by its target; then a letter; then "?", which takes Shift to type.
    ASSERT_EQ(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " key ctrl+shift+r ctrl+a ctrl+question"), 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return scene.performer->performed.size() >= 2; }));
    // The wait above ends at two entries; this extra time would reveal a third, such as a key
    // performed twice. Ctrl+Shift+R is sent first, so if it were performed "Refused" would lead
    // the list.
    runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(scene.performer->performed, (std::vector<std::string>{"Allowed", "Asked"}));
}

TEST(GtkMenus, ChangesOfTheModelShowAtOnceInAnOpenMenu)
{
    MenuScene scene;
    GtkWidget* menu = scene.openItems();
    ASSERT_NE(menu, nullptr);
    // Reads the same menu widget each time: the open menu has to be changed in place, not replaced
    // by another one.
    auto labels = [&] {
        std::vector<std::string> found;
        for (GtkWidget* child : childrenOf(menu))
            found.push_back(labelOf(child));
        return found;
    };
    // The title's accessible object lists the same items, whatever changed.
    AtkObject* title = gtk_widget_get_accessible(scene.titleInBar("Items"));
    // Gives the widgets behind the accessible children, in order, for comparison with the menu's
    // own children. A missing child becomes a null entry, which makes the comparison fail. Each
    // child comes with a reference that has to be released here.
    auto accessibleItems = [&] {
        std::vector<GtkWidget*> found;
        for (gint i = 0; i < atk_object_get_n_accessible_children(title); ++i) {
            AtkObject* child = atk_object_ref_accessible_child(title, i);
            found.push_back(child ? gtk_accessible_get_widget(GTK_ACCESSIBLE(child)) : nullptr);
            if (child)
                g_object_unref(child);
        }
        return found;
    };
    EXPECT_EQ(accessibleItems(), childrenOf(menu));
    // Index 1 is the separator, so one of the two empty labels goes and the picture's stays.
    scene.items->removeItemAtIndex(1);
    EXPECT_TRUE(runMainLoopUntil([&] { return labels() == std::vector<std::string>{"Allowed", "Refused", "Switched off", "", "More"}; }));
    EXPECT_EQ(accessibleItems(), childrenOf(menu));
    scene.items->insertItemWithTitle("Inserted"_ns, "allowedAction:", ""_ns, 0);
    EXPECT_TRUE(runMainLoopUntil([&] { return labels() == std::vector<std::string>{"Inserted", "Allowed", "Refused", "Switched off", "", "More"}; }));
    EXPECT_EQ(accessibleItems(), childrenOf(menu));
    scene.items->itemWithTitle("Allowed"_ns)->setTitle("Renamed"_ns);
    EXPECT_TRUE(runMainLoopUntil([&] { return labels() == std::vector<std::string>{"Inserted", "Renamed", "Refused", "Switched off", "", "More"}; }));
    EXPECT_EQ(accessibleItems(), childrenOf(menu));

    // A rebuild: the whole menu again, none of the old widgets left.
    scene.items->setMenuChangedMessagesEnabled(false);
    // Removing at index 0 until the count is 0 needs no index bookkeeping. Change messages are off
    // meanwhile and come on again only once the new item is in place.
    while (scene.items->numberOfItems() > 0)
        scene.items->removeItemAtIndex(0);
    scene.items->addItemWithTitle("Rebuilt"_ns, "allowedAction:", ""_ns);
    scene.items->setMenuChangedMessagesEnabled(true);
    EXPECT_TRUE(runMainLoopUntil([&] { return labels() == std::vector<std::string>{"Rebuilt"}; }));
    // The label alone would not show which item a widget stands for; this ties the widget to the
    // new model item.
    for (GtkWidget* child : childrenOf(menu))
        EXPECT_EQ(scene.presenter.itemOfWidget(child), scene.items->itemAtIndex(0));
    EXPECT_EQ(accessibleItems(), childrenOf(menu));
}

TEST(GtkMenus, TheMainWindowHoldsTheBarAboveItsFrame)
{
    MenuScene scene;
    // Begins at x = 700, to the right of the scene's window, which ends at 200 + 400 = 600, so
    // neither covers the other.
    auto other = std::make_shared<NSWindow>(NSMakeRect(700, 300, 300, 200));
    GtkWidget* bar = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
        bar = scene.presenter.menuBar();
        return bar && gtk_widget_get_mapped(bar);
    }));
    EXPECT_EQ(gtk_widget_get_toplevel(bar), scene.presenter.windowWidget(scene.window));
    // The bar's bottom edge is the frame's top: 1024 - (300 + 200).
    const int barBottom = centreOnScreen(bar).second + gtk_widget_get_allocated_height(bar) / 2;
    // The tolerance of 1 covers the halved height: a bar 25 high has its centre at top + 12, and
    // adding 12 again gives top + 24.
    EXPECT_NEAR(barBottom, 1024 - 500, 1);

    other->makeKeyAndOrderFront(nullptr);
    // The bar is asked for again on each pass, so the test holds whether the presenter moves the
    // same widget or makes a new one for the other window.
    EXPECT_TRUE(runMainLoopUntil([&] {
        GtkWidget* toplevel = scene.presenter.windowWidget(other);
        return toplevel && gtk_widget_get_toplevel(scene.presenter.menuBar()) == toplevel && gtk_widget_get_mapped(scene.presenter.menuBar());
    }));
    other->close();
}

} // namespace
