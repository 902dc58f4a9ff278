/*
 * Tests the automation channel as a driver would use it, with text commands going in and lines of
 * JSON coming out. For each session a child process builds a scene of windows and controls, gets
 * its commands through a pipe on standard input and runs the main loop until it ends. The parent
 * holds none of those windows and judges by the output and the exit status alone. The child's
 * first line carries the window numbers, and the answers follow it. Controls report their actions
 * to a log field in the scene, so a later listing shows which actions were sent and in what order.
 */
#include "FontCatalogFixture.h"
#include "appkit/ChannelChild.h"
#include "foundation/MainLoop.h"

#include "appkit/AutomationChannel.h"
#include "appkit/NSAlert.h"
#include "appkit/NSApplication.h"
#include "appkit/NSAttributedString.h"
#include "appkit/NSButton.h"
#include "appkit/NSButtonCell.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSFont.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSPanel.h"
#include "appkit/NSScrollView.h"
#include "appkit/NSSecureTextField.h"
#include "appkit/NSTextField.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

Ref<NSString> ns(const std::string& text) { return NSString::fromUTF8(text); }

// The target of the scene's controls: each action appends its sender's id
// to the log field, so that the channel's own answers show which actions
// were sent.
class ActionLog : public NSObject {
public:
    // Set by the scene before any command runs; recording an action without it would dereference
    // null.
    Ref<NSTextField> field;
    // Appends the identifier and a space, so a click on "push" and then on "box" leaves "push box
    // ". A sender that is not a view is logged as "?".
    void record(const id& sender)
    {
        auto view = cast<NSView>(sender);
        field->setStringValue(ns(field->stringValue()->UTF8String() + (view ? view->identifier()->UTF8String() : std::string("?")) + " "));
    }
};

// Runs during static initialisation, so the selectors are known before a control sends them. The
// "ask:" action runs its alert inside the action itself and does not return until a button of the
// alert is chosen.
const auto actionLogRegistration = registerClass<ActionLog>("WindowCommandsTestActionLog", "")
    .instanceMethod<ActionLog>("record:", [](ActionLog& log, const id& sender) { log.record(sender); })
    .instanceMethod<ActionLog>("ask:", [](ActionLog&, const id&) { NSRunAlertPanel("Sure?"_ns, "Really.", "OK"_ns, "Cancel"_ns, nullptr); });

// A document window with a control of every kind, a drawer and a panel in
// front of it. Built in the child that runs the channel, which alone holds
// these windows.
struct Scene {
    Ref<ActionLog> log = std::make_shared<ActionLog>();
    Ref<NSWindow> document = std::make_shared<NSWindow>(NSMakeRect(100, 100, 400, 300));
    Ref<NSPanel> panel = std::make_shared<NSPanel>(NSMakeRect(520, 100, 200, 120));
    Ref<NSDrawer> drawer = std::make_shared<NSDrawer>(NSMakeSize(400, 80), NSMinYEdge);

