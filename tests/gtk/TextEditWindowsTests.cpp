// TextEdit with the plug-in in real windows: the tests click and type
// through the X server with xdotool, look at the screen, and read the
// model back through the automation channel. Where TextEdit's menu bar puts
// its titles is learnt from a bar of the same titles that this process
// shows with the same presenter.

#include "GtkTesting.h"

#include "e2e/AutomatedApp.h"
#include "e2e/ChannelWindows.h"
#include "e2e/PluginInRoot.h"

#include "appkit/NSApplication.h"
#include "appkit/NSBitmapImageRep.h"
#include "appkit/NSImage.h"
#include "appkit/NSMenu.h"
#include "appkit/NSWindow.h"
#include "foundation/NSArray.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "WindowManagerClose.h"

namespace e2e {
namespace {

constexpr int screenHeight = 1024;

struct Point {
    int x = 0, y = 0;
};

// The screen as the X server has it now, as RGB bytes.
struct Screenshot {
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, 1280, screenHeight);
    ~Screenshot() { g_object_unref(pixels); }
    Screenshot() = default;
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    const guchar* at(int x, int y) const
    {
        return gdk_pixbuf_get_pixels(pixels) + y * gdk_pixbuf_get_rowstride(pixels) + x * gdk_pixbuf_get_n_channels(pixels);
    }
};

// A cached sample's pixels, premultiplied ARGB as cairo keeps them.
struct Sample {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;

    explicit Sample(const std::filesystem::path& tiff)
    {
        auto image = NSImage::initWithContentsOfFile(NSString::fromUTF8(tiff.string()));
        auto bitmap = image ? cast<NSBitmapImageRep>(image->representations()->firstObject()) : nullptr;
        if (!bitmap)
            return;
        width = bitmap->pixelsWide();
        height = bitmap->pixelsHigh();
        argb.resize(static_cast<std::size_t>(width * height));
        bitmap->getPremultipliedARGB(reinterpret_cast<std::uint8_t*>(argb.data()), static_cast<std::size_t>(width) * 4);
    }

    // Whether the screen shows the sample drawn over one plain light
    // background with its top-left corner at (x, y), to a step of the
    // rounding.
    bool shownAt(const Screenshot& screen, int x, int y) const
    {
        const guchar* background = nullptr;
        for (int row = 0; row < height && !background; ++row)
            for (int column = 0; column < width && !background; ++column)
                if ((argb[static_cast<std::size_t>(row * width + column)] >> 24) == 0)
                    background = screen.at(x + column, y + row);
        // On a dark background the ink would not show: no match there.
        if (!background || background[0] < 160 || background[1] < 160 || background[2] < 160)
            return false;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const std::uint32_t pixel = argb[static_cast<std::size_t>(row * width + column)];
                const int alpha = static_cast<int>(pixel >> 24);
                const guchar* shown = screen.at(x + column, y + row);
                for (int channel = 0; channel < 3; ++channel) {
                    const int source = static_cast<int>((pixel >> (16 - 8 * channel)) & 0xff);
                    const int expected = source + background[channel] * (255 - alpha) / 255;
                    if (std::abs(expected - shown[channel]) > 2)
                        return false;
                }
            }
        return true;
    }

    // Where on the screen the sample shows, searched within `area`.
    std::optional<Point> findIn(const Screenshot& screen, GdkRectangle area) const
    {
        if (width == 0)
            return std::nullopt;
        // The darkest pixel of the sample rules out most places at once.
        std::size_t darkest = 0;
        for (std::size_t i = 0; i < argb.size(); ++i)
            if ((argb[i] >> 24) > (argb[darkest] >> 24))
                darkest = i;
        const int darkX = static_cast<int>(darkest) % width, darkY = static_cast<int>(darkest) / width;
        for (int y = std::max(area.y, 0); y + height <= std::min(area.y + area.height, screenHeight); ++y)
            for (int x = std::max(area.x, 0); x + width <= std::min(area.x + area.width, 1280); ++x) {
                if (screen.at(x + darkX, y + darkY)[0] > 160)
                    continue;
                if (shownAt(screen, x, y))
                    return Point{x, y};
            }
        return std::nullopt;
    }
};

