/*
 * Drives the modal dialogs that GTK shows for alerts, folder and file choosers, passwords and
 * printing, with real key presses and clicks from xdotool. A modal call does not return to the
 * test until its session is answered, so each test first sets up a StepRunner, whose timer fires
 * inside the session's own loop and acts on the dialog from there. The blocking call then returns
 * the answer, which the test compares with what the steps did. The tests share the one current
 * modal dialog, so several wait for it to go before they move on or end.
 */
#include "GtkTesting.h"
#include "WindowManagerClose.h"

#include "PdfPages.h"
#include "appkit/FontCatalogFixture.h"
#include "appkit/ModalSession.h"
#include "appkit/NSAlert.h"
#include "appkit/NSApplication.h"
#include "appkit/NSFont.h"
#include "appkit/NSOpenPanel.h"
#include "appkit/NSPrintInfo.h"
#include "appkit/NSTextView.h"
#include "appkit/NSWindow.h"
#include "apps/RunProgram.h"
#include "foundation/Foundation.h"
#include "gtk/ModalDialogs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// What a test does while a session waits: each step's action once its
// condition holds, in turn, from a timer of the common modes, so that the
// steps run inside the session's modal loop.
struct Step {
    // Asked again at every tick until it holds. Later steps are not looked at before then, so a
    // condition may rely on what earlier steps stored.
    std::function<bool()> ready;
    std::function<void()> act;
};

// Make one after the locals that its steps capture by reference and before the modal call: it then
// stops before those locals are destroyed, and its timer is already in the run loop when the
// session starts to wait.
class StepRunner {
public:
    explicit StepRunner(std::vector<Step> steps) : steps_(std::move(steps))
    {
        // At most one step runs per tick of 20 ms, so even a condition that already holds gives
        // the dialog a turn of the loop between two actions. The index moves on before the action
        // runs, so an action that turns the run loop itself cannot start the same step twice.
        timer_ = std::make_shared<NSTimer>(0.02, true, [this](const Ref<NSTimer>&) {
            if (next_ < steps_.size() && steps_[next_].ready())
                steps_[next_++].act();
        }, nullptr);
        NSRunLoop::mainRunLoop()->addTimer(timer_, NSRunLoopCommonModes);
    }
    // The timer repeats and its callback holds a bare pointer to this object, so it must stop
    // before the steps go away.
    ~StepRunner() { timer_->invalidate(); }
    // A copy would share the timer, whose callback keeps pointing at the first object.
    StepRunner(const StepRunner&) = delete;
    StepRunner& operator=(const StepRunner&) = delete;

    // Counts the steps whose action has been started. Tests compare it with the number of steps to
    // tell that the answer came by way of the dialog.
    std::size_t done() const { return next_; }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    Ref<NSTimer> timer_;
};

// A dialog exists a little before it is mapped, and keys sent in between would not reach it.
// Without a dialog the first test fails and GTK is not asked about a null widget.
bool dialogShown() { return currentModalDialog() && gtk_widget_get_mapped(currentModalDialog()); }

// Real keys for the dialog, which gets the keyboard's focus first.
void keysToDialog(const std::string& keys)
{
    // A failed ASSERT leaves only this function: the calling step goes on, and the test's modal
    // call keeps waiting for an answer.
    ASSERT_EQ(xdotool("windowfocus --sync " + windowIdOf(currentModalDialog())), 0);
    ASSERT_EQ(xdotool(keys), 0) << keys;
}

// A real click on the dialog's button for `response`.
void clickButton(GtkWidget* dialog, gint response)
{
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    ASSERT_NE(button, nullptr);
    int x = 0, y = 0, left = 0, top = 0;
    // The middle of the button in the dialog's coordinates, to which the origin of the dialog's
    // window on the screen is added. A button of 80 by 30 at (200, 100) in a dialog at (300, 400)
    // is clicked at (540, 515).
    gtk_widget_translate_coordinates(button, dialog, gtk_widget_get_allocated_width(button) / 2, gtk_widget_get_allocated_height(button) / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(dialog), &left, &top);
    ASSERT_EQ(xdotool("mousemove " + std::to_string(left + x) + " " + std::to_string(top + y) + " click 1"), 0);
}

