#pragma once
// A secondary window (a font panel, an inspector): it can take keyboard
// focus but never becomes main, so the document window behind it stays the
// one that actions about "the document" address.

#include "appkit/NSWindow.h"

class NSPanel : public NSWindow {
public:
    using NSWindow::NSWindow;
    bool canBecomeMainWindow() const override { return false; }
};
