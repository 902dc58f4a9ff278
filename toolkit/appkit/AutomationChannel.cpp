/*
 * Lets another process drive and inspect the application: it reads newline-ended commands from
 * standard input on the main run loop and writes JSON lines to standard output. Channel queues
 * whole lines, pump takes them in order, and run looks the name up in a table whose handlers
 * return the answer or throw a Refusal, which becomes an error answer. The free functions turn
 * menus, views and text into JSON and find the view a command names. An idle command holds the
 * queue until the work is done, while a command that opens a modal session lets later lines run
 * inside it, so their answers can come before its own.
 */
#include "appkit/AutomationChannel.h"

#include "appkit/ModalSession.h"
#include "appkit/NSApplication.h"
#include "appkit/NSButton.h"
#include "appkit/NSCell.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSImage.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSMenu.h"
#include "appkit/NSSecureTextField.h"
#include "appkit/NSTextField.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "appkit/TextLayout.h"
#include "foundation/Foundation.h"
#include "foundation/Immortal.h"
#include "foundation/NSNotification.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSThread.h"
#include "foundation/NSTimer.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <unistd.h>

namespace AutomationChannel {

namespace {

using json = nlohmann::json;

// A command that cannot be carried out; its text is the answer's error.
struct Refusal {
    std::string reason;
};

// A nil string becomes JSON null, which keeps it apart from an empty one.
json text(const Ref<NSString>& string) { return string ? json(string->UTF8String()) : json(nullptr); }

// Declared ahead because items and menus describe each other: an item with a submenu describes
// that menu's items in turn.
json describeItems(const Ref<NSMenu>& menu, int depth);

json describeItem(const Ref<NSMenuItem>& item, int depth)
{
    // A represented string is shown as it is, another object by its description, and no object as
    // null.
    json represented = nullptr;
    if (auto object = item->representedObject())
        represented = cast<NSString>(object) ? text(cast<NSString>(object)) : text(object->description());
    const auto action = item->action();
    const auto image = item->image();
    return {
        {"title", text(item->title())},
        {"separator", item->isSeparatorItem()},
        {"enabled", NSMenu::isItemEnabled(item)},
        {"image", image ? json::array({image->size().width, image->size().height}) : json(nullptr)},
        {"representedObject", represented},
        {"action", action.empty() ? json(nullptr) : json(action)},
        {"submenu", item->hasSubmenu() ? describeItems(item->submenu(), depth + 1) : json(nullptr)},
    };
}

// The main menu is depth 0 and each submenu adds one, so depth 65 throws. The Refusal leaves
// through every level, and the whole menus command answers with an error instead of a partial
// tree.
json describeItems(const Ref<NSMenu>& menu, int depth)
{
    // A menu that holds itself further down would never end.
    if (depth > 64)
        throw Refusal{"the menus nest deeper than 64 levels"};
    json items = json::array();
    for (const auto& item : menu->items())
        items.push_back(describeItem(item, depth));
    return items;
}

// The first `count` steps as JSON text, for refusals. With ["File","Open",3] and a count of 2 it
// gives ["File","Open"], the part of the path that was reached.
std::string describePath(const json& path, std::size_t count)
{
    json prefix = json::array();
    for (std::size_t i = 0; i < count; ++i)
        prefix.push_back(path[i]);
    return prefix.dump();
}

json describeRect(NSRect rect) { return json::array({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}); }

json describeFont(const Ref<NSFont>& font)
{
    return font ? json{{"font", font->fontName()->UTF8String()}, {"size", font->pointSize()}} : json(nullptr);
}

json describeText(const Ref<NSTextView>& view)
{
    auto storage = view->textStorage();
    json runs = json::array();
    // One entry for each run the storage reports. attribute() fills `run` with the range around
    // `index`, and the next lookup starts at its end: runs {0, 5} and {5, 3} take two lookups for
    // 8 characters. An empty text gives an empty list.
    for (NSUInteger index = 0; index < storage->length();) {
        NSRange run;
        auto runFont = cast<NSFont>(storage->attribute(NSFontAttributeName, index, &run));
        runs.push_back({{"location", run.location}, {"length", run.length}, {"font", runFont ? json(runFont->fontName()->UTF8String()) : json(nullptr)}, {"size", runFont ? json(runFont->pointSize()) : json(nullptr)}});
        index = NSMaxRange(run);
    }
    // Without a selection the location is NSNotFound, which goes out as null so that a reader does
    // not take it for a real position.
    const auto selection = view->selectedRange();
    auto typing = view->typingAttributes();
    return {
        {"string", view->string()->UTF8String()},
        {"selectedRange", {selection.location == NSNotFound ? json(nullptr) : json(selection.location), selection.length}},
        {"runs", runs},
        {"typingFont", describeFont(typing ? cast<NSFont>(typing->objectForKey(NSFontAttributeName)) : nullptr)},
    };
}

// Every view below `top`, each before its own subviews: the list shows a
// whole tree, as a test looks a view up by its id wherever it sits.
void collectViews(const Ref<NSView>& top, std::vector<Ref<NSView>>& into)
{
    // A window or drawer without a content view ends here and gives an empty list.
    if (!top)
        return;
    for (const auto& view : top->subviews()) {
        into.push_back(view);
        collectViews(view, into);
    }
}

std::vector<Ref<NSView>> viewsBelow(const Ref<NSView>& top)
{
    std::vector<Ref<NSView>> views;
    collectViews(top, views);
    return views;
}

json describeView(const Ref<NSView>& view)
{
    // Each cast gives nil when the view is not of that class, and the fields that depend on it
    // then go out as null. The key set is thus the same for every view.
    const auto control = cast<NSControl>(view);
    const auto button = cast<NSButton>(view);
    const auto matrix = cast<NSMatrix>(view);
    const auto textView = cast<NSTextView>(view);
    // Null says that the view is no matrix; a matrix without cells gives an empty list.
    json cells = nullptr;
    if (matrix) {
        cells = json::array();
        for (const auto& cell : matrix->cells())
            cells.push_back({{"title", text(cell->title())}, {"tag", cell->tag()}, {"enabled", cell->isEnabled()}, {"state", cell->state()}});
    }
    // A secure field's text is a secret: it never leaves the process.
    const auto value = control && !cast<NSSecureTextField>(view) ? text(control->stringValue()) : json(nullptr);
    const auto action = control ? control->action() : SEL();
    return {
        {"id", text(view->identifier())},
        {"class", text(view->className())},
        {"title", button ? text(button->title()) : json(nullptr)},
        {"frame", describeRect(view->frame())},
        {"enabled", control ? json(control->isEnabled()) : json(nullptr)},
        {"hidden", view->isHidden()},
        {"state", button ? json(button->state()) : json(nullptr)},
        {"value", value},
        {"tag", view->tag()},
        {"action", action.empty() ? json(nullptr) : json(action)},
        {"cells", cells},
        {"selectedTag", matrix ? json(matrix->selectedTag()) : json(nullptr)},
        {"text", textView ? describeText(textView) : json(nullptr)},
    };
}

json describeViews(const Ref<NSView>& top)
{
    json views = json::array();
    for (const auto& view : viewsBelow(top))
        views.push_back(describeView(view));
    return views;
}

json describeWindow(const Ref<NSWindow>& window)
{
    json drawer = nullptr;
    // The listing shows the first drawer, while viewOfWindow looks through all of a window's
    // drawers.
    if (!window->drawers().empty()) {
        const auto& first = window->drawers().front();
        drawer = {{"state", first->state()}, {"edge", first->edge()}, {"views", describeViews(first->contentView())}};
    }
    return {
        {"number", window->windowNumber()},
        {"title", text(window->title())},
        {"class", text(window->className())},
        {"visible", window->isVisible()},
        {"key", window->isKeyWindow()},
        {"frame", describeRect(window->frame())},
        {"drawer", drawer},
        {"views", describeViews(window->contentView())},
    };
}

// Takes the next word off `rest`, up to a space.
std::string takeWord(std::string& rest)
{
    // Without a space the whole of `rest` is the word and `rest` becomes empty. "3 ok 7" gives "3"
    // and leaves "ok 7". Two spaces in a row give an empty word, which the callers refuse, and an
    // id that holds a space cannot be named this way.
    const auto end = rest.find(' ');
    auto word = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    return word;
}

// Digits only, and few enough to fit.
std::optional<std::uint64_t> wholeNumber(const std::string& word)
{
    // 18 digits reach at most 999999999999999999, which is below 2^63, so stoull cannot throw here
    // and the value also fits a signed 64-bit integer.
    if (word.empty() || word.size() > 18 || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(word);
}

// A whole number with an optional minus, for cell tags, which may be negative. "-5" gives -5; a
// lone "-" leaves an empty magnitude and "--5" a non-digit, so both give nothing.
std::optional<NSInteger> integer(const std::string& word)
{
    const bool negative = word.starts_with('-');
    const auto magnitude = wholeNumber(negative ? word.substr(1) : word);
    if (!magnitude)
        return std::nullopt;
    const auto value = static_cast<NSInteger>(*magnitude);
    return negative ? -value : value;
}

Ref<NSWindow> windowNumbered(const std::string& word)
{
    // A negative window number cannot be matched: cast to unsigned it is far above what 18 digits
    // can express.
    const auto number = wholeNumber(word);
    if (!number)
        throw Refusal{"a window is named by its number, not " + json(word).dump()};
    const auto windows = NSApplication::sharedApplication()->windows();
    for (const auto& object : *windows)
        if (auto window = cast<NSWindow>(object); window && static_cast<std::uint64_t>(window->windowNumber()) == *number)
            return window;
    throw Refusal{"no window " + word + " is on screen"};
}

// A view of a window: in its own tree or in a drawer's.
struct PlacedView {
    Ref<NSView> view;
    Ref<NSDrawer> drawer; // nil for the window's own views
    std::string where;    // how refusals name it
};

// Finds the view by its exact id, in the window's own tree first and then in its drawers in order.
// When an id occurs twice, the first in that order is taken. A view without an id is not found
// here.
PlacedView viewOfWindow(const std::string& windowWord, const std::string& identifier)
{
    const auto window = windowNumbered(windowWord);
    const auto where = "view " + json(identifier).dump() + " of window " + windowWord;
    const auto named = [&identifier](const Ref<NSView>& view) {
        const auto name = view->identifier();
        return name && name->UTF8String() == identifier;
    };
    for (const auto& view : viewsBelow(window->contentView()))
        if (named(view))
            return {view, nullptr, where};
    for (const auto& drawer : window->drawers())
        for (const auto& view : viewsBelow(drawer->contentView()))
            if (named(view))
                return {view, drawer, where};
    throw Refusal{"no " + where};
}

// What the user could not press or type into is refused as such: a control
// hidden itself or by a view around it, disabled, or in a closed drawer.
void expectUsable(const PlacedView& placed, const NSControl& control)
{
    // Starts at the view itself and walks outwards, since one hidden ancestor is enough to hide
    // it.
    for (auto view = placed.view; view; view = view->superview())
        if (view->isHidden())
            throw Refusal{"the " + placed.where + " is hidden"};
    if (placed.drawer && placed.drawer->state() == NSDrawerClosedState)
        throw Refusal{"the " + placed.where + " is in a closed drawer"};
    if (!control.isEnabled())
        throw Refusal{"the " + placed.where + " is disabled"};
}

class Channel {
public:
    // The input source and the observer both capture `this`, and neither the observer nor the idle
    // timer is taken back, so a Channel must stay at its address for as long as the run loop can
    // call it.
    Channel()
    {
        // In the common modes: commands go on while a modal session waits
        // for them.
        source_ = NSRunLoop::mainRunLoop()->addInputSource(STDIN_FILENO, [this] { readInput(); }, NSRunLoopCommonModes);
        ModalSession::setAnswerable(true);
        // A Quit chosen through `choose` (or a button that quits) ends the
        // process inside the command; its answer goes out on the way.
        NSNotificationCenter::defaultCenter()->addObserverForName(NSApplicationWillTerminateNotification, nullptr, [this](const Ref<NSNotification>&) {
            // The flag is cleared before sending, so a repeated notice sends nothing more. quit
            // answers for itself and does not set the flag; if it comes while a choose, click or
            // set is still inside a modal session, this answer belongs to that outer command.
            if (acting_) {
                acting_ = false;
                send({{"ok", true}});
            }
        });
    }

private:
    void readInput()
    {
        char buffer[4096];
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Nothing was read and nothing has ended; the source stays and the next call tries again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            // At the end of input, or on a failed read, the descriptor would go on reporting
            // itself ready, so the source is removed. A last line without a newline still counts
            // as a command.
            NSRunLoop::mainRunLoop()->removeInputSource(source_);
            endOfInput_ = true;
            if (!input_.empty())
                pending_.push_back(std::exchange(input_, std::string()));
        } else {
            input_.append(buffer, static_cast<std::size_t>(got));
            // A read may end in the middle of a line. After "menus\nwin", "menus" is queued and
            // "win" stays in input_ until the rest, "dows\n", arrives.
            for (std::size_t end; (end = input_.find('\n')) != std::string::npos; input_.erase(0, end + 1))
                pending_.push_back(input_.substr(0, end));
        }
        pump();
    }

    // Runs queued lines in order until the queue is empty or an idle command starts waiting. It
    // can be entered again while an outer call is still inside run, from a modal session's loop,
    // so the state is kept in members and tested anew on each round.
    void pump()
    {
        while (!waitingForIdle_ && !pending_.empty()) {
            // The line leaves the queue before it runs. A nested pump would otherwise find it at
            // the front and run it a second time.
            auto line = std::move(pending_.front());
            pending_.pop_front();
            // A command whose action runs a modal session returns only once
            // the session is answered; the lines read with it must run
            // meanwhile, from the loop that the session runs.
            if (!pending_.empty())
                pumpFromTheLoop();
            run(line);
        }
        // The end of input quits the application, but not ahead of a waiting idle: its timer calls
        // pump again once the answer is out.
        if (!waitingForIdle_ && endOfInput_)
            NSApplication::sharedApplication()->terminate(nullptr);
    }

    void pumpFromTheLoop()
    {
        // At most one block is queued at a time; exchange tells whether one already is.
        if (std::exchange(pumpQueued_, true))
            return;
        NSRunLoop::mainRunLoop()->performBlock([this] {
            // Cleared before pump, because a command run from this block may open a modal session
            // itself and then needs another block queued for the lines behind it.
            pumpQueued_ = false;
            pump();
        });
    }

    void run(std::string line)
    {
        // Lines that end in a carriage return and a newline are accepted too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first space separates: the argument keeps all later ones, which JSON strings
        // and paths with spaces need.
        const auto space = line.find(' ');
        const auto name = line.substr(0, space);
        const auto argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        // Handlers report failure by throwing a Refusal or an NSException, and both become an
        // error answer here. An exception of another type would leave run without an answer, so
        // handlers must not let one out.
        try {
            // idle stands outside the table because its answer may come later, from a timer, and
            // so cannot be a handler's return value.
            if (name == "idle") {
                expectNoArgument(name, argument);
                waitForIdle();
                return;
            }
            if (name == "quit") {
                expectNoArgument(name, argument);
                send({{"ok", true}});
                NSApplication::sharedApplication()->terminate(nullptr);
            }
            auto command = commands().find(name);
            if (command == commands().end())
                throw Refusal{name.empty() ? "empty command" : "unknown command \"" + name + "\""};
            send(command->second(*this, argument));
        } catch (const Refusal& refusal) {
            send({{"error", refusal.reason}});
        } catch (const NSException& exception) {
            send({{"error", exception.what()}});
        }
    }

    static void expectNoArgument(const std::string& name, const std::string& argument)
    {
        if (!argument.empty())
            throw Refusal{name + " takes no argument"};
    }

    using Command = std::function<json(Channel&, const std::string&)>;
    // Handlers by command name; run sends what they return. Those that need the channel's state,
    // because they go through perform, take the Channel, and the others ignore it.
    static const std::map<std::string, Command>& commands()
    {
        static const std::map<std::string, Command> table = {
            {"menus", [](Channel&, const std::string& argument) { return menus(argument); }},
            {"choose", [](Channel& channel, const std::string& argument) { return channel.choose(argument); }},
            {"text", [](Channel&, const std::string& argument) { return text(argument); }},
            {"select", [](Channel&, const std::string& argument) { return select(argument); }},
            {"type", [](Channel&, const std::string& argument) { return type(argument); }},
            {"selectedFont", [](Channel&, const std::string& argument) { return selectedFont(argument); }},
            {"windows", [](Channel&, const std::string& argument) { return windows(argument); }},
            {"click", [](Channel& channel, const std::string& argument) { return channel.click(argument); }},
            {"set", [](Channel& channel, const std::string& argument) { return channel.set(argument); }},
            {"layout", [](Channel&, const std::string& argument) { return layout(argument); }},
            {"modal", [](Channel&, const std::string& argument) { return modal(argument); }},
            {"answer", [](Channel&, const std::string& argument) { return answer(argument); }},
        };
        return table;
    }

    static json menus(const std::string& argument)
    {
        expectNoArgument("menus", argument);
        auto mainMenu = NSApplication::sharedApplication()->mainMenu();
        return {{"menus", mainMenu ? describeItems(mainMenu, 0) : json(nullptr)}};
    }

    json choose(const std::string& argument)
    {
        // With exceptions turned off, malformed JSON gives a discarded value that is neither array
        // nor string, so it meets the same refusal as JSON of the wrong type. type and set rely on
        // this as well.
        auto path = json::parse(argument, nullptr, false);
        if (!path.is_array() || path.empty())
            throw Refusal{"choose takes a JSON list of titles or indexes"};
        auto menu = NSApplication::sharedApplication()->mainMenu();
        if (!menu)
            throw Refusal{"the application has no main menu"};
        // Items, not indexes, from step to step: a worker may be filling
        // these menus meanwhile.
        Ref<NSMenuItem> item;
        // For ["File","Save"], step 0 finds File in the main menu, and step 1 moves `menu` to
        // File's submenu and finds Save there. After the loop `menu` is the one that holds `item`,
        // which the action below needs.
        for (std::size_t step = 0; step < path.size(); ++step) {
            if (step > 0) {
                if (!item->hasSubmenu())
                    throw Refusal{describePath(path, step) + " opens no submenu"};
                menu = item->submenu();
            }
            item = find(menu, path[step], describePath(path, step + 1));
        }
        const auto where = path.dump();
        if (item->isSeparatorItem())
            throw Refusal{where + " is a separator"};
        if (item->hasSubmenu())
            throw Refusal{where + " opens a submenu"};
        if (!NSMenu::isItemEnabled(item))
            throw Refusal{where + " is disabled"};
        // The index is looked up just before use, since items added or removed meanwhile may have
        // shifted it; a negative one means that the item is gone.
        const auto index = menu->indexOfItem(item);
        if (index < 0)
            throw Refusal{where + " left its menu"};
        perform([&] { menu->performActionForItemAtIndex(index); });
        return {{"ok", true}};
    }

    // Does what a choose, click or set asks. The flag is restored rather
    // than cleared: an action may run a modal loop that takes a command of
    // its own.
    void perform(const std::function<void()>& act)
    {
        const bool outer = std::exchange(acting_, true);
        // The flag must be restored on a throw too. run then sends an error, and a flag left set
        // would add a stray ok when the application quits later.
        try {
            act();
        } catch (...) {
            acting_ = outer;
            throw;
        }
        acting_ = outer;
    }

    static Ref<NSMenuItem> find(const Ref<NSMenu>& menu, const json& step, const std::string& where)
    {
        // Indexes count from 0 over the same list that menus shows, separators included. A
        // negative number is not unsigned and falls through to the refusal below.
        if (step.is_number_unsigned()) {
            // A copy, so that the bound test and the access see the same list.
            const auto items = menu->items();
            const auto index = step.get<std::uint64_t>();
            if (index >= items.size())
                throw Refusal{"no item " + where + ": the menu has " + std::to_string(items.size()) + " items"};
            return items[index];
        }
        if (!step.is_string())
            throw Refusal{"a path holds titles and indexes, not " + step.dump()};
        auto item = menu->itemWithTitle(NSString::fromUTF8(step.get<std::string>()));
        if (!item)
            throw Refusal{"no item " + where};
        return item;
    }

    // The main window's text view: its first responder when that is one,
    // else the first one in its view tree.
    static Ref<NSTextView> textView()
    {
        auto window = NSApplication::sharedApplication()->mainWindow();
        if (!window)
            throw Refusal{"the application has no main window"};
        if (auto view = cast<NSTextView>(window->firstResponder()))
            return view;
        std::vector<Ref<NSView>> views;
        if (auto content = window->contentView())
            views.push_back(content);
        // Goes level by level, so a text view nearer the top wins, unlike the depth-first order of
        // viewsBelow. The loop uses an index because the insertion may move the vector's storage.
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (auto view = cast<NSTextView>(views[i]))
                return view;
            views.insert(views.end(), views[i]->subviews().begin(), views[i]->subviews().end());
        }
        throw Refusal{"the main window has no text view"};
    }

