// The plug-in's life inside one host process: its one-time initialisation,
// the launch-time attempts that hand the host's main menu to a build, and
// the rebuild that the About window and font changes ask for.

#include "plugin/Lettora.h"
#include "plugin/LettoraSupport.h"

#include "appkit/ATSFontNotification.h"
#include "appkit/NSAppKitVersion.h"
#include "appkit/NSApplication.h"
#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"
#include "foundation/NSFileManager.h"
#include "foundation/NSLog.h"
#include "foundation/NSNotification.h"
#include "foundation/NSProcessInfo.h"
#include "foundation/NSThread.h"
#include "foundation/NSUserDefaults.h"

#include <atomic>
#include <cmath>
#include <mutex>

using Lettora::setting;

namespace {

// Set by the first attempt that finds the host's main menu; never reset.
// Attempts run on the main thread, rebuilds' workers read it too.
std::atomic<bool> alreadyInstalled{false};

// Process names in which the plug-in never activates and says nothing.
const char16_t* const excludedProcesses[] = {
    u"CoreServicesUIAgent", u"Installer", u"Address Book", u"Interface Builder", u"Xcode", u"Console", u"Grab", u"Terminal", u"Safari",
};

// Compares whole names and respects case: "Terminal" is excluded, "terminal" is not.
bool isExcluded(const Ref<NSString>& processName)
{
    for (const auto* name : excludedProcesses)
        if (processName->isEqualToString(name))
            return true;
    return false;
}

// Passes false, so the sample images already on disk are kept and only the menu is built again.
void fontsUpdated(ATSFontNotificationInfoRef, void*) { Glyphwise::rebuildGlyphwiseMenu(false); }

// The messages that reach the class by name: the loader's initialize, the
// launch notifications and the deferred attempt, and the About window's
// rebuild request.
const auto activationRegistration = registerClass<Glyphwise>("Glyphwise", "")
    .classMethod("initialize", [](const id&) {
        // A repeated message does nothing, which keeps the observers from being added twice. A
        // direct call of Glyphwise::initialize would go round this guard.
        static std::once_flag once;
        std::call_once(once, &Glyphwise::initialize);
    })
    .classMethod("tryToInstallExtrasMenu:", [](const id& notification) { Glyphwise::tryToInstallExtrasMenu(notification); })
    .classMethod("rebuildGlyphwiseMenu:", [](const id& discard) {
        // A missing argument, or one that is not a number, counts as false and leaves the stored
        // images alone.
        auto flag = cast<NSNumber>(discard);
        Glyphwise::rebuildGlyphwiseMenu(flag && flag->boolValue());
    });

// Returns as soon as the thread is started, so callers must not expect the menu to be in place
// afterwards.
void startBuildOnWorkerThread(const Ref<NSMenu>& mainMenu)
{
    NSThread::detachNewThreadSelector("coreInstallGlyphwiseMenu:", Glyphwise::classObject(), mainMenu);
}

} // namespace

