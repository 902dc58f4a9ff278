#include "appkit/NSApplication.h"

#include "appkit/AutomationChannel.h"
#include "appkit/InputManagerLoader.h"
#include "appkit/NSMenu.h"
#include "appkit/NSWindow.h"
#include "appkit/Presenter.h"
#include "appkit/RunningInstance.h"
#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSDate.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNotification.h"
#include "foundation/NSNumber.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSThread.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// Lets messages sent by selector reach these methods, which is how sendAction() delivers to its
// receiver.
const auto applicationRegistration = registerClass<NSApplication>("NSApplication", "NSResponder")
    .instanceMethod<NSApplication>("terminate:", [](NSApplication& application, const id& sender) { application.terminate(sender); })
    .instanceMethod<NSApplication>("hide:", [](NSApplication& application, const id& sender) { application.hide(sender); })
    .instanceMethod<NSApplication>("unhide:", [](NSApplication& application, const id& sender) { application.unhide(sender); })
    .instanceMethod<NSApplication>("hideOtherApplications:", [](NSApplication& application, const id& sender) { application.hideOtherApplications(sender); });

// Null until sharedApplication() has run once, so that NSApp() can answer nil without creating the
// application.
std::atomic<NSApplication*> sharedInstance{nullptr};
std::atomic<std::size_t> beeps{0};

// Written by the signal handler, read by the main loop: the self-pipe that
// turns a termination signal into a terminate: on the main thread.
std::atomic<int> terminationPipe{-1};

// Runs in signal context, where only async-signal-safe calls are allowed, hence a bare write() and
// no terminate() here. A failed write for a full pipe loses nothing: unread bytes already ask for
// termination.
extern "C" void requestTermination(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(terminationPipe.load(), &byte, 1);
}

// Holds the descriptors open. The signal handler and the input source know them only by number, so
// neither end may be closed while those are in place.
struct TerminationSource {
    HostFileSystem::FileDescriptor readEnd;
    HostFileSystem::FileDescriptor writeEnd;
};

void listenForTermination(NSApplication& application)
{
    static Immortal<TerminationSource> source;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    (*source).readEnd = HostFileSystem::FileDescriptor(ends[0]);
    (*source).writeEnd = HostFileSystem::FileDescriptor(ends[1]);
    terminationPipe = ends[1];
    struct sigaction action {};
    action.sa_handler = requestTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // In the common modes: a signal ends the application while a modal
    // session waits, too.
    NSRunLoop::mainRunLoop()->addInputSource(ends[0], [&application, fd = ends[0]] {
        char buffer[16];
        if (::read(fd, buffer, sizeof buffer) > 0)
            application.terminate(nullptr);
    }, NSRunLoopCommonModes);
}

} // namespace

Ref<NSApplication> NSApplication::sharedApplication()
{
    static Immortal<Ref<NSApplication>> application(std::make_shared<NSApplication>());
    sharedInstance = (*application).get();
    // The Input Managers load once, on the main thread, with NSApp in place
    // (they observe its launch) and before any main menu; an Input
    // Manager's initialisation that asks for the application again finds it.
    static std::atomic<bool> inputManagersLoaded{false};
    // The thread test comes first so that a worker's call leaves the flag unset and the loading is
    // left to the first call on the main thread. exchange() sets the flag before loading starts,
    // so a nested call from an Input Manager does not load again.
    if (NSThread::isMainThread() && !inputManagersLoaded.exchange(true))
        loadInputManagers();
    return *application;
}

Ref<NSApplication> NSApp()
{
    // Goes through sharedApplication() rather than returning the pointer, so the first call on the
    // main thread can also trigger the loading of Input Managers that a worker's call left undone.
    return sharedInstance.load() ? NSApplication::sharedApplication() : nullptr;
}

Ref<NSMenu> NSApplication::mainMenu() const
{
    std::lock_guard lock(mutex_);
    return mainMenu_;
}

void NSApplication::setMainMenu(const Ref<NSMenu>& menu)
{
    {
        std::lock_guard lock(mutex_);
        if (mainMenu_ == menu)
            return;
        mainMenu_ = menu;
    }
    // Posted outside the lock, and only for a real change: setting the same menu again returns
    // above.
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitApplicationDidChangeMainMenuNotification, self());
}

Ref<NSMenu> NSApplication::windowsMenu() const
{
    std::lock_guard lock(mutex_);
    return windowsMenu_;
}

void NSApplication::setWindowsMenu(const Ref<NSMenu>& menu)
{
    std::lock_guard lock(mutex_);
    windowsMenu_ = menu;
}

