/*
 * Carries out installing and removing of the plug-in's files from the actions of the interface
 * file, with one flag fixed at construction dividing the older system from the newer. On the older
 * system the install actions settle on a folder and meet in installInFolder, which copies two
 * items out of the application's resources. On the newer one the computer install hands a package
 * to the workspace and quits. Uninstalling tries the folders of allFolders with plain rights first
 * and, on the newer system, goes on to an authorised run of a removal tool if something is left.
 * Both removal paths end in runAlertAfterDelete.
 */
#include "installer/InstallerAppDelegate.h"

#include "appkit/NSAlert.h"
#include "appkit/NSAppKitVersion.h"
#include "appkit/NSApplication.h"
#include "appkit/NSCell.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSMenu.h"
#include "appkit/NSOpenPanel.h"
#include "appkit/NSPanel.h"
#include "appkit/NSSecureTextField.h"
#include "appkit/NSWindow.h"
#include "appkit/NSWindowController.h"
#include "appkit/NSWorkspace.h"
#include "appkit/SFAuthorization.h"
#include "appkit/SFAuthorizationView.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSBundle.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSUserDefaults.h"
#include "shared/GlobalDefaults.h"
#include "shared/NSFileManager-plus.h"
#include "shared/TranslatedFormat.h"

#include <cstdio>
#include <memory>

const Ref<NSString> NetworkInstallPath = "NetworkInstallPath"_ns;

namespace {

// Toolkit versions above this one are the newer system's; 900.0 itself is
// still the older one.
constexpr double newerSystemVersion = 900.0;

// Tags of the location matrix's cells; the interface file has to use the same numbers. The
// personal tag also stands in for the choice when no matrix is connected.
constexpr NSInteger personalTag = 0;
constexpr NSInteger computerTag = 1;
constexpr NSInteger networkTag = 2;

// Both items keep their names when copied, so these constants serve for the source in the
// application's resources and for the destination in the install folder.
const Ref<NSString> infoItem = "Info"_ns;
const Ref<NSString> bundleItem = "Glyphwise.bundle"_ns;
const Ref<NSString> packageInstaller = "/System/Library/CoreServices/Installer.app"_ns;
const Ref<NSString> networkStartingFolder = "/Network/Library/InputManagers"_ns;

// The tool is also the value of the right asked for.
char removalTool[] = "/bin/rm";
// rm removes a link it meets, never what the link points to.
char removalOption[] = "-rf";
// Has to stay equal to what installDirectory gives for the root "/", because okPword both removes
// this path and tests it afterwards to learn the outcome.
char removalFolder[] = "/Library/InputManagers/Glyphwise";
// The tool's own path is not part of the list: AuthorizationExecuteWithPrivileges takes it
// separately. The closing null marks the end of the arguments.
char* const removalArguments[] = {removalOption, removalFolder, nullptr};
// Long enough for a large folder on a slow disk; the interface answers
// meanwhile.
constexpr double privilegedRemovalSeconds = 30.0;

// The keys are the English sentences themselves, looked up in the main bundle's Installer table.
// Rewording a sentence in the code therefore also needs the table's key changed, or its
// translations are no longer found.
Ref<NSString> localized(const Ref<NSString>& text)
{
    return NSBundle::mainBundle()->localizedStringForKey(text, NSString::string(), "Installer"_ns);
}

// Translates the title only. The message is shown as it comes, so callers pass it through
// localized or withFolder first.
void showAlert(const Ref<NSString>& title, const Ref<NSString>& message)
{
    NSRunAlertPanelWithMessage(localized(title), message, "OK"_ns, nullptr, nullptr);
}

// The table's text for `key` with the folder in its place.
Ref<NSString> withFolder(const Ref<NSString>& key, const Ref<NSString>& folder)
{
    return formatTranslation(localized(key), key, folder);
}

void showTrouble(const Ref<NSString>& folder)
{
    showAlert("Install"_ns, withFolder("Install had trouble installing: %@. You might want to check the file permissions."_ns, folder));
}

} // namespace

