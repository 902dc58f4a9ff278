/*
 * Runs the About window with its preferences drawer, and the check for a newer version.
 * Registration ties outlet and selector names to the members, so the nib fills the controls before
 * awakeFromNib copies the stored settings into them. The placement, layout and size actions write
 * their setting to the global domain first and then queue doUpdate:, which finds the plug-in's
 * class by name and asks it to rebuild its menu. The version check stands apart from this: it
 * fetches a dictionary, compares version numbers and opens a download page if the user agrees.
 */
#include "shared/AboutWinCon-core.h"

#include "shared/GlobalDefaults.h"
#include "shared/TranslatedFormat.h"

#include "appkit/NSAlert.h"
#include "appkit/NSButton.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSTextField.h"
#include "appkit/NSWorkspace.h"
#include "foundation/Foundation.h"
#include "foundation/Immortal.h"
#include "foundation/NSBundle.h"
#include "foundation/NSURL.h"
#include "foundation/NSUserDefaults.h"

#include <cmath>

using Controller = ABOUT_WINDOW_CONTROLLER;

namespace {

// The menu build reads the placement key and the sample drawing reads the size key under these
// same spellings. A key changed only here would leave its control without effect on the menu.
const auto placementKey = "VelmoMenuAppearsInSubMenu"_ns;
const auto layoutKey = "VelmoMenuAppearsAsOneList"_ns;
const auto sizeKey = "VelmoGlyphwiseSize"_ns;
const auto offSwitchKey = "VelmoGlyphwiseDisable"_ns;

// Booleans are stored as text, which boolForKey reads back: "YES" as true and "NO" as false.
Ref<NSString> yesOrNo(bool value) { return value ? "YES"_ns : "NO"_ns; }

// The texts of the alerts come from the running application's table, not
// the deliverable's: the user reads them in the application's language.
Ref<NSString> localized(const Ref<NSString>& key)
{
    auto bundle = NSBundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(key, NSString::string(), "Glyphwise"_ns) : key;
}

// The key is itself the English format, so the values must come in the order of its %@ marks, as
// product, latest and current do for the new-version text.
template <class... A> Ref<NSString> localizedMessage(const Ref<NSString>& key, const A&... values)
{
    return formatTranslation(localized(key), key, values...);
}

// Title and buttons are given as keys and looked up here, but the message must arrive already
// localized, since it may have had values put into it. Without an alternate button the alert
// offers a single choice.
NSInteger runAlert(const Ref<NSString>& title, const Ref<NSString>& message, const Ref<NSString>& defaultButton, const Ref<NSString>& alternateButton = nullptr)
{
    return NSRunAlertPanelWithMessage(localized(title), message, localized(defaultButton), alternateButton ? localized(alternateButton) : nullptr, nullptr);
}

// A version as a number, as floatValue reads it: the leading decimal number
// of a text ("1.10" reads 1.1, "2.0.1" reads 2), 0 for anything else.
float versionNumber(const id& version)
{
    if (auto text = cast<NSString>(version))
        return text->floatValue();
    if (auto number = cast<NSNumber>(version))
        return number->floatValue();
    // A missing entry counts as version 0. If the fetched list does not name the product, 1.5 < 0
    // is false and the check ends as up to date; if the bundle has no version, 0 < 1.5 offers the
    // new one.
    return 0.0f;
}

} // namespace

