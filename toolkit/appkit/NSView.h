#pragma once
// A rectangle of a window that holds subviews. Only the part of views that
// the model needs lives here: the tree, which carries the responder chain
// from a view up to its window, and the frame. Views belong to the main
// thread.

#include "appkit/NSGeometry.h"
#include "appkit/NSResponder.h"

#include <vector>

class NSWindow;

class NSView : public NSResponder {
public:
    explicit NSView(NSRect frame = NSZeroRect) : frame_(frame) {}

    NSRect frame() const { return frame_; }
    void setFrame(NSRect frame) { frame_ = frame; }

    Ref<NSView> superview() const { return superview_.lock(); }
    Ref<NSWindow> window() const { return window_.lock(); }
    const std::vector<Ref<NSView>>& subviews() const { return subviews_; }

    // Moves `view` out of its former superview, if any, into this one; the
    // view's next responder becomes this view.
    void addSubview(const Ref<NSView>& view);
    void removeFromSuperview();

private:
    friend class NSWindow;
    void setWindow(const Ref<NSWindow>& window);

    NSRect frame_;
    std::weak_ptr<NSView> superview_;
    std::weak_ptr<NSWindow> window_;
    std::vector<Ref<NSView>> subviews_;
};
