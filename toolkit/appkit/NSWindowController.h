#pragma once
// Owns a window that an interface file describes, and the file's other
// objects through its outlets. The window is loaded on first use, from the
// resources of the bundle that holds the controller's class (a plug-in's
// controller finds its files in the plug-in), with the controller as the
// file's owner. Main thread.

#include "appkit/NSResponder.h"

#include <vector>

class NSString;
class NSWindow;

class NSWindowController : public NSResponder {
public:
    // Made with std::make_shared<Subclass>().
    NSWindowController() = default;

    // Names the interface file; the window is not loaded yet. false for a
    // nil or empty name.
    bool initWithWindowNibName(const Ref<NSString>& name);
    Ref<NSString> windowNibName() const { return windowNibName_; }

    // Loads the interface file on first use; the file's `Window` becomes
    // the window. nil when the file cannot be loaded (logged once).
    Ref<NSWindow> window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    // The interface file's `Window` arrives here as the file loads.
    void setWindow(const Ref<NSWindow>& window);
    // Around the load: the file's objects are connected and awake by
    // windowDidLoad.
    virtual void windowWillLoad() {}
    virtual void windowDidLoad() {}

    // The window, key and front.
    virtual void showWindow(const id& sender);
    void close();

    // The window's frame is restored from the defaults under this name when
    // the window loads (at once when it is loaded already), and saved there
    // whenever it moves or is resized.
    void setWindowFrameAutosaveName(const Ref<NSString>& name);
    Ref<NSString> windowFrameAutosaveName() const { return autosaveName_; }

private:
    friend class NSNib;

    Ref<NSString> windowNibName_;
    // The interface file's objects live as long as their owner.
    std::vector<id> topLevelObjects_;
    Ref<NSString> autosaveName_;
    Ref<NSWindow> window_;
    bool loadFailed_ = false;
};
