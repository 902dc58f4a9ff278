/*
 * Loads a controller's window from its interface file the first time it is asked for, then hands
 * out the same one. The load calls setWindow on the controller as the file's owner, so window()
 * judges success by whether a window has arrived. A failure is remembered and not tried again.
 */
#include "appkit/NSWindowController.h"

#include "appkit/NSNib.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

namespace {

const auto windowControllerRegistration = registerClass<NSWindowController>("NSWindowController", "NSResponder")
    .instanceMethod<NSWindowController>("showWindow:", [](NSWindowController& controller, const id& sender) { controller.showWindow(sender); });

} // namespace

bool NSWindowController::initWithWindowNibName(const Ref<NSString>& name)
{
    if (!name || !name->length())
        return false;
    windowNibName_ = name;
    return true;
}

void NSWindowController::setWindow(const Ref<NSWindow>& window) { window_ = window; }

Ref<NSWindow> NSWindowController::window()
{
    // Without a nib name this returns nil but records no failure, so naming the file later still
    // allows a load.
    if (window_ || loadFailed_ || !windowNibName_)
        return window_;
    windowWillLoad();
    auto bundle = NSBundle::bundleForClass(classObject());
    std::string error;
    if (!bundle || !NSNib::loadNibNamed(windowNibName_, bundle, self(), &error) || !window_) {
        // Logged once: a controller asked again answers nil quietly.
        loadFailed_ = true;
        // A window that arrived before the load failed is dropped, so isWindowLoaded stays false.
        window_ = nullptr;
        NSLog("%@: cannot load the window of the interface file %@: %@", className(), windowNibName_, NSString::fromUTF8(error.empty() ? "it names no Window" : error));
        return nullptr;
    }
    // Comes before windowDidLoad, so that a subclass sees the restored frame there.
    if (autosaveName_)
        window_->setFrameAutosaveName(autosaveName_);
    windowDidLoad();
    return window_;
}

void NSWindowController::showWindow(const id& sender)
{
    if (auto window = this->window())
        window->makeKeyAndOrderFront(sender);
}

void NSWindowController::close()
{
    // Tests the member instead of calling window(), since closing must not load a window.
    if (window_)
        window_->close();
}

void NSWindowController::setWindowFrameAutosaveName(const Ref<NSString>& name)
{
    // Kept here even without a window, for window() to apply after the load.
    autosaveName_ = name && name->length() ? name : nullptr;
    if (window_)
        window_->setFrameAutosaveName(autosaveName_);
}
