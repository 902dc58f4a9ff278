#include "appkit/Presenter.h"

#include "foundation/NSLog.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSString.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool isSet(const char* name)
{
    // A variable set to an empty text counts as unset.
    const char* value = std::getenv(name);
    return value && *value;
}

// The folder of the loaded libtoolkit.so.
std::filesystem::path toolkitLibraryFolder()
{
    Dl_info info {};
    // The address of a function defined here makes dladdr report the library that contains it.
    if (!::dladdr(reinterpret_cast<void*>(&startPresenter), &info) || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

// What the worker hands the main thread: the presenter's start once GTK is
// connected, or why there is none.
struct GtkConnection {
    bool (*start)() = nullptr;
    std::string failure;
};

// GTK cannot be unloaded once started, so the library stays loaded until
// the process ends and its handle is never closed.
GtkConnection connectGtk()
{
    const auto library = toolkitLibraryFolder() / "libtoolkit-gtk.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {nullptr, std::string("No GTK presenter (") + ::dlerror() + "); running headless"};
    auto connect = reinterpret_cast<bool (*)()>(::dlsym(handle, "toolkitGtkPresenterConnect"));
    auto start = reinterpret_cast<bool (*)()>(::dlsym(handle, "toolkitGtkPresenterStart"));
    if (!connect || !start)
        return {nullptr, "No GTK presenter (" + library.string() + " lacks its entry points); running headless"};
    if (!connect())
        return {nullptr, "The GTK presenter cannot open the display; running headless"};
    return {start, {}};
}

// The connection under way. Not immortal: a process that ends while the
// worker still connects waits for it rather than tearing GTK down under it.
struct PendingConnection {
    bool begun = false;
    // The presenter that runs, once one was started.
    std::optional<PresenterKind> started;
    std::mutex mutex;
    bool done = false;
    bool startWhenDone = false;
    // Last, so that it is destroyed (and the worker waited for) first.
    std::future<GtkConnection> connection;
};

PendingConnection& pending()
{
    static PendingConnection shared;
    return shared;
}

PresenterKind startConnected(const GtkConnection& connection)
{
    if (!connection.start) {
        NSLog("%@", NSString::fromUTF8(connection.failure));
        return PresenterKind::headless;
    }
    if (!connection.start()) {
        NSLog("The GTK presenter cannot start on its display; running headless");
        return PresenterKind::headless;
    }
    return PresenterKind::gtk;
}

} // namespace

PresenterKind requestedPresenter()
{
    // Any other value is ignored, and the display variables decide.
    if (const char* chosen = std::getenv("TOOLKIT_PRESENTER")) {
        const std::string_view name = chosen;
        if (name == "gtk")
            return PresenterKind::gtk;
        if (name == "headless")
            return PresenterKind::headless;
    }
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") ? PresenterKind::gtk : PresenterKind::headless;
}

void connectPresenter()
{
    auto& state = pending();
    if (state.begun)
        return;
    state.begun = true;
    if (requestedPresenter() != PresenterKind::gtk)
        return;
    state.connection = std::async(std::launch::async, [&state] {
        GtkConnection connection = connectGtk();
        std::lock_guard lock(state.mutex);
        state.done = true;
        if (state.startWhenDone)
            NSRunLoop::mainRunLoop()->performBlock([] { startPresenter(); });
        return connection;
    });
}

PresenterKind startPresenter()
{
    auto& state = pending();
    if (!state.started) {
        connectPresenter();
        state.started = state.connection.valid() ? startConnected(state.connection.get()) : PresenterKind::headless;
    }
    return *state.started;
}

void startPresenterWhenConnected()
{
    connectPresenter();
    auto& state = pending();
    if (!state.connection.valid())
        return;
    {
        std::lock_guard lock(state.mutex);
        if (!state.done) {
            state.startWhenDone = true;
            return;
        }
    }
    startPresenter();
}

bool presenterShowsModalSessions()
{
    const auto& state = pending();
    if (!state.started && !state.connection.valid())
        return false;
    return startPresenter() == PresenterKind::gtk;
}