// These strings are the contract with the nib and with callers that send messages by name.
// "doUpdate:", for one, must stay equal to the selector that the actions below queue.
const ClassRegistration Controller::registration_ = [] {
    auto registration = registerClass<Controller>(Controller::registeredName, "NSWindowController");
    registration.outlet<Controller>("appearsInMenuMatrix", &Controller::appearsInMenuMatrix_)
        .outlet<Controller>("appearsAsListMatrix", &Controller::appearsAsListMatrix_)
        .outlet<Controller>("drawer", &Controller::drawer_)
        .outlet<Controller>("previewSizeField", &Controller::previewSizeField_)
        .outlet<Controller>("isTurnedOffSwitch", &Controller::isTurnedOffSwitch_)
        .outlet<Controller>("turnOnInPrefsText", &Controller::turnOnInPrefsText_)
        .classMethod("sharedInstance", [](const id&) -> id { return Controller::sharedInstance(); })
        .instanceMethod<Controller>("awakeFromNib", [](Controller& c, const id&) { c.awakeFromNib(); })
        .instanceMethod<Controller>("afterAwakeFromNib", [](Controller& c, const id&) { c.afterAwakeFromNib(); })
        .instanceMethod<Controller>("fontPreviewClass", [](Controller& c, const id&) -> id { return c.fontPreviewClass(); })
        .instanceMethod<Controller>("showPreferencesAction:", [](Controller& c, const id& sender) { c.showPreferencesAction(sender); })
        .instanceMethod<Controller>("changeWhereMenuAppearsAction:", [](Controller& c, const id& sender) { c.changeWhereMenuAppearsAction(sender); })
        .instanceMethod<Controller>("changeHowMenuAppearsAction:", [](Controller& c, const id& sender) { c.changeHowMenuAppearsAction(sender); })
        .instanceMethod<Controller>("changeTurnOffGlyphwise:", [](Controller& c, const id& sender) { c.changeTurnOffGlyphwise(sender); })
        .instanceMethod<Controller>("changeFontSizeAction:", [](Controller& c, const id& sender) { c.changeFontSizeAction(sender); })
        .instanceMethod<Controller>("doUpdate:", [](Controller& c, const id& object) { c.doUpdate(object); })
        .instanceMethod<Controller>("goToWebSiteAction:", [](Controller& c, const id& sender) { c.goToWebSiteAction(sender); })
        .instanceMethod<Controller>("launchURL:", [](Controller& c, const id& url) { c.launchURL(cast<NSString>(url)); })
        .instanceMethod<Controller>("showFontPreviewWindow:", [](Controller& c, const id& sender) { c.showFontPreviewWindow(sender); })
        .instanceMethod<Controller>("checkForNewVersion:", [](Controller& c, const id& sender) { c.checkForNewVersion(sender); })
        .instanceMethod<Controller>("checkForVersionWithUI:", [](Controller& c, const id& withUI) {
            // The flag arrives boxed; nil or an object of another class counts as no, which makes
            // the check a silent one.
            auto flag = cast<NSNumber>(withUI);
            c.checkForVersionWithUI(flag && flag->boolValue());
        });
    // The plug-in's About item makes its controller by name, as alloc and
    // init do.
    registration.cls().setFactory([]() -> id {
        auto controller = std::make_shared<Controller>();
        // A failed init yields nil, so aboutBox keeps nothing and tries again at the next request.
        return controller->init() ? controller : nullptr;
    });
    return registration;
}();

// Made at the first call and then kept. It is a different object from the one that the About item
// gets, because the class factory makes a new controller for each request.
Ref<Controller> Controller::sharedInstance()
{
    static Immortal<Ref<Controller>> shared;
    if (!*shared) {
        auto controller = std::make_shared<Controller>();
        controller->init();
        *shared = controller;
    }
    return *shared;
}

// This only names the nib. NSWindowController loads it when the window is first needed, so the
// outlets are null until then.
bool Controller::init() { return initWithWindowNibName("AboutWindowController"_ns); }

// Tag 1 stands for yes and tag 0 for no in both matrices, matching what writeMenuSetting reads
// back. The hook runs last so that it finds the controls already filled.
void Controller::awakeFromNib()
{
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (appearsInMenuMatrix_)
        appearsInMenuMatrix_->selectCellWithTag(defaults->boolForKey(placementKey) ? 1 : 0);
    if (appearsAsListMatrix_)
        appearsAsListMatrix_->selectCellWithTag(defaults->boolForKey(layoutKey) ? 1 : 0);
    // The field shows the stored number as it is: with nothing stored it reads 0, although samples
    // are then drawn at 6.
    if (previewSizeField_)
        previewSizeField_->setFloatValue(defaults->floatForKey(sizeKey));
    if (isTurnedOffSwitch_)
        isTurnedOffSwitch_->setState(defaults->boolForKey(offSwitchKey) ? NSOnState : NSOffState);
    afterAwakeFromNib();
}

void Controller::showPreferencesAction(const id&)
{
    // Showing the window comes first because it loads the nib; before that drawer_ would still be
    // null and the drawer would not open.
    showWindow(self());
    if (drawer_ && drawer_->state() != NSDrawerOpenState)
        drawer_->openOnEdge(NSMinYEdge);
}

void Controller::writeMenuSetting(const Ref<NSString>& key, const id& sender)
{
    auto matrix = cast<NSMatrix>(sender);
    if (!matrix)
        return;
    // The write precedes the queued rebuild, which reads the setting afresh. A selected tag of 1
    // is stored as "YES".
    writeToGlobalDomain(yesOrNo(matrix->selectedTag() != 0), key);
    // After the action has returned, and with the cache kept.
    performSelector("doUpdate:", nullptr, 0.0);
}

void Controller::changeWhereMenuAppearsAction(const id& sender) { writeMenuSetting(placementKey, sender); }

void Controller::changeHowMenuAppearsAction(const id& sender) { writeMenuSetting(layoutKey, sender); }

// A mixed state is not NSOffState and so is stored as "YES" too.
void Controller::changeTurnOffGlyphwise(const id& sender)
{
    // The menu of this application stays: the switch takes effect where
    // the plug-in starts afterwards.
    if (auto button = cast<NSButton>(sender))
        writeToGlobalDomain(yesOrNo(button->state() != NSOffState), offSwitchKey);
}

