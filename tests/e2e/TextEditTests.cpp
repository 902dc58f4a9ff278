/*
 * Runs the TextEdit bundle as a separate process, steers it with text commands and compares its
 * JSON answers, exit status and standard error with expected values. The fixture prepares a
 * scratch root first, and start() hands that root's environment to the process. From there a test
 * either uses command(), which returns the answer, or splits the exchange into send() and
 * readAnswer() when something has to happen in between. Tests about quitting finish with
 * waitForExit(), and the log is read after that.
 */
#include "e2e/AutomatedApp.h"
#include "e2e/ChannelWindows.h"

#include <gtest/gtest.h>

#include <csignal>

namespace e2e {
namespace {

// GoogleTest builds a new fixture for each test, so tests do not share a scratch root. The app
// pointers are locals of the test body and are therefore destroyed before root.
class TextEdit : public ::testing::Test {
protected:
    void SetUp() override { root.writeFontCatalog(); }

    std::unique_ptr<AutomatedApp> start(const std::filesystem::path& bundle = productPath("TextEdit.app"))
    {
        return std::make_unique<AutomatedApp>(bundle, root.environment());
    }

    // Returns a copy of the first match. Elements must have a "title" key, because operator[] on a
    // const json object does not allow a missing one. Without a match the failure is recorded but
    // the test goes on: the null result can still be indexed by the caller and yields null again.
    static json itemTitled(const json& items, const std::string& title)
    {
        for (const auto& item : items)
            if (item["title"] == title)
                return item;
        ADD_FAILURE() << "no item " << title << " in " << items.dump();
        return nullptr;
    }