    Scene()
    {
        // Windows that earlier tests of this process left on screen.
        const auto earlier = NSApplication::sharedApplication()->windows();
        // The tests count exactly two windows in a listing, so anything else must leave the screen
        // first.
        for (const auto& object : *earlier)
            cast<NSWindow>(object)->orderOut(nullptr);
        document->setTitle(ns("Document"));
        document->setContentView(std::make_shared<NSView>(NSMakeRect(0, 0, 400, 300)));
        auto content = document->contentView();

        auto push = button("push", NSMomentaryPushInButton, NSMakeRect(10, 10, 80, 24));
        push->setTitle(ns("Push"));
        auto box = button("box", NSSwitchButton, NSMakeRect(10, 40, 80, 18));
        box->setTitle(ns("Box"));
        auto hidden = button("hiddenButton", NSMomentaryPushInButton, NSMakeRect(10, 70, 80, 24));
        hidden->setHidden(true);
        auto disabled = button("disabledButton", NSMomentaryPushInButton, NSMakeRect(10, 100, 80, 24));
        disabled->setEnabled(false);
        // Hidden as a whole while the button in it is not hidden itself, so a click on the inner
        // button has to be refused because of the view around it. The group has no identifier and
        // shows up in the listing without one.
        auto group = std::make_shared<NSView>(NSMakeRect(100, 10, 100, 100));
        group->setHidden(true);
        auto inner = button("inner", NSMomentaryPushInButton, NSMakeRect(0, 0, 80, 24));
        group->addSubview(inner);
        auto quit = button("quit", NSMomentaryPushInButton, NSMakeRect(10, 130, 80, 24));
        // Replaces the log as target, so a click here leaves no entry in the log field. The drawer
        // toggle below does the same.
        quit->setTarget(NSApplication::sharedApplication());
        quit->setAction("terminate:");
        auto toggle = button("toggleDrawer", NSMomentaryPushInButton, NSMakeRect(10, 160, 80, 24));
        toggle->setTarget(drawer);
        toggle->setAction("toggle:");
        auto ask = button("ask", NSMomentaryPushInButton, NSMakeRect(10, 190, 80, 24));
        // Only the action changes; the target is still the log, which answers "ask:" with an
        // alert.
        ask->setAction("ask:");

        auto radio = std::make_shared<NSMatrix>(NSMakeRect(200, 10, 100, 60));
        radio->setIdentifier(ns("radio"));
        radio->setMode(NSRadioModeMatrix);
        // The third cell is disabled, so its tag exists but cannot be clicked. That is a different
        // refusal from a tag that no cell has.
        for (const auto& [title, tag, enabled] : {std::tuple{"One", 0, true}, std::tuple{"Two", 1, true}, std::tuple{"Three", 2, false}}) {
            auto cell = std::make_shared<NSButtonCell>();
            cell->setTitle(ns(title));
            cell->setTag(tag);
            cell->setEnabled(enabled);
            radio->addCell(cell);
        }
        radio->selectCellWithTag(0);
        radio->setTarget(log);
        radio->setAction("record:");

        auto size = field<NSTextField>("size", true);
        size->setStringValue(ns("14"));
        // The contents of a secure field must not appear in the listing; the listing test searches
        // the raw output for this very text.
        auto secret = field<NSSecureTextField>("secret", true);
        secret->setStringValue(ns("hunter2"));
        // Assigned here, ahead of the list of subviews below that uses it. It is not editable,
        // which also makes it the field that refuses a "set" command.
        log->field = field<NSTextField>("log", false);

        // A text view narrower than the scroll view that shows it.
        auto scroll = std::make_shared<NSScrollView>(NSMakeRect(200, 100, 60, 100));
        scroll->setIdentifier(ns("scroll"));
        auto text = std::make_shared<NSTextView>(NSMakeRect(0, 0, 20, 100));
        text->setIdentifier(ns("text"));
        text->textStorage()->setAttributedString(NSAttributedString(ns("ab\tc\naaaa bbbb"),
            NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, NSFont::fontWithName(ns("DejaVuSansMono"), 14)}})));
        scroll->setDocumentView(text);

        // The order of this list is the order the listing test expects, with children after the
        // view that holds them.
        for (const Ref<NSView>& view : std::vector<Ref<NSView>>{push, box, hidden, disabled, group, quit, toggle, ask, radio, size, secret, log->field, scroll})
            content->addSubview(view);

        auto drawerContent = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 80));
        drawerContent->addSubview(button("drawerButton", NSMomentaryPushInButton, NSMakeRect(10, 10, 80, 24)));
        drawer->setContentView(drawerContent);
        // The drawer belongs to the document but is not opened, so its button refuses clicks until
        // the drawer has been toggled.
        drawer->setParentWindow(document);

        panel->setTitle(ns("Panel"));
        panel->setContentView(std::make_shared<NSView>(NSMakeRect(0, 0, 200, 120)));
        document->makeKeyAndOrderFront(nullptr);
        // Brought up last, so that the panel is the key window and comes before the document in
        // the listing.
        panel->makeKeyAndOrderFront(nullptr);
    }

    // Gives a button the log as target and "record:" as action; a control that should do something
    // else overrides them afterwards.
    Ref<NSButton> button(const std::string& identifier, NSButtonType type, NSRect frame)
    {
        auto result = std::make_shared<NSButton>(frame);
        result->setIdentifier(ns(identifier));
        result->setButtonType(type);
        result->setTarget(log);
        result->setAction("record:");
        return result;
    }

    template <class Field> Ref<Field> field(const std::string& identifier, bool editable)
    {
        // The text fields share one frame. Commands find a view by its identifier, not by its
        // position, so the overlap does not matter.
        auto result = std::make_shared<Field>(NSMakeRect(300, 10, 60, 22));
        result->setIdentifier(ns(identifier));
        result->setEditable(editable);
        result->setTarget(log);
        result->setAction("record:");
        return result;
    }
};

