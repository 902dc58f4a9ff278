// presenter-bench [--fonts N] [--runs R] [--menu-runs M] [--headless] [--by-family]
//
// What real windows cost TextEdit with the plug-in over a catalog of N
// (2000) fonts, every sample cached and the font menu one flat list, as
// launch-bench sets it up (with --by-family, one item per family, each
// family's fonts in its submenu, as the plug-in lists them by default):
//
// - launch: from the exec to a visible main window, R times each way, the
//   two ways alternating. Headless, the window is visible once the
//   automation channel's first answer lists it; with the GTK presenter,
//   once the X server reports the main window mapped (MapNotify on the root
//   window), and, for the record, once the first drawing into it is
//   reported (DAMAGE). The font menu is not opened.
// - menu: from a click on the title of the Glyphwise(TM) menu in the menu
//   bar of a freshly launched TextEdit to its drop-down window mapped, and
//   to the first drawing into that window (a DAMAGE report), M times. The
//   title is found once beforehand in a launch of its own: the pointer runs
//   along the menu bar with a menu open, and each menu's window is mapped
//   at the left edge of its title. Then from Escape to the menu's window
//   unmapped and TextEdit answering the automation channel again, its main
//   thread done with the closing.
//
// The X server is $DISPLAY's, where the benchmark moves the pointer and
// clicks, or a virtual one (Xvfb) that it starts and ends. With --headless only the headless launch is timed, and no
// X server is needed. Prints one JSON object: per series its runs, mean,
// standard deviation, median, minimum and maximum in milliseconds, and the
// launch's added time (with the GTK presenter less headless) per pair of
// runs.

#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using namespace std::chrono_literals;

const char* const usage = "usage: presenter-bench [--fonts N] [--runs R] [--menu-runs M] [--headless] [--by-family]\n";

struct Options {
    int fonts = 2000;
    int runs = 30;
    int menuRuns = 10;
    bool headlessOnly = false;
    bool byFamily = false;
};

Options parse(int argc, char** argv)
{
    Options options;
    bool understood = true;
    for (int i = 1; i < argc && understood; ++i) {
        const std::string argument = argv[i];
        int* count = argument == "--fonts" ? &options.fonts : argument == "--runs" ? &options.runs : argument == "--menu-runs" ? &options.menuRuns : nullptr;
        if (count && i + 1 < argc)
            *count = std::atoi(argv[++i]);
        else if (argument == "--headless")
            options.headlessOnly = true;
        else if (argument == "--by-family")
            options.byFamily = true;
        else
            understood = false;
    }
    if (!understood || options.fonts <= 0 || options.runs <= 0 || options.menuRuns <= 0) {
        std::fputs(usage, stderr);
        std::exit(2);
    }
    return options;
}

double millisecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Ends the benchmark, through main, so that what it started and made goes.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string contentsOf(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) { }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) { }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read, write;
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            fail("cannot make a pipe");
        read = Descriptor(ends[0]);
        write = Descriptor(ends[1]);
    }
};