// Runs as a static initialiser, before main, so that the class can be found by name when the
// interface file is loaded. The outlet and message names are matched as text: renaming one here
// without changing the interface file breaks the connection, and the compiler does not notice.
const ClassRegistration InstallerAppDelegate::registration_ = [] {
    using D = InstallerAppDelegate;
    auto registration = registerClass<D>("InstallerAppDelegate", "");
    registration.factory<D>()
        .outlet<D>("previewSizeField", &D::previewSizeField_)
        .outlet<D>("previewText", &D::previewText_)
        .outlet<D>("whereMatrix", &D::whereMatrix_)
        .outlet<D>("pwordTextField", &D::pwordTextField_)
        .outlet<D>("pwordPanel", &D::pwordPanel_)
        .outlet<D>("securityView", &D::securityView_)
        .instanceMethod<D>("awakeFromNib", [](D& d, const id&) { d.awakeFromNib(); })
        .instanceMethod<D>("applicationDidFinishLaunching:", [](D& d, const id&) { d.applicationDidFinishLaunching(); })
        .instanceMethod<D>("validateMenuItem:", [](D& d, const id& item) -> id { return NSNumber::numberWithBool(d.validateMenuItem(cast<NSMenuItem>(item))); })
        .instanceMethod<D>("showAboutWindowAction:", [](D& d, const id& sender) { d.showAboutWindowAction(sender); })
        .instanceMethod<D>("showPreferencesAction:", [](D& d, const id& sender) { d.showPreferencesAction(sender); })
        .instanceMethod<D>("showPreviewWindowAction:", [](D& d, const id& sender) { d.showPreviewWindowAction(sender); })
        .instanceMethod<D>("installInChosen:", [](D& d, const id& sender) { d.installInChosen(sender); })
        .instanceMethod<D>("installInComputer:", [](D& d, const id& sender) { d.installInComputer(sender); })
        .instanceMethod<D>("installInNetwork:", [](D& d, const id& sender) { d.installInNetwork(sender); })
        .instanceMethod<D>("installInPersonal:", [](D& d, const id& sender) { d.installInPersonal(sender); })
        .instanceMethod<D>("uninstallAction:", [](D& d, const id& sender) { d.uninstallAction(sender); })
        .instanceMethod<D>("authorizationViewDidAuthorize:", [](D& d, const id& view) { d.authorizationViewDidAuthorize(view); })
        .instanceMethod<D>("okPword:", [](D& d, const id& sender) { d.okPword(sender); })
        .instanceMethod<D>("cancelPword:", [](D& d, const id& sender) { d.cancelPword(sender); });
    return registration;
}();

InstallerAppDelegate::InstallerAppDelegate() : isLeopard_(NSAppKitVersionNumber() > newerSystemVersion) {}

void InstallerAppDelegate::awakeFromNib()
{
    if (!isLeopard_ || !whereMatrix_)
        return;
    // The computer's cell is selected before the others are disabled, so the selection is never
    // left on a cell the user cannot choose. This can't move to the constructor, as the outlets
    // are connected only after it has run.
    whereMatrix_->selectCellWithTag(computerTag);
    for (auto tag : {personalTag, networkTag})
        if (auto cell = whereMatrix_->cellWithTag(tag))
            cell->setEnabled(false);
}

void InstallerAppDelegate::applicationDidFinishLaunching()
{
    // Registered defaults live in memory only and give way to a stored value, so this has to run
    // at every launch.
    NSUserDefaults::standardUserDefaults()->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoGlyphwiseSize"_ns, "14"_ns}}));
    // The installer window is the one that holds the location matrix.
    if (auto window = whereMatrix_ ? whereMatrix_->window() : nullptr)
        window->makeKeyAndOrderFront(self());
}

bool InstallerAppDelegate::validateMenuItem(const Ref<NSMenuItem>& item) const
{
    // Without an item the selector is empty, matches neither name below and so counts as valid.
    // The computer-wide install is not listed because it works on both systems.
    const auto action = item ? item->action() : SEL();
    if (action == SEL("installInNetwork:") || action == SEL("installInPersonal:"))
        return !isLeopard_;
    return true;
}