// What a run brings back to the parent. The numbers stay 0 when the child wrote nothing, and the
// answers leave out the line that carried the numbers.
struct Session {
    NSInteger documentNumber = 0;
    NSInteger panelNumber = 0;
    std::vector<json> answers;
    ChildResult child;
};

class WindowCommands : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts());
    }

    // Builds the scene in a child, hands its channel the commands made for
    // the scene's window numbers, and runs the main loop until the end of
    // those commands ends the process. The child's first line gives the
    // numbers. With `inputStaysOpen` the commands come in one write and
    // no end of input follows them, as from a driver that waits for answers.
    static Session run(const std::function<std::vector<std::string>(const Scene&)>& commands, bool inputStaysOpen = false)
    {
        Session session;
        // This body runs in the child and leaves through _exit, which skips the exit handlers
        // inherited from the test program. The status tells how far it came: 97 for no pipe, 96
        // for an incomplete write, 95 if the main loop returned.
        session.child = runInChild([&, inputStaysOpen](int output) {
            Scene scene;
            int input[2];
            if (::pipe(input) != 0)
                ::_exit(97);
            std::string lines;
            for (const auto& line : commands(scene))
                lines += line + "\n";
            // The commands are written before anything reads them, so together they must fit in
            // the pipe's buffer; otherwise the write would block with no reader to free it.
            if (::write(input[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
                ::_exit(96);
            // Closing the write end is what lets the reader see the end of input. When it stays
            // open, the commands themselves must end the process, for instance with "quit".
            if (!inputStaysOpen)
                ::close(input[1]);
            const auto numbers = json::array({scene.document->windowNumber(), scene.panel->windowNumber()}).dump() + "\n";
            // Written straight to the output before the channel opens, so this line comes ahead of
            // the answers.
            if (::write(output, numbers.data(), numbers.size()) != static_cast<ssize_t>(numbers.size()))
                ::_exit(96);
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output, STDOUT_FILENO);
            // Standard input and output must already be the pipes at this point, as the channel
            // takes its commands and gives its answers there.
            AutomationChannel::open();
            NSRunLoop::mainRunLoop()->run();
            ::_exit(95);
        });
        session.answers = jsonLines(session.child.output);
        // A child that failed early may have written no line at all. The answers then stay empty,
        // and the size checks in the tests report it along with the status.
        if (!session.answers.empty()) {
            session.documentNumber = session.answers.front()[0];
            session.panelNumber = session.answers.front()[1];
            // Removes the numbers, so that answers[0] is the first answer of the channel.
            session.answers.erase(session.answers.begin());
        }
        return session;
    }

    static std::string number(const Ref<NSWindow>& window) { return std::to_string(window->windowNumber()); }

    // Looks through the flat list of a window's or drawer's views. A view without an identifier
    // has a null id and matches no name. If nothing matches, the test is marked as failed and gets
    // a null value back, but it keeps running.
    static json viewWithId(const json& views, const std::string& identifier)
    {
        for (const auto& view : views)
            if (view["id"] == identifier)
                return view;
        ADD_FAILURE() << "no view " << identifier << " in " << views.dump();
        return nullptr;
    }
};

TEST_F(WindowCommands, WindowsListsTheWindowsOnScreenFrontToBackWithTheirViews)
{
    // The second command carries an argument that "windows" does not take, and has to be answered
    // with an error.
    auto session = run([](const Scene&) { return std::vector<std::string>{"windows", "windows now"}; });
    ASSERT_TRUE(session.child.finished);
    ASSERT_EQ(session.answers.size(), 2u) << session.child.output << " status " << session.child.status;
    EXPECT_TRUE(session.answers[1].contains("error")) << session.answers[1];
    const auto windows = session.answers[0]["windows"];
    ASSERT_EQ(windows.size(), 2u) << windows.dump();
    const auto& panel = windows[0];
    const auto& document = windows[1];
    EXPECT_EQ(panel["number"], session.panelNumber);
    EXPECT_EQ(panel["title"], "Panel");
    EXPECT_EQ(panel["class"], "NSPanel");
    EXPECT_EQ(panel["key"], true);
    EXPECT_EQ(panel["drawer"], nullptr);
    EXPECT_EQ(panel["views"], json::array());
    EXPECT_EQ(document["number"], session.documentNumber);
    EXPECT_EQ(document["class"], "NSWindow");
    EXPECT_EQ(document["visible"], true);
    EXPECT_EQ(document["key"], false);
    EXPECT_EQ(document["frame"].size(), 4u);

    const auto& views = document["views"];
    // Compares the whole object, so a missing or an additional key fails as well. Properties a
    // plain button lacks, such as cells or text, are present as null.
    EXPECT_EQ(viewWithId(views, "push"), json::parse(R"({"id": "push", "class": "NSButton", "title": "Push", "frame": [10, 10, 80, 24],
        "enabled": true, "hidden": false, "state": 0, "value": "0", "tag": 0, "action": "record:", "cells": null, "selectedTag": null, "text": null})"))
        << views.dump();
    // The tree is there: a view within a hidden one, the text view in its
    // scroll view, each after the view that holds it.
    std::vector<std::string> order;
    for (const auto& view : views)
        order.push_back(view["id"].is_string() ? view["id"].get<std::string>() : "-");
    // The "-" is the hidden group without an identifier, followed by the button inside it. A
    // hidden view is listed like the others and only marked as hidden.
    EXPECT_EQ(order, (std::vector<std::string>{"push", "box", "hiddenButton", "disabledButton", "-", "inner", "quit", "toggleDrawer", "ask", "radio", "size", "secret", "log", "scroll", "text"}));
    EXPECT_EQ(viewWithId(views, "hiddenButton")["hidden"], true);
    EXPECT_EQ(viewWithId(views, "disabledButton")["enabled"], false);
    EXPECT_EQ(viewWithId(views, "size")["value"], "14");
    EXPECT_EQ(viewWithId(views, "secret")["value"], nullptr);
    EXPECT_EQ(session.child.output.find("hunter2"), std::string::npos);
    const auto radio = viewWithId(views, "radio");
    EXPECT_EQ(radio["cells"], json::parse(R"([{"title": "One", "tag": 0, "enabled": true, "state": 1}, {"title": "Two", "tag": 1, "enabled": true, "state": 0},
        {"title": "Three", "tag": 2, "enabled": false, "state": 0}])"));
    EXPECT_EQ(radio["selectedTag"], 0);
    EXPECT_EQ(radio["title"], nullptr);
    const auto text = viewWithId(views, "text");
    EXPECT_EQ(text["text"]["string"], "ab\tc\naaaa bbbb");
    EXPECT_EQ(text["enabled"], nullptr);
    EXPECT_EQ(text["value"], nullptr);
    EXPECT_EQ(text["tag"], -1);

    const auto& drawer = document["drawer"];
    // The drawer is reported inside its parent window and not as a window of its own. Its views
    // are listed even while it is closed.
    EXPECT_EQ(drawer["state"], NSDrawerClosedState);
    EXPECT_EQ(drawer["edge"], NSMinYEdge);
    ASSERT_EQ(drawer["views"].size(), 1u) << drawer.dump();
    EXPECT_EQ(drawer["views"][0]["id"], "drawerButton");
}

TEST_F(WindowCommands, ClickAndSetWorkTheControlsAndSendTheirActions)
{
    // The drawer has to be toggled before its button is clicked, since a click in a closed drawer
    // is refused.
    auto session = run([](const Scene& scene) {
        const auto document = number(scene.document);
        return std::vector<std::string>{
            "click " + document + " push",
            "click " + document + " box",
            "click " + document + " radio 1",
            "set " + document + " size \"6.5 pt\"",
            "click " + document + " toggleDrawer",
            "idle",
            "click " + document + " drawerButton",
            "windows",
        };
    });
    ASSERT_TRUE(session.child.finished);
    ASSERT_EQ(session.answers.size(), 8u) << session.child.output << " status " << session.child.status;
    // Index 5 is the answer to "idle" and index 7 is the listing, so neither is compared here.
    for (std::size_t i : {0, 1, 2, 3, 4, 6})
        EXPECT_EQ(session.answers[i], (json{{"ok", true}})) << i;
    const auto windows = session.answers[7]["windows"];
    ASSERT_EQ(windows.size(), 2u) << windows.dump();
    const auto& views = windows[1]["views"];
    // The toggle is missing because its target is the drawer and not the log. Setting the size
    // field sends its action just as a click does, and the matrix appears under its own
    // identifier, not that of a cell.
    EXPECT_EQ(viewWithId(views, "log")["value"], "push box radio size drawerButton ");
    EXPECT_EQ(viewWithId(views, "box")["state"], NSOnState);
    EXPECT_EQ(viewWithId(views, "push")["state"], NSOffState);
    EXPECT_EQ(viewWithId(views, "radio")["selectedTag"], 1);
    EXPECT_EQ(viewWithId(views, "size")["value"], "6.5 pt");
    EXPECT_EQ(windows[1]["drawer"]["state"], NSDrawerOpenState);
}

struct Refused {
    const char* command; // WINDOW stands for the document's number
    const char* reason;  // a part of the error
};

// GoogleTest finds this function by the type of the parameter and uses it to show the command in
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.command; }

