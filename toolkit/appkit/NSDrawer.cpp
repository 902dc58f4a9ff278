/*
 * Moves a drawer through its four states and ties it and its content view to a parent window. An
 * open or close enters the passing state at once and queues a block on the main run loop that
 * enters the final one. Each block acts only if the state is still the one it was queued for, so
 * calls that overtake each other need no cancelling.
 */
#include "appkit/NSDrawer.h"

#include "appkit/NSView.h"
#include "appkit/NibValue.h"
#include "appkit/NSWindow.h"
#include "foundation/NSNotification.h"
#include "foundation/NSRunLoop.h"

#include <algorithm>

namespace {

const auto drawerRegistration = registerClass<NSDrawer>("NSDrawer", "NSResponder")
    .factory<NSDrawer>()
    .property<NSDrawer>("ContentSize", [](NSDrawer& drawer, const id& value) { return withSize(value, [&](NSSize size) { drawer.setContentSize(size); }); })
    .instanceMethod<NSDrawer>("open:", [](NSDrawer& drawer, const id& sender) { drawer.open(sender); })
    .instanceMethod<NSDrawer>("close:", [](NSDrawer& drawer, const id& sender) { drawer.close(sender); })
    .instanceMethod<NSDrawer>("toggle:", [](NSDrawer& drawer, const id& sender) { drawer.toggle(sender); });

} // namespace

NSDrawer::NSDrawer(NSSize contentSize, NSRectEdge preferredEdge) : contentSize_(contentSize), preferredEdge_(preferredEdge), edge_(preferredEdge) {}

void NSDrawer::setParentWindow(const Ref<NSWindow>& window)
{
    // This reference keeps the drawer alive while the former window's list, perhaps its last
    // owner, lets go of it.
    auto self = std::static_pointer_cast<NSDrawer>(shared_from_this());
    // Leaving the former window comes before joining the new one, so setting the same window twice
    // still leaves a single entry in its list.
    if (auto former = parentWindow())
        std::erase(former->drawers_, self);
    parentWindow_ = window;
    if (window)
        window->drawers_.push_back(self);
    // Actions sent from the drawer's controls go on to the window.
    setNextResponder(window);
    if (contentView_)
        contentView_->setWindow(window);
}

void NSDrawer::setContentView(const Ref<NSView>& view)
{
    // The old view is unhooked before the new one is hooked up, so passing the current view again
    // ends with its links set rather than cleared.
    if (contentView_) {
        contentView_->setNextResponder(nullptr);
        contentView_->setWindow(nullptr);
    }
    // Comes before the links are set below, so that leaving a superview cannot disturb them.
    if (view)
        view->removeFromSuperview();
    contentView_ = view;
    if (view) {
        view->setNextResponder(std::static_pointer_cast<NSResponder>(shared_from_this()));
        view->setWindow(parentWindow());
    }
}

void NSDrawer::openOnEdge(NSRectEdge edge)
{
    if (!parentWindow() || state_ == NSDrawerOpenState || state_ == NSDrawerOpeningState)
        return;
    edge_ = edge;
    enter(NSDrawerOpeningState);
    settle(NSDrawerOpeningState, NSDrawerOpenState);
}

// A closing drawer turns back on the edge it is on. If it was opened on NSMaxXEdge but prefers
// NSMinYEdge, opening it while it closes keeps NSMaxXEdge; once it is closed, it opens on
// NSMinYEdge.
void NSDrawer::open(const id&) { openOnEdge(state_ == NSDrawerClosingState ? edge_ : preferredEdge_); }

void NSDrawer::close(const id&)
{
    if (state_ == NSDrawerClosedState || state_ == NSDrawerClosingState)
        return;
    enter(NSDrawerClosingState);
    settle(NSDrawerClosingState, NSDrawerClosedState);
}

void NSDrawer::toggle(const id& sender)
{
    if (state_ == NSDrawerOpenState || state_ == NSDrawerOpeningState)
        close(sender);
    else
        open(sender);
}

void NSDrawer::settle(NSDrawerState from, NSDrawerState to)
{
    // The queued block holds the drawer weakly, so a pending step does not prolong its life. For
    // open, close, open within one pass, the state is 1 when the blocks run: the first moves it to
    // 2, and the other two, expecting 3 and 1, do nothing. DidOpen is posted once.
    std::weak_ptr<NSDrawer> weak = std::static_pointer_cast<NSDrawer>(shared_from_this());
    NSRunLoop::mainRunLoop()->performBlock([weak, from, to] {
        // A later open or close that changed the state has its own step.
        if (auto drawer = weak.lock(); drawer && drawer->state_ == from)
            drawer->enter(to);
    });
}

void NSDrawer::enter(NSDrawerState state)
{
    state_ = state;
    const Ref<NSString>* name = nullptr;
    // Every state needs a case here, as the name is dereferenced below without a test for null.
    switch (state) {
    case NSDrawerOpeningState: name = &NSDrawerWillOpenNotification; break;
    case NSDrawerOpenState: name = &NSDrawerDidOpenNotification; break;
    case NSDrawerClosingState: name = &NSDrawerWillCloseNotification; break;
    case NSDrawerClosedState: name = &NSDrawerDidCloseNotification; break;
    }
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(*name, self());
}