void Controller::changeFontSizeAction(const id&)
{
    if (!previewSizeField_)
        return;
    const float current = NSUserDefaults::standardUserDefaults()->floatForKey(sizeKey);
    const float entered = previewSizeField_->floatValue();
    // Both sides are floats, so typing 12 over a stored "12.000000" counts as no change and spares
    // a redraw of the samples.
    if (entered == current)
        return;
    // An entry too large for a float reads as infinite: no sample can be
    // drawn at that size, so it is refused as one of 6 or less is.
    if (!std::isfinite(entered) || !(entered > 6.0f))
        return;
    // Stored as text with six decimals: 6.5 becomes "6.500000". The limit above agrees with
    // sampleSize, which draws at 6 for a stored size of 6 or less.
    writeToGlobalDomain(NSString::format("%f", previewSizeField_->doubleValue()), sizeKey);
    // Any object asks for the samples to be drawn again at the new size.
    performSelector("doUpdate:", self(), 0.0);
}

void Controller::doUpdate(const id& object)
{
    // Looked up by name at each call, so this code needs no link to the plug-in; where the class
    // or its rebuild method is absent, nothing happens.
    auto plugin = NSClassFromString("Glyphwise");
    // Only whether the object is null matters. The menu settings pass null, which sends NO and
    // keeps the samples; a size change passes the controller, which sends YES.
    if (plugin && plugin->respondsToClassSelector("rebuildGlyphwiseMenu:"))
        sendMessage(plugin, "rebuildGlyphwiseMenu:", NSNumber::numberWithBool(object != nullptr));
}

void Controller::goToWebSiteAction(const id&) { launchURL(webAddress(u"/Glyphwise")); }

void Controller::launchURL(const Ref<NSString>& url) { NSWorkspace::sharedWorkspace()->openURL(NSURL::URLWithString(url)); }

void Controller::showFontPreviewWindow(const id&)
{
    static Immortal<id> fontPreview;
    // The previewer is made once and reused. If there is no class or no instance, null is kept and
    // the next request tries again.
    if (!*fontPreview) {
        auto previewer = fontPreviewClass();
        *fontPreview = previewer ? previewer->makeInstance() : nullptr;
    }
    if (*fontPreview)
        sendMessage(*fontPreview, "showPreviewWindowAction:", self());
}

void Controller::checkForNewVersion(const id&) { checkForVersionWithUI(true); }

// No alert is shown and no page is opened unless withUI is true.
void Controller::checkForVersionWithUI(bool withUI)
{
    // The check's temporaries end with this scope, as an autorelease pool of
    // its own would release them. The fetch blocks this thread, within the
    // URL loading's time and size limits.
    auto bundle = NSBundle::bundleForClass(classObject());
    id current = bundle ? bundle->infoDictionary()->objectForKey("CFBundleShortVersionString"_ns) : nullptr;
    auto list = NSDictionary::dictionaryWithContentsOfURL(NSURL::URLWithString(webAddress(u"/versionlist.xml")));
    // Null covers every failed fetch, including a reply that is no property list, and they all
    // lead to the same alert.
    if (!list) {
        if (withUI)
            runAlert("No network connection"_ns, localized("Try again later when your computer is connected to the Internet."_ns), "OK"_ns);
        return;
    }
    id latest = list->objectForKey("Glyphwise"_ns);
    const bool sameText = latest && current && latest->isEqual(*current);
    const auto product = "Glyphwise"_ns;
    // Equal values end the check before any number is read. Otherwise only a greater number counts
    // as new: with 1.4 running, 1.5 is offered and 1.3 is not.
    if (sameText || !(versionNumber(current) < versionNumber(latest))) {
        if (withUI)
            runAlert("Your Software is up-to-date"_ns, localizedMessage("You have the most recent version of %@."_ns, product), "OK"_ns);
        return;
    }
    if (!withUI)
        return;
    auto message = localizedMessage("A new version of %@ is available (version %@). You are running Version %@. Would you like to download the new version now?"_ns,
                                    product, latest, current);
    if (runAlert("A New Version is Available"_ns, message, "OK"_ns, "Cancel"_ns) == NSAlertDefaultReturn)
        launchURL(webAddress(u"/NewDownload.html#Glyphwise"));
}

// The leading :: picks the free function; without it the member would call itself without end.
void Controller::writeToGlobalDomain(const id& value, const Ref<NSString>& forKey) { ::writeToGlobalDomain(value, forKey); }

// The path is joined as plain text, since joining it as a path component would collapse the double
// slash after the scheme. Paths here begin with "/", so the site entry should not end with one.
// The result is null when the entry is missing or is not a string.
Ref<NSString> Controller::webAddress(std::u16string_view path) const
{
    auto bundle = NSBundle::bundleForClass(classObject());
    auto site = bundle ? cast<NSString>(bundle->infoDictionary()->objectForKey("VelmoWebSite"_ns)) : nullptr;
    return site ? site->stringByAppendingString(NSString::fromUTF16(std::u16string(path))) : nullptr;
}
