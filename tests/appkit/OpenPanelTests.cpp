/*
 * Runs the open panel modally and checks which answers end it, what it then reports as chosen and
 * what it keeps for the next run. A ModalAnswerer has to exist before runModalForDirectory is
 * called, because that call returns only once an answer is taken or when nothing can answer. It
 * records the fate of the answers in accepted and refusals, and the panel's description in seen.
 * The last test sends its answers as text commands through the automation channel to a panel in a
 * child process.
 */
#include "TemporaryRoot.h"
#include "appkit/ChannelChild.h"
#include "appkit/ModalAnswerer.h"
#include "foundation/StandardErrorCapture.h"

#include "appkit/NSOpenPanel.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Turns an array of NSString into standard strings that gtest can compare and print. The array
// must not be nil, and the order of its objects is kept.
std::vector<std::string> strings(const Ref<NSArray>& array)
{
    std::vector<std::string> result;
    for (const auto& object : *array)
        result.push_back(cast<NSString>(object)->UTF8String());
    return result;
}

// Nil becomes a visible marker, so a missing path and an empty one compare as different values.
std::string utf8(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

// A root with a network install folder, a document folder, and two files
// beside it.
class OpenPanel : public TemporaryRoot {
protected:
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        // host() gives the place on disk for a path inside the root; the panel is given and
        // reports the inner paths, such as /Users/ann/Documents.
        std::filesystem::create_directories(host("/Network/Library/InputManagers"));
        std::filesystem::create_directories(host("/Users/ann/Documents"));
        writeText(host("/Users/ann/Notes.txt"), "notes");
        writeText(host("/Users/ann/Glyphwise.pkg"), "package");
        writeText(host("/Users/ann/Other.pkg"), "package");
    }

    // The panel the installer asks for a network folder with.
    static Ref<NSOpenPanel> foldersOnly()
    {
        auto panel = NSOpenPanel::openPanel();
        panel->setCanChooseDirectories(true);
        panel->setCanChooseFiles(false);
        return panel;
    }
};

