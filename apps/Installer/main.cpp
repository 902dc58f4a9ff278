// Installer: the system's package installer. It opens the package that it
// is started with (the workspace passes the document's platform path),
// shows what the package installs and where, and on confirmation installs
// it. A package that another instance has open is shown by that instance.

#include "Package.h"

#include "appkit/NSAlert.h"
#include "appkit/NSApplication.h"
#include "appkit/NSButton.h"
#include "appkit/NSNib.h"
#include "appkit/NSTextField.h"
#include "appkit/NSWindow.h"
#include "appkit/RunningInstance.h"
#include "foundation/NSArray.h"
#include "foundation/NSBundle.h"
#include "foundation/NSLog.h"
#include "foundation/NSProcessInfo.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSString.h"

#include <optional>
#include <string>

namespace {

// Null when the program was started without an argument, as index 0 holds the program's own name.
// Both main and the delegate call this, so the path looked for in another instance is the one
// claimed later.
Ref<NSString> packagePathArgument()
{
    auto arguments = NSProcessInfo::processInfo()->arguments();
    return arguments && arguments->count() > 1 ? cast<NSString>(arguments->objectAtIndex(1)) : nullptr;
}

// Joins the names in the order that the package keeps them: "A" and "B" give "A, B".
Ref<NSString> itemList(const Package& package)
{
    std::string items;
    for (const auto& item : package.items())
        items += (items.empty() ? "" : ", ") + item;
    return NSString::fromUTF8(items);
}

// Controls the package window. Loading the interface file fills the outlets, openPackage fills
// `package_` and decides whether the button works, and installAction acts on that package. It
// hands itself out through shared_from_this, so it has to be owned by a shared pointer.
class PackageInstallerDelegate : public NSObject {
public:
    void applicationDidFinishLaunching()
    {
        auto path = NSBundle::mainBundle()->pathForResource("PackageWindow"_ns, "plist"_ns);
        // Stands as the reason when the path is null, since the loader is then not called and
        // cannot set one.
        std::string error = "no such file in the application's resources";
        auto nib = path ? NSNib::nibWithContentsOfFile(path, &error) : nullptr;
        // This object is the owner, so its registered outlets are connected here. Just the window
        // is checked; openPackage uses the other controls as they are, so the interface file has
        // to connect them too.
        if (!nib || !nib->instantiateWithOwner(shared_from_this(), &error) || !window_) {
            NSLog("Could not load the package window: %@", NSString::fromUTF8(error));
            return;
        }
        window_->makeKeyAndOrderFront(nullptr);
        // On the next pass, once the application runs its loop: an alert
        // about a damaged package waits for someone to read it.
        NSRunLoop::mainRunLoop()->performBlock([this] { openPackage(packagePathArgument()); });
    }

    void installAction(const id&)
    {
        // Empty until openPackage has accepted a package, and empty for good after a damaged one.
        if (!package_)
            return;
        const auto answer = NSRunAlertPanel(NSString::format("Install \u201C%@\u201D?", package_->name()), "%@ will be installed into %@.",
            "Install"_ns, "Cancel"_ns, nullptr, itemList(*package_), package_->location());
        // Going on takes the default button, "Install"; another answer leaves the system as it is.
        if (answer != NSAlertDefaultReturn)
            return;
        std::string problem;
        // The package is read again during the installation, so this can fail although openPackage
        // accepted it. The button is switched off on success alone, which leaves a failed attempt
        // open to another try.
        if (package_->install(problem)) {
            installButton_->setEnabled(false);
            NSRunAlertPanel("The installation was successful."_ns, "%@ is installed in %@.", nullptr, nullptr, nullptr, package_->name(), package_->location());
        } else {
            NSRunAlertPanel("The installation failed."_ns, "%@ was not installed: %@.", nullptr, nullptr, nullptr, package_->name(), NSString::fromUTF8(problem));
        }
    }

private:
    void openPackage(const Ref<NSString>& path)
    {
        // The button stays off through the early returns below and comes on at the end, when the
        // package has passed its checks.
        installButton_->setEnabled(false);
        if (!path) {
            packageField_->setStringValue("No package is open."_ns);
            return;
        }
        // Set before the package is checked, so the window names a damaged package as well.
        packageField_->setStringValue(path);
        // The instance that has the package open answers later requests for
        // it by showing its window again.
        instance_ = RunningInstance::claim(path, [this] { window_->makeKeyAndOrderFront(nullptr); });
        std::string problem;
        package_ = Package::open(path, problem);
        if (!package_) {
            NSRunAlertPanel("The package is damaged."_ns, "\u201C%@\u201D cannot be installed: %@.", nullptr, nullptr, nullptr, path->lastPathComponent(), NSString::fromUTF8(problem));
            return;
        }
        nameField_->setStringValue(NSString::format("%@ %@", package_->name(), package_->version()));
        contentsField_->setStringValue(itemList(*package_));
        locationField_->setStringValue(package_->location());
        installButton_->setEnabled(true);
    }

    // As a static member, its initialiser may name the private outlets below.
    static const ClassRegistration registration_;

    Ref<NSWindow> window_;
    Ref<NSTextField> packageField_;
    Ref<NSTextField> nameField_;
    Ref<NSTextField> contentsField_;
    Ref<NSTextField> locationField_;
    Ref<NSButton> installButton_;
    std::optional<Package> package_;
    Ref<RunningInstance> instance_;
};

const ClassRegistration PackageInstallerDelegate::registration_ = [] {
    auto registration = registerClass<PackageInstallerDelegate>("PackageInstallerDelegate", "");
    // Outlets and actions are found by these strings, so renaming a field leaves them alone;
    // changing a string means changing the interface file with it.
    registration.outlet<PackageInstallerDelegate>("window", &PackageInstallerDelegate::window_)
        .outlet<PackageInstallerDelegate>("packageField", &PackageInstallerDelegate::packageField_)
        .outlet<PackageInstallerDelegate>("nameField", &PackageInstallerDelegate::nameField_)
        .outlet<PackageInstallerDelegate>("contentsField", &PackageInstallerDelegate::contentsField_)
        .outlet<PackageInstallerDelegate>("locationField", &PackageInstallerDelegate::locationField_)
        .outlet<PackageInstallerDelegate>("installButton", &PackageInstallerDelegate::installButton_)
        .instanceMethod<PackageInstallerDelegate>("applicationDidFinishLaunching:", [](PackageInstallerDelegate& delegate, const id&) { delegate.applicationDidFinishLaunching(); })
        .instanceMethod<PackageInstallerDelegate>("installAction:", [](PackageInstallerDelegate& delegate, const id& sender) { delegate.installAction(sender); });
    return registration;
}();

} // namespace

// Asks for a running instance before an application object or window is made, so a repeated start
// ends at once with status 0.
int main(int argc, const char* argv[])
{
    // The package is already open in another instance, which shows it.
    if (RunningInstance::reach(packagePathArgument()))
        return 0;
    // The application does not retain its delegate.
    static const auto delegate = std::make_shared<PackageInstallerDelegate>();
    NSApplication::sharedApplication()->setDelegate(delegate);
    return NSApplicationMain(argc, argv);
}
