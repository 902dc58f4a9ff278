/*
 * Prints text views to PDF files and to a CUPS server, reads the pages back and checks what stands
 * where. NSTextView::print follows the shared NSPrintInfo, so margins must be set before it is
 * called. It then waits in the print panel until a ModalAnswerer, a timer or the automation
 * channel gives an answer it takes, or returns at once when nothing can answer. Tests that point
 * libcups at another server print in a child process, whose results come back as JSON and as files
 * in the test's root.
 */
#include "appkit/ChannelChild.h"
#include "appkit/FontCatalogFixture.h"
#include "appkit/ModalAnswerer.h"
#include "PdfPages.h"
#include "apps/RunProgram.h"
#include "foundation/StandardErrorCapture.h"

#include "appkit/ModalSession.h"
#include "appkit/NSParagraphStyle.h"
#include "appkit/NSPrintInfo.h"
#include "appkit/NSPrintPanel.h"
#include "appkit/NSScrollView.h"
#include "appkit/NSTextView.h"
#include "appkit/TextPagination.h"
#include "foundation/Foundation.h"

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

class Printing : public FontCatalogTest {
protected:
    void SetUp() override
    {
        FontCatalogTest::SetUp();
        ::setenv("PAPERSIZE", "a4", 1);
        useFonts(dejaVuFonts(), "DejaVuSans");
        // Dropped after PAPERSIZE is set, so that the next shared object is made for A4 and with
        // default margins.
        NSPrintInfo::setSharedPrintInfo(nullptr);
        std::filesystem::create_directories(host("/Users/ann"));
    }
    void TearDown() override
    {
        NSPrintInfo::setSharedPrintInfo(nullptr);
        ::unsetenv("PAPERSIZE");
        FontCatalogTest::TearDown();
    }

    static Ref<NSTextView> textView(CGFloat width, const std::string& text)
    {
        auto view = std::make_shared<NSTextView>(NSMakeRect(0, 0, width, 400));
        view->insertText(NSString::fromUTF8(text));
        return view;
    }

    // The settings the preview sheet prints with.
    static void usePreviewSettings()
    {
        // This changes the shared object itself, so it holds for each later print until TearDown
        // drops it.
        auto info = NSPrintInfo::sharedPrintInfo();
        info->setVerticallyCentered(false);
        info->setHorizontallyCentered(true);
        info->setTopMargin(36);
        info->setBottomMargin(36);
        info->setLeftMargin(0);
        info->setRightMargin(0);
    }

    // Prints the view, answering the print panel with `answers` in turn.
    static std::unique_ptr<ModalAnswerer> print(const Ref<NSTextView>& view, std::vector<json> answers)
    {
        // The answerer is made first because print blocks until the panel ends. It is handed back
        // so that the caller can read what was seen and accepted.
        auto answerer = std::make_unique<ModalAnswerer>(std::move(answers));
        view->print(nullptr);
        return answerer;
    }

    std::vector<PdfPage> readPdf(const std::filesystem::path& pdf) const { return readPdfPages(pdf, root); }

    // "\tLine 1\n\tLine 2\n..." up to `count`: the text begins at the
    // first default tab stop, not at the left edge of its view.
    static std::string numberedLines(int count)
    {
        // The last line has no newline, so the text has exactly count lines: 2 gives "\tLine
        // 1\n\tLine 2".
        std::string text;
        for (int line = 1; line <= count; ++line)
            text += "\tLine " + std::to_string(line) + (line < count ? "\n" : "");
        return text;
    }

    // Whether the pages hold the numbered lines in order, each once and
    // whole: "Line" and its number next to each other on one page.
    static testing::AssertionResult holdLines(const std::vector<PdfPage>& pages, int count)
    {
        // next carries on from page to page, which finds a line lost or doubled at a page break.
        int next = 1;
        for (std::size_t index = 0; index < pages.size(); ++index) {
            const auto& words = pages[index].words;
            // Words are taken in pairs. A page of 110 words has to hold 55 lines, and a lone last
            // word fails the length test before anything is read past the end.
            for (std::size_t at = 0; at < words.size(); at += 2) {
                if (at + 1 >= words.size() || words[at].text != "Line" || words[at + 1].text != std::to_string(next))
                    return testing::AssertionFailure() << "page " << index + 1 << " word " << at << " is not line " << next;
                ++next;
            }
        }
        // After the last of 150 lines next is 151; a surplus line would make it 152 and fail here
        // as well.
        if (next != count + 1)
            return testing::AssertionFailure() << "the pages end before line " << next;
        return testing::AssertionSuccess();
    }
};