// One run of the panel: the answers offered in turn, whether each is taken, and the state the
// panel is left in. answers and accepted run in parallel, so both need the same length.
struct AnswerCase {
    const char* name;
    std::vector<json> answers;
    std::vector<bool> accepted;
    NSInteger result;
    std::vector<std::string> filenames;
    std::string directory;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class FolderPanelAnswers : public OpenPanel, public testing::WithParamInterface<AnswerCase> {};

TEST_P(FolderPanelAnswers, OnlyAnExistingFolderOrACancelEndsThePanel)
{
    const auto& c = GetParam();
    auto panel = foldersOnly();
    NSInteger result = -1;
    {
        // The block ends the answerer's life before the last check, so that
        // ModalSession::current() is read with no answerer left.
        ModalAnswerer answerer(c.answers);
        result = panel->runModalForDirectory("/Network/Library/InputManagers"_ns, nullptr, nullptr);
        // Comparing whole vectors also catches a panel that stops too early or takes one answer
        // too many.
        EXPECT_EQ(answerer.accepted, c.accepted);
        // A failed expectation does not stop the test, so the loop is bounded by both lengths. A
        // refusal text is empty exactly where the answer was taken.
        for (std::size_t index = 0; index < answerer.refusals.size() && index < c.accepted.size(); ++index)
            EXPECT_EQ(answerer.refusals[index].empty(), c.accepted[index]) << index << ": " << answerer.refusals[index];
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(strings(panel->filenames()), c.filenames);
    EXPECT_EQ(utf8(panel->filename()), c.filenames.empty() ? "(nil)" : c.filenames.front());
    // Choosing a folder leaves the panel in that folder's parent: /Users/ann/Documents gives
    // /Users/ann. A cancel leaves the starting folder.
    EXPECT_EQ(utf8(panel->directory()), c.directory);
    EXPECT_EQ(ModalSession::current(), nullptr);
}

// Each refused answer is followed by another, so a case shows both the refusal and that the panel
// still waits. /Users/ann/../../.. climbs three levels from a depth of two, one above the root.
// The last case starts with a bare string instead of an object, and its fifth answer is refused
// because it names a path and a cancel together.
INSTANTIATE_TEST_SUITE_P(OpenPanel, FolderPanelAnswers, testing::Values(
    AnswerCase{"TheStartingFolderItself", {{{"path", "/Network/Library/InputManagers"}}}, {true}, NSOKButton, {"/Network/Library/InputManagers"}, "/Network/Library"},
    AnswerCase{"CancelChoosesNothing", {{{"cancel", true}}}, {true}, NSCancelButton, {}, "/Network/Library/InputManagers"},
    AnswerCase{"AFileOrSomethingMissingIsRefusedAndThePanelStays",
        {{{"path", "/Users/ann/Notes.txt"}}, {{"path", "/Users/ann/Nowhere"}}, {{"path", "/Users/ann/Documents"}}}, {false, false, true},
        NSOKButton, {"/Users/ann/Documents"}, "/Users/ann"},
    // "/.." is the root's parent on the host, a folder that exists there.
    AnswerCase{"PathsThatCouldLeaveTheRootAreRefused",
        {{{"path", "/.."}}, {{"path", "/Users/ann/../../.."}}, {{"path", "Users/ann/Documents"}}, {{"path", ""}}, {{"path", 3}}, {{"cancel", true}}},
        {false, false, false, false, false, true}, NSCancelButton, {}, "/Network/Library/InputManagers"},
    AnswerCase{"ExtraSlashesAreDropped", {{{"path", "//Users//ann/Documents/"}}}, {true}, NSOKButton, {"/Users/ann/Documents"}, "/Users/ann"},
    AnswerCase{"AnswersItCannotTake",
        {"cancel", {{"cancel", false}}, {{"button", "OK"}}, {{"paths", json::array({"/Users/ann/Documents"})}}, {{"path", "/Users/ann/Documents"}, {"cancel", true}}, {{"cancel", true}}},
        {false, false, false, false, false, true}, NSCancelButton, {}, "/Network/Library/InputManagers"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(OpenPanel, AFilePanelWithTypesTakesSeveralFilesOfThoseTypesWhereItAllowsSeveral)
{
    auto panel = NSOpenPanel::openPanel();
    EXPECT_TRUE(panel->canChooseFiles());
    EXPECT_FALSE(panel->canChooseDirectories());
    EXPECT_FALSE(panel->allowsMultipleSelection());
    panel->setAllowsMultipleSelection(true);
    // The list with Notes.txt is refused as a whole, although its other file has the right type; a
    // folder and an empty list are refused too.
    ModalAnswerer answerer({
        {{"paths", {"/Users/ann/Glyphwise.pkg", "/Users/ann/Notes.txt"}}},
        {{"path", "/Users/ann/Documents"}},
        {{"paths", json::array()}},
        {{"paths", {"/Users/ann/Other.pkg", "/Users/ann/Glyphwise.pkg"}}},
    });
    const auto result = panel->runModalForDirectory("/Users/ann"_ns, "Glyphwise.pkg"_ns, NSArray::arrayWithObjects({"pkg"_ns}));
    EXPECT_EQ(answerer.accepted, (std::vector<bool>{false, false, false, true}));
    ASSERT_TRUE(answerer.seen);
    EXPECT_EQ(*answerer.seen, json::parse(R"({"kind": "open", "directory": "/Users/ann", "file": "Glyphwise.pkg", "types": ["pkg"],
        "canChooseFiles": true, "canChooseDirectories": false, "allowsMultipleSelection": true})"));
    EXPECT_EQ(result, NSOKButton);
    // The order is that of the answer, not alphabetical and not led by the suggested file name.
    EXPECT_EQ(strings(panel->filenames()), (std::vector<std::string>{"/Users/ann/Other.pkg", "/Users/ann/Glyphwise.pkg"}));
    EXPECT_EQ(utf8(panel->filename()), "/Users/ann/Other.pkg");

    // A second run forgets the first choice; without a folder it starts
    // where the first one ended.
    ModalAnswerer cancel(std::vector<json>{{{"cancel", true}}});
    EXPECT_EQ(panel->runModalForDirectory(nullptr, nullptr, nullptr), NSCancelButton);
    ASSERT_TRUE(cancel.seen);
    EXPECT_EQ((*cancel.seen)["directory"], "/Users/ann");
    EXPECT_EQ((*cancel.seen)["types"], nullptr);
    EXPECT_EQ(panel->filenames()->count(), 0u);
    EXPECT_EQ(panel->filename(), nullptr);
}

TEST_F(OpenPanel, WithNoOneToAnswerItCancelsAtOnceAndLogsOneLine)
{
    auto panel = foldersOnly();
    StandardErrorCapture log;
    EXPECT_EQ(panel->runModalForDirectory("/Network/Library/InputManagers"_ns, nullptr, nullptr), NSCancelButton);
    EXPECT_EQ(panel->filenames()->count(), 0u);
    const auto text = log.text();
    EXPECT_NE(text.find("Open: nothing can answer the open panel; nothing is chosen\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(OpenPanel, TheAutomationChannelShowsThePanelAndAnswersIt)
{
    // Each of the four commands gives one reply, and the child's own result makes the fifth. The
    // second modal command comes after the accepted answer and so finds no panel.
    const auto [child, answers] = runChannelInChild("modal\n"
                                                    "answer {\"path\": \"/Users/ann/Notes.txt\"}\n"
                                                    "answer {\"path\": \"/Network/Library/InputManagers\"}\n"
                                                    "modal\n",
        [] {
            auto panel = foldersOnly();
            const auto result = panel->runModalForDirectory("/Network/Library/InputManagers"_ns, nullptr, nullptr);
            return json{{"result", result}, {"filenames", strings(panel->filenames())}};
        });
    ASSERT_TRUE(child.finished);
    ASSERT_EQ(answers.size(), 5u) << child.output;
    EXPECT_EQ(answers[0], json::parse(R"({"modal": {"kind": "open", "directory": "/Network/Library/InputManagers", "file": null, "types": null,
        "canChooseFiles": false, "canChooseDirectories": true, "allowsMultipleSelection": false}})"));
    // A refused answer comes back as an error with the reason and leaves the panel waiting for the
    // next command.
    EXPECT_EQ(answers[1], json::parse(R"({"error": "\"/Users/ann/Notes.txt\" is not a folder, and the panel does not choose files"})"));
    EXPECT_EQ(answers[2], json::parse(R"({"ok": true})"));
    EXPECT_EQ(answers[3], json::parse(R"({"modal": null})"));
    EXPECT_EQ(answers[4], json::parse(R"({"result": 1, "filenames": ["/Network/Library/InputManagers"]})"));
}

} // namespace