class WindowCommandRefusals : public WindowCommands, public testing::WithParamInterface<Refused> {};

TEST_P(WindowCommandRefusals, AnswerAnErrorAndChangeNothing)
{
    // GetParam is static, so the lambda can read the parameter without capturing anything.
    auto session = run([](const Scene& scene) {
        auto command = std::string(GetParam().command);
        // Fills in the number that exists only once the scene is built: for a window 12, "click
        // WINDOW radio 7" becomes "click 12 radio 7". A command without the word goes out
        // unchanged, as the one for window 999999 does.
        if (auto at = command.find("WINDOW"); at != std::string::npos)
            command.replace(at, 6, number(scene.document));
        return std::vector<std::string>{"windows", command, "windows"};
    });
    ASSERT_TRUE(session.child.finished);
    ASSERT_EQ(session.answers.size(), 3u) << session.child.output << " status " << session.child.status;
    ASSERT_TRUE(session.answers[1].contains("error")) << session.answers[1];
    EXPECT_NE(session.answers[1]["error"].get<std::string>().find(GetParam().reason), std::string::npos) << session.answers[1];
    // The listings before and after must be equal in full. As they include the log field, this
    // also shows that no action was sent.
    EXPECT_EQ(session.answers[2], session.answers[0]);
}

// Each reason needs to be only a part of the error text. Tag 2 belongs to the disabled cell and
// tag 7 to no cell, so the two matrix refusals differ. The last text field case fails because 6
// without quotes is a JSON number.
INSTANTIATE_TEST_SUITE_P(WindowCommands, WindowCommandRefusals, testing::Values(
    Refused{"click WINDOW hiddenButton", "hidden"},
    Refused{"click WINDOW inner", "hidden"},
    Refused{"click WINDOW disabledButton", "disabled"},
    Refused{"click WINDOW drawerButton", "closed drawer"},
    Refused{"click WINDOW radio 2", "disabled"},
    Refused{"click WINDOW radio 7", "no cell with tag 7"},
    Refused{"click WINDOW radio", "tag"},
    Refused{"click WINDOW radio one", "tag"},
    Refused{"click WINDOW push 1", "no tag"},
    Refused{"click WINDOW log", "neither a button nor a matrix"},
    Refused{"click WINDOW nothing", "no view \"nothing\""},
    Refused{"click 999999 push", "no window 999999"},
    Refused{"click first push", "number"},
    Refused{"click WINDOW", "click takes"},
    Refused{"set WINDOW log \"x\"", "not editable"},
    Refused{"set WINDOW push \"x\"", "not a text field"},
    Refused{"set WINDOW size 6", "JSON string"},
    Refused{"layout WINDOW push", "not a text view"},
    Refused{"layout WINDOW text more", "layout takes"}));