void Glyphwise::initialize()
{
    auto defaults = NSUserDefaults::standardUserDefaults();
    auto fallbacks = NSMutableDictionary::dictionary();
    fallbacks->setObject("14"_ns, "VelmoGlyphwiseSize"_ns);
    // A list stored by the user replaces this one as a whole. The installer's own process is then
    // ignored only if that list names it too.
    fallbacks->setObject(NSArray::arrayWithObjects({"Glyphwise_Installer"_ns}), "VelmoGlyphwiseIgnoreList"_ns);
    defaults->registerDefaults(fallbacks);

    if (setting("VelmoGlyphwiseDisable"_ns))
        return;

    auto processName = NSProcessInfo::processInfo()->processName();
    auto ignoreList = defaults->arrayForKey("VelmoGlyphwiseIgnoreList"_ns);
    if (isExcluded(processName))
        return;
    if (ignoreList && ignoreList->count() > 0 && ignoreList->containsObject(processName)) {
        NSLog("%@ is on the VelmoGlyphwiseIgnoreList - Glyphwise will not be installed. To set the list use:\n"
              "defaults write NSGlobalDomain VelmoGlyphwiseIgnoreList \"( app1, app2, app3 )\"",
              processName);
        return;
    }

    auto center = NSNotificationCenter::defaultCenter();
    id application = NSApp();
    // Three chances to find the main menu: two launch notifications, and a call from the run loop
    // for a host that had already sent them when the plug-in was loaded. The first that succeeds
    // sets alreadyInstalled, and the others return at once.
    center->addObserver(classObject(), "tryToInstallExtrasMenu:", NSApplicationWillFinishLaunchingNotification, application);
    center->addObserver(classObject(), "tryToInstallExtrasMenu:", NSApplicationDidFinishLaunchingNotification, application);
    classObject()->performSelector("tryToInstallExtrasMenu:", nullptr, 0.0);

    // Rounded down first, so 620.5 still counts as 620 and stops here, while 621 goes on to the
    // font notifications.
    if (std::floor(NSAppKitVersionNumber()) <= 620)
        return;
    if (setting("VelmoGlyphwiseUpdateOnNewFonts"_ns))
        ATSFontNotificationSubscribe(fontsUpdated, kATSFontNotifyOptionDefault, nullptr, nullptr);
}

void Glyphwise::tryToInstallExtrasMenu(const id&) { reallyTryToInstallExtrasMenu(false); }

void Glyphwise::reallyTryToInstallExtrasMenu(bool force)
{
    if (alreadyInstalled && !force)
        return;
    auto application = NSApp();
    auto mainMenu = application ? application->mainMenu() : nullptr;
    // The flag is still unset at this point, so a later attempt can try again once the host has
    // its menu.
    if (!mainMenu)
        return;
    // Set before the build starts, not after, so that an attempt arriving during a threaded build
    // does not start a second one. A forced call ignores the flag.
    alreadyInstalled = true;
    if (force || setting("VelmoGlyphwiseLoadsInThread"_ns))
        startBuildOnWorkerThread(mainMenu);
    else
        coreInstallGlyphwiseMenu(mainMenu);
}

bool Glyphwise::tryHardToInstallExtrasMenu() { return setting("VelmoGlyphwiseInAppsWithoutFormatOrFontMenu"_ns); }

void Glyphwise::rebuildGlyphwiseMenu(bool discard)
{
    // The images have to go before the new build starts, or it could pick up the old ones.
    if (discard)
        NSFileManager::defaultManager()->removeFileAtPath(imageDirectory(), nullptr);
    // Builds again only where an old menu was found and taken out. A host that never got the menu
    // does not gain one through a rebuild.
    if (removeMenuTitled(menuTitle()))
        reallyTryToInstallExtrasMenu(true);
}

bool Glyphwise::removeMenuTitled(const Ref<NSString>& title)
{
    auto application = NSApp();
    auto mainMenu = application ? application->mainMenu() : nullptr;
    return mainMenu && removeFromMenu(mainMenu, title);
}

// Searches depth first and removes one item at most. Returning right after the removal also means
// that the loop never goes on over a menu it has changed.
bool Glyphwise::removeFromMenu(const Ref<NSMenu>& menu, const Ref<NSString>& title)
{
    auto items = menu->itemArray();
    const NSUInteger count = items->count();
    for (NSUInteger i = 0; i < count; ++i) {
        auto item = cast<NSMenuItem>(items->objectAtIndex(i));
        if (item->title()->isEqualToString(title)) {
            menu->removeItem(item);
            return true;
        }
        if (item->hasSubmenu()) {
            // An item with a submenu has that submenu as its target, which is how the search gets
            // one level down.
            auto submenu = cast<NSMenu>(item->target());
            if (submenu && removeFromMenu(submenu, title))
                return true;
        }
    }
    return false;
}
