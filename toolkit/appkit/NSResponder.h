#pragma once
// The responder chain. A responder answers the messages registered in its
// class's selector table; actions sent without a target travel from the key
// window's first responder along nextResponder links until one answers
// (NSApplication::sendAction).

#include "foundation/NSObject.h"

class NSResponder : public NSObject {
public:
    // Not retained, as on the platform: a view's next responder is its
    // superview, the content view's is its window, and those own them.
    Ref<NSResponder> nextResponder() const { return nextResponder_.lock(); }
    void setNextResponder(const Ref<NSResponder>& responder) { nextResponder_ = responder; }

    // Asked by NSWindow::makeFirstResponder; a responder that refuses to
    // give up its status keeps it.
    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

private:
    std::weak_ptr<NSResponder> nextResponder_;
};
