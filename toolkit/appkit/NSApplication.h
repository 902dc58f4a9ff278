#pragma once
// The application: its menus, its windows and which of them are key and
// main, its delegate, launching, the main loop and termination.
//
// Threads: the application lives on the main thread, but a menu build on a
// worker asks it for its menus, and worker code may ask for its windows, so
// those reads and their setters take a lock. Sending actions, launching and
// terminating belong to the main thread.

#include "appkit/NSResponder.h"
#include "foundation/NSString.h"

#include <cstddef>
#include <mutex>
#include <vector>

class NSArray;
class NSMenu;
class RunningInstance;
class NSWindow;

inline const Ref<NSString> NSApplicationWillFinishLaunchingNotification = "NSApplicationWillFinishLaunchingNotification"_ns;
inline const Ref<NSString> NSApplicationDidFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification"_ns;
inline const Ref<NSString> NSApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification"_ns;
// After hide: and unhide: changed anything; each window posts its own
// order notification too.
inline const Ref<NSString> NSApplicationDidHideNotification = "NSApplicationDidHideNotification"_ns;
inline const Ref<NSString> NSApplicationDidUnhideNotification = "NSApplicationDidUnhideNotification"_ns;

// Another main menu was set (setMainMenu), with the application as object;
// the menu's own changes are the menu's notifications.
inline const Ref<NSString> ToolkitApplicationDidChangeMainMenuNotification = "ToolkitApplicationDidChangeMainMenuNotification"_ns;

class NSApplication : public NSResponder {
public:
    // Use sharedApplication().
    NSApplication() = default;
    // Made on first use and kept until the process ends. The first call on
    // the main thread loads the Input Managers.
    static Ref<NSApplication> sharedApplication();

    Ref<NSMenu> mainMenu() const;
    void setMainMenu(const Ref<NSMenu>& menu);
    // nil when the application has none.
    Ref<NSMenu> windowsMenu() const;
    void setWindowsMenu(const Ref<NSMenu>& menu);
    Ref<NSMenu> servicesMenu() const;
    void setServicesMenu(const Ref<NSMenu>& menu);

    // Not retained, as on the platform. The delegate gets
    // applicationWillFinishLaunching:, applicationDidFinishLaunching: and
    // applicationWillTerminate: when it answers them, as an observer of the
    // notifications added when it becomes the delegate. While the loop runs,
    // a delegate that answers YES to
    // applicationShouldTerminateAfterLastWindowClosed: ends the application
    // once a window closed and none is left on screen.
    id delegate() const;
    void setDelegate(const id& delegate);

    // The windows on screen, front to back.
    Ref<NSArray> windows() const;
    Ref<NSWindow> mainWindow() const;
    Ref<NSWindow> keyWindow() const;

    // Starts the presenter (appkit/Presenter.h), posts the will- and
    // did-finish-launching notifications, with the application as their
    // object; with TOOLKIT_AUTOMATION=1 it then opens the automation channel
    // on standard input, whichever presenter runs.
    void finishLaunching();
    // finishLaunching, then the main run loop until terminate:. SIGTERM and
    // SIGINT arrive through the loop as terminate: requests, so that a
    // process asked to quit ends the way a user's Quit ends it.
    [[noreturn]] void run();
    // Posts the will-terminate notification, writes the defaults' unsaved
    // changes, flushes the standard streams and ends the process with
    // status 0 at once: it waits for no worker thread and runs no exit
    // handler or static destructor, so that a worker still at work finds
    // nothing destroyed under it. What a worker writes to disk is written
    // atomically, so one stopped halfway leaves no half-written file.
    [[noreturn]] void terminate(const id& sender);

    // Takes every window off the screen, as the platform hides an
    // application; unhide: brings them back in the order they stood.
    void hide(const id& sender);
    void unhide(const id& sender);
    bool isHidden() const;
    // Asks every other running application of the user to hide, as the
    // platform's hideOtherApplications: does; an application hears such a
    // request once it runs its loop (run).
    void hideOtherApplications(const id& sender);

    // Sends `action` with `from` as argument to the receiver that
    // targetForAction(action, to) names. Returns whether there was one.
    bool sendAction(const SEL& action, const id& to, const id& from);
    // Who receives `action` aimed at `to`: `to` itself when given (nil when
    // it does not answer the action), otherwise targetForAction(action).
    id targetForAction(const SEL& action, const id& to) const;
    // The first that answers `action` of: the key window's first responder
    // and its next responders, the key window; the same for the main window
    // when it is another one (a panel that is key does not hide the
    // document behind it); the application; its delegate. nil when none does.
    id targetForAction(const SEL& action) const;

private:
    friend class NSWindow;
    friend class NSNib;
    bool isOnScreen(const NSWindow& window) const;
    void orderWindowFront(const Ref<NSWindow>& window);
    void orderWindowOut(const Ref<NSWindow>& window);
    void setKeyWindow(const Ref<NSWindow>& window);
    void setMainWindow(const Ref<NSWindow>& window);
    // Posts, outside the lock, what became of the key and main windows.
    void postStatusChanges(const Ref<NSWindow>& formerKey, const Ref<NSWindow>& formerMain) const;
    // The front-most windows left that can be key and main take over the
    // status of `window`, which went off screen.
    void handOnStatusLocked(const Ref<NSWindow>& window);

    mutable std::mutex mutex_;
    Ref<NSMenu> mainMenu_;
    Ref<NSMenu> windowsMenu_;
    Ref<NSMenu> servicesMenu_;
    std::weak_ptr<NSObject> delegate_;
    std::vector<id> delegateObservers_;
    std::vector<Ref<NSWindow>> windows_;
    std::weak_ptr<NSWindow> keyWindow_;
    std::weak_ptr<NSWindow> mainWindow_;
    // The windows that hide: took off the screen, front to back.
    std::vector<Ref<NSWindow>> hiddenWindows_;
    bool hidden_ = false;
    // Where the other applications reach this one while it runs.
    Ref<RunningInstance> runningApplication_;
    // The objects of an interface file that names the application's
    // delegate, kept until the process ends.
    std::vector<id> topLevelObjects_;
};

// The shared application, or nil before it was made.
Ref<NSApplication> NSApp();

// There is no sound device: a beep is counted, so that the automation
// channel can report it, and makes no noise, not even in the log. Any thread.
void NSBeep();
std::size_t NSBeepCount();

// The main of an application: the shared application, the main interface
// file that the main bundle's NSMainNibFile names (MainMenu:
// Contents/Resources/MainMenu.plist), then run. A missing or damaged
// interface file writes one log line, and the application runs without a
// main menu.
[[noreturn]] int NSApplicationMain(int argc, const char* argv[]);