// The labels of the dialog's buttons from left to right.
std::vector<std::string> buttonLabels(GtkWidget* dialog)
{
    std::vector<std::string> labels;
    // The button of response 0 serves only to find the box that holds all the buttons, so the
    // dialog must have one.
    GtkWidget* defaultButton = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0);
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(defaultButton)));
    for (GList* item = buttons; item; item = item->next)
        if (GTK_IS_BUTTON(item->data))
            labels.push_back(gtk_button_get_label(GTK_BUTTON(item->data)));
    // The list belongs to the caller but the widgets in it do not, so only the list is freed.
    g_list_free(buttons);
    return labels;
}

class GtkDialogs : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        useFonts(dejaVuFonts());
        startedPresenter();
        ModalSession::setAnswerable(true);
    }
    void TearDown() override
    {
        // The dialog may outlast its session by some turns of the main loop. Waiting here keeps it
        // from being taken for the next test's dialog.
        EXPECT_TRUE(runMainLoopUntil([] { return currentModalDialog() == nullptr; }));
        FontCatalogTest::TearDown();
    }
};

TEST_F(GtkDialogs, AnAlertShowsItsButtonsTakesReturnAndClosingAnswersForIt)
{
    struct Case {
        const char* name;
        const char* cancelTitle;
        std::function<void()> act;
        NSInteger returned;
    };
    // The focus starts on the default button at the right, so Left moves to "Don't Save" and space
    // presses it. The two cases that close the window differ only in the third button's title:
    // with "Cancel" closing answers for that button, with "Later" it answers as the default
    // button.
    const std::vector<Case> cases = {
        {"Return", "Cancel", [] { keysToDialog("key Return"); }, NSAlertDefaultReturn},
        {"a click on the alternate button", "Cancel", [] { keysToDialog("key Left space"); }, NSAlertAlternateReturn},
        {"closed with a Cancel button", "Cancel", [] { EXPECT_TRUE(askWindowToClose(std::stoul(windowIdOf(currentModalDialog())))); }, NSAlertOtherReturn},
        {"closed without one", "Later", [] { EXPECT_TRUE(askWindowToClose(std::stoul(windowIdOf(currentModalDialog())))); }, NSAlertDefaultReturn},
        {"Escape", "Cancel", [] { keysToDialog("key Escape"); }, NSAlertOtherReturn},
    };
    for (const auto& testCase : cases) {
        std::vector<std::string> labels;
        // The labels are read while the dialog is up, since it goes once the alert is answered.
        StepRunner steps({{dialogShown, [&] {
            labels = buttonLabels(currentModalDialog());
            testCase.act();
        }}});
        // Blocks until the step above has answered. The trailing 3 fills the %d of the message.
        const NSInteger returned = NSRunAlertPanel("Save changes?"_ns, "The document has %d changes.", "Save"_ns, "Don't Save"_ns, NSString::fromUTF8(testCase.cancelTitle), 3);
        EXPECT_EQ(returned, testCase.returned) << testCase.name;
        EXPECT_EQ(labels, (std::vector<std::string>{testCase.cancelTitle, "Don't Save", "Save"})) << testCase.name;
        // The next case's step waits for any mapped dialog, so this one must be gone first.
        EXPECT_TRUE(runMainLoopUntil([] { return currentModalDialog() == nullptr; })) << testCase.name;
    }
}

// The presenter starts once GTK is connected, which may be while an alert
// already waits: the alert shows then and takes the user's answer.
using GtkDialogsBeforeTheStart = FontCatalogTest;

TEST_F(GtkDialogsBeforeTheStart, AnAlertThatWaitsAsThePresenterStartsShows)
{
    useFonts(dejaVuFonts());
    ModalSession::setAnswerable(true);
    const auto started = std::chrono::steady_clock::now();
    bool presenterStarted = false;
    StepRunner steps({
        {[] { return ModalSession::current() != nullptr; }, [&] {
            // The session already waits with nothing on screen, which is the state that the
            // presenter has to pick up when it starts.
            EXPECT_EQ(currentModalDialog(), nullptr);
            startedPresenter();
            presenterStarted = true;
        }},
        // Shown, or else answered for it in the end, so that the test ends.
        {[&] { return dialogShown() || std::chrono::steady_clock::now() - started > std::chrono::seconds(10); }, [] {
            // The fallback answers for Cancel, so a dialog that never shows fails the comparison
            // below after ten seconds and does not hang the test. An answer that is accepted gives
            // back no refusal, hence EXPECT_FALSE.
            if (dialogShown())
                keysToDialog("key Return");
            else
                EXPECT_FALSE(ModalSession::current()->answer(R"({"button": "Cancel"})"));
        }},
    });
    EXPECT_EQ(NSRunAlertPanel("Save changes?"_ns, "The document has changes.", "Save"_ns, nullptr, "Cancel"_ns), NSAlertDefaultReturn);
    EXPECT_TRUE(presenterStarted);
    EXPECT_TRUE(runMainLoopUntil([] { return currentModalDialog() == nullptr; }));
}

