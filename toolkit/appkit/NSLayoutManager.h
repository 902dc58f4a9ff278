#pragma once
// What lays out a text view's text; the text view asks it which storage it
// shows. Main thread.

#include "foundation/NSObject.h"

class NSTextStorage;
class NSTextView;

class NSLayoutManager : public NSObject {
public:
    explicit NSLayoutManager(NSTextView& textView) : textView_(textView) {}

    // The view shows `storage` from now on and drops its previous text; the
    // selection goes to 0.
    void replaceTextStorage(const Ref<NSTextStorage>& storage);

private:
    // The view owns its layout manager, so it outlives it.
    NSTextView& textView_;
};
