// One build of the font menu: where it goes in the host's menus, and what
// it holds, top to bottom: the About item, the favourites, the collections
// and all fonts.

#include "plugin/Lettora.h"
#include "plugin/LettoraSupport.h"

#include "appkit/NSApplication.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSMenu.h"
#include "appkit/NSWindowController.h"
#include "foundation/Foundation.h"
#include "foundation/Immortal.h"
#include "foundation/NSBundle.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSUserDefaults.h"

#include <mutex>

using Lettora::appendSubmenuItem;
using Lettora::setting;

namespace {

// A worker thread's build reaches the class by name, the About item by its
// action.
const auto buildRegistration = registerClass<Glyphwise>("Glyphwise", "")
    .classMethod("coreInstallGlyphwiseMenu:", [](const id& mainMenu) {
        if (auto menu = cast<NSMenu>(mainMenu))
            Glyphwise::coreInstallGlyphwiseMenu(menu);
    })
    .classMethod("showAboutWindow:", [](const id& sender) { Glyphwise::showAboutWindow(sender); });

// Builds run one at a time: a rebuild asked for while a build still fills
// its menu on a worker thread waits for it, so that two builds never fill
// the host's menus at once.
std::mutex& buildLock()
{
    static std::mutex lock;
    return lock;
}

struct Placement {
    Ref<NSMenu> target;
    NSInteger position = static_cast<NSInteger>(NSNotFound);
};

class Titles {
public:
    Titles() : bundle_(NSBundle::bundleForClass(Glyphwise::classObject())) {}
    Ref<NSString> operator()(const Ref<NSString>& key) const
    {
        return bundle_ ? bundle_->localizedStringForKey(key, NSString::string(), "Glyphwise"_ns) : key;
    }

private:
    Ref<NSBundle> bundle_;
};

Ref<NSMenu> submenuOf(const Ref<NSMenuItem>& item) { return item && item->hasSubmenu() ? cast<NSMenu>(item->target()) : nullptr; }

Placement placeBesideAnchor(const Ref<NSMenu>& mainMenu, const Ref<NSMenuItem>& anchor, bool inFormatMenu, const Titles& localized)
{
    if (!inFormatMenu) {
        if (anchor)
            return {mainMenu, mainMenu->indexOfItem(anchor) + 1};
        return {mainMenu, mainMenu->numberOfItems() - 3};
    }

    if (auto format = submenuOf(anchor)) {
        if (auto font = format->itemWithTitle(localized("Font"_ns)))
            return {format, format->indexOfItem(font) + 1};
        if (format->itemWithTitle("Font"_ns))
            return {format};
        if (auto fontMenu = submenuOf(mainMenu->itemWithTitle(localized("Font"_ns))))
            return {fontMenu, 0};
        return {format, 0};
    }

    if (mainMenu->numberOfItems() == 0 || !Glyphwise::tryHardToInstallExtrasMenu())
        return {};
    auto application = NSApp();
    Ref<NSMenu> neighbour = application->windowsMenu();
    if (!neighbour)
        neighbour = application->servicesMenu();
    if (neighbour) {
        NSInteger index = mainMenu->indexOfItemWithSubmenu(neighbour);
        return {mainMenu, index >= 0 ? index : mainMenu->numberOfItems()};
    }
    auto items = mainMenu->items();
    for (NSInteger i = static_cast<NSInteger>(items.size()) - 1; i >= 0; --i)
        if (items[i]->hasSubmenu())
            return {mainMenu, i + 1};
    return {mainMenu, mainMenu->numberOfItems()};
}

void addFavorites(const Ref<NSMenu>& menu, const Titles& localized)
{
    auto path = NSHomeDirectory()->stringByAppendingPathComponent("Library")->stringByAppendingPathComponent("FontFavorites.plist");
    auto favorites = NSDictionary::dictionaryWithContentsOfFile(path);
    if (!favorites || favorites->count() == 0)
        return;
    auto favoritesMenu = appendSubmenuItem(menu, localized("Favorites"_ns));
    auto keys = favorites->allKeys()->sortedArrayUsingCompare();
    for (const auto& key : *keys) {
        // A value that is not a list has no first element: as on the
        // platform, asking it for one raises, which ends the favourites.
        auto entry = cast<NSArray>(favorites->objectForKey(key));
        if (!entry)
            throw NSException(NSInvalidArgumentException, "objectAtIndex: sent to a favourite that is not a list");
        auto name = Glyphwise::fontNameForPrefsKey(cast<NSString>(key), cast<NSString>(entry->objectAtIndex(0)));
        Glyphwise::addItem(name, favoritesMenu);
    }
}

void addCollections(const Ref<NSMenu>& menu, const Titles& localized)
{
    auto manager = NSFontManager::sharedFontManager();
    Ref<NSArray> names;
    bool skipAllFonts = false;
    if (manager->respondsToSelector("collectionNames")) {
        names = cast<NSArray>(manager->performSelector("collectionNames"));
        skipAllFonts = true;
    } else if (manager->respondsToSelector("_availableFontSetNames") && manager->respondsToSelector("_fontSetWithName:")) {
        names = cast<NSArray>(manager->performSelector("_availableFontSetNames"));
    }

    const NSUInteger count = names ? names->count() : 0;
    if (count > 1) {
        auto collectionsMenu = appendSubmenuItem(menu, localized("Collections"_ns));
        for (const auto& entry : *names) {
            auto name = cast<NSString>(entry);
            if (!name || name->hasPrefix(u"com.apple") || (skipAllFonts && name->isEqualToString(u"All Fonts")))
                continue;
            Glyphwise::addCollection(name, collectionsMenu);
        }
    } else if (count == 1) {
        Glyphwise::addCollection(cast<NSString>(names->objectAtIndex(0)), menu);
    } else {
        menu->addItem(NSMenuItem::separatorItem());
    }
}

} // namespace