Ref<NSMenu> NSApplication::servicesMenu() const
{
    std::lock_guard lock(mutex_);
    return servicesMenu_;
}

void NSApplication::setServicesMenu(const Ref<NSMenu>& menu)
{
    std::lock_guard lock(mutex_);
    servicesMenu_ = menu;
}

id NSApplication::delegate() const
{
    std::lock_guard lock(mutex_);
    // The delegate is held weakly, so this is nil once its owner has let go of it.
    return delegate_.lock();
}

void NSApplication::setDelegate(const id& delegate)
{
    auto center = NSNotificationCenter::defaultCenter();
    std::vector<id> observers;
    {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
        // Taken out under the lock but removed from the center after it, so that mutex_ is not
        // held during calls into the center. A nil delegate stops after this removal.
        observers.swap(delegateObservers_);
    }
    for (const auto& observer : observers)
        center->removeObserver(observer);
    if (!delegate)
        return;

    const std::pair<Ref<NSString>, SEL> messages[] = {
        {NSApplicationWillFinishLaunchingNotification, "applicationWillFinishLaunching:"},
        {NSApplicationDidFinishLaunchingNotification, "applicationDidFinishLaunching:"},
        {NSApplicationWillTerminateNotification, "applicationWillTerminate:"},
    };
    // The observer blocks hold the delegate weakly too; a strong capture would let the
    // notification center keep it alive.
    std::weak_ptr<NSObject> weakDelegate = delegate;
    for (const auto& [name, selector] : messages) {
        // Asked once, when the delegate is set: a delegate that begins to answer a selector later
        // is not registered for it.
        if (!::respondsToSelector(delegate, selector))
            continue;
        observers.push_back(center->addObserverForName(name, self(), [weakDelegate, selector = selector](const Ref<NSNotification>& notification) {
            sendMessage(weakDelegate.lock(), selector, notification);
        }));
    }
    std::lock_guard lock(mutex_);
    delegateObservers_ = std::move(observers);
}

Ref<NSArray> NSApplication::windows() const
{
    std::lock_guard lock(mutex_);
    // A snapshot, front window first; later changes of order do not show in it.
    return std::make_shared<NSArray>(std::vector<id>(windows_.begin(), windows_.end()));
}

void NSApplication::hide(const id&)
{
    std::vector<Ref<NSWindow>> shown;
    {
        std::lock_guard lock(mutex_);
        if (hidden_)
            return;
        hidden_ = true;
        // Copied because ordering windows out can change windows_ while the loop below walks it.
        // The copy also records the order that unhide() restores.
        shown = windows_;
    }
    for (const auto& window : shown)
        window->orderOut(self());
    {
        std::lock_guard lock(mutex_);
        hiddenWindows_ = std::move(shown);
    }
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(NSApplicationDidHideNotification, self());
}

void NSApplication::unhide(const id&)
{
    std::vector<Ref<NSWindow>> hidden;
    {
        std::lock_guard lock(mutex_);
        if (!hidden_)
            return;
        hidden_ = false;
        // With A, B, C hidden and A in front, the loop below orders C, then B, then A to the
        // front, which leaves A, B, C again.
        hidden.swap(hiddenWindows_);
    }
    // Back to front, so that the front one ends in front again.
    for (auto window = hidden.rbegin(); window != hidden.rend(); ++window)
        (*window)->orderFront(self());
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(NSApplicationDidUnhideNotification, self());
}

bool NSApplication::isHidden() const
{
    std::lock_guard lock(mutex_);
    return hidden_;
}

Ref<NSWindow> NSApplication::mainWindow() const
{
    std::lock_guard lock(mutex_);
    return mainWindow_.lock();
}

Ref<NSWindow> NSApplication::keyWindow() const
{
    std::lock_guard lock(mutex_);
    return keyWindow_.lock();
}

bool NSApplication::isOnScreen(const NSWindow& window) const
{
    std::lock_guard lock(mutex_);
    // Compares addresses, so a window counts as on screen exactly while it is listed.
    return std::any_of(windows_.begin(), windows_.end(), [&window](const Ref<NSWindow>& shown) { return shown.get() == &window; });
}

void NSApplication::orderWindowFront(const Ref<NSWindow>& window)
{
    {
        std::lock_guard lock(mutex_);
        // Removing first keeps each window in the list once: bringing B forward in {A, B, C} gives
        // {B, A, C}.
        std::erase(windows_, window);
        windows_.insert(windows_.begin(), window);
    }
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitWindowDidOrderNotification, window,
        NSDictionary::dictionaryWithObjectsAndKeys({{"visible"_ns, NSNumber::numberWithBool(true)}}));
}