Ref<NSWindowController> InstallerAppDelegate::aboutBox()
{
    // Made by the installer's class name, as alloc and init make it.
    static Immortal<Ref<NSWindowController>> controller;
    // If the class cannot be found, the holder stays empty and the next call looks again. About
    // and Preferences share this one controller, so both menu items act on the same object.
    if (!*controller)
        if (auto cls = NSClassFromString("AboutWindowController2"))
            *controller = cast<NSWindowController>(cls->makeInstance());
    return *controller;
}

void InstallerAppDelegate::showAboutWindowAction(const id&)
{
    if (auto controller = aboutBox())
        controller->showWindow(self());
}

void InstallerAppDelegate::showPreferencesAction(const id&)
{
    // Sent by name, since NSWindowController has no such method of its own; the class looked up in
    // aboutBox has to answer to it.
    if (auto controller = aboutBox())
        sendMessage(controller, "showPreferencesAction:", self());
}

void InstallerAppDelegate::showPreviewWindowAction(const id&)
{
    // Not the About window's preview controller: each keeps its own.
    static Immortal<id> fontPreview;
    if (!*fontPreview)
        if (auto cls = NSClassFromString("GlyphwisePreviewer2"))
            *fontPreview = cls->makeInstance();
    if (*fontPreview)
        sendMessage(*fontPreview, "showPreviewWindowAction:", self());
}

Ref<NSString> InstallerAppDelegate::installDirectory(const Ref<NSString>& root)
{
    // For the root "/" this gives "/Library/InputManagers/Glyphwise"; for a home folder, the same
    // path below that folder.
    return root->stringByAppendingPathComponent("Library")->stringByAppendingPathComponent("InputManagers")->stringByAppendingPathComponent("Glyphwise");
}

Ref<NSString> InstallerAppDelegate::supportDirectory(const Ref<NSString>& root)
{
    return root->stringByAppendingPathComponent("Library")->stringByAppendingPathComponent("Application Support")->stringByAppendingPathComponent("Velmo")->stringByAppendingPathComponent("Glyphwise");
}

Ref<NSString> InstallerAppDelegate::supportDirectory() { return supportDirectory(NSHomeDirectory()); }

// Holds four folders, or five with a network folder set. The order matters to uninstallAction,
// which names the first folder that could not be removed in its alert.
Ref<NSArray> InstallerAppDelegate::allFolders()
{
    auto folders = NSMutableArray::array();
    if (auto network = NSUserDefaults::standardUserDefaults()->stringForKey(NetworkInstallPath))
        folders->addObject(network);
    folders->addObject(installDirectory("/"_ns));
    folders->addObject(installDirectory(NSHomeDirectory()));
    folders->addObject(supportDirectory());
    folders->addObject(supportDirectory("/"_ns));
    return folders;
}