// With no automation channel to answer it, an application that asked for
// the GTK presenter shows its alert there, even one that begins while GTK
// still connects.
TEST_F(GtkDialogsBeforeTheStart, AnAlertShowsThroughTheGtkPresenterAloneAndTakesTheUsersAnswer)
{
    useFonts(dejaVuFonts());
    ::setenv("TOOLKIT_PRESENTER", "gtk", 1);
    // Comes after the environment variable that asks for the GTK presenter, and the alert follows
    // at once, without waiting for the connection to be made.
    connectPresenter();
    StepRunner steps({{dialogShown, [] { keysToDialog("key Left space"); }}});
    EXPECT_EQ(NSRunAlertPanel("Save changes?"_ns, "The document has changes.", "Save"_ns, "Don't Save"_ns, nullptr), NSAlertAlternateReturn);
    // The step must have run: the alternate return then comes from the keys and not from an alert
    // that was answered without a dialog.
    EXPECT_EQ(steps.done(), 1u);
    EXPECT_TRUE(runMainLoopUntil([] { return currentModalDialog() == nullptr; }));
}

TEST_F(GtkDialogs, TheFolderChooserAnswersAFolderWithinTheRootAndRefusesOneOutside)
{
    std::filesystem::create_directories(host("/Users/ann/Fonts"));
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    StepRunner steps({
        {dialogShown, [] {
            EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(currentModalDialog())), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
            // Ctrl+L opens the chooser's location entry, and the pause lets it appear. "Fonts" is
            // a relative name, taken from the folder that the panel was opened in, /Users/ann.
            // Return follows in a step of its own.
            keysToDialog("key ctrl+l sleep 0.3 type --delay 20 Fonts");
        }},
        {[] { return true; }, [] { keysToDialog("sleep 0.3 key Return"); }},
    });
    EXPECT_EQ(panel->runModalForDirectory("/Users/ann"_ns, nullptr, nullptr), NSOKButton);
    // The answer is a path of the platform, without the host's root in front of it.
    EXPECT_EQ(panel->filename()->UTF8String(), "/Users/ann/Fonts");

    // A folder of the host outside the root is not the platform's to choose:
    // the chooser, gone there, stays with the reason, until cancelled.
    const auto outside = std::filesystem::path(root).parent_path().string();
    // Kept across the steps, because a refusal leaves the same dialog open and the later steps
    // look at it again.
    GtkWidget* refused = nullptr;
    StepRunner moreSteps({
        {dialogShown, [&] {
            refused = currentModalDialog();
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(refused), outside.c_str());
        }},
        {[&] {
            // GTK changes folder asynchronously, so this polls until the chooser has arrived. The
            // string is newly allocated at each call and may be null, which the condition below
            // allows for.
            std::unique_ptr<gchar, decltype(&g_free)> folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(refused)), &g_free);
            return folder && outside == folder.get();
        }, [&] { clickButton(refused, GTK_RESPONSE_ACCEPT); }},
        {[&] {
            // The reason for the refusal appears as a label in the chooser's extra widget, and
            // there may be none before the click is handled.
            GtkWidget* extra = gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(refused));
            return extra && std::string(gtk_label_get_text(GTK_LABEL(extra))).find("outside the platform's root") != std::string::npos;
        }, [] { keysToDialog("key Escape"); }},
    });
    EXPECT_EQ(panel->runModalForDirectory("/Users/ann"_ns, nullptr, nullptr), NSCancelButton);
    // Escape alone would also give NSCancelButton. All three steps having run shows that the
    // refusal was on screen before the dialog was cancelled.
    EXPECT_EQ(moreSteps.done(), 3u);
}

