#include "appkit/Presenter.h"

#include "foundation/NSLog.h"
#include "foundation/NSString.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The folder of the loaded libtoolkit.so.
std::filesystem::path toolkitLibraryFolder()
{
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void*>(&startPresenter), &info) || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

// What the worker that loads the GTK presenter hands the main thread: the
// presenter's start, or why there is none.
struct GtkConnection {
    bool (*start)() = nullptr;
    std::string libraryError;
};

// GTK cannot be unloaded once started, so the library stays loaded until
// the process ends and its handle is never closed.
GtkConnection connectGtk()
{
    const auto library = toolkitLibraryFolder() / "libtoolkit-gtk.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {nullptr, ::dlerror()};
    auto connect = reinterpret_cast<bool (*)()>(::dlsym(handle, "toolkitGtkPresenterConnect"));
    auto start = reinterpret_cast<bool (*)()>(::dlsym(handle, "toolkitGtkPresenterStart"));
    if (!connect || !start || !connect())
        return {};
    return {start, {}};
}

// Relocating GTK's libraries, opening the display and reading the theme
// take tens of milliseconds and need nothing of the model, so a worker does
// them from the moment the application object is made, while the main
// thread loads the application's interface; the main thread waits for it
// only as the application finishes launching.
std::future<GtkConnection>& gtkConnection()
{
    static std::future<GtkConnection> connection = requestedPresenter() == PresenterKind::gtk ? std::async(std::launch::async, connectGtk) : std::future<GtkConnection>();
    return connection;
}

PresenterKind startGtkPresenter()
{
    auto& pending = gtkConnection();
    if (!pending.valid())
        return PresenterKind::headless;
    const GtkConnection connection = pending.get();
    if (!connection.libraryError.empty()) {
        NSLog("No GTK presenter (%@); running headless", NSString::fromUTF8(connection.libraryError));
        return PresenterKind::headless;
    }
    if (!connection.start || !connection.start()) {
        NSLog("The GTK presenter cannot open the display; running headless");
        return PresenterKind::headless;
    }
    return PresenterKind::gtk;
}

} // namespace

PresenterKind requestedPresenter()
{
    if (const char* chosen = std::getenv("TOOLKIT_PRESENTER")) {
        const std::string_view name = chosen;
        if (name == "gtk")
            return PresenterKind::gtk;
        if (name == "headless")
            return PresenterKind::headless;
    }
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") ? PresenterKind::gtk : PresenterKind::headless;
}

void connectPresenter() { gtkConnection(); }

PresenterKind startPresenter()
{
    static const PresenterKind running = startGtkPresenter();
    return running;
}
