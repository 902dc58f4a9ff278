#include "appkit/NSWindow.h"

#include "appkit/NSApplication.h"
#include "appkit/NSView.h"
#include "foundation/NSString.h"

namespace {

// Ancestors first: static initialisers of different sources run in no fixed
// order, and a class can only be registered below a registered superclass.
const auto responderRegistration = registerClass<NSResponder>("NSResponder", "");
const auto windowRegistration = registerClass<NSWindow>("NSWindow", "NSResponder")
    .instanceMethod<NSWindow>("makeKeyAndOrderFront:", [](NSWindow& window, const id& sender) { window.makeKeyAndOrderFront(sender); })
    .instanceMethod<NSWindow>("orderFront:", [](NSWindow& window, const id& sender) { window.orderFront(sender); })
    .instanceMethod<NSWindow>("orderOut:", [](NSWindow& window, const id& sender) { window.orderOut(sender); })
    .instanceMethod<NSWindow>("performClose:", [](NSWindow& window, const id&) { window.close(); });

} // namespace

NSWindow::NSWindow(NSRect contentRect) : title_(NSString::string()), frame_(contentRect) {}

void NSWindow::setTitle(const Ref<NSString>& title) { title_ = title ? title : NSString::string(); }

void NSWindow::setContentView(const Ref<NSView>& view)
{
    auto self = std::static_pointer_cast<NSWindow>(shared_from_this());
    if (contentView_) {
        for (auto responder = cast<NSView>(firstResponder()); responder; responder = responder->superview())
            if (responder == contentView_) {
                firstResponder_.reset();
                break;
            }
        contentView_->setNextResponder(nullptr);
        contentView_->setWindow(nullptr);
    }
    if (view)
        view->removeFromSuperview();
    contentView_ = view;
    if (view) {
        view->setNextResponder(self);
        view->setWindow(self);
    }
}

Ref<NSResponder> NSWindow::firstResponder() const
{
    if (auto responder = firstResponder_.lock())
        return responder;
    return std::static_pointer_cast<NSResponder>(std::const_pointer_cast<NSObject>(shared_from_this()));
}

bool NSWindow::makeFirstResponder(const Ref<NSResponder>& responder)
{
    auto current = firstResponder();
    auto self = std::static_pointer_cast<NSResponder>(shared_from_this());
    auto wanted = responder ? responder : self;
    if (wanted == current)
        return true;
    if (!current->resignFirstResponder())
        return false;
    if (!wanted->acceptsFirstResponder()) {
        // The old responder resigned already; the window holds the status
        // rather than a responder that said it gave it up.
        firstResponder_.reset();
        return false;
    }
    firstResponder_ = wanted;
    if (!wanted->becomeFirstResponder()) {
        firstResponder_.reset();
        return false;
    }
    return true;
}

bool NSWindow::isVisible() const { return NSApplication::sharedApplication()->isOnScreen(*this); }

void NSWindow::orderFront(const id&) { NSApplication::sharedApplication()->orderWindowFront(std::static_pointer_cast<NSWindow>(shared_from_this())); }

void NSWindow::makeKeyAndOrderFront(const id& sender)
{
    orderFront(sender);
    makeKeyWindow();
    makeMainWindow();
}

void NSWindow::orderOut(const id&) { NSApplication::sharedApplication()->orderWindowOut(std::static_pointer_cast<NSWindow>(shared_from_this())); }

void NSWindow::makeKeyWindow()
{
    if (canBecomeKeyWindow())
        NSApplication::sharedApplication()->setKeyWindow(std::static_pointer_cast<NSWindow>(shared_from_this()));
}

void NSWindow::makeMainWindow()
{
    if (canBecomeMainWindow())
        NSApplication::sharedApplication()->setMainWindow(std::static_pointer_cast<NSWindow>(shared_from_this()));
}

bool NSWindow::isKeyWindow() const { return NSApplication::sharedApplication()->keyWindow().get() == this; }
bool NSWindow::isMainWindow() const { return NSApplication::sharedApplication()->mainWindow().get() == this; }
