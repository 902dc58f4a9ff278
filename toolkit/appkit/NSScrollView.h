#pragma once
// A view that shows part of a larger document view. There is no screen to
// scroll on: the scroll view holds the document view as its one subview
// and lends it its width.

#include "appkit/NSView.h"

class NSScrollView : public NSView {
public:
    using NSView::NSView;

    Ref<NSView> documentView() const { return documentView_; }
    // The view replaces the former document view among the subviews.
    void setDocumentView(const Ref<NSView>& view);

private:
    Ref<NSView> documentView_;
};
