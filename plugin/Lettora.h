#pragma once
// The plug-in's menu class. Glyphwise has class-level operations only and is
// never instantiated; the toolkit knows it by name, so that menu items can
// target it and the shared About window can reach it with NSClassFromString.

#include "foundation/NSObject.h"

class NSArray;
class NSImage;
class NSMenu;
class NSMenuItem;
class NSString;
class NSText;
class NSWindowController;

class Glyphwise {
public:
    Glyphwise() = delete;

    // The class object, target of the font items and of the About item.
    static Ref<NSClass> classObject();

    // Menu title: "Glyphwise" and U+2122.
    static Ref<NSString> menuTitle();

    // Activation and the menu's life in the host.
    static void initialize();
    static void tryToInstallExtrasMenu(const id& notification);
    static void reallyTryToInstallExtrasMenu(bool force);
    static bool tryHardToInstallExtrasMenu();
    static void rebuildGlyphwiseMenu(bool discard);
    static bool removeMenuTitled(const Ref<NSString>& title);
    static bool removeFromMenu(const Ref<NSMenu>& menu, const Ref<NSString>& itemTitled);

    // One build of the menu, placed in the host's main menu.
    static void coreInstallGlyphwiseMenu(const Ref<NSMenu>& mainMenu);

    // The About item: the process's one About and Preferences window
    // controller, made on first use (nil where the bundle lacks it), and the
    // item's action, which shows its window.
    static Ref<NSWindowController> aboutBox();
    static void showAboutWindow(const id& sender);

    // Applying the chosen font.
    static Ref<NSText> textObjectToChangeFontIn();
    static void loadFontAction(const id& sender);

    // Folders.
    static Ref<NSString> supportDirectory(const Ref<NSString>& root);
    static Ref<NSString> supportDirectory();
    static Ref<NSString> installDirectory(const Ref<NSString>& root);
    static Ref<NSString> imageDirectory();

    // Sample images and font items.
    static Ref<NSString> pathForFontName(const Ref<NSString>& key);
    static Ref<NSImage> existingImageForName(const Ref<NSString>& key);
    static Ref<NSImage> imageForFontName(const Ref<NSString>& fontName, const Ref<NSString>& useString);
    static void addItem(const id& name, const Ref<NSMenu>& toMenu);

    // Font lists.
    static bool fontsAsFamilies();
    static id fontForThing(const id& thing);
    static id fontForFamilyList(const id& entry);
    static void addTheFontsToMenu(const Ref<NSMenu>& menu);
    static void addCollection(const Ref<NSString>& name, const Ref<NSMenu>& toMenu);
    static id fontNameForPrefsKey(const Ref<NSString>& label, const Ref<NSString>& family);
};