TEST_F(WindowCommands, LayoutGivesTheLinesOfATextViewInItsScrollViewsWidth)
{
    auto session = run([](const Scene& scene) { return std::vector<std::string>{"layout " + number(scene.document) + " text"}; });
    ASSERT_TRUE(session.child.finished);
    ASSERT_EQ(session.answers.size(), 1u) << session.child.output << " status " << session.child.status;
    // DejaVu Sans Mono at 14 points: seven characters to the 60 points of
    // the scroll view (the text view itself is 20 wide), a trailing space
    // hanging past them; "c" at the first default tab stop.
    const double lineHeight = (1901.0 + 483) / 2048 * 14;
    // The first line counts five characters, "ab", the tab, "c" and the line break, but its
    // fragments cover four, as the break belongs to neither. "aaaa bbbb" needs nine characters
    // where seven fit, so it breaks after the space at location 9, and "bbbb" starts the third
    // line at 10.
    EXPECT_EQ(session.answers[0], (json{{"width", 60}, {"lines", {
        {{"location", 0}, {"length", 5}, {"y", 0}, {"fragments", {{{"location", 0}, {"length", 3}, {"x", 0}}, {{"location", 3}, {"length", 1}, {"x", 28}}}}},
        {{"location", 5}, {"length", 5}, {"y", lineHeight}, {"fragments", {{{"location", 5}, {"length", 5}, {"x", 0}}}}},
        {{"location", 10}, {"length", 4}, {"y", 2 * lineHeight}, {"fragments", {{{"location", 10}, {"length", 4}, {"x", 0}}}}},
    }}})) << session.answers[0].dump();
}