// A program started with its standard input and output on pipes of ours and
// its standard error in a file. Ending it closes its input, which ends a
// program on the automation channel, and waits a moment before it kills.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const fs::path& errorFile)
    {
        Pipe input, output;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        auto argv = pointers(arguments);
        auto envp = pointers(environment);
        const int failed = ::posix_spawn(&pid_, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed)
            fail("cannot start " + arguments[0] + ": " + std::strerror(failed));
        input_ = std::move(input.write);
        output_ = std::move(output.read);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        input_.reset();
        if (!waitForExit(5s)) {
            ::kill(pid_, SIGKILL);
            waitForExit(5s);
        }
    }

    pid_t pid() const { return pid_; }

    void send(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(input_.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            fail("the program no longer reads its input");
    }

    std::optional<std::string> readLine(std::chrono::milliseconds timeout)
    {
        const auto limit = Clock::now() + timeout;
        for (;;) {
            if (auto end = buffered_.find('\n'); end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
            pollfd ready {output_.get(), POLLIN, 0};
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            char chunk[65536];
            const ssize_t got = ::read(output_.get(), chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // The answer to `command` on the automation channel.
    json ask(const std::string& command)
    {
        send(command);
        auto line = readLine(60s);
        if (!line)
            fail("no answer to \"" + command + "\"");
        return json::parse(*line);
    }

    // The exit status, once the program ended within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        if (status_)
            return status_;
        const auto limit = Clock::now() + timeout;
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(2ms);
        } while (Clock::now() < limit);
        return std::nullopt;
    }

private:
    static std::vector<char*> pointers(const std::vector<std::string>& strings)
    {
        std::vector<char*> result;
        for (const auto& text : strings)
            result.push_back(const_cast<char*>(text.c_str()));
        result.push_back(nullptr);
        return result;
    }

    pid_t pid_ = -1;
    Descriptor input_, output_;
    std::string buffered_;
    std::optional<int> status_;
};

// This process's environment less the toolkit's variables and the display,
// which each run sets for itself, with `variables` in place of its own.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& variables)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!name.starts_with("TOOLKIT_") && name != "DISPLAY" && name != "WAYLAND_DISPLAY" && !variables.contains(name))
            result.push_back(text);
    }
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

void runToEnd(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables, const fs::path& errorFile)
{
    ChildProcess program(arguments, environmentWith(variables), errorFile);
    while (program.readLine(600s)) {
    }
    if (program.waitForExit(60s) != 0)
        fail(arguments[0] + " failed:\n" + contentsOf(errorFile));
}

// A new folder in /tmp, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "presenter-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            fail("cannot make a folder in " + fs::temp_directory_path().string());
        path_ = pattern;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The platform root with the catalog, the plug-in and the cache that
// menu-bench fills, and the programs' logs beside it.
class Scratch {
public:
    Scratch(const fs::path& products, int fonts, bool byFamily)
    {
        runToEnd({(products / "bin" / "menu-bench").string(), "--fonts", std::to_string(fonts), "--root", root().string()}, {}, log("menu-bench"));
        const fs::path inputManagers = root() / "Users" / "bench" / "Library" / "InputManagers";
        fs::create_directories(inputManagers);
        fs::copy(products / "InputManagers" / "Glyphwise", inputManagers / "Glyphwise", fs::copy_options::recursive);
        // The samples menu-bench cached: one flat list of font items. By
        // family, the families' own samples are drawn by the first launch.
        runToEnd({(products / "bin" / "defaults").string(), "write", "-g", "VelmoMenuAppearsAsOneList", "-bool", byFamily ? "NO" : "YES"}, inRoot({}), log("defaults"));
    }

    fs::path root() const { return folder_.path() / "root"; }
    fs::path log(const std::string& program) const { return folder_.path() / (program + ".log"); }

    // `variables` with the root, its user and the catalog.
    std::map<std::string, std::string> inRoot(std::map<std::string, std::string> variables) const
    {
        variables.insert({{"TOOLKIT_ROOT", root().string()}, {"HOME", "/Users/bench"}, {"TOOLKIT_FONT_CATALOG", (root() / "catalog.plist").string()}});
        return variables;
    }

    // TextEdit's, with the automation channel and `variables`.
    std::map<std::string, std::string> textEditEnvironment(std::map<std::string, std::string> variables) const
    {
        variables.insert({"TOOLKIT_AUTOMATION", "1"});
        return inRoot(variables);
    }

private:
    TemporaryFolder folder_;
};

// A virtual X server of our own, on the first free display number.
class VirtualServer {
public:
    explicit VirtualServer(const fs::path& errorFile)
        : server_({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, environmentWith({}), errorFile)
    {
        auto number = server_.readLine(30s);
        if (!number)
            fail("Xvfb did not start:\n" + contentsOf(errorFile));
        display_ = ":" + *number;
    }
    ~VirtualServer() { ::kill(server_.pid(), SIGTERM); }
    const std::string& display() const { return display_; }

private:
    ChildProcess server_;
    std::string display_;
};

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// One connection to the X server that watches every top-level window come
// and go (SubstructureNotify on the root window), tracks drawing into the
// override-redirect ones (menus) with DAMAGE, and sends input with XTEST.
class ServerWatch {
public:
    explicit ServerWatch(const std::string& name) : display_(XOpenDisplay(name.c_str()), XCloseDisplay)
    {
        if (!display_)
            fail("cannot open the display " + name);
        int errorBase = 0, opcode = 0, major = 0, minor = 0;
        if (!XDamageQueryExtension(dpy(), &damageEventBase_, &errorBase) || !XTestQueryExtension(dpy(), &opcode, &errorBase, &major, &minor))
            fail("the X server " + name + " lacks DAMAGE or XTEST");
        // Windows of a finished run may be gone by the time they are asked about.
        XSetErrorHandler(ignoreErrors);
        root_ = DefaultRootWindow(dpy());
        XSelectInput(dpy(), root_, SubstructureNotifyMask);
        pid_ = XInternAtom(dpy(), "_NET_WM_PID", False);
        XSync(dpy(), False);
    }

    Display* dpy() const { return display_.get(); }

    // The next event by `limit`, with the moment it was taken. New windows
    // are watched here as soon as they are heard of: their own structure
    // events, so that a window that a window manager puts into a frame still
    // reports its mapping, and a damage object, so that their first drawing
    // is seen; the server frees both with the windows.
    std::optional<std::pair<XEvent, Clock::time_point>> next(Clock::time_point limit)
    {
        while (!XPending(dpy())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
            pollfd ready {ConnectionNumber(dpy()), POLLIN, 0};
            if (left <= 0)
                return std::nullopt;
            ::poll(&ready, 1, static_cast<int>(std::max<long>(left, 1)));
        }
        XEvent event;
        XNextEvent(dpy(), &event);
        const auto when = Clock::now();
        if (event.type == CreateNotify) {
            XSelectInput(dpy(), event.xcreatewindow.window, StructureNotifyMask);
            XDamageCreate(dpy(), event.xcreatewindow.window, XDamageReportNonEmpty);
        }
        return std::pair {event, when};
    }

    // Takes events until `accept` returns true for one, by `timeout`.
    template<typename Accept> std::optional<Clock::time_point> waitFor(std::chrono::milliseconds timeout, Accept accept)
    {
        const auto limit = Clock::now() + timeout;
        while (auto taken = next(limit))
            if (accept(taken->first))
                return taken->second;
        return std::nullopt;
    }

    void drain()
    {
        XSync(dpy(), False);
        while (next(Clock::now())) {
        }
    }

    bool isDrawingInto(const XEvent& event, Window window) const
    {
        return event.type == damageEventBase_ + XDamageNotify && reinterpret_cast<const XDamageNotifyEvent&>(event).drawable == window;
    }

    std::optional<pid_t> processOf(Window window) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy(), window, pid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success || !data)
            return std::nullopt;
        std::unique_ptr<unsigned char, decltype(&XFree)> owned(data, XFree);
        if (type != XA_CARDINAL || format != 32 || count != 1)
            return std::nullopt;
        return static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }

    Rectangle frameOf(Window window) const
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes(dpy(), window, &attributes);
        Window child = None;
        Rectangle frame {0, 0, attributes.width, attributes.height};
        XTranslateCoordinates(dpy(), window, root_, 0, 0, &frame.x, &frame.y, &child);
        return frame;
    }

    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(dpy(), DefaultScreen(dpy()), x, y, CurrentTime);
        XFlush(dpy());
    }

    void click()
    {
        XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
        XFlush(dpy());
    }

    void pressEscape()
    {
        const KeyCode escape = XKeysymToKeycode(dpy(), XK_Escape);
        XTestFakeKeyEvent(dpy(), escape, True, CurrentTime);
        XTestFakeKeyEvent(dpy(), escape, False, CurrentTime);
        XFlush(dpy());
    }

