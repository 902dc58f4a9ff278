/*
 * Holds a window's frame, title, content view and first responder, and leaves front-to-back order
 * and the key and main status to the shared application. Frame changes end in changeFrame, which
 * posts them; setFrame also stores the new frame when the window has an autosave name, while
 * restoring a stored frame does not write it back. Autosave names are claimed in a table shared by
 * the windows of the process. The first responder is held weakly, and the window stands in for it
 * when there is none.
 */
#include "appkit/NSWindow.h"

#include "appkit/NSApplication.h"
#include "appkit/NSScreen.h"
#include "appkit/NSView.h"
#include "appkit/NibValue.h"
#include "foundation/Foundation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace {

const auto windowRegistration = registerClass<NSWindow>("NSWindow", "NSResponder")
    .factory<NSWindow>()
    .property<NSWindow>("Title", [](NSWindow& window, const id& value) { return withString(value, [&](const Ref<NSString>& title) { window.setTitle(title); }); })
    .property<NSWindow>("Frame", [](NSWindow& window, const id& value) { return withRect(value, [&](NSRect frame) { window.setFrame(frame, false); }); })
    .instanceMethod<NSWindow>("makeKeyAndOrderFront:", [](NSWindow& window, const id& sender) { window.makeKeyAndOrderFront(sender); })
    .instanceMethod<NSWindow>("orderFront:", [](NSWindow& window, const id& sender) { window.orderFront(sender); })
    .instanceMethod<NSWindow>("orderOut:", [](NSWindow& window, const id& sender) { window.orderOut(sender); })
    .instanceMethod<NSWindow>("performClose:", [](NSWindow& window, const id& sender) { window.performClose(sender); });

// A plain counter without a lock, which relies on windows being made on the main thread.
NSInteger nextWindowNumber()
{
    static NSInteger last = 0;
    return ++last;
}

// The windows that hold each autosave name: one name, one window.
std::map<std::string, std::weak_ptr<NSWindow>>& autosaveNames()
{
    // The references are weak, so the table keeps no window alive and the name of a window that is
    // gone can be claimed again.
    static std::map<std::string, std::weak_ptr<NSWindow>> names;
    return names;
}

Ref<NSString> autosaveKey(const Ref<NSString>& name) { return NSString::fromUTF8("NSWindow Frame " + name->UTF8String()); }

// to_chars writes the shortest digits that read back as the same value, with a dot in every
// locale; 32 characters are enough for that form.
void appendNumber(std::string& text, CGFloat value)
{
    char digits[32];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    if (!text.empty())
        text += ' ';
    text.append(digits, result.ptr);
}

// The shared area of two rectangles. For (0, 0, 100, 100) and (60, 80, 100, 100) the width is 100
// - 60 = 40 and the height 100 - 80 = 20, so 800. Rectangles that only touch give 0, and testing
// both sides keeps two negative lengths from multiplying into a positive area.
CGFloat overlap(NSRect a, NSRect b)
{
    auto width = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) - std::max(a.origin.x, b.origin.x);
    auto height = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) - std::max(a.origin.y, b.origin.y);
    return width > 0 && height > 0 ? width * height : 0;
}

