/*
 * Runs the menu-bench program as a child process and checks how it treats the folder given as its
 * root. A folder or file that it did not make must be refused and left untouched, while a folder
 * of an earlier run is cleared and used again and an empty one is accepted. The tests judge it by
 * exit status, printed output and what is left on disk.
 */
#include "RunProgram.h"
#include "TemporaryRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string bench = std::string(GLYPHWISE_PRODUCTS_DIR) + "/bin/menu-bench";

class MenuBench : public TemporaryRoot {
protected:
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        scratch = root / "scratch";
        fs::create_directories(scratch);
    }

    // The captured output goes to scratch, which lies beside the bench roots, so the capture files
    // never count among their contents.
    ProgramOutcome run(const fs::path& benchRoot, std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> arguments{"--fonts", "4", "--root", benchRoot.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runProgram(bench, arguments, scratch);
    }

    fs::path scratch;
};

TEST_F(MenuBench, RefusesAFolderThatItDidNotMake)
{
    // A user's folder given by mistake, with a file and a folder in it, and
    // a plain file given as the root.
    const fs::path documents = root / "Documents";
    writeText(documents / "thesis.txt", "chapter one\n");
    writeText(documents / "drafts" / "outline.txt", "first, second\n");
    const fs::path notes = root / "notes.txt";
    writeText(notes, "keep me\n");

    for (const fs::path& given : {documents, notes}) {
        auto outcome = run(given);
        EXPECT_NE(outcome.status, 0) << given;
        // The message must name the refused path, so that the user sees which argument was wrong.
        EXPECT_NE(outcome.err.find(given.string()), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "") << given;
    }
    EXPECT_EQ(readText(documents / "thesis.txt"), "chapter one\n");
    EXPECT_EQ(readText(documents / "drafts" / "outline.txt"), "first, second\n");
    EXPECT_EQ(readText(notes), "keep me\n");
    // The whole listing is compared, which also catches anything that the program added before it
    // refused.
    std::vector<fs::path> left;
    for (const auto& entry : fs::recursive_directory_iterator(documents))
        left.push_back(entry.path().lexically_relative(documents));
    // Directory iteration has no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{"drafts", "drafts/outline.txt", "thesis.txt"}));
}

TEST_F(MenuBench, RunsAgainInAFolderOfAnEarlierRunOrAnEmptyOne)
{
    const fs::path fresh = root / "bench";
    const fs::path empty = root / "empty";
    fs::create_directories(empty);

    auto first = run(fresh);
    ASSERT_EQ(first.status, 0) << first.err;
    // What the first run left, and a leftover of some earlier run, go.
    writeText(fresh / "leftover.txt", "from a run\n");
    // The second run also changes the mode, so its output and its Fonts folder must reflect the
    // new option and not the first run.
    auto again = run(fresh, {"--distinct-files"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(fresh / "leftover.txt"));
    EXPECT_NE(again.out.find("\"distinct_files\": true"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("\"peak_rss_bytes\": "), std::string::npos) << again.out;
    // Each font of the catalog its own file.
    EXPECT_EQ(std::distance(fs::directory_iterator(fresh / "Fonts"), fs::directory_iterator()), 4);

    // An empty folder has nothing to lose, so it is accepted although the program did not make it.
    auto inEmpty = run(empty);
    EXPECT_EQ(inEmpty.status, 0) << inEmpty.err;
}

} // namespace