    // Within the class this name hides the free function text, so code that turns an NSString into
    // JSON belongs outside it.
    static json text(const std::string& argument)
    {
        expectNoArgument("text", argument);
        return describeText(textView());
    }

    static json select(const std::string& argument)
    {
        // The words are taken in separate statements because each call shortens `rest`; their
        // order decides which is the location.
        auto rest = argument;
        const auto locationWord = wholeNumber(takeWord(rest));
        const auto lengthWord = wholeNumber(takeWord(rest));
        if (!locationWord || !lengthWord || !rest.empty())
            throw Refusal{"select takes a location and a length, two whole numbers"};
        const auto location = *locationWord;
        const auto length = *lengthWord;
        auto view = textView();
        const auto textLength = view->string()->length();
        // The first test keeps the subtraction from wrapping below zero. In a text of 10
        // characters, "10 0" passes and selects nothing at the end, while "8 3" is refused, as 3
        // is more than the 2 that are left.
        if (location > textLength || length > textLength - location)
            throw Refusal{"the range {" + std::to_string(location) + ", " + std::to_string(length) + "} lies beyond the text's " + std::to_string(textLength) + " characters"};
        view->setSelectedRange(NSMakeRange(location, length));
        return {{"ok", true}};
    }

    static json type(const std::string& argument)
    {
        auto typed = json::parse(argument, nullptr, false);
        if (!typed.is_string())
            throw Refusal{"type takes a JSON string"};
        auto view = textView();
        if (view->selectedRange().location == NSNotFound)
            throw Refusal{"the text view has no selection to type into"};
        view->insertText(NSString::fromUTF8(typed.get<std::string>()));
        return {{"ok", true}};
    }

