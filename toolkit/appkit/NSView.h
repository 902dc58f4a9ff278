#pragma once
// A rectangle of a window that holds subviews. Only the part of views that
// the model needs lives here: the tree, which carries the responder chain
// from a view up to its window, and the frame. Views belong to the main
// thread, and post their notifications there, synchronously.

#include "appkit/NSGeometry.h"
#include "appkit/NSResponder.h"
#include "foundation/NSRange.h"
#include "foundation/NSString.h"

#include <vector>

class NSWindow;

// A new frame.
inline const Ref<NSString> NSViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification"_ns;
// Any other change a presenter shows: a subview added or removed (posted by
// the superview), hidden, and what views of each kind show (a control's
// value, title, state, enabled flag; a matrix's cells and selection; a
// field's editable flag; a text view's typing attributes).
inline const Ref<NSString> ToolkitViewDidChangeNotification = "ToolkitViewDidChangeNotification"_ns;

class NSView : public NSResponder {
public:
    explicit NSView(NSRect frame = NSZeroRect) : frame_(frame) {}

    NSRect frame() const { return frame_; }
    void setFrame(NSRect frame);

    Ref<NSView> superview() const { return superview_.lock(); }
    Ref<NSWindow> window() const { return window_.lock(); }
    const std::vector<Ref<NSView>>& subviews() const { return subviews_; }

    // Moves `view` out of its former superview, if any, into this one; the
    // view's next responder becomes this view.
    void addSubview(const Ref<NSView>& view);
    void removeFromSuperview();

    // A hidden view keeps its place in the tree but takes no clicks or
    // typing; its subviews are hidden with it.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // -1 for a plain view; controls carry the tag they are given.
    virtual NSInteger tag() const { return -1; }
    // This view or the first of its descendants, depth first, with the tag.
    Ref<NSView> viewWithTag(NSInteger tag) const;

    // The `Id` the view had in its interface file; nil for a view made in code.
    Ref<NSString> identifier() const { return identifier_; }
    void setIdentifier(const Ref<NSString>& identifier) { identifier_ = identifier; }

protected:
    // Posts ToolkitViewDidChangeNotification for this view.
    void postDidChange();

private:
    friend class NSWindow;
    friend class NSDrawer;
    void setWindow(const Ref<NSWindow>& window);

    NSRect frame_;
    std::weak_ptr<NSView> superview_;
    std::weak_ptr<NSWindow> window_;
    std::vector<Ref<NSView>> subviews_;
    bool hidden_ = false;
    Ref<NSString> identifier_;
};