TEST_F(GtkDialogs, TheFileChooserShowsTheGivenTypesAndAnswersEveryFileChosen)
{
    std::filesystem::create_directories(host("/Users/ann/Samples"));
    // notes.txt is there to be left out: if the type filter let it through, Ctrl+A would select it
    // too and the answer would hold three names.
    for (const char* name : {"a.tiff", "b.tiff", "notes.txt"})
        std::ofstream(host(std::string("/Users/ann/Samples/") + name)) << "x";
    auto panel = NSOpenPanel::openPanel();
    panel->setAllowsMultipleSelection(true);
    StepRunner steps({
        {dialogShown, [] {
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(currentModalDialog());
            EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
            EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
        }},
        // The folder's list, once it shows two files, takes all it shows.
        {[] {
            // The chooser fills its list asynchronously, so there may be no list, no model or too
            // few rows at first. Passing null as the parent counts the top-level rows.
            GtkWidget* list = findDescendant(currentModalDialog(), GTK_TYPE_TREE_VIEW);
            GtkTreeModel* files = list ? gtk_tree_view_get_model(GTK_TREE_VIEW(list)) : nullptr;
            return files && gtk_tree_model_iter_n_children(files, nullptr) >= 2;
        }, [] {
            gtk_widget_grab_focus(findDescendant(currentModalDialog(), GTK_TYPE_TREE_VIEW));
            keysToDialog("key ctrl+a sleep 0.2 key Return");
        }},
    });
    EXPECT_EQ(panel->runModalForDirectory("/Users/ann/Samples"_ns, nullptr, NSArray::arrayWithObjects({"tiff"_ns})), NSOKButton);
    std::vector<std::string> chosen;
    // The local keeps the array alive for the whole loop.
    const auto names = panel->filenames();
    for (const auto& name : names->objects())
        chosen.push_back(cast<NSString>(name)->UTF8String());
    // The order of the selection is not part of what is tested.
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string>{"/Users/ann/Samples/a.tiff", "/Users/ann/Samples/b.tiff"}));
}

// A password prompt whose session takes one password and refuses others,
// noting what it was given.
class PasswordSession final : public ModalSession {
public:
    std::string description() const override { return R"({"kind": "password", "right": "system.privilege.admin", "user": "ann"})"; }
    bool wait() { return run(); }
    std::vector<json> answers;

protected:
    // No value accepts the answer and ends the wait; a string refuses it and is the reason, and
    // the session goes on waiting. A cancel is accepted as well, so that the dialog can always be
    // dismissed.
    std::optional<std::string> takeAnswer(const std::string& text) override
    {
        answers.push_back(json::parse(text));
        // The accepted password holds a quote and a backslash, which come through intact only if
        // the dialog escapes them in its JSON.
        if (answers.back().value("password", "") == R"(se"cr\et)" || answers.back().contains("cancel"))
            return std::nullopt;
        return "the password is not accepted";
    }
};

