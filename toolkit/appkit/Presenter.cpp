/*
 * Picks a presenter from the environment and starts it, loading the GTK one at run time from the
 * folder of the library that holds this code. Each failure on the way logs a line and falls back
 * to headless, so callers get a usable kind and no error.
 */
#include "appkit/Presenter.h"

#include "foundation/NSLog.h"
#include "foundation/NSString.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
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

// GTK cannot be unloaded once started, so the library stays loaded until
// the process ends and its handle is never closed.
PresenterKind startGtkPresenter()
{
    const auto library = toolkitLibraryFolder() / "libtoolkit-gtk.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        NSLog("No GTK presenter (%@); running headless", NSString::fromUTF8(::dlerror()));
        return PresenterKind::headless;
    }
    auto start = reinterpret_cast<bool (*)()>(::dlsym(handle, "toolkitGtkPresenterStart"));
    if (!start || !start()) {
        NSLog("The GTK presenter cannot open the display; running headless");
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

PresenterKind startPresenter()
{
    // The static is initialised by the first call only; later calls return its result, even if the
    // environment has changed since.
    static const PresenterKind running = requestedPresenter() == PresenterKind::gtk ? startGtkPresenter() : PresenterKind::headless;
    return running;
}
