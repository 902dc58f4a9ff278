// TextEdit in real windows: what is typed at its window reaches its text
// view's model, and printing from its File menu goes through GTK's print
// dialog to the file that "Print to File" proposes.

#include "GtkTesting.h"
#include "PdfPages.h"
#include "e2e/AutomatedApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace e2e {
namespace {

// xdotool's arguments that wait for the visible window of the process
// with that exact title and focus it.
std::string focusWindow(pid_t pid, const std::string& title)
{
    return "search --sync --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title + "$' windowfocus --sync %1";
}

TEST(TextEditTyping, TypingAtTheWindowEditsTheTextAndPrintingGoesThroughGtksDialog)
{
    ScratchRoot root;
    root.writeFontCatalog();
    std::filesystem::create_directories(root.hostPath("/Users/ann/Desktop"));
    auto environment = root.environment();
    environment["TOOLKIT_PRESENTER"] = "gtk";
    environment["GSETTINGS_BACKEND"] = "memory";
    AutomatedApp app(productPath("TextEdit.app"), environment);
    ASSERT_EQ(app.command("idle")["idle"], true);
    ASSERT_EQ(xdotool(focusWindow(app.pid(), "Untitled")), 0);
    ASSERT_EQ(xdotool("type --delay 20 'Typed in a real window'"), 0);
    ASSERT_EQ(xdotool("key Return BackSpace Return"), 0);
    ASSERT_EQ(xdotool("type --delay 20 'Second line'"), 0);
    ASSERT_EQ(xdotool("key shift+Home"), 0);
    json text;
    for (int attempt = 0; attempt < 50; ++attempt) {
        text = app.command("text");
        if (text["selectedRange"] == json::array({23, 11}))
            break;
        ::usleep(100000);
    }
    EXPECT_EQ(text["string"], "Typed in a real window\nSecond line");
    EXPECT_EQ(text["selectedRange"], json::array({23, 11}));

    // Ctrl+P is the Print item's key equivalent; Return takes GTK's dialog
    // as it comes, to a file.
    ASSERT_EQ(xdotool("key ctrl+p"), 0);
    ASSERT_EQ(xdotool(focusWindow(app.pid(), "Print")), 0);
    EXPECT_EQ(app.command("modal")["modal"]["kind"], "print");
    ASSERT_EQ(xdotool("sleep 0.5 key Return"), 0);
    const auto printed = root.hostPath("/Users/ann/Desktop/Untitled.pdf");
    for (int attempt = 0; attempt < 100 && app.command("modal")["modal"] != nullptr; ++attempt)
        ::usleep(100000);
    EXPECT_EQ(app.command("modal")["modal"], nullptr);
    ASSERT_TRUE(std::filesystem::exists(printed)) << app.standardError();
    const auto pages = readPdfPages(printed, root.root());
    ASSERT_EQ(pages.size(), 1u);
    std::string words;
    for (const auto& word : pages[0].words)
        words += (words.empty() ? "" : " ") + word.text;
    EXPECT_EQ(words, "Typed in a real window Second line");
}

} // namespace
} // namespace e2e