TEST_F(Printing, ALongTextGoesOnPagesCentredWithinTheMarginsAndNoLineIsCut)
{
    usePreviewSettings();
    // 842 - 36 - 36 leaves 770 points, and 770 / 13.97 = 55.1. So 150 lines fill two pages of 55,
    // with 40 on the third: 110, 110 and 80 words.
    auto view = textView(400, numberedLines(150));
    const auto answerer = print(view, {{{"pdf", "/Users/ann/Specimen.pdf"}}});
    ASSERT_EQ(answerer->accepted, std::vector<bool>{true});
    ASSERT_TRUE(answerer->seen);
    EXPECT_EQ((*answerer->seen)["kind"], "print");
    EXPECT_EQ((*answerer->seen)["paper"], "A4");

    const auto pages = readPdf(host("/Users/ann/Specimen.pdf"));
    // DejaVu Sans at 12 points takes 13.97 points a line: 55 lines fit
    // between the margins of an A4 sheet.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ((*answerer->seen)["pages"], 3);
    ASSERT_TRUE(holdLines(pages, 150));
    // The block of text is centred as a whole, so that it stands at the
    // same place on every page.
    double left = pages[0].width, right = 0;
    for (const auto& page : pages) {
        left = std::min(left, page.left());
        right = std::max(right, page.right());
    }
    EXPECT_NEAR(left, pages[0].width - right, 1.0);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        SCOPED_TRACE("page " + std::to_string(index + 1));
        const auto& page = pages[index];
        EXPECT_DOUBLE_EQ(page.width, 595);
        EXPECT_DOUBLE_EQ(page.height, 842);
        EXPECT_EQ(page.words.size(), index < 2 ? 110u : 80u);
        EXPECT_NEAR(page.top(), 36, 1.0);
        EXPECT_LE(page.bottom(), page.height - 36);
    }
}

