#pragma once
// A panel that slides out of an edge of its parent window. Opening and
// closing take one pass of the main run loop (opening 1, then open 2;
// closing 3, then closed 0), as the platform's animation takes its time,
// so a caller that asks at once sees the drawer on its way. Drawers belong
// to the main thread.
//
// Each state it enters posts, with the drawer as object, once the state is
// set: opening WillOpen, open DidOpen, closing WillClose, closed DidClose.

#include "appkit/NSGeometry.h"
#include "appkit/NSResponder.h"
#include "foundation/NSString.h"

class NSView;
class NSWindow;

enum NSRectEdge { NSMinXEdge = 0, NSMinYEdge = 1, NSMaxXEdge = 2, NSMaxYEdge = 3 };
enum NSDrawerState { NSDrawerClosedState = 0, NSDrawerOpeningState = 1, NSDrawerOpenState = 2, NSDrawerClosingState = 3 };

inline const Ref<NSString> NSDrawerWillOpenNotification = "NSDrawerWillOpenNotification"_ns;
inline const Ref<NSString> NSDrawerDidOpenNotification = "NSDrawerDidOpenNotification"_ns;
inline const Ref<NSString> NSDrawerWillCloseNotification = "NSDrawerWillCloseNotification"_ns;
inline const Ref<NSString> NSDrawerDidCloseNotification = "NSDrawerDidCloseNotification"_ns;

class NSDrawer : public NSResponder {
public:
    explicit NSDrawer(NSSize contentSize = {0, 0}, NSRectEdge preferredEdge = NSMinYEdge);

    // Not retained: the window holds its drawers.
    Ref<NSWindow> parentWindow() const { return parentWindow_.lock(); }
    void setParentWindow(const Ref<NSWindow>& window);
    Ref<NSView> contentView() const { return contentView_; }
    void setContentView(const Ref<NSView>& view);
    NSSize contentSize() const { return contentSize_; }
    void setContentSize(NSSize size) { contentSize_ = size; }

    NSDrawerState state() const { return state_; }
    NSRectEdge preferredEdge() const { return preferredEdge_; }
    void setPreferredEdge(NSRectEdge edge) { preferredEdge_ = edge; }
    // The edge it is open on, opening or closing on; the preferred edge
    // while it is closed.
    NSRectEdge edge() const { return state_ == NSDrawerClosedState ? preferredEdge_ : edge_; }

    // A drawer without a parent window, or already open or opening, stays
    // as it is.
    void openOnEdge(NSRectEdge edge);
    void open(const id& sender);
    void close(const id& sender);
    // Closes an open or opening drawer, opens a closed or closing one.
    void toggle(const id& sender);

private:
    // Enters `state` and posts its notification.
    void enter(NSDrawerState state);
    // The step the run loop takes after an open or a close.
    void settle(NSDrawerState from, NSDrawerState to);

    NSSize contentSize_;
    NSRectEdge preferredEdge_;
    NSRectEdge edge_;
    NSDrawerState state_ = NSDrawerClosedState;
    std::weak_ptr<NSWindow> parentWindow_;
    Ref<NSView> contentView_;
};