void NSApplication::orderWindowOut(const Ref<NSWindow>& window)
{
    Ref<NSWindow> formerKey;
    Ref<NSWindow> formerMain;
    bool wasShown = false;
    {
        std::lock_guard lock(mutex_);
        // Must come before handOnStatusLocked(), which picks successors from windows_ and could
        // otherwise choose the window that is leaving.
        wasShown = std::erase(windows_, window) > 0;
        formerKey = keyWindow_.lock();
        formerMain = mainWindow_.lock();
        handOnStatusLocked(window);
    }
    // A window that was not listed posts no order change, yet it may still have been key or main,
    // so the status changes are posted either way.
    if (wasShown)
        NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitWindowDidOrderNotification, window,
            NSDictionary::dictionaryWithObjectsAndKeys({{"visible"_ns, NSNumber::numberWithBool(false)}}));
    postStatusChanges(formerKey, formerMain);
}

// Call with mutex_ held and the window already out of windows_. Key and main status pass on
// separately, each to the frontmost window that accepts it, so they may end at different windows;
// when none accepts, the status stays empty.
void NSApplication::handOnStatusLocked(const Ref<NSWindow>& window)
{
    if (keyWindow_.lock() == window) {
        keyWindow_.reset();
        auto next = std::find_if(windows_.begin(), windows_.end(), [](const Ref<NSWindow>& shown) { return shown->canBecomeKeyWindow(); });
        if (next != windows_.end())
            keyWindow_ = *next;
    }
    if (mainWindow_.lock() == window) {
        mainWindow_.reset();
        auto next = std::find_if(windows_.begin(), windows_.end(), [](const Ref<NSWindow>& shown) { return shown->canBecomeMainWindow(); });
        if (next != windows_.end())
            mainWindow_ = *next;
    }
}

void NSApplication::hideOtherApplications(const id&)
{
    RunningInstance::reachOtherApplications();
}

void NSApplication::setKeyWindow(const Ref<NSWindow>& window)
{
    Ref<NSWindow> formerKey;
    Ref<NSWindow> formerMain;
    {
        std::lock_guard lock(mutex_);
        // Strong references, so that the former windows still exist when their resign
        // notifications are posted.
        formerKey = keyWindow_.lock();
        formerMain = mainWindow_.lock();
        // Taken as given: canBecomeKeyWindow() is not asked and the window order stays as it was.
        // Nil clears the status.
        keyWindow_ = window;
    }
    postStatusChanges(formerKey, formerMain);
}

void NSApplication::setMainWindow(const Ref<NSWindow>& window)
{
    Ref<NSWindow> formerKey;
    Ref<NSWindow> formerMain;
    {
        std::lock_guard lock(mutex_);
        formerKey = keyWindow_.lock();
        formerMain = mainWindow_.lock();
        mainWindow_ = window;
    }
    postStatusChanges(formerKey, formerMain);
}

// Call without mutex_, since keyWindow() and mainWindow() take it. Compares the former windows
// with the present ones and posts resigning before becoming. If A was both and leaves, and B
// accepts only key status, the sequence is A resigns key, B becomes key, A resigns main.
void NSApplication::postStatusChanges(const Ref<NSWindow>& formerKey, const Ref<NSWindow>& formerMain) const
{
    const auto key = keyWindow();
    const auto main = mainWindow();
    auto center = NSNotificationCenter::defaultCenter();
    if (key != formerKey) {
        if (formerKey)
            center->postNotificationNameOnMainThread(NSWindowDidResignKeyNotification, formerKey);
        if (key)
            center->postNotificationNameOnMainThread(NSWindowDidBecomeKeyNotification, key);
    }
    if (main != formerMain) {
        if (formerMain)
            center->postNotificationNameOnMainThread(NSWindowDidResignMainNotification, formerMain);
        if (main)
            center->postNotificationNameOnMainThread(NSWindowDidBecomeMainNotification, main);
    }
}

void NSApplication::finishLaunching()
{
    // The presenter shows what the delegate opens as the application
    // finishes launching, whenever it starts.
    startPresenterWhenConnected();
    auto center = NSNotificationCenter::defaultCenter();
    center->postNotificationName(NSApplicationWillFinishLaunchingNotification, self());
    center->postNotificationName(NSApplicationDidFinishLaunchingNotification, self());
    if (const char* automation = std::getenv("TOOLKIT_AUTOMATION"); automation && std::string_view(automation) == "1")
        AutomationChannel::open();
}