// The screen that shows most of the frame; the main screen when none does.
Ref<NSScreen> screenShowing(NSRect frame)
{
    auto screens = NSScreen::screens();
    Ref<NSScreen> best = NSScreen::mainScreen();
    CGFloat bestArea = 0;
    for (NSUInteger i = 0; i < screens->count(); ++i) {
        auto screen = cast<NSScreen>(screens->objectAtIndex(i));
        // Strictly greater, so of two screens showing equal parts the earlier one stays.
        if (auto area = overlap(frame, screen->frame()); area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

// "x y w h sx sy sw sh": the window's frame, then the visible frame of the
// screen it was on. Anything else, a frame without area among them, is
// damaged.
std::optional<NSRect> storedFrame(const Ref<NSString>& text)
{
    std::istringstream in(text->UTF8String());
    // The numbers were written with a dot, so they must be read without regard to the user's
    // locale.
    in.imbue(std::locale::classic());
    CGFloat numbers[8];
    // All eight numbers must be there, though only the first four are returned.
    for (auto& number : numbers)
        if (!(in >> number) || !std::isfinite(number))
            return std::nullopt;
    in >> std::ws;
    // Anything but blanks after the eighth number, such as a ninth one, leaves the stream short of
    // its end.
    if (!in.eof())
        return std::nullopt;
    NSRect frame = NSMakeRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (frame.size.width <= 0 || frame.size.height <= 0)
        return std::nullopt;
    return frame;
}

} // namespace

NSWindow::NSWindow(NSRect contentRect) : title_(NSString::string()), frame_(contentRect), number_(nextWindowNumber()) {}

// The flag has no effect. An unchanged frame neither posts nor saves. Saving comes after the
// posting and reads the current frame, so a frame that an observer sets meanwhile is the one
// stored.
void NSWindow::setFrame(NSRect frame, bool)
{
    if (frame == frame_)
        return;
    changeFrame(frame);
    if (autosaveName_)
        saveFrameUsingName(autosaveName_);
}

void NSWindow::changeFrame(NSRect frame)
{
    // The new frame is in place before either notification goes out. A change of both origin and
    // size posts the move first, then the resize.
    const auto old = frame_;
    frame_ = frame;
    auto center = NSNotificationCenter::defaultCenter();
    if (old.origin != frame.origin)
        center->postNotificationNameOnMainThread(NSWindowDidMoveNotification, self());
    if (old.size != frame.size)
        center->postNotificationNameOnMainThread(NSWindowDidResizeNotification, self());
}

void NSWindow::setFrameOrigin(NSPoint origin) { setFrame({origin, frame_.size}, true); }

bool NSWindow::setFrameAutosaveName(const Ref<NSString>& name)
{
    auto self = std::static_pointer_cast<NSWindow>(shared_from_this());
    auto& names = autosaveNames();
    if (name && name->length()) {
        // The new name is claimed before the old one is released, so a refused name leaves the
        // window with the name it had. An entry whose window is gone locks to null and counts as
        // free.
        auto& holder = names[name->UTF8String()];
        if (auto other = holder.lock(); other && other != self)
            return false;
        holder = self;
    }
    // Setting the same name again must not erase the claim just renewed above.
    if (autosaveName_ && !(name && autosaveName_->isEqualToString(name)))
        names.erase(autosaveName_->UTF8String());
    // A stored text that is damaged or lies off every screen counts as no stored frame, and the
    // current frame then replaces it.
    autosaveName_ = name && name->length() ? name : nullptr;
    // A stored frame wins; without one the current frame is stored, so
    // that the next run finds it.
    if (autosaveName_ && !setFrameUsingName(autosaveName_))
        saveFrameUsingName(autosaveName_);
    return true;
}

void NSWindow::saveFrameUsingName(const Ref<NSString>& name)
{
    if (!name || !name->length())
        return;
    std::string text;
    for (CGFloat value : {frame_.origin.x, frame_.origin.y, frame_.size.width, frame_.size.height})
        appendNumber(text, value);
    // A 300 by 200 window at (10, 20), on a screen whose visible frame is 1920 by 1055 at the
    // origin, is stored as "10 20 300 200 0 0 1920 1055".
    auto visible = screenShowing(frame_)->visibleFrame();
    for (CGFloat value : {visible.origin.x, visible.origin.y, visible.size.width, visible.size.height})
        appendNumber(text, value);
    NSUserDefaults::standardUserDefaults()->setObject(NSString::fromUTF8(text), autosaveKey(name));
}

bool NSWindow::setFrameUsingName(const Ref<NSString>& name)
{
    if (!name || !name->length())
        return false;
    auto text = NSUserDefaults::standardUserDefaults()->stringForKey(autosaveKey(name));
    auto frame = text ? storedFrame(text) : std::nullopt;
    if (!frame)
        return false;
    // A frame stored while another screen was attached may lie where no
    // screen is now; the window would be out of the user's reach.
    auto screens = NSScreen::screens();
    bool onScreen = false;
    // Any shared area with one screen is enough; the frame is taken as stored, not moved or shrunk
    // to fit.
    for (NSUInteger i = 0; i < screens->count() && !onScreen; ++i)
        onScreen = overlap(*frame, cast<NSScreen>(screens->objectAtIndex(i))->frame()) > 0;
    if (!onScreen)
        return false;
    changeFrame(*frame);
    return true;
}

void NSWindow::setTitle(const Ref<NSString>& title)
{
    // nil becomes an empty string, as in the constructor, so the stored title can be compared
    // without a null test.
    auto newTitle = title ? title : NSString::string();
    if (newTitle->isEqualToString(title_))
        return;
    title_ = std::move(newTitle);
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitWindowDidChangeNotification, self());
}

void NSWindow::setContentView(const Ref<NSView>& view)
{
    auto self = std::static_pointer_cast<NSWindow>(shared_from_this());
    if (contentView_) {
        // A first responder inside the outgoing content view loses the status without being asked.
        // The walk needs the superview links, and finds nothing to do when the window itself holds
        // the status.
        for (auto responder = cast<NSView>(firstResponder()); responder; responder = responder->superview())
            if (responder == contentView_) {
                firstResponder_.reset();
                break;
            }
        contentView_->setNextResponder(nullptr);
        contentView_->setWindow(nullptr);
    }
    if (view)
        view->removeFromSuperview();
    // Compared before the assignment. Setting the same view again unlinks and relinks it, which
    // also drops a first responder inside it, but posts nothing.
    const bool changed = view != contentView_;
    contentView_ = view;
    if (view) {
        view->setNextResponder(self);
        view->setWindow(self);
    }
    if (changed)
        NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(ToolkitWindowDidChangeNotification, self);
}

Ref<NSResponder> NSWindow::firstResponder() const
{
    // A responder that has been destroyed locks to null, and the status falls back to the window.
    if (auto responder = firstResponder_.lock())
        return responder;
    return std::static_pointer_cast<NSResponder>(std::const_pointer_cast<NSObject>(shared_from_this()));
}

bool NSWindow::makeFirstResponder(const Ref<NSResponder>& responder)
{
    auto current = firstResponder();
    auto self = std::static_pointer_cast<NSResponder>(shared_from_this());
    auto wanted = responder ? responder : self;
    // Asking for the present first responder succeeds without a resign or become call.
    if (wanted == current)
        return true;
    if (!current->resignFirstResponder())
        return false;
    if (!wanted->acceptsFirstResponder()) {
        // The old responder resigned already; the window holds the status
        // rather than a responder that said it gave it up.
        firstResponder_.reset();
        return false;
    }
    // Set before the call, so that a responder asking its window from within becomeFirstResponder
    // already finds itself there; a refusal takes it back.
    firstResponder_ = wanted;
    if (!wanted->becomeFirstResponder()) {
        firstResponder_.reset();
        return false;
    }
    return true;
}

bool NSWindow::isVisible() const { return NSApplication::sharedApplication()->isOnScreen(*this); }

void NSWindow::orderFront(const id&) { NSApplication::sharedApplication()->orderWindowFront(std::static_pointer_cast<NSWindow>(shared_from_this())); }

void NSWindow::makeKeyAndOrderFront(const id& sender)
{
    // A window that cannot become key or main still comes to the front, as those two steps test
    // for themselves.
    orderFront(sender);
    makeKeyWindow();
    makeMainWindow();
}

void NSWindow::orderOut(const id&) { NSApplication::sharedApplication()->orderWindowOut(std::static_pointer_cast<NSWindow>(shared_from_this())); }

void NSWindow::close()
{
    // Posted while the window is still in its place on screen. The delegate is not asked here;
    // only performClose does that.
    NSNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(NSWindowWillCloseNotification, self());
    orderOut(nullptr);
}

void NSWindow::performClose(const id&)
{
    if (auto delegate = this->delegate(); delegate && ::respondsToSelector(delegate, "windowShouldClose:")) {
        // An answer that is nil or not a number counts as a no and keeps the window open.
        const auto answer = cast<NSNumber>(sendMessage(delegate, "windowShouldClose:", self()));
        if (!answer || !answer->boolValue())
            return;
    }
    close();
}

void NSWindow::makeKeyWindow()
{
    if (canBecomeKeyWindow())
        NSApplication::sharedApplication()->setKeyWindow(std::static_pointer_cast<NSWindow>(shared_from_this()));
}

void NSWindow::makeMainWindow()
{
    if (canBecomeMainWindow())
        NSApplication::sharedApplication()->setMainWindow(std::static_pointer_cast<NSWindow>(shared_from_this()));
}

// Compares identity, so the answer is false when there is no key window.
bool NSWindow::isKeyWindow() const { return NSApplication::sharedApplication()->keyWindow().get() == this; }
bool NSWindow::isMainWindow() const { return NSApplication::sharedApplication()->mainWindow().get() == this; }