// A visible X window of the process, by its exact title.
struct XWindow {
    unsigned long id = 0;
    GdkRectangle area {};
};

std::vector<XWindow> visibleWindows(pid_t pid, const std::string& title)
{
    std::vector<XWindow> found;
    std::istringstream ids(output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (unsigned long id; ids >> id;) {
        if (output("xdotool getwindowname " + std::to_string(id)) != title + "\n")
            continue;
        XWindow window {id, {}};
        // "Position: x,y (screen: 0)" and "Geometry: WxH".
        const std::string geometry = output("xdotool getwindowgeometry " + std::to_string(id));
        std::sscanf(geometry.c_str() + geometry.find("Position: "), "Position: %d,%d", &window.area.x, &window.area.y);
        std::sscanf(geometry.c_str() + geometry.find("Geometry: "), "Geometry: %dx%d", &window.area.width, &window.area.height);
        found.push_back(window);
    }
    return found;
}

class TextEditWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.writeFontCatalog();
        installPlugin(root);
        auto environment = root.environment();
        environment["TOOLKIT_PRESENTER"] = "gtk";
        app = std::make_unique<AutomatedApp>(productPath("TextEdit.app"), environment);
        ASSERT_EQ(app->command("idle")["idle"], true);
        document = windowTitled(*app, "Untitled");
        ASSERT_FALSE(document.is_null());
        menus = app->command("menus")["menus"];
        learnTheBar();
    }

    // Shows a bar of TextEdit's titles in a window as wide as TextEdit's,
    // and reads where each title stands in it and how high the bar is.
    void learnTheBar()
    {
        auto& presenter = startedPresenter();
        auto bar = NSMenu::menuWithTitle("MainMenu"_ns);
        for (const auto& item : menus)
            bar->addItemWithTitle(NSString::fromUTF8(item["title"].get<std::string>()), "", ""_ns)->setSubmenu(NSMenu::menuWithTitle("Empty"_ns));
        NSApplication::sharedApplication()->setMainMenu(bar);
        auto twin = std::make_shared<NSWindow>(NSMakeRect(1280 - frame(document)[2], 0, frame(document)[2], frame(document)[3]));
        twin->makeKeyAndOrderFront(nullptr);
        runMainLoopUntil([] { return !NSRunLoop::mainRunLoop()->hasDueWork(); });
        ASSERT_TRUE(runMainLoopUntil([&] {
            GtkWidget* menuBar = presenter.menuBar();
            return menuBar && gtk_widget_get_mapped(menuBar) && gtk_widget_get_allocated_width(childrenOf(menuBar).back()) > 1;
        }));
        GtkWidget* menuBar = presenter.menuBar();
        barHeight = gtk_widget_get_allocated_height(menuBar);
        for (GtkWidget* title : childrenOf(menuBar)) {
            GtkAllocation area;
            gtk_widget_get_allocation(title, &area);
            titleAreas.push_back(area);
        }
        twin->close();
        NSApplication::sharedApplication()->setMainMenu(nullptr);
        runMainLoopUntil([] { return !NSRunLoop::mainRunLoop()->hasDueWork(); });
    }

    static std::vector<double> frame(const json& window) { return window["frame"].get<std::vector<double>>(); }

    // The top-left corner of a window's frame on the X screen.
    static Point topLeft(const json& window)
    {
        const auto f = frame(window);
        return {static_cast<int>(std::lround(f[0])), screenHeight - static_cast<int>(std::lround(f[1] + f[3]))};
    }

    std::size_t titleIndex(const std::string& title) const
    {
        for (std::size_t i = 0; i < menus.size(); ++i)
            if (menus[i]["title"] == title)
                return i;
        ADD_FAILURE() << "no title " << title;
        return 0;
    }

    // Clicks a title of TextEdit's bar, at the top of its document window.
    void clickTitle(const std::string& title)
    {
        const Point corner = topLeft(document);
        const GtkAllocation& area = titleAreas.at(titleIndex(title));
        const int x = corner.x + area.x + area.width / 2;
        const int y = corner.y - barHeight / 2;
        ASSERT_EQ(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
    }

    // Clicks the first item of the menu of a title, just below the title.
    void clickFirstItemOf(const std::string& title)
    {
        clickTitle(title);
        const Point corner = topLeft(document);
        const GtkAllocation& area = titleAreas.at(titleIndex(title));
        // Let the menu map before the pointer goes down into it.
        ::usleep(300000);
        ASSERT_EQ(xdotool("mousemove " + std::to_string(corner.x + area.x + 40) + " " + std::to_string(corner.y + 14) + " click 1"), 0);
    }

    // The model's window of that title once it is on screen, and the X
    // windows that show it: its own and its drawer's.
    json awaitWindow(const std::string& title, std::size_t xWindows = 1)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto window = windowTitled(*app, title);
            if (!window.is_null() && visibleWindows(app->pid(), title).size() >= xWindows)
                return window;
            ::usleep(100000);
        }
        return nullptr;
    }

    std::filesystem::path cachedSample(const std::string& name) const
    {
        return root.hostPath("/Users/ann/Library/Application Support/Velmo/Glyphwise/Image Cache") / (name + ".tiff");
    }

    // Where the sample shows below TextEdit's bar, once it does.
    std::optional<Point> awaitSample(const Sample& sample) const
    {
        const Point corner = topLeft(document);
        const GdkRectangle below {corner.x, corner.y, 700, screenHeight - corner.y};
        for (int attempt = 0; attempt < 100; ++attempt) {
            Screenshot screen;
            if (auto found = sample.findIn(screen, below))
                return found;
            ::usleep(100000);
        }
        return std::nullopt;
    }

    ScratchRoot root;
    std::unique_ptr<AutomatedApp> app;
    json document;
    json menus;
    int barHeight = 0;
    std::vector<GtkAllocation> titleAreas;
};