    static json selectedFont(const std::string& argument)
    {
        expectNoArgument("selectedFont", argument);
        return describeFont(NSFontManager::sharedFontManager()->selectedFont());
    }

    static json windows(const std::string& argument)
    {
        expectNoArgument("windows", argument);
        json described = json::array();
        const auto windows = NSApplication::sharedApplication()->windows();
        for (const auto& object : *windows)
            if (auto window = cast<NSWindow>(object))
                described.push_back(describeWindow(window));
        return {{"windows", described}};
    }

    json click(const std::string& argument)
    {
        auto rest = argument;
        const auto windowWord = takeWord(rest);
        const auto identifier = takeWord(rest);
        const auto tagWord = takeWord(rest);
        if (windowWord.empty() || identifier.empty() || !rest.empty())
            throw Refusal{"click takes a window's number, a view's id and, for a matrix, a cell's tag"};
        const auto placed = viewOfWindow(windowWord, identifier);
        // The matrix comes first because it alone takes a tag. A missing tag is an empty word,
        // which integer turns into nothing, so it is refused in the same way as a malformed one.
        if (auto matrix = cast<NSMatrix>(placed.view)) {
            const auto tag = integer(tagWord);
            if (!tag)
                throw Refusal{"the " + placed.where + " is a matrix: click takes the tag of one of its cells"};
            expectUsable(placed, *matrix);
            const auto cell = matrix->cellWithTag(*tag);
            if (!cell)
                throw Refusal{"the " + placed.where + " has no cell with tag " + tagWord};
            // expectUsable judges the matrix as a whole; a single cell can be disabled within an
            // enabled matrix.
            if (!cell->isEnabled())
                throw Refusal{"the cell with tag " + tagWord + " of the " + placed.where + " is disabled"};
            perform([&] { matrix->performClickOnCellWithTag(*tag); });
            return {{"ok", true}};
        }
        const auto button = cast<NSButton>(placed.view);
        if (!button)
            throw Refusal{"the " + placed.where + " is a " + placed.view->className()->UTF8String() + ", neither a button nor a matrix"};
        if (!tagWord.empty())
            throw Refusal{"the " + placed.where + " is a button: click takes no tag"};
        expectUsable(placed, *button);
        perform([&] { button->performClick(nullptr); });
        return {{"ok", true}};
    }

