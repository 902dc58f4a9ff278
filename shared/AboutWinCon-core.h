#pragma once
// The About and Preferences window: the About texts, and in a drawer on the
// window's bottom edge the font menu's preferences (where the menu goes,
// how it lists fonts, the sample size, the off switch). Every change is
// written to the global defaults domain at once; a change of placement,
// layout or size asks the plug-in's class, found by name, to rebuild its
// menu. The window also opens the product's web page, checks the maker's
// web site for a newer version and opens the font preview sheet.
//
// Each deliverable compiles this one source under a class name of its own
// (ABOUT_WINDOW_CONTROLLER, with GLYPHWISE_PREVIEWER the name of its preview
// sheet's controller), so that both can be loaded into one process; the
// deliverable's thin unit gives the hooks that differ between them.
//
// Main thread only, as windows are.

#include "appkit/NSWindowController.h"

class NSButton;
class NSDrawer;
class NSMatrix;
class NSTextField;
class NSView;

#ifndef ABOUT_WINDOW_CONTROLLER
#error "ABOUT_WINDOW_CONTROLLER names the class this deliverable compiles the controller as"
#endif
#ifndef GLYPHWISE_PREVIEWER
#error "GLYPHWISE_PREVIEWER names the deliverable's preview sheet controller"
#endif

#define ABOUT_WINDOW_NAME_TEXT(name) #name
#define ABOUT_WINDOW_NAME(name) ABOUT_WINDOW_NAME_TEXT(name)

class ABOUT_WINDOW_CONTROLLER : public NSWindowController {
public:
    // The name the class is registered under: the deliverable's.
    static constexpr const char* registeredName = ABOUT_WINDOW_NAME(ABOUT_WINDOW_CONTROLLER);
    static constexpr const char* previewerName = ABOUT_WINDOW_NAME(GLYPHWISE_PREVIEWER);

    // The process-wide controller, made on the first call.
    static Ref<ABOUT_WINDOW_CONTROLLER> sharedInstance();

    // Names the interface file "AboutWindowController"; the window is
    // loaded when it is first needed.
    bool init();

    // The interface file is loaded: the controls show the settings as they
    // are now, and are not read again while the window lives.
    void awakeFromNib();

    // The deliverable's hooks (its thin unit).
    void afterAwakeFromNib();
    Ref<NSClass> fontPreviewClass() const;

    // Shows the window and opens the drawer on the bottom edge, unless it is
    // open already.
    void showPreferencesAction(const id& sender);
    void changeWhereMenuAppearsAction(const id& sender);
    void changeHowMenuAppearsAction(const id& sender);
    void changeTurnOffGlyphwise(const id& sender);
    // Takes a size greater than 6 that differs from the stored one; any
    // other entry is left as typed, and nothing is written.
    void changeFontSizeAction(const id& sender);
    // Asks the plug-in's class to rebuild its menu; with `object` present
    // the sample cache is discarded first. Nothing happens in a process
    // without the plug-in.
    void doUpdate(const id& object);

    void goToWebSiteAction(const id& sender);
    void launchURL(const Ref<NSString>& url);
    void showFontPreviewWindow(const id& sender);

    // One version check against the maker's version list, told to the user
    // in an alert; `withUI` false shows and opens nothing.
    void checkForNewVersion(const id& sender);
    void checkForVersionWithUI(bool withUI);

    void writeToGlobalDomain(const id& value, const Ref<NSString>& forKey);

private:
    // The class's messages and outlets, by the deliverable's name.
    static const ClassRegistration registration_;

    // The maker's web site from the deliverable's Info.plist, with `path`.
    Ref<NSString> webAddress(std::u16string_view path) const;
    void writeMenuSetting(const Ref<NSString>& key, const id& sender);

    // The outlets, connected by the interface file.
    Ref<NSMatrix> appearsInMenuMatrix_;
    Ref<NSMatrix> appearsAsListMatrix_;
    Ref<NSDrawer> drawer_;
    Ref<NSTextField> previewSizeField_;
    Ref<NSButton> isTurnedOffSwitch_;
    Ref<NSView> turnOnInPrefsText_;
};