TEST_F(TextEditWindows, TheOpenFontMenuShowsEachSampleAsCachedAndClickingOneGivesTheSelectionItsFont)
{
    app->command(R"(type "Hello world")");
    app->command("select 0 5");
    clickTitle(menuTitle);
    // Each font and family item shows its cached sample, pixel for pixel.
    for (const char* name : {"DejaVu Sans", "DejaVuSerif", "DejaVuSansMono"}) {
        SCOPED_TRACE(name);
        Sample sample(cachedSample(name));
        ASSERT_GT(sample.width, 0);
        EXPECT_TRUE(awaitSample(sample).has_value());
    }
    Sample serif(cachedSample("DejaVuSerif"));
    auto where = awaitSample(serif);
    ASSERT_TRUE(where.has_value());
    // The bold face waits in the family's submenu, which is not open.
    Sample bold(cachedSample("DejaVuSans-Bold"));
    ASSERT_GT(bold.width, 0);
    const Point corner = topLeft(document);
    EXPECT_FALSE(bold.findIn(Screenshot(), {corner.x, corner.y, 700, screenHeight - corner.y}));
    // On its way to the item the pointer crosses the others.
    ASSERT_EQ(xdotool("mousemove " + std::to_string(where->x + 5) + " " + std::to_string(where->y + serif.height / 2)), 0);
    ASSERT_EQ(xdotool("mousemove " + std::to_string(where->x + serif.width / 2) + " " + std::to_string(where->y + serif.height / 2) + " click 1"), 0);
    json text;
    for (int attempt = 0; attempt < 100; ++attempt) {
        text = app->command("text");
        if (text["runs"].size() == 2)
            break;
        ::usleep(50000);
    }
    EXPECT_EQ(text["runs"], (json::array({{{"location", 0}, {"length", 5}, {"font", "DejaVuSerif"}, {"size", 12}},
                                          {{"location", 5}, {"length", 6}, {"font", "DejaVuSans"}, {"size", 12}}})))
        << text.dump();
}