    json set(const std::string& argument)
    {
        auto rest = argument;
        const auto windowWord = takeWord(rest);
        const auto identifier = takeWord(rest);
        // All that follows the two words is the JSON text, so the string may hold spaces, as in:
        // set 3 name "two words".
        const auto typed = json::parse(rest, nullptr, false);
        if (windowWord.empty() || identifier.empty() || !typed.is_string())
            throw Refusal{"set takes a window's number, a text field's id and a JSON string"};
        const auto placed = viewOfWindow(windowWord, identifier);
        const auto field = cast<NSTextField>(placed.view);
        if (!field)
            throw Refusal{"the " + placed.where + " is a " + placed.view->className()->UTF8String() + ", not a text field"};
        expectUsable(placed, *field);
        if (!field->isEditable())
            throw Refusal{"the " + placed.where + " is not editable"};
        perform([&] { field->typeTextAndEndEditing(NSString::fromUTF8(typed.get<std::string>())); });
        return {{"ok", true}};
    }

    static json layout(const std::string& argument)
    {
        auto rest = argument;
        const auto windowWord = takeWord(rest);
        const auto identifier = takeWord(rest);
        if (windowWord.empty() || identifier.empty() || !rest.empty())
            throw Refusal{"layout takes a window's number and a text view's id"};
        const auto placed = viewOfWindow(windowWord, identifier);
        const auto view = cast<NSTextView>(placed.view);
        if (!view)
            throw Refusal{"the " + placed.where + " is a " + placed.view->className()->UTF8String() + ", not a text view"};
        // A layout made anew from the view's text and its layout width, for this answer alone.
        // Locations count within the whole text, and each line lists its fragments with their own
        // x.
        const TextLayout laidOut(*view->textStorage(), view->layoutWidth());
        json lines = json::array();
        for (const auto& line : laidOut.lines()) {
            json fragments = json::array();
            for (const auto& fragment : line.fragments)
                fragments.push_back({{"location", fragment.range.location}, {"length", fragment.range.length}, {"x", fragment.x}});
            lines.push_back({{"location", line.range.location}, {"length", line.range.length}, {"y", line.y}, {"fragments", fragments}});
        }
        return {{"width", laidOut.width()}, {"lines", lines}};
    }