bool InstallerAppDelegate::installInFolder(const Ref<NSString>& folder)
{
    auto manager = NSFileManager::defaultManager();
    const auto installedBundle = folder->stringByAppendingPathComponent(bundleItem);
    const auto installedInfo = folder->stringByAppendingPathComponent(infoItem);
    // An Info without a bundle beside it is not ours to remove.
    if (manager->fileExistsAtPath(installedBundle)) {
        // The old copies go first because copyPath does not write over an existing item. The
        // results are not looked at here: an item that stays behind makes the copy below fail, and
        // that is reported.
        manager->removeFileAtPath(installedBundle, nullptr);
        manager->removeFileAtPath(installedInfo, nullptr);
    }
    if (!createWritableDirectory(manager, folder)) {
        showTrouble(folder);
        // The folder itself may not exist at this point, so its parent is shown instead.
        NSWorkspace::sharedWorkspace()->selectFile(nullptr, folder->stringByDeletingLastPathComponent());
    } else {
        const auto resources = NSBundle::mainBundle()->resourcePath();
        // Info is copied first, and the bundle is tried only if that succeeded. One failure is
        // enough for the trouble alert.
        const bool copied = manager->copyPath(resources->stringByAppendingPathComponent(infoItem), installedInfo, nullptr)
            && manager->copyPath(resources->stringByAppendingPathComponent(bundleItem), installedBundle, nullptr);
        if (copied) {
            // The character U+2122 is put in before the lookup, so the key in the translation
            // table has to contain the character and not "%C".
            auto message = NSString::format("Install was successful! Launch any Cocoa application like TextEdit and choose 'Format -> Glyphwise%C'! (You'll have to quit it first if it was already running. The first launch may be slow because it makes an image cache to speed up all future launches.)", unichar(0x2122));
            showAlert("Install"_ns, localized(message));
            NSWorkspace::sharedWorkspace()->launchApplication("TextEdit"_ns);
        } else {
            showTrouble(folder);
            NSWorkspace::sharedWorkspace()->selectFile(nullptr, folder);
        }
    }
    // The plug-in's initialize consults this same key before it activates in a host.
    writeToGlobalDomain("NO"_ns, "VelmoGlyphwiseDisable"_ns);
    return false;
}

void InstallerAppDelegate::installInChosen(const id&)
{
    if (isLeopard_) {
        installInComputer(self());
        return;
    }
    // The default branch takes tag 0, a missing matrix and an unexpected tag alike, for example
    // the -1 of a matrix with nothing selected; all of them lead to the personal install.
    switch (whereMatrix_ ? whereMatrix_->selectedTag() : personalTag) {
    case computerTag:
        installInComputer(self());
        break;
    case networkTag:
        installInNetwork(self());
        break;
    default:
        installInPersonal(self());
        break;
    }
}

void InstallerAppDelegate::installInComputer(const id&)
{
    // On the older system the files are copied directly. The newer one never reaches
    // installInFolder from here, so success or failure is for the package installer to show.
    if (!isLeopard_) {
        installInFolder(installDirectory("/"_ns));
        return;
    }
    auto package = NSBundle::mainBundle()->pathForResource("Glyphwise"_ns, "pkg"_ns);
    if (!package)
        return;
    auto application = NSApplication::sharedApplication();
    auto workspace = NSWorkspace::sharedWorkspace();
    application->hideOtherApplications(self());
    // The first request names the installer application by its path; the second names none, which
    // leaves the choice to the workspace's default for packages.
    workspace->openFile(package, packageInstaller, true);
    workspace->openFile(package, nullptr, true);
    application->hide(self());
    // The installer quits whatever the package installer does.
    application->performSelector("terminate:", nullptr, 2.0);
}

void InstallerAppDelegate::installInNetwork(const id&)
{
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    if (panel->runModalForDirectory(networkStartingFolder, nullptr, nullptr) == NSCancelButton)
        return;
    // The chosen folder is used as it is, without the "Library/InputManagers/Glyphwise" that
    // installDirectory adds for the other locations. Choosing "/Network/Library/InputManagers"
    // puts the bundle directly in it.
    if (auto folder = panel->filename())
        installInFolder(folder);
}

void InstallerAppDelegate::installInPersonal(const id&) { installInFolder(installDirectory(NSHomeDirectory())); }

// The leading colons reach the free function of the same name; without them the method would call
// itself without end.
void InstallerAppDelegate::writeToGlobalDomain(const id& value, const Ref<NSString>& forKey) { ::writeToGlobalDomain(value, forKey); }

