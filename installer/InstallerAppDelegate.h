#pragma once
// The installer's one object of behaviour, made by its main interface file
// and taken as the application's delegate: it holds the installer window's
// location matrix and the administrator-rights panel, tells once whether it
// runs on the newer system (which only offers the computer-wide install,
// handed to the system's package installer), copies the plug-in into an
// install folder and reports the outcome in alerts, and opens the shared
// About, Preferences and preview windows.
//
// Main thread only.

#include "foundation/NSObject.h"
#include "foundation/NSString.h"

class NSArray;
class NSWindowController;
class NSMatrix;
class NSMenuItem;
class NSPanel;
class NSSecureTextField;
class NSView;
class SFAuthorizationView;

// The installer's own defaults key of a network install folder, which the
// installer reads and never writes.
extern const Ref<NSString> NetworkInstallPath;

class InstallerAppDelegate : public NSObject {
public:
    // Fixes isLeopard from the toolkit's version.
    InstallerAppDelegate();

    // On the newer system only the computer's cell can be chosen.
    void awakeFromNib();
    // Gives the Preferences window the sample size 14 where none is stored,
    // and brings the installer window to the front.
    void applicationDidFinishLaunching();
    bool validateMenuItem(const Ref<NSMenuItem>& item) const;

    // The installer's About and Preferences controller, made on first use
    // and kept until the process ends.
    Ref<NSWindowController> aboutBox();
    void showAboutWindowAction(const id& sender);
    void showPreferencesAction(const id& sender);
    void showPreviewWindowAction(const id& sender);

    static Ref<NSString> installDirectory(const Ref<NSString>& root);
    static Ref<NSString> supportDirectory(const Ref<NSString>& root);
    static Ref<NSString> supportDirectory();
    // Every folder the product may occupy, the network install folder
    // first when one is set; a new list on each call.
    static Ref<NSArray> allFolders();

    // Copies Info and Glyphwise.bundle into `folder`, replacing an earlier
    // install, and tells the user how it went; turns the plug-in's off
    // switch off whatever happened. Always NO: the alerts are the report.
    bool installInFolder(const Ref<NSString>& folder);
    void installInChosen(const id& sender);
    void installInComputer(const id& sender);
    void installInNetwork(const id& sender);
    void installInPersonal(const id& sender);

    void writeToGlobalDomain(const id& value, const Ref<NSString>& forKey);

    // Removes every product folder with the user's own rights; on the newer
    // system a folder that resists opens the rights panel instead of the
    // result alert.
    void uninstallAction(const id& sender);
    void getSecurePassword();
    void authorizationViewDidAuthorize(const id& view);
    // Removes the computer's install folder with the rights the view holds,
    // waiting for the removal with the interface answering, then reports.
    void okPword(const id& sender);
    void cancelPword(const id& sender);
    void runAlertAfterDelete(bool ok, const Ref<NSString>& path);

private:
    static const ClassRegistration registration_;

    // Outlets, connected by the main interface file.
    Ref<NSView> previewSizeField_;
    Ref<NSView> previewText_;
    Ref<NSMatrix> whereMatrix_;
    Ref<NSSecureTextField> pwordTextField_;
    Ref<NSPanel> pwordPanel_;
    Ref<SFAuthorizationView> securityView_;
    bool isLeopard_ = false;
};