    static json modal(const std::string& argument)
    {
        expectNoArgument("modal", argument);
        const auto session = ModalSession::current();
        // The session describes itself as JSON text. Parsing it puts the description into the
        // answer as a value; otherwise it would be one quoted string.
        return {{"modal", session ? json::parse(session->description()) : json(nullptr)}};
    }

    static json answer(const std::string& argument)
    {
        const auto session = ModalSession::current();
        if (!session)
            throw Refusal{"no modal session waits for an answer"};
        // A session that accepts the answer returns nothing; one that does not returns the reason,
        // which becomes this command's error.
        if (auto refusal = session->answer(argument))
            throw Refusal{*refusal};
        return {{"ok", true}};
    }

    // Answers at once when no worker runs and the loop has no due work. Otherwise it stops the
    // queue and looks again after 5 milliseconds, as often as needed, with no limit on the wait.
    void waitForIdle()
    {
        // Workers first: a worker that hands the main loop a block just
        // before it ends leaves that block as due work for the second test.
        if (ToolkitWorkers::runningCount() == 0 && !NSRunLoop::mainRunLoop()->hasDueWork()) {
            send({{"idle", true}, {"beeps", NSBeepCount()}});
            return;
        }
        waitingForIdle_ = true;
        // Not a zero delay: the check itself would then always be due. In
        // the common modes, so that it also comes while an alert waits.
        auto check = std::make_shared<NSTimer>(0.005, false, [this](const Ref<NSTimer>&) {
            // Cleared first, as waitForIdle either answers or sets it again. In the second case
            // the pump that follows returns without running a line.
            waitingForIdle_ = false;
            waitForIdle();
            pump();
        }, nullptr);
        NSRunLoop::mainRunLoop()->addTimer(check, NSRunLoopCommonModes);
    }

    void send(const json& answer)
    {
        // Written without indentation, and line breaks within strings are escaped, so an answer is
        // exactly one line. Invalid UTF-8 is replaced, since dump would otherwise throw.
        auto line = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        for (std::size_t written = 0; written < line.size();) {
            // A write may take only a part of the line, so the loop goes on from what was written.
            // On a failure other than an interruption the rest of the answer is dropped.
            ssize_t put = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return;
            written += static_cast<std::size_t>(put);
        }
    }

    NSRunLoop::InputSourceID source_ = 0;
    // Bytes after the last newline read; complete lines move on to pending_.
    std::string input_;
    std::deque<std::string> pending_;
    // While set, pump takes no line, so commands behind an idle wait for its answer.
    bool waitingForIdle_ = false;
    bool pumpQueued_ = false;
    bool endOfInput_ = false;
    // Set while a choose, click or set performs its action and still owes its answer.
    bool acting_ = false;
};

} // namespace

void open()
{
    // Constructed on the first call; further calls find it made and do not register a second input
    // source.
    static Immortal<Channel> channel;
    (void)*channel;
}

} // namespace AutomationChannel