namespace {

// Once a closed window is gone from the list, on the next pass; only then
// is it known whether it was the last one.
void terminateAfterTheLastWindowCloses(NSApplication& application)
{
    NSNotificationCenter::defaultCenter()->addObserverForName(NSWindowWillCloseNotification, nullptr, [&application](const Ref<NSNotification>&) {
        // Windows opened before that pass count as well: a window that replaces the closed one
        // keeps the application running.
        NSRunLoop::mainRunLoop()->performBlock([&application] {
            auto delegate = application.delegate();
            if (application.windows()->count() || !::respondsToSelector(delegate, "applicationShouldTerminateAfterLastWindowClosed:"))
                return;
            auto answer = cast<NSNumber>(sendMessage(delegate, "applicationShouldTerminateAfterLastWindowClosed:", application.self()));
            // An answer that is not a number counts as no.
            if (answer && answer->boolValue())
                application.terminate(nullptr);
        });
    });
}

} // namespace

void NSApplication::run()
{
    // The signal handlers and the last-window rule are set up only after launching, so a window
    // closed during launch does not end the application.
    finishLaunching();
    listenForTermination(*this);
    terminateAfterTheLastWindowCloses(*this);
    runningApplication_ = RunningInstance::claimApplication([this] { hide(nullptr); });
    auto loop = NSRunLoop::mainRunLoop();
    // Does not return; the process ends in terminate(). The limit of 1e10 seconds is about 317
    // years, so a pass in effect waits for input rather than for time.
    for (;;)
        loop->runMode(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(1e10));
}

void NSApplication::terminate(const id&)
{
    // Comes first so that defaults changed by an observer of this notification are still written
    // by synchronize().
    NSNotificationCenter::defaultCenter()->postNotificationName(NSApplicationWillTerminateNotification, self());
    // What the application changed in its defaults and has not written yet
    // goes to disk before the process ends, as the platform does at quit.
    NSUserDefaults::standardUserDefaults()->synchronize();
    // Worker threads may be at work, holding anything a build reaches: exit
    // handlers and static destructors would pull objects from under them,
    // and no order of teardown is safe while they run. So the process ends
    // here without either, once what must outlive it has gone out: the
    // defaults above, and what the standard streams still buffer (a peer on
    // the other end of standard output waits for its last answer).
    std::fflush(nullptr);
    ::_exit(0);
}

// The result tells whether a receiver was found, not what it did with the action.
bool NSApplication::sendAction(const SEL& action, const id& to, const id& from)
{
    if (action.empty())
        return false;
    id receiver = targetForAction(action, to);
    if (!receiver)
        return false;
    sendMessage(receiver, action, from);
    return true;
}

id NSApplication::targetForAction(const SEL& action, const id& to) const
{
    // An explicit target is asked alone; if it does not respond, the action goes nowhere instead
    // of falling back to the search.
    if (to)
        return ::respondsToSelector(to, action) ? to : nullptr;
    return targetForAction(action);
}

id NSApplication::targetForAction(const SEL& action) const
{
    // Shared by the whole search, so that an object reachable by several routes is asked once and
    // responder chains with a cycle end.
    std::unordered_set<const NSObject*> visited;
    auto answers = [&](const id& candidate) {
        // Marks the candidate as a side effect: insert().second is false for one already asked,
        // which then counts as not answering.
        return candidate && visited.insert(candidate.get()).second && ::respondsToSelector(candidate, action);
    };
    auto searchWindow = [&](const Ref<NSWindow>& window) -> id {
        if (!window)
            return nullptr;
        // Bounded by `visited`: a chain that loops back ends where it repeats.
        for (Ref<NSResponder> responder = window->firstResponder(); responder && !visited.contains(responder.get()); responder = responder->nextResponder())
            if (answers(responder))
                return responder;
        // Asks the window itself in case its responder chain did not lead to it. If the chain runs
        // from a view to the window, the window was already asked and this gives nil.
        return answers(window) ? window : nullptr;
    };
    auto key = keyWindow();
    if (auto found = searchWindow(key))
        return found;
    // Skipped when one window is both key and main, as its chain has just been searched.
    if (auto main = mainWindow(); main != key)
        if (auto found = searchWindow(main))
            return found;
    if (auto application = self(); answers(application))
        return application;
    if (auto delegate = this->delegate(); answers(delegate))
        return delegate;
    return nullptr;
}

// Makes no sound; it only raises a counter, atomic so that threads may beep at once, which
// NSBeepCount() reads.
void NSBeep() { ++beeps; }

std::size_t NSBeepCount() { return beeps; }