TEST_F(TextEditWindows, EscapeClosesTheMenuWithNothingChosenAndTheApplicationAnswersOn)
{
    clickTitle(menuTitle);
    Sample serif(cachedSample("DejaVuSerif"));
    ASSERT_TRUE(awaitSample(serif).has_value());
    ASSERT_EQ(xdotool("key Escape"), 0);
    bool gone = false;
    for (int attempt = 0; attempt < 100 && !gone; ++attempt) {
        Screenshot screen;
        const Point corner = topLeft(document);
        gone = !serif.findIn(screen, {corner.x, corner.y, 700, screenHeight - corner.y});
        if (!gone)
            ::usleep(100000);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(app->command("idle")["idle"], true);
    EXPECT_TRUE(windowTitled(*app, aboutWindowTitle).is_null());
}

TEST_F(TextEditWindows, TheAboutItemOpensTheWindowAtItsFrameWithItsDrawerOnTheBottomEdgeAndTheUsersCloseReachesTheModel)
{
    clickFirstItemOf(menuTitle);
    auto about = awaitWindow(aboutWindowTitle);
    ASSERT_FALSE(about.is_null()) << app->standardError();
    auto shown = visibleWindows(app->pid(), aboutWindowTitle);
    ASSERT_EQ(shown.size(), 1u);
    const auto f = frame(about);
    const Point corner = topLeft(about);
    // Its bottom edge is the frame's, whether the menu bar sits above the
    // frame or not.
    EXPECT_EQ(shown[0].area.x, corner.x);
    EXPECT_EQ(shown[0].area.width, static_cast<int>(std::lround(f[2])));
    EXPECT_EQ(shown[0].area.y + shown[0].area.height, corner.y + static_cast<int>(std::lround(f[3])));

    // The Preferences button, clicked where the model has it.
    auto button = control(about, "preferencesButton");
    ASSERT_FALSE(button.is_null());
    const auto b = button["frame"].get<std::vector<double>>();
    const int x = corner.x + static_cast<int>(std::lround(b[0] + b[2] / 2));
    const int y = corner.y + static_cast<int>(std::lround(f[3] - (b[1] + b[3] / 2)));
    ASSERT_EQ(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
    about = awaitWindow(aboutWindowTitle, 2);
    ASSERT_FALSE(about.is_null());
    for (int attempt = 0; attempt < 50 && about["drawer"]["state"] != 2; ++attempt)
        about = windowTitled(*app, aboutWindowTitle);
    EXPECT_EQ(about["drawer"]["state"], 2);
    EXPECT_EQ(about["drawer"]["edge"], 1);
    // The drawer hangs from the window's bottom edge, as wide as the window.
    shown = visibleWindows(app->pid(), aboutWindowTitle);
    ASSERT_EQ(shown.size(), 2u);
    const XWindow& window = shown[0].area.y < shown[1].area.y ? shown[0] : shown[1];
    const XWindow& drawer = shown[0].area.y < shown[1].area.y ? shown[1] : shown[0];
    EXPECT_EQ(drawer.area.y, window.area.y + window.area.height);
    EXPECT_EQ(drawer.area.x, window.area.x);
    EXPECT_EQ(drawer.area.width, window.area.width);

    // The user closes the window: the model closes it, drawer and all.
    ASSERT_TRUE(askWindowToClose(window.id));
    bool closed = false;
    for (int attempt = 0; attempt < 100 && !closed; ++attempt) {
        closed = windowTitled(*app, aboutWindowTitle).is_null() && visibleWindows(app->pid(), aboutWindowTitle).empty();
        if (!closed)
            ::usleep(100000);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(app->command("idle")["idle"], true);
}

TEST_F(TextEditWindows, TheUsersCloseOfItsOnlyWindowQuitsTextEdit)
{
    const auto shown = visibleWindows(app->pid(), "Untitled");
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(askWindowToClose(shown[0].id));
    EXPECT_EQ(app->waitForExit(std::chrono::seconds(10)), 0) << app->standardError();
}

} // namespace
} // namespace e2e