void Glyphwise::coreInstallGlyphwiseMenu(const Ref<NSMenu>& mainMenu)
{
    std::lock_guard oneBuildAtATime(buildLock());
    // The build's temporaries end with this scope, as an autorelease pool
    // of its own would release them.
    const Lettora::SampleCacheScope samples;
    const bool inFormatMenu = setting("VelmoMenuAppearsInSubMenu"_ns);
    const Titles localized;

    auto anchor = mainMenu->itemWithTitle(localized("Format"_ns));
    if (!anchor)
        anchor = mainMenu->itemWithTitle(localized("Font"_ns));
    if (!anchor)
        anchor = mainMenu->itemWithTitle("Font"_ns);
    if (!anchor && !tryHardToInstallExtrasMenu())
        return;

    Placement placement = placeBesideAnchor(mainMenu, anchor, inFormatMenu, localized);
    if (!placement.target)
        return;

    auto fontMenu = NSMenu::menuWithTitle(menuTitle());
    if (placement.position < 0 || placement.position >= placement.target->numberOfItems())
        placement.position = 0;
    auto item = placement.target->insertItemWithTitle(menuTitle(), "", NSString::string(), placement.position);
    placement.target->setSubmenu(fontMenu, item);

    auto about = fontMenu->addItemWithTitle(localized(NSString::format("About Glyphwise%C", 0x2122)), "showAboutWindow:", NSString::string());
    about->setTarget(classObject());

    try {
        addFavorites(fontMenu, localized);
    } catch (const NSException&) {
        // What was added before the failure stays; the build goes on.
    }
    try {
        addCollections(fontMenu, localized);
    } catch (const NSException&) {
    }
    addTheFontsToMenu(fontMenu);

    if (setting("VelmoGlyphwiseBeepWhenLoaded"_ns) && setting("VelmoGlyphwiseLoadsInThread"_ns))
        NSBeep();
}

Ref<NSWindowController> Glyphwise::aboutBox()
{
    // The controller is shared code compiled into the bundle under the
    // plug-in's class name; it is made by that name, as alloc and init make
    // it, and kept until the process ends.
    static Immortal<Ref<NSWindowController>> controller;
    if (!*controller)
        if (auto cls = NSClassFromString("AboutWindowController"))
            *controller = cast<NSWindowController>(cls->makeInstance());
    return *controller;
}

void Glyphwise::showAboutWindow(const id&)
{
    if (auto controller = aboutBox())
        controller->showWindow(classObject());
}
