/*
 * Registers the scroll view and swaps its document view, keeping the field and the subviews in
 * step.
 */
#include "appkit/NSScrollView.h"

namespace {

const auto scrollViewRegistration = registerClass<NSScrollView>("NSScrollView", "NSView").factory<NSScrollView>();

} // namespace

void NSScrollView::setDocumentView(const Ref<NSView>& view)
{
    // Setting the same view again must not take it out and add it anew.
    if (documentView_ == view)
        return;
    if (documentView_)
        documentView_->removeFromSuperview();
    documentView_ = view;
    if (view)
        addSubview(view);
}