private:
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display_;
    Window root_ = None;
    Atom pid_ = None;
    int damageEventBase_ = 0;
};

// Between the pointer's arrival and the click, as a hand leaves: GTK can
// lose a press that comes at the moment the pointer arrives over the menu
// bar.
constexpr auto handPause = 100ms;

json summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const double n = static_cast<double>(values.size());
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
    double squares = 0;
    for (double value : values)
        squares += (value - mean) * (value - mean);
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    auto rounded = [](double value) { return std::round(value * 100) / 100; };
    return {{"runs", values.size()}, {"mean", rounded(mean)}, {"sd", rounded(values.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0)},
        {"median", rounded(median)}, {"min", rounded(values.front())}, {"max", rounded(values.back())}};
}

class Bench {
public:
    Bench(const fs::path& products, const Scratch& scratch) : executable_(products / "TextEdit.app" / "Contents" / "MacOS" / "TextEdit"), scratch_(scratch) { }

    // Exec to the first answer of the channel that lists a visible window.
    double headlessLaunch()
    {
        const auto start = Clock::now();
        ChildProcess app({executable_.string()}, environmentWith(scratch_.textEditEnvironment({{"TOOLKIT_PRESENTER", "headless"}})), scratch_.log("TextEdit"));
        for (;;) {
            const json answer = app.ask("windows");
            for (const auto& window : answer.value("windows", json::array()))
                if (window.value("visible", false))
                    return millisecondsSince(start);
        }
    }

    struct Launch {
        double mapped, drawn;
    };