    ScratchRoot root;
};

TEST_F(TextEdit, MenusAreTheInterfaceFilesTree)
{
    auto app = start();
    auto menus = app->command("menus")["menus"];
    ASSERT_TRUE(menus.is_array()) << menus.dump();
    std::vector<std::string> bar;
    for (const auto& item : menus)
        bar.push_back(item["title"]);
    EXPECT_EQ(bar, (std::vector<std::string>{"TextEdit", "File", "Edit", "Format", "Window", "Help"}));

    auto quit = itemTitled(itemTitled(menus, "TextEdit")["submenu"], "Quit TextEdit");
    // Comparing the whole object also fails on an extra or missing key, which checks of single
    // fields would let through.
    EXPECT_EQ(quit, (json{{"title", "Quit TextEdit"}, {"separator", false}, {"enabled", true}, {"image", nullptr}, {"representedObject", nullptr}, {"action", "terminate:"}, {"submenu", nullptr}}));
    // The separator is reached by position. The refused command choose ["TextEdit", 1] further
    // down relies on the same entry.
    auto separator = itemTitled(menus, "TextEdit")["submenu"][1];
    EXPECT_EQ(separator["separator"], true);
    EXPECT_EQ(separator["enabled"], false);

    auto format = itemTitled(menus, "Format");
    EXPECT_EQ(format["action"], nullptr);
    ASSERT_TRUE(format["submenu"].is_array());
    auto font = format["submenu"][0];
    EXPECT_EQ(font["title"], "Font");
    std::vector<std::string> fontItems;
    for (const auto& item : font["submenu"])
        fontItems.push_back(item["title"]);
    EXPECT_EQ(fontItems, (std::vector<std::string>{"Show Fonts", "Bold", "Italic"}));
    EXPECT_EQ(font["submenu"][0]["action"], "orderFrontFontPanel:");
    EXPECT_EQ(format["submenu"][1]["title"], "Text");
    // A menu without entries has an empty array as submenu, while a plain item such as Quit
    // TextEdit has null.
    EXPECT_EQ(itemTitled(menus, "Window")["submenu"], json::array());
}

TEST_F(TextEdit, ChoosingQuitAnswersAndEndsTheProcessCleanly)
{
    auto app = start();
    EXPECT_EQ(app->command(R"(choose ["TextEdit", "Quit TextEdit"])"), (json{{"ok", true}}));
    EXPECT_EQ(app->waitForExit(), 0);
}

TEST_F(TextEdit, QuitEndOfInputAndTerminationSignalsAllExitWithStatusZero)
{
    {
        auto app = start();
        EXPECT_EQ(app->command("quit"), (json{{"ok", true}}));
        EXPECT_EQ(app->waitForExit(), 0);
    }
    {
        auto app = start();
        app->send("idle");
        // Input ends before the answer to idle has been read, so the command already sent must
        // still be answered before the process exits.
        app->closeInput();
        EXPECT_EQ(app->readAnswer(), (json{{"idle", true}, {"beeps", 0}}));
        EXPECT_EQ(app->waitForExit(), 0);
    }
    {
        auto app = start();
        // The answer shows that the application is up and handling commands. A signal sent right
        // after the start could arrive before it is handled and end the process by the signal
        // instead of with status 0.
        EXPECT_EQ(app->command("idle")["idle"], true);
        ::kill(app->pid(), SIGTERM);
        EXPECT_EQ(app->waitForExit(), 0);
    }
    // Also while a panel waits for its answer.
    for (const int signal : {SIGTERM, SIGINT}) {
        auto app = start();
        // Uses send() because the test goes on while the panel is open; the signal must arrive
        // before the panel is answered.
        app->send(R"(choose ["File", "Print…"])");
        EXPECT_EQ(awaitModal(*app)["kind"], "print") << signal;
        ::kill(app->pid(), signal);
        EXPECT_EQ(app->waitForExit(), 0) << signal;
    }
}

TEST_F(TextEdit, TypingSelectingAndTheTextsRuns)
{
    auto app = start();
    auto empty = app->command("text");
    // Empty text has no runs, so the font for the next typing is reported separately as
    // typingFont.
    EXPECT_EQ(empty, (json{{"string", ""}, {"selectedRange", {0, 0}}, {"runs", json::array()}, {"typingFont", {{"font", "DejaVuSans"}, {"size", 12.0}}}}));
    EXPECT_EQ(app->command("selectedFont"), (json{{"font", "DejaVuSans"}, {"size", 12.0}}));

    EXPECT_EQ(app->command(R"(type "Hello world")"), (json{{"ok", true}}));
    auto typed = app->command("text");
    EXPECT_EQ(typed["string"], "Hello world");
    EXPECT_EQ(typed["selectedRange"], json({11, 0}));
    EXPECT_EQ(typed["runs"], json::parse(R"([{"location": 0, "length": 11, "font": "DejaVuSans", "size": 12.0}])"));

    EXPECT_EQ(app->command("select 0 5"), (json{{"ok", true}}));
    // The raw literal leaves the escapes as they are, so the application receives a JSON surrogate
    // pair and has to decode it. The typed text replaces the selected "Hello".
    EXPECT_EQ(app->command(R"(type "Howdy, \u00e9\ud83d\ude00")"), (json{{"ok", true}}));
    auto replaced = app->command("text");
    EXPECT_EQ(replaced["string"], "Howdy, \u00e9\U0001F600 world");
    // Lengths and locations count UTF-16 units: the emoji is two.
    EXPECT_EQ(replaced["selectedRange"], json({10, 0}));
    // 11 units less the 5 replaced plus the 10 typed make 16, so the first run spans the whole
    // text.
    EXPECT_EQ(replaced["runs"][0]["length"], 16);

    EXPECT_EQ(app->command(R"(choose ["Edit", "Select All"])"), (json{{"ok", true}}));
    EXPECT_EQ(app->command("text")["selectedRange"], json({0, 16}));
    EXPECT_EQ(app->command("selectedFont"), (json{{"font", "DejaVuSans"}, {"size", 12.0}}));
    EXPECT_EQ(app->command(R"(choose ["Format", "Font", "Show Fonts"])"), (json{{"ok", true}}));

    // The font panel in front of the document, which stays key.
    auto windows = app->command("windows")["windows"];
    ASSERT_EQ(windows.size(), 2u) << windows.dump();
    EXPECT_EQ(windows[0]["class"], "NSFontPanel");
    EXPECT_EQ(windows[0]["key"], false);
    EXPECT_EQ(windows[1]["title"], "Untitled");
    EXPECT_EQ(windows[1]["key"], true);
    EXPECT_EQ(windows[1]["frame"], json({0, 0, 600, 400}));
    ASSERT_EQ(windows[1]["views"].size(), 1u);
    EXPECT_EQ(windows[1]["views"][0]["class"], "NSTextView");
    EXPECT_EQ(windows[1]["views"][0]["text"], app->command("text"));

    // Closing the document leaves no text to address.
    EXPECT_EQ(app->command(R"(choose ["File", "Close"])"), (json{{"ok", true}}));
    windows = app->command("windows")["windows"];
    ASSERT_EQ(windows.size(), 1u) << windows.dump();
    EXPECT_EQ(windows[0]["class"], "NSFontPanel");
    // The font panel is still open but does not count as a main window.
    EXPECT_EQ(app->command("text"), (json{{"error", "the application has no main window"}}));
    EXPECT_EQ(app->command("select 0 0"), (json{{"error", "the application has no main window"}}));
}

TEST_F(TextEdit, BadCommandsAnswerAnErrorAndChangeNothing)
{
    auto app = start();
    // The three characters set the bounds for the ranges below: "select 2 5" would end at 7 and
    // "select 4 0" starts past the end. With longer text both could become valid.
    ASSERT_EQ(app->command(R"(type "abc")"), (json{{"ok", true}}));
    const auto before = app->command("text");
    const char* commands[] = {
        "",
        "frobnicate",
        "menus please",
        "idle now",
        "choose",
        "choose [",
        "choose []",
        "choose {\"title\": \"File\"}",
        "choose [\"Nope\"]",
        "choose [\"Format\"]",
        "choose [99]",
        "choose [-1]",
        "choose [1.5]",
        "choose [\"TextEdit\", 0, 0]",
        "choose [\"TextEdit\", 1]",
        "select",
        "select 1",
        "select 1 2 3",
        "select a b",
        "select -1 0",
        "select 2 5",
        "select 4 0",
        "select 99999999999999999999 0",
        "type abc",
        "type 5",
        "type [\"a\"]",
        "text 1",
        "selectedFont x",
        "windows 1",
        "click",
        "click 1",
        "set 1",
        "layout",
        "layout x y",
    };
    // One process takes the whole list, so a refused command must also leave it able to answer the
    // next.
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        auto answer = app->command(command);
        ASSERT_TRUE(answer.is_object()) << answer.dump();
        // contains() comes first because operator[] on this non-const object would insert a
        // missing key and distort the size check that follows.
        EXPECT_TRUE(answer.contains("error") && answer["error"].is_string() && !answer["error"].get<std::string>().empty()) << answer.dump();
        EXPECT_EQ(answer.size(), 1u) << answer.dump();
    }
    EXPECT_EQ(app->command("text"), before);
    EXPECT_EQ(app->command("idle"), (json{{"idle", true}, {"beeps", 0}}));
}

TEST_F(TextEdit, ADamagedInterfaceFileLogsOneLineAndRunsWithoutMenus)
{
    // The first text leaves the entry's brace unclosed; the second is well formed but its entry
    // has no Title.
    const std::string damaged[] = {"{ MainMenu = ( { Title = File; ); }", "{ MainMenu = ( { Action = \"terminate:\"; } ); }"};
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        auto copy = root.copyApplication(productPath("TextEdit.app"), "Safari", text);
        auto app = start(copy);
        // Null means there is no main menu at all, as opposed to an empty array.
        EXPECT_EQ(app->command("menus"), (json{{"menus", nullptr}}));
        EXPECT_EQ(app->command("choose [0]"), (json{{"error", "the application has no main menu"}}));
        // The document window is there all the same.
        EXPECT_EQ(app->command("text")["string"], "");
        EXPECT_EQ(app->command("quit"), (json{{"ok", true}}));
        // Waits for the exit first, so that the log is complete when its lines are counted.
        ASSERT_EQ(app->waitForExit(), 0);
        auto log = app->standardError();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find(" Safari["), std::string::npos) << log;
        EXPECT_NE(log.find("Could not load the main interface file MainMenu"), std::string::npos) << log;
    }
}

TEST_F(TextEdit, AnApplicationWithoutFormatMenu)
{
    // The Window menu has a Role but no Items, and still has to show up with an empty submenu.
    auto copy = root.copyApplication(productPath("TextEdit.app"), "Plain", R"({ MainMenu = ( { Title = Plain; Items = ( { Title = Quit; Action = "terminate:"; } ); }, { Title = Window; Role = Windows; } ); })");
    auto app = start(copy);
    auto menus = app->command("menus")["menus"];
    ASSERT_EQ(menus.size(), 2u) << menus.dump();
    EXPECT_EQ(menus[1]["submenu"], json::array());
    // A path may mix positions and titles: 0 is the Plain menu, "Quit" the item in it.
    EXPECT_EQ(app->command(R"(choose [0, "Quit"])"), (json{{"ok", true}}));
    EXPECT_EQ(app->waitForExit(), 0);
    EXPECT_EQ(app->standardError(), "");
}

} // namespace
} // namespace e2e