TEST_F(WindowCommands, AButtonThatQuitsAnswersBeforeTheProcessEnds)
{
    auto session = run([](const Scene& scene) { return std::vector<std::string>{"click " + number(scene.document) + " quit"}; });
    ASSERT_TRUE(session.child.finished);
    EXPECT_EQ(session.answers, (std::vector<json>{{{"ok", true}}}));
    // Checks for a normal exit with status 0, which rules out both a signal and the codes the
    // child uses for its own failures.
    EXPECT_TRUE(WIFEXITED(session.child.status) && WEXITSTATUS(session.child.status) == 0) << session.child.status;
}

} // namespace

// Stands outside the unnamed namespace but can use its names, since they are visible throughout
// the same source file.
TEST_F(WindowCommands, CommandsReadWithAClickGoOnWhileTheModalSessionItBeganWaits)
{
    auto session = run([](const Scene& scene) {
        const auto document = number(scene.document);
        // The answers do not follow the order of the commands. The click waits in its alert, so
        // "modal" is answered first, then "answer", then the click and finally "quit". The input
        // stays open, which leaves "quit" to end the process.
        return std::vector<std::string>{"click " + document + " ask", "modal", R"(answer {"button": "Cancel"})", "quit"};
    }, true);
    ASSERT_TRUE(session.child.finished) << session.child.output;
    ASSERT_EQ(session.answers.size(), 4u) << session.child.output;
    EXPECT_EQ(session.answers[0]["modal"]["title"], "Sure?");
    EXPECT_EQ(session.answers[1], json::parse(R"({"ok": true})"));
    // The click answers once its alert is gone, before the quit.
    EXPECT_EQ(session.answers[2], json::parse(R"({"ok": true})"));
    EXPECT_EQ(session.answers[3], json::parse(R"({"ok": true})"));
}