    // Exec to the MapNotify of the application's own top-level window, and
    // to the first drawing into it.
    Launch gtkLaunch(ServerWatch& server)
    {
        server.drain();
        const auto start = Clock::now();
        auto app = startWithDisplay(server);
        Window main = None;
        const auto mapped = waitForMainWindow(server, *app, main);
        const auto drawn = waitForDrawing(server, main, "TextEdit's window");
        app->ask("quit");
        return {std::chrono::duration<double, std::milli>(mapped - start).count(), std::chrono::duration<double, std::milli>(drawn - start).count()};
    }

    // Finds where the Glyphwise(TM) title sits in the menu bar: opens the
    // first menu, runs the pointer along the bar and notes where each menu's
    // window is mapped, in order. Returns the point to click.
    std::pair<int, int> findFontMenuTitle(ServerWatch& server)
    {
        server.drain();
        auto app = startWithDisplay(server);
        Window main = None;
        waitForMainWindow(server, *app, main);
        // The plug-in adds its menu once the application has launched.
        app->ask("idle");
        const std::size_t fontMenu = fontMenuIndex(*app);
        const Rectangle window = server.frameOf(main);

        struct Menu {
            Window window;
            Rectangle frame;
        };
        std::vector<Menu> menus;
        // Up to `first` for a menu's window to map, then until none has for
        // `quiet`.
        auto noteMaps = [&](std::chrono::milliseconds first, std::chrono::milliseconds quiet) {
            auto noteMap = [&](const XEvent& event) {
                if (event.type != MapNotify || !event.xmap.override_redirect)
                    return false;
                if (std::none_of(menus.begin(), menus.end(), [&](const Menu& menu) { return menu.window == event.xmap.window; }))
                    menus.push_back({event.xmap.window, server.frameOf(event.xmap.window)});
                return true;
            };
            for (auto wait = first; server.waitFor(wait, noteMap); wait = quiet) {
            }
        };
        server.movePointer(window.x + 4, window.y + 8);
        std::this_thread::sleep_for(handPause);
        server.click();
        noteMaps(5s, 100ms);
        if (menus.empty())
            fail("a click on the menu bar at the top of TextEdit's window opened no menu");
        const int barMiddle = (window.y + menus.front().frame.y) / 2;
        for (int x = window.x + 4; x < window.x + window.width && menus.size() <= fontMenu + 1; x += 4) {
            server.movePointer(x, barMiddle);
            noteMaps(40ms, 40ms);
        }
        server.pressEscape();
        app->ask("quit");
        if (menus.size() <= fontMenu)
            fail("the menu bar opened " + std::to_string(menus.size()) + " menus, not the Glyphwise(TM) menu");
        // Just inside the title's left edge: a menu slow to open (one item
        // per family) may keep the next title's menu from opening at all
        // as the pointer passes, so that edge is not known.
        const int left = menus[fontMenu].frame.x;
        titleLeft_ = left;
        return {left + 10, barMiddle};
    }

    struct MenuOpening {
        double mapped, drawn, closed;
    };

    // A click on the title in a fresh TextEdit, once its window is drawn, to
    // the menu's window mapped and first drawn into.
    MenuOpening openFontMenu(ServerWatch& server, std::pair<int, int> title)
    {
        server.drain();
        auto app = startWithDisplay(server);
        Window main = None;
        waitForMainWindow(server, *app, main);
        waitForDrawing(server, main, "TextEdit's window");
        app->ask("idle");
        server.movePointer(title.first, title.second);
        std::this_thread::sleep_for(handPause);
        server.drain();
        const auto start = Clock::now();
        server.click();
        Window menu = None;
        const auto mapped = server.waitFor(10s, [&](const XEvent& event) {
            if (event.type != MapNotify || !event.xmap.override_redirect)
                return false;
            menu = event.xmap.window;
            return true;
        });
        if (!mapped)
            fail("a click on the Glyphwise(TM) title opened no menu within 10 s");
        if (std::abs(server.frameOf(menu).x - titleLeft_) > 2)
            fail("the click opened a menu at x " + std::to_string(server.frameOf(menu).x) + ", not the Glyphwise(TM) menu at " + std::to_string(titleLeft_));
        const auto drawn = waitForDrawing(server, menu, "the Glyphwise(TM) menu");
        app->ask("idle");
        const auto escape = Clock::now();
        server.pressEscape();
        // Unmapped first, so that the question comes after the key.
        if (!server.waitFor(10s, [&](const XEvent& event) { return event.type == UnmapNotify && event.xunmap.window == menu; }))
            fail("Escape left the Glyphwise(TM) menu open for 10 s");
        app->ask("idle");
        const auto closed = Clock::now();
        app->ask("quit");
        return {std::chrono::duration<double, std::milli>(*mapped - start).count(), std::chrono::duration<double, std::milli>(drawn - start).count(),
            std::chrono::duration<double, std::milli>(closed - escape).count()};
    }

private:
    std::unique_ptr<ChildProcess> startWithDisplay(ServerWatch& server)
    {
        return std::make_unique<ChildProcess>(std::vector<std::string> {executable_.string()},
            environmentWith(scratch_.textEditEnvironment({{"TOOLKIT_PRESENTER", "gtk"}, {"DISPLAY", DisplayString(server.dpy())}})), scratch_.log("TextEdit"));
    }