void InstallerAppDelegate::uninstallAction(const id&)
{
    auto manager = NSFileManager::defaultManager();
    const auto folders = allFolders();
    const auto count = folders->count();
    // Each folder ends up either counted here or in leftovers, so the two always add up to count.
    // A folder that was never there counts as dealt with, as does one listed twice, since its
    // second turn finds it gone.
    NSUInteger dealtWith = 0;
    auto leftovers = NSMutableArray::array();
    for (NSUInteger index = 0; index < count; ++index) {
        const auto folder = cast<NSString>(folders->objectAtIndex(index));
        if (manager->fileExistsAtPath(folder))
            manager->removeFileAtPath(folder, nullptr);
        // Judged by what is left, not by what the removal said: a removal
        // that reports failure may still have taken the folder away.
        if (manager->fileExistsAtPath(folder))
            leftovers->addObject(folder);
        else
            ++dealtWith;
    }
    // With four folders and one that resists, dealtWith is 3 and the rights panel opens; the
    // result is then reported from okPword. The older system goes straight to the alert.
    if (isLeopard_ && dealtWith < count) {
        getSecurePassword();
        return;
    }
    // With nothing left over there is no path to name. runAlertAfterDelete does not use the path
    // on success, so the empty string never shows.
    runAlertAfterDelete(dealtWith == count, leftovers->count() ? cast<NSString>(leftovers->objectAtIndex(0)) : NSString::string());
}

void InstallerAppDelegate::getSecurePassword()
{
    if (!securityView_ || !pwordPanel_)
        return;
    // Static, so that the pointers handed to the view stay valid after this method returns. The
    // length leaves out the closing zero: "/bin/rm" takes 8 bytes and 7 are given.
    static AuthorizationItem right = {kAuthorizationRightExecute, sizeof removalTool - 1, removalTool, 19};
    static AuthorizationRights rightSet = {1, &right};
    securityView_->setAuthorizationRights(&rightSet);
    securityView_->updateStatus(nullptr);
    securityView_->setAutoupdate(true);
    securityView_->setEnabled(true);
    securityView_->authorize(nullptr);
    // From here on, unlocking the view reaches authorizationViewDidAuthorize and through it
    // okPword, without a press of the panel's button.
    securityView_->setDelegate(self());
    pwordPanel_->makeKeyAndOrderFront(self());
}

void InstallerAppDelegate::authorizationViewDidAuthorize(const id&) { okPword(self()); }

void InstallerAppDelegate::okPword(const id&)
{
    // The button can be pressed while the view is still locked. The panel then stays open for
    // another try, and nothing is removed.
    if (!securityView_ || securityView_->authorizationState() != SFAuthorizationViewUnlockedState) {
        NSBeep();
        return;
    }
    auto authorization = securityView_->authorization();
    std::FILE* output = nullptr;
    // The pipe is asked for only to learn when the removal has ended.
    if (AuthorizationExecuteWithPrivileges(authorization->authorizationRef(), removalTool, kAuthorizationFlagDefaults, removalArguments, &output) == errAuthorizationSuccess) {
        // The pipe is valid only after a successful start, hence its place inside this block. The
        // owner closes it when the block ends, whether the wait saw the tool finish or ran out of
        // time.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(output, std::fclose);
        AuthorizationWaitForTool(pipe.get(), privilegedRemovalSeconds);
    }
    const auto folder = NSString::fromUTF8(removalFolder);
    // Success means that the folder is gone. A tool that did not start, failed or took too long
    // needs no branch of its own: the folder is still there and the failure alert follows.
    runAlertAfterDelete(!NSFileManager::defaultManager()->fileExistsAtPath(folder), folder);
    if (pwordPanel_)
        pwordPanel_->orderOut(self());
}

void InstallerAppDelegate::cancelPword(const id&)
{
    if (pwordPanel_)
        pwordPanel_->orderOut(self());
    NSBeep();
}

void InstallerAppDelegate::runAlertAfterDelete(bool ok, const Ref<NSString>& path)
{
    if (ok) {
        showAlert("Un-Install"_ns, localized("Un-Install was successful! All traces of Glyphwise have been removed from your computer"_ns));
        return;
    }
    showAlert("Un-Install"_ns, withFolder("Un-Install may not have been able to clean out all files %@, but did it's best to get rid of as many as possible. Try using Finder to delete them."_ns, path));
    // Shows the remaining folder in Finder, which the message has just suggested using.
    NSWorkspace::sharedWorkspace()->selectFile(nullptr, path);
}
