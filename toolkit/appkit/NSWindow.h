#pragma once
// A window of the application. The application keeps the windows that are
// on screen, front to back, and knows which one is key (receives keyboard
// input and starts the responder chain) and which one is main (holds the
// document the user works on). Usually one window is both; a panel can be
// key while a document window stays main. Windows belong to the main thread.

#include "appkit/NSGeometry.h"
#include "appkit/NSResponder.h"
#include "foundation/NSRange.h"

#include <vector>

class NSDrawer;
class NSString;
class NSView;

class NSWindow : public NSResponder {
public:
    explicit NSWindow(NSRect contentRect = NSZeroRect);

    Ref<NSString> title() const { return title_; }
    void setTitle(const Ref<NSString>& title);
    NSRect frame() const { return frame_; }
    // Unique in the process, from 1.
    NSInteger windowNumber() const { return number_; }
    // A window with an autosave name stores its new frame there.
    void setFrame(NSRect frame, bool display);
    void setFrameOrigin(NSPoint origin);

    // The drawers whose parent it is.
    const std::vector<Ref<NSDrawer>>& drawers() const { return drawers_; }

    // The frame is stored under "NSWindow Frame <name>" in the application's
    // defaults whenever it changes, as "x y w h sx sy sw sh": the frame,
    // then the visible frame of the screen it is on. A name another window
    // of the process uses already is refused; nil or empty removes it.
    bool setFrameAutosaveName(const Ref<NSString>& name);
    Ref<NSString> frameAutosaveName() const { return autosaveName_; }
    void saveFrameUsingName(const Ref<NSString>& name);
    // Takes the frame stored under the name; false, and the frame stays,
    // when nothing is stored there, the text is damaged or the frame lies
    // wholly off every screen.
    bool setFrameUsingName(const Ref<NSString>& name);

    Ref<NSView> contentView() const { return contentView_; }
    // The content view's next responder is the window.
    void setContentView(const Ref<NSView>& view);

    // The window itself when no other responder has the status.
    Ref<NSResponder> firstResponder() const;
    // nil makes the window its own first responder. Fails, and changes
    // nothing, when the current responder will not resign or the new one
    // does not accept; a responder that accepts but then refuses to become
    // first leaves the window as first responder, as on the platform.
    bool makeFirstResponder(const Ref<NSResponder>& responder);

    bool isVisible() const;
    void orderFront(const id& sender);
    // Also makes the window main, when it can be main.
    void makeKeyAndOrderFront(const id& sender);
    // Takes the window off screen; the front-most window left that can be
    // key (or main) takes over that status.
    void orderOut(const id& sender);
    void close() { orderOut(nullptr); }

    void makeKeyWindow();
    void makeMainWindow();
    bool isKeyWindow() const;
    bool isMainWindow() const;
    virtual bool canBecomeKeyWindow() const { return true; }
    virtual bool canBecomeMainWindow() const { return true; }

    bool acceptsFirstResponder() const override { return true; }

private:
    friend class NSView;
    friend class NSDrawer;

    Ref<NSString> title_;
    NSRect frame_;
    NSInteger number_;
    std::vector<Ref<NSDrawer>> drawers_;
    Ref<NSString> autosaveName_;
    Ref<NSView> contentView_;
    std::weak_ptr<NSResponder> firstResponder_;
};
