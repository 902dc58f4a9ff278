/*
 * Keeps the tree of views and the links that must agree with it: superview, next responder and
 * window. Adding a view first detaches it from its old place, then sets all three links, and
 * removal clears them again. A superview owns its subviews, while the links upward are weak.
 * Changes are posted after the state is in place, so observers read the new values.
 */
#include "appkit/NSView.h"

#include "appkit/NibValue.h"
#include "appkit/NSWindow.h"
#include "foundation/NSException.h"
#include "foundation/NSNotification.h"
#include "foundation/NSString.h"

#include <algorithm>

namespace {

const auto viewRegistration = registerClass<NSView>("NSView", "NSResponder")
    .factory<NSView>()
    .property<NSView>("Frame", [](NSView& view, const id& value) { return withRect(value, [&](NSRect frame) { view.setFrame(frame); }); })
    .property<NSView>("Hidden", [](NSView& view, const id& value) { return withFlag(value, [&](bool hidden) { view.setHidden(hidden); }); });

} // namespace

void NSView::setFrame(NSRect frame)
{
    if (frame == frame_)
        return;
    frame_ = frame;
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(NSViewFrameDidChangeNotification, self());
}

void NSView::setHidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    postDidChange();
}

void NSView::postDidChange() { NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitViewDidChangeNotification, self()); }

void NSView::addSubview(const Ref<NSView>& view)
{
    if (!view)
        throw NSException(NSInvalidArgumentException, "addSubview: nil view");
    auto self = std::static_pointer_cast<NSView>(shared_from_this());
    // The walk starts at this view itself, so adding a view to itself is refused too. It runs
    // before the detaching, so a refused call leaves the tree as it was.
    for (auto ancestor = self; ancestor; ancestor = ancestor->superview())
        if (ancestor == view)
            throw NSException(NSInvalidArgumentException, "addSubview: a view cannot become its own descendant");
    // Adding a view that is already a subview here moves it to the end of the list.
    view->removeFromSuperview();
    subviews_.push_back(view);
    view->superview_ = self;
    view->setNextResponder(self);
    view->setWindow(window());
    postDidChange();
}

void NSView::removeFromSuperview()
{
    auto parent = superview();
    if (!parent)
        return;
    // This reference keeps the view alive once the superview's list, perhaps its last owner, lets
    // go of it below.
    auto self = std::static_pointer_cast<NSView>(shared_from_this());
    // A first responder leaving the window hands the status back to the
    // window, whether it likes to or not: it can no longer receive keys.
    if (auto window = this->window()) {
        // The status may lie with a descendant, so the walk goes up from the first responder. It
        // needs the window link, which is cleared further down.
        for (auto view = cast<NSView>(window->firstResponder()); view; view = view->superview())
            if (view == self) {
                window->firstResponder_.reset();
                break;
            }
    }
    std::erase(parent->subviews_, self);
    superview_.reset();
    setNextResponder(nullptr);
    setWindow(nullptr);
    parent->postDidChange();
}

void NSView::setWindow(const Ref<NSWindow>& window)
{
    window_ = window;
    for (const auto& subview : subviews_)
        subview->setWindow(window);
}

Ref<NSView> NSView::viewWithTag(NSInteger tag) const
{
    // A view is tested before its subviews, so searching for -1 from a plain view finds that view
    // itself.
    if (this->tag() == tag)
        return std::static_pointer_cast<NSView>(std::const_pointer_cast<NSObject>(shared_from_this()));
    for (const auto& subview : subviews_)
        if (auto found = subview->viewWithTag(tag))
            return found;
    return nullptr;
}