struct PlacementCase {
    const char* name;
    bool horizontallyCentered, verticallyCentered;
    CGFloat top, bottom, left, right;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class PrintedPlacement : public Printing, public testing::WithParamInterface<PlacementCase> {};

// Two pages, the second partly filled, so that vertical centring shows.
TEST_P(PrintedPlacement, TheBlockStandsAsThePrintInfoSays)
{
    const auto& c = GetParam();
    auto info = NSPrintInfo::sharedPrintInfo();
    info->setHorizontallyCentered(c.horizontallyCentered);
    info->setVerticallyCentered(c.verticallyCentered);
    info->setTopMargin(c.top);
    info->setBottomMargin(c.bottom);
    info->setLeftMargin(c.left);
    info->setRightMargin(c.right);
    auto view = textView(300, numberedLines(70));
    print(view, {{{"pdf", "/Users/ann/Placed.pdf"}}});

    const auto pages = readPdf(host("/Users/ann/Placed.pdf"));
    // Each case needs exactly two pages: the heights left by the margins, 770, 662 and 672 points,
    // take 55, 47 and 48 of the 70 lines.
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_TRUE(holdLines(pages, 70));
    const double width = pages[0].width, height = pages[0].height;
    const double left = std::min(pages[0].left(), pages[1].left()), right = std::max(pages[0].right(), pages[1].right());
    const double sideRoom = width - c.left - c.right;
    // With margins of 100 and 20, sideRoom is 595 - 120 = 475, and a block 55 points wide would
    // begin at 100 + 210 = 310. Without centring, the text starts one tab interval past the
    // margin, because each line opens with a tab.
    EXPECT_NEAR(left, c.horizontallyCentered ? c.left + (sideRoom - (right - left)) / 2 : c.left + NSParagraphStyle::defaultTabInterval(), 1.0);
    for (std::size_t index = 0; index < pages.size(); ++index) {
        SCOPED_TRACE("page " + std::to_string(index + 1));
        const auto& page = pages[index];
        const double room = height - c.top - c.bottom;
        const double used = page.bottom() - page.top();
        // Vertical centring works page by page, by the height each page uses. With margins of 90
        // the room is 662: 47 lines take about 657 and begin near 93, while the other 23 take
        // about 321 and begin near 260.
        EXPECT_NEAR(page.top(), c.verticallyCentered ? c.top + (room - used) / 2 : c.top, 1.0);
        EXPECT_LE(page.bottom(), height - c.bottom);
    }
    // The first page is full: one more line would not have fitted.
    const double lineHeight = pages[0].words[2].yMin - pages[0].words[0].yMin;
    EXPECT_GT(pages[0].bottom() + lineHeight, height - c.bottom);
}

// Unequal margins tell centring between the margins from centring on the sheet: 100 and 20 put the
// middle at 337.5 instead of 297.5, and 50 and 120 put it at 386 instead of 421.
INSTANTIATE_TEST_SUITE_P(Printing, PrintedPlacement, testing::Values(
    PlacementCase{"AsThePreviewSheetPrints", true, false, 36, 36, 0, 0},
    PlacementCase{"CentredBetweenUnequalMargins", true, false, 36, 36, 100, 20},
    PlacementCase{"FromTheLeftMargin", false, false, 36, 36, 72, 72},
    PlacementCase{"CentredBothWays", true, true, 90, 90, 72, 72},
    PlacementCase{"CentredVerticallyOnly", false, true, 50, 120, 30, 0}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// A text view in a scroll view is printed at the scroll view's width, as it
// is laid out on screen.
TEST_F(Printing, ATextViewInAScrollViewIsPrintedAtTheScrollViewsWidth)
{
    // No newlines, so that the width alone decides the line breaks.
    std::string text;
    for (int word = 0; word < 200; ++word)
        text += "word ";
    auto view = textView(400, text);
    // The wide print has to come first; once the view is in the scroll view, it is laid out 200
    // points wide.
    print(view, {{{"pdf", "/Users/ann/Wide.pdf"}}});
    auto scrollView = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 200, 300));
    scrollView->setDocumentView(view);
    print(view, {{{"pdf", "/Users/ann/Narrow.pdf"}}});

    const auto wide = readPdf(host("/Users/ann/Wide.pdf"));
    const auto narrow = readPdf(host("/Users/ann/Narrow.pdf"));
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(narrow.size(), 1u);
    ASSERT_FALSE(wide[0].words.empty());
    ASSERT_FALSE(narrow[0].words.empty());
    EXPECT_GT(wide[0].right() - wide[0].left(), 350);
    EXPECT_LE(narrow[0].right() - narrow[0].left(), 200);
    EXPECT_GT(narrow[0].right() - narrow[0].left(), 150);
}

struct AnswerCase {
    const char* name;
    std::vector<json> answers;
    std::vector<bool> accepted;
    // Whether /Users/ann/Out.pdf is there afterwards.
    bool written;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class PrintPanelAnswers : public Printing, public testing::WithParamInterface<AnswerCase> {};

TEST_P(PrintPanelAnswers, OnlyATakenAnswerEndsThePanelAndOnlyAFileAnswerWritesOne)
{
    const auto& c = GetParam();
    auto view = textView(300, "Some text");
    const auto answerer = print(view, c.answers);
    ASSERT_EQ(answerer->accepted, c.accepted);
    for (std::size_t index = 0; index < c.accepted.size(); ++index)
        EXPECT_EQ(answerer->refusals[index].empty(), c.accepted[index]) << answerer->refusals[index];
    EXPECT_EQ(std::filesystem::exists(host("/Users/ann/Out.pdf")), c.written);
    // Nothing else was written anywhere in the root.
    std::size_t files = 0;
    // The font catalog belongs to the fixture and is left out; the bool adds 1 for each other
    // file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        files += entry.is_regular_file() && entry.path() != catalogPath();
    EXPECT_EQ(files, c.written ? 1u : 0u);
    EXPECT_EQ(ModalSession::current(), nullptr);
}

// {"printed": false} is refused; true is what tells the panel that the pages are done. In the last
// case a good path beside a cancel is refused too, so no file appears.
INSTANTIATE_TEST_SUITE_P(Printing, PrintPanelAnswers, testing::Values(
    AnswerCase{"CancelPrintsNothing", {{{"cancel", true}}}, {true}, false},
    AnswerCase{"AnUnknownPrinterIsRefused", {{{"printer", "Nowhere"}}, {{"cancel", true}}}, {false, true}, false},
    AnswerCase{"AFileAfterARefusal", {{{"printer", "Nowhere"}}, {{"pdf", "/Users/ann/Out.pdf"}}}, {false, true}, true},
    AnswerCase{"PagesAPresenterPrintedAreNotPrintedAgain", {{{"printed", false}}, {{"printed", true}}}, {false, true}, false},
    AnswerCase{"AnswersItCannotTake",
        {"cancel", {{"cancel", false}}, {{"pdf", "Out.pdf"}}, {{"pdf", "/Users/ann/"}}, {{"pdf", 3}}, {{"button", "OK"}},
            {{"pdf", "/Users/ann/Out.pdf"}, {"cancel", true}}, {{"cancel", true}}},
        {false, false, false, false, false, false, false, true}, false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(Printing, APresenterFindsTheWaitingPanelsPagesToDraw)
{
    usePreviewSettings();
    auto view = textView(400, numberedLines(150));
    std::optional<std::size_t> pagesWhileWaiting;
    // Makes the panel wait although there is no ModalAnswerer; the timer below gives the answer.
    ModalSession::setAnswerable(true);
    // Fires each millisecond from the run loop while print blocks. Ticks before the session begins
    // or after it ends do nothing.
    auto timer = std::make_shared<NSTimer>(0.001, true, [&](const Ref<NSTimer>&) {
        if (!ModalSession::current())
            return;
        const auto pages = NSPrintPanel::waitingPages();
        pagesWhileWaiting = pages ? std::optional(pages->pages().size()) : std::nullopt;
        ModalSession::current()->answer(R"({"printed": true})");
    }, nullptr);
    // The common modes, so that the timer also fires while the panel is modal.
    NSRunLoop::mainRunLoop()->addTimer(timer, NSRunLoopCommonModes);
    view->print(nullptr);
    // The timer's block refers to a local variable, so the timer must stop before this function
    // returns.
    timer->invalidate();
    // The flag is shared state; left on, a later test with no one to answer would wait in its
    // panel.
    ModalSession::setAnswerable(false);
    EXPECT_EQ(pagesWhileWaiting, 3u);
    EXPECT_EQ(NSPrintPanel::waitingPages(), nullptr);
}

TEST_F(Printing, WithNoOneToAnswerNothingIsPrintedAndOneLineIsLogged)
{
    auto view = textView(300, "Some text");
    StandardErrorCapture log;
    view->print(nullptr);
    const auto text = log.text();
    EXPECT_NE(text.find("Print: nothing can answer the print panel; nothing is printed\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// The child's libcups is pointed at a server that is not there: no printers.
TEST_F(Printing, TheAutomationChannelShowsThePrintPanelAndAnswersIt)
{
    const auto noServer = (root / "no-cups.sock").string();
    auto view = textView(300, numberedLines(3));
    const auto [child, answers] = runChannelInChild("modal\n"
                                                    "answer {\"printer\": \"Nowhere\"}\n"
                                                    "answer {\"pdf\": \"/Users/ann/Channel.pdf\"}\n"
                                                    "modal\n",
        [&] {
            // Set in the child, so that this process keeps its own libcups server setting.
            cupsSetServer(noServer.c_str());
            view->print(nullptr);
            return json{{"printed", true}};
        });
    ASSERT_TRUE(child.finished);
    ASSERT_EQ(answers.size(), 5u) << child.output;
    EXPECT_EQ(answers[0], json::parse(R"({"modal": {"kind": "print", "printers": [], "defaultPrinter": null, "paper": "A4", "pages": 1}})"));
    EXPECT_EQ(answers[1], json::parse(R"js({"error": "no printer \"Nowhere\" (CUPS lists none)"})js"));
    EXPECT_EQ(answers[2], json::parse(R"({"ok": true})"));
    EXPECT_EQ(answers[3], json::parse(R"({"modal": null})"));
    EXPECT_EQ(answers[4], json::parse(R"({"printed": true})"));
    const auto pages = readPdf(host("/Users/ann/Channel.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(holdLines(pages, 3));
}

// A CUPS server of the test's own, in a folder of its root, with one raw
// queue that keeps the documents it is sent in its spool folder.
class CupsPrinting : public Printing {
protected:
    class CupsServer;

    // The server with the one queue; nil, with the reason, when there is
    // none to test with.
    std::unique_ptr<CupsServer> startServer(const std::string& queue, std::string& whyNot) const;

    // Prints the view in a child whose libcups uses the server and whose
    // temporary files go to `temporary`, answering the print panel with
    // `answers`: {"seen": the panel's description, "accepted": [...]}.
    json printInChild(const Ref<NSTextView>& view, const CupsServer& server, const std::filesystem::path& temporary, std::vector<json> answers) const;
};

// Owns a cupsd process: the constructor writes its configuration and starts it, the destructor
// stops it and waits for it to end. Call waitUntilListening before use, since the constructor does
// not wait.
class CupsPrinting::CupsServer {
public:
    CupsServer(const std::filesystem::path& folder, const std::string& queue) : folder_(folder)
    {
        // The configuration written next names these folders, and they have to be there when the
        // daemon starts.
        for (const char* sub : {"spool", "tmp", "cache", "state", "out"})
            std::filesystem::create_directories(folder / sub);
        const auto f = folder.string();
        // The socket is the one place it listens. PreserveJobFiles keeps a document in the spool
        // after its job is done, where a test can read it.
        writeText(folder / "cupsd.conf", "LogLevel info\nListen " + socket() + "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nPreserveJobFiles Yes\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n");
        // State, logs and temporary files stay in the test's folder; programs and data come from
        // the installed CUPS. FileDevice permits the file: device that printers.conf uses.
        writeText(folder / "cups-files.conf", "ServerRoot " + f + "\nRequestRoot " + f + "/spool\nTempDir " + f + "/tmp\nCacheDir " + f + "/cache\nStateDir " + f
                + "/state\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nAccessLog " + f + "/access_log\nErrorLog " + f + "/error_log\nPageLog " + f
                + "/page_log\nFileDevice Yes\n");
        // A DefaultPrinter section both defines the queue and makes it the default. No PPD is
        // written for it, which makes the queue raw.
        writeText(folder / "printers.conf", "<DefaultPrinter " + queue + ">\nInfo " + queue + "\nDeviceURI file://" + f + "/out/printed\nState Idle\nAccepting Yes\nShared No\n</DefaultPrinter>\n");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            // Kept in variables because execl needs their characters to stay alive. -f keeps cupsd
            // in the foreground, so pid_ remains the process to stop. If execl fails, the child
            // ends with 127 and waitUntilListening sees it go.
            const auto conf = (folder / "cupsd.conf").string(), files = (folder / "cups-files.conf").string();
            ::execl(daemon, daemon, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // The check matters when fork has failed: kill with -1 would signal every process it may
    // reach.
    ~CupsServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    static constexpr const char* daemon = "/usr/sbin/cupsd";
    std::string socket() const { return (folder_ / "cups.sock").string(); }
    std::filesystem::path spool() const { return folder_ / "spool"; }
    std::string log() const { return readText(folder_ / "error_log"); }

    // Whether the server listens, within a bound that only turns a server
    // that never starts into a skip.
    bool waitUntilListening() const
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (std::filesystem::exists(socket()))
                return true;
            int status = 0;
            // With WNOHANG this returns the pid only when the daemon has already ended, so a
            // failed start is reported without the full wait of 200 times 50 ms.
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                return false;
            ::usleep(50'000);
        }
        return false;
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// whyNot is written only when the result is null. On a failed start the log is read while server
// still exists; its destructor then stops the process.
std::unique_ptr<CupsPrinting::CupsServer> CupsPrinting::startServer(const std::string& queue, std::string& whyNot) const
{
    if (!std::filesystem::exists(CupsServer::daemon)) {
        whyNot = std::string("no CUPS server to test with: ") + CupsServer::daemon + " is not installed (Debian package cups-daemon)";
        return nullptr;
    }
    auto server = std::make_unique<CupsServer>(root / "cups", queue);
    if (!server->waitUntilListening()) {
        whyNot = "the test's own CUPS server did not start: " + server->log();
        return nullptr;
    }
    return server;
}

json CupsPrinting::printInChild(const Ref<NSTextView>& view, const CupsServer& server, const std::filesystem::path& temporary, std::vector<json> answers) const
{
    std::filesystem::create_directories(temporary);
    // TMPDIR, the libcups server and the answerer are set up in the child before print, so this
    // process stays as it was. The view and the shared print settings come along from the parent.
    const auto child = runInChild([&](int output) {
        ::setenv("TMPDIR", temporary.c_str(), 1);
        cupsSetServer(server.socket().c_str());
        ModalAnswerer answerer(std::move(answers));
        view->print(nullptr);
        const auto line = json{{"seen", answerer.seen.value_or(nullptr)}, {"accepted", answerer.accepted}}.dump();
        [[maybe_unused]] auto written = ::write(output, line.data(), line.size());
        ::_exit(0);
    });
    EXPECT_TRUE(child.finished);
    // Parsing without exceptions turns broken output into a value that is no object. ASSERT cannot
    // be used in a function that returns a value, so the caller gets an empty object and fails on
    // the missing "seen".
    const auto reported = json::parse(child.output, nullptr, false);
    EXPECT_TRUE(reported.is_object()) << child.output;
    return reported.is_object() ? reported : json::object();
}

TEST_F(CupsPrinting, APrinterThatCupsListsGetsTheDocumentAndTheTemporaryFileGoes)
{
    std::string whyNot;
    const auto server = startServer("Specimen", whyNot);
    if (!server)
        GTEST_SKIP() << whyNot;
    // Margins have to be set before the child starts; it then prints the 70 lines as 55 and 15.
    usePreviewSettings();
    const auto temporary = root / "tmp";
    const auto reported = printInChild(textView(300, numberedLines(70)), *server, temporary, {{{"printer", "Specimen"}}});
    ASSERT_TRUE(reported.contains("seen"));
    EXPECT_EQ(reported["seen"], json::parse(R"({"kind": "print", "printers": ["Specimen"], "defaultPrinter": "Specimen", "paper": "A4", "pages": 2})"));
    EXPECT_EQ(reported["accepted"], json::array({true}));

    // The server keeps the document of job 1 under its own name.
    const auto document = server->spool() / "d00001-001";
    ASSERT_TRUE(std::filesystem::exists(document)) << server->log();
    // A raw queue keeps the bytes as they were sent, so the spooled document can be read as a PDF.
    const auto pages = readPdf(document);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(holdLines(pages, 70));
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

// CUPS takes queue names in any bytes; the panel shows one that is not
// UTF-8 with a replacement character.
TEST_F(CupsPrinting, AQueueNameThatIsNotUTF8IsShownWithAReplacementCharacter)
{
    std::string whyNot;
    // E9 opens a three-byte sequence in UTF-8, and here nothing follows it, so it turns into one
    // replacement character.
    const auto server = startServer("Caf\xE9", whyNot);
    if (!server)
        GTEST_SKIP() << whyNot;
    const auto reported = printInChild(textView(300, "Some text"), *server, root / "tmp", {{{"cancel", true}}});
    ASSERT_TRUE(reported.contains("seen"));
    EXPECT_EQ(reported["seen"]["printers"], json::array({"Caf\uFFFD"}));
    EXPECT_EQ(reported["accepted"], json::array({true}));
}

} // namespace
