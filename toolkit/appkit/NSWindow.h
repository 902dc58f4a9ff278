#pragma once
// A window of the application. The application keeps the windows that are
// on screen, front to back, and knows which one is key (receives keyboard
// input and starts the responder chain) and which one is main (holds the
// document the user works on). Usually one window is both; a panel can be
// key while a document window stays main. Windows belong to the main thread.

#include "appkit/NSGeometry.h"
#include "appkit/NSResponder.h"
#include "foundation/NSRange.h"
#include "foundation/NSString.h"

#include <vector>

class NSDrawer;
class NSView;

// Posted on the main thread with the window as their object.
inline const Ref<NSString> NSWindowDidMoveNotification = "NSWindowDidMoveNotification"_ns;
inline const Ref<NSString> NSWindowDidResizeNotification = "NSWindowDidResizeNotification"_ns;
inline const Ref<NSString> NSWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification"_ns;
inline const Ref<NSString> NSWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification"_ns;
inline const Ref<NSString> NSWindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification"_ns;
inline const Ref<NSString> NSWindowDidResignMainNotification = "NSWindowDidResignMainNotification"_ns;
inline const Ref<NSString> NSWindowWillCloseNotification = "NSWindowWillCloseNotification"_ns;
// The window came on the screen, or to the front of it, or went off it:
// userInfo {"visible": NSNumber bool}. Any order call, hide: and unhide:
// included.
inline const Ref<NSString> ToolkitWindowDidOrderNotification = "ToolkitWindowDidOrderNotification"_ns;
// A new title or content view.
inline const Ref<NSString> ToolkitWindowDidChangeNotification = "ToolkitWindowDidChangeNotification"_ns;

class NSWindow : public NSResponder {
public:
    explicit NSWindow(NSRect contentRect = NSZeroRect);

    Ref<NSString> title() const { return title_; }
    void setTitle(const Ref<NSString>& title);
    NSRect frame() const { return frame_; }
    // Unique in the process, from 1.
    NSInteger windowNumber() const { return number_; }
    // A window with an autosave name stores its new frame there. A new
    // origin posts DidMove, a new size DidResize.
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
    // Posts WillClose, then takes the window off screen.
    void close();
    // What the user's closing of the window does: the delegate, when it
    // answers windowShouldClose: (the window as argument, an NSNumber as
    // result), may keep it open; otherwise the window closes.
    void performClose(const id& sender);

    // Not retained, as on the platform.
    id delegate() const { return delegate_.lock(); }
    void setDelegate(const id& delegate) { delegate_ = delegate; }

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
    // Takes the frame, and posts what changed of it.
    void changeFrame(NSRect frame);

    Ref<NSString> title_;
    NSRect frame_;
    NSInteger number_;
    std::vector<Ref<NSDrawer>> drawers_;
    Ref<NSString> autosaveName_;
    Ref<NSView> contentView_;
    std::weak_ptr<NSResponder> firstResponder_;
    std::weak_ptr<NSObject> delegate_;
};