    Clock::time_point waitForMainWindow(ServerWatch& server, ChildProcess& app, Window& main)
    {
        const auto mapped = server.waitFor(20s, [&](const XEvent& event) {
            if (event.type != MapNotify || event.xmap.override_redirect || server.processOf(event.xmap.window) != app.pid())
                return false;
            main = event.xmap.window;
            return true;
        });
        if (!mapped)
            fail("TextEdit showed no window on " + std::string(DisplayString(server.dpy())) + " within 20 s; it wrote:\n"
                + contentsOf(scratch_.log("TextEdit")));
        return *mapped;
    }

    static Clock::time_point waitForDrawing(ServerWatch& server, Window window, const std::string& what)
    {
        const auto drawn = server.waitFor(10s, [&](const XEvent& event) { return server.isDrawingInto(event, window); });
        if (!drawn)
            fail("nothing was drawn into " + what + " within 10 s of its mapping");
        return *drawn;
    }

    std::size_t fontMenuIndex(ChildProcess& app)
    {
        // Only the titles with a menu open one.
        std::size_t index = 0;
        const json bar = app.ask("menus").value("menus", json::array());
        for (const auto& item : bar) {
            if (item.value("title", "") == "Glyphwise\u2122")
                return index;
            if (item.contains("submenu") && !item["submenu"].is_null())
                ++index;
        }
        fail("TextEdit's menu bar has no Glyphwise(TM) menu: " + bar.dump());
    }

    fs::path executable_;
    const Scratch& scratch_;
    int titleLeft_ = 0;
};

} // namespace

int main(int argc, char** argv)
try {
    const Options options = parse(argc, argv);
    const fs::path products = GLYPHWISE_PRODUCTS_DIR;
    ::signal(SIGPIPE, SIG_IGN);
    Scratch scratch(products, options.fonts, options.byFamily);
    Bench bench(products, scratch);
    json result = {{"fonts", options.fonts}};

    if (options.headlessOnly) {
        std::vector<double> headless;
        for (int run = 0; run < options.runs; ++run)
            headless.push_back(bench.headlessLaunch());
        result["launch_headless_ms"] = summary(headless);
        std::printf("%s\n", result.dump().c_str());
        return 0;
    }

    std::optional<VirtualServer> virtualServer;
    const char* given = std::getenv("DISPLAY");
    if (!given || !*given)
        virtualServer.emplace(scratch.log("Xvfb"));
    ServerWatch server(virtualServer ? virtualServer->display() : given);

    // Alternating, so that a slow spell of the machine weighs on both ways.
    std::vector<double> headless, gtk, gtkDrawn, added;
    for (int run = 0; run < options.runs; ++run) {
        headless.push_back(bench.headlessLaunch());
        const auto launch = bench.gtkLaunch(server);
        gtk.push_back(launch.mapped);
        gtkDrawn.push_back(launch.drawn);
        added.push_back(gtk.back() - headless.back());
    }
    result["launch_headless_ms"] = summary(headless);
    result["launch_gtk_ms"] = summary(gtk);
    result["launch_gtk_drawn_ms"] = summary(gtkDrawn);
    result["launch_added_ms"] = summary(added);

    const auto title = bench.findFontMenuTitle(server);
    std::vector<double> mapped, drawn, closed;
    for (int run = 0; run < options.menuRuns; ++run) {
        const auto opening = bench.openFontMenu(server, title);
        mapped.push_back(opening.mapped);
        drawn.push_back(opening.drawn);
        closed.push_back(opening.closed);
    }
    result["menu_open_mapped_ms"] = summary(mapped);
    result["menu_open_drawn_ms"] = summary(drawn);
    result["menu_close_ms"] = summary(closed);
    std::printf("%s\n", result.dump().c_str());
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "presenter-bench: %s\n", error.what());
    return 1;
}