TEST_F(GtkDialogs, ThePasswordDialogHandsOnWhatWasTypedAndAsksAgainWhenItIsRefused)
{
    PasswordSession session;
    GtkWidget* dialog = nullptr;
    // Finds the password entry by its focus, which also checks that the user can type at once.
    // Gives null when the focus is on anything but an entry.
    auto entryOf = [](GtkWidget* widget) {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
        return focus && GTK_IS_ENTRY(focus) ? GTK_ENTRY(focus) : nullptr;
    };
    // Each Return waits until the entry holds all that was typed, since xdotool's keys arrive one
    // by one. The second password counts 8 characters, quote and backslash included.
    StepRunner steps({
        {dialogShown, [&] {
            dialog = currentModalDialog();
            ASSERT_NE(entryOf(dialog), nullptr);
            EXPECT_FALSE(gtk_entry_get_visibility(entryOf(dialog)));
            keysToDialog("type --delay 20 wrong");
        }},
        {[&] { return std::string(gtk_entry_get_text(entryOf(dialog))) == "wrong"; }, [] { keysToDialog("key Return"); }},
        // Refused: the dialog stays, its entry emptied, for another try.
        {[&] { return session.answers.size() == 1 && std::string(gtk_entry_get_text(entryOf(dialog))).empty(); }, [] { keysToDialog(R"(type --delay 20 'se"cr\et')"); }},
        {[&] { return gtk_entry_get_text_length(entryOf(dialog)) == 8; }, [] { keysToDialog("key Return"); }},
    });
    EXPECT_TRUE(session.wait());
    // Exactly one refused and one accepted answer, each with nothing but the password in it.
    EXPECT_EQ(session.answers, (std::vector<json>{{{"password", "wrong"}}, {{"password", R"(se"cr\et)"}}}));
}

TEST_F(GtkDialogs, ThePrintDialogPrintsToAFileWhatTheToolkitsOwnPdfHolds)
{
    std::filesystem::create_directories(host("/Users/ann/Desktop"));
    auto window = std::make_shared<NSWindow>(NSMakeRect(100, 100, 400, 300));
    window->setTitle("Specimen"_ns);
    auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, 400, 300));
    window->setContentView(view);
    view->setFont(NSFont::fontWithName("DejaVuSerif"_ns, 14));
    std::string text;
    // Enough lines for more than one page, which is asserted further down, so that page breaks are
    // compared too. The leading tabs bring tab stops into the comparison of positions.
    for (int line = 1; line <= 90; ++line)
        text += "\tLine " + std::to_string(line) + " of the specimen\n";
    view->insertText(NSString::fromUTF8(text));
    window->makeKeyAndOrderFront(nullptr);
    // Printing starts only once the presenter has a mapped window for the view.
    ASSERT_TRUE(runMainLoopUntil([&] { return GtkPresenter::running()->windowWidget(window) && gtk_widget_get_mapped(GtkPresenter::running()->windowWidget(window)); }));

    // Through GTK's dialog, to the file that "Print to File" proposes.
    const auto printed = host("/Users/ann/Desktop/Specimen.pdf");
    {
        // The block ends this runner before the second print makes its own.
        StepRunner steps({{dialogShown, [] {
            // GTK has no preview of the toolkit's pages to offer.
            GtkWidget* preview = gtk_dialog_get_widget_for_response(GTK_DIALOG(currentModalDialog()), GTK_RESPONSE_APPLY);
            EXPECT_TRUE(!preview || !gtk_widget_get_visible(preview));
            keysToDialog("sleep 0.5 key Return");
        }}});
        view->print(nullptr);
        EXPECT_EQ(steps.done(), 1u);
    }
    ASSERT_TRUE(std::filesystem::exists(printed));

    // Through the toolkit's own PDF, answered before the dialog is used:
    // the dialog goes with the session.
    {
        // Answers the session directly, as the automation channel would, with the platform's path
        // for the PDF.
        StepRunner steps({{dialogShown, [] { EXPECT_FALSE(ModalSession::current()->answer(R"({"pdf": "/Users/ann/Toolkit.pdf"})")); }}});
        view->print(nullptr);
        EXPECT_EQ(steps.done(), 1u);
    }
    const auto own = host("/Users/ann/Toolkit.pdf");
    ASSERT_TRUE(std::filesystem::exists(own));

    const auto gtkPages = readPdfPages(printed, root);
    const auto ownPages = readPdfPages(own, root);
    ASSERT_GT(ownPages.size(), 1u);
    // Both this and the word count below are asserted, not just expected, because the loops index
    // both files by the count of one.
    ASSERT_EQ(gtkPages.size(), ownPages.size());
    for (std::size_t page = 0; page < ownPages.size(); ++page) {
        EXPECT_DOUBLE_EQ(gtkPages[page].width, ownPages[page].width);
        EXPECT_DOUBLE_EQ(gtkPages[page].height, ownPages[page].height);
        ASSERT_EQ(gtkPages[page].words.size(), ownPages[page].words.size()) << "page " << page + 1;
        for (std::size_t word = 0; word < ownPages[page].words.size(); ++word) {
            const auto& a = gtkPages[page].words[word];
            const auto& b = ownPages[page].words[word];
            EXPECT_EQ(a.text, b.text);
            EXPECT_NEAR(a.xMin, b.xMin, 0.01) << a.text;
            EXPECT_NEAR(a.yMin, b.yMin, 0.01) << a.text;
        }
    }
    // And the pages look the same, pixel for pixel.
    for (const auto& [pdf, prefix] : {std::pair{printed, root / "gtk"}, std::pair{own, root / "own"}})
        ASSERT_EQ(runProgram("pdftoppm", {"-r", "50", "-gray", pdf.string(), prefix.string()}, root).status, 0);
    for (std::size_t page = 1; page <= ownPages.size(); ++page) {
        auto read = [&](const char* prefix) {
            // pdftoppm numbers its files from 1 as prefix-1.pgm, and pads the number with zeros
            // once there are ten pages or more. The name built here fits up to nine pages.
            std::ifstream file(root / (std::string(prefix) + "-" + std::to_string(page) + ".pgm"), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), {});
        };
        const auto gtkPixels = read("gtk");
        // A file that cannot be opened reads as empty, and two missing files would compare as
        // equal.
        EXPECT_FALSE(gtkPixels.empty());
        // Compared inside EXPECT_TRUE so that a failure names the page and does not print the raw
        // pixels.
        EXPECT_TRUE(gtkPixels == read("own")) << "page " << page;
    }
    window->close();
}

} // namespace
