// The font preview sheet in TextEdit, opened from the About window's
// button and driven over the automation channel: which fonts it lists, in
// what order and in which faces, its two columns, the size field, and the
// specimen it prints to a PDF file.

#include "PdfPages.h"
#include "e2e/AutomatedApp.h"
#include "e2e/ChannelWindows.h"
#include "e2e/PluginInRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace e2e {
namespace {

const std::string sheetTitle = "Font Preview";

struct Entry {
    std::string text;
    std::string font;
    double size;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << "{\"" << entry.text << "\", " << entry.font << ", " << entry.size << "}"; }

// A UTF-8 text's characters, as the channel counts locations (all of these
// texts are ASCII, so one byte is one code unit).
std::string piece(const std::string& text, const json& range) { return text.substr(range["location"].get<std::size_t>(), range["length"].get<std::size_t>()); }

class PreviewSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.writeFontCatalog(catalog());
        installPlugin(root);
    }

    virtual std::vector<CatalogFont> catalog() const { return fonts(); }

    // Fonts whose names sort otherwise than their display names, small
    // letters after capitals, and the names the sheet hides.
    static std::vector<CatalogFont> fonts()
    {
        auto fonts = dejaVuFonts();
        fonts.push_back({"aLowercase", "Lowercase", "Book", "A Lowercase", dejaVuFolder + "DejaVuSerif.ttf"});
        fonts.push_back({"Zed", "Zed", "Book", "Last Of The Capitals", dejaVuFolder + "DejaVuSans.ttf"});
        fonts.push_back({".HiddenSystemFont", "Hidden", "Book", "Hidden System Font", dejaVuFolder + "DejaVuSans.ttf"});
        fonts.push_back({"--Separator", "Separator", "Book", "Separator Font", dejaVuFolder + "DejaVuSans.ttf"});
        return fonts;
    }

    // TextEdit with the sheet open; its window's number.
    int openSheet()
    {
        auto environment = root.environment();
        // The system's paper, which printing takes.
        environment["PAPERSIZE"] = "a4";
        app = std::make_unique<AutomatedApp>(productPath("TextEdit.app"), environment);
        EXPECT_EQ(app->command("idle")["idle"], true);
        const int about = openAboutWindow(*app);
        EXPECT_NE(about, 0);
        EXPECT_EQ(app->command("click " + std::to_string(about) + " previewButton"), (json{{"ok", true}}));
        auto sheet = windowTitled(*app, sheetTitle);
        if (sheet.is_null()) {
            ADD_FAILURE() << "no preview sheet; standard error:\n" << app->standardError();
            return 0;
        }
        return sheet["number"].get<int>();
    }

    json sheetText(int sheet)
    {
        const auto answer = app->command("windows");
        for (const auto& window : answer["windows"])
            if (window["number"] == sheet)
                return control(window, "previewText")["text"];
        return nullptr;
    }

    std::vector<Entry> entries(int sheet)
    {
        auto text = sheetText(sheet);
        std::vector<Entry> result;
        if (!text.is_object())
            return result;
        const auto string = text["string"].get<std::string>();
        for (const auto& run : text["runs"])
            result.push_back({piece(string, run), run["font"].is_string() ? run["font"].get<std::string>() : "", run["size"].is_number() ? run["size"].get<double>() : 0});
        return result;
    }

    ScratchRoot root;
    std::unique_ptr<AutomatedApp> app;
};

TEST_F(PreviewSheet, ListsTheFontsInCodeUnitOrderOfTheirNamesEachInItsOwnFace)
{
    const int sheet = openSheet();
    ASSERT_NE(sheet, 0);
    auto window = windowTitled(*app, sheetTitle);
    EXPECT_EQ(window["visible"], true);
    EXPECT_EQ(window["key"], true);
    EXPECT_EQ(control(window, "previewSizeField")["value"], "18");
    // By font name, capitals first; each entry a tab and the display name,
    // which may then look out of order. "." and "--" names stay hidden.
    EXPECT_EQ(entries(sheet), (std::vector<Entry>{
                                  {"\tDejaVu Sans", "DejaVuSans", 18},
                                  {"\tDejaVu Sans Bold", "DejaVuSans-Bold", 18},
                                  {"\tDejaVu Sans Oblique", "DejaVuSans-Oblique", 18},
                                  {"\tDejaVu Sans Mono", "DejaVuSansMono", 18},
                                  {"\tDejaVu Serif", "DejaVuSerif", 18},
                                  {"\tLast Of The Capitals", "Zed", 18},
                                  {"\tA Lowercase", "aLowercase", 18},
                              }));
}

TEST_F(PreviewSheet, TheEntriesStandInTwoColumnsAt24And296)
{
    const int sheet = openSheet();
    ASSERT_NE(sheet, 0);
    const auto string = sheetText(sheet)["string"].get<std::string>();
    auto layout = app->command("layout " + std::to_string(sheet) + " previewText");
    ASSERT_TRUE(layout["lines"].is_array()) << layout.dump();
    EXPECT_GE(layout["width"].get<double>(), 296 + 200) << "room for the second column";
    std::set<double> columns;
    std::size_t entriesSeen = 0;
    for (const auto& line : layout["lines"]) {
        std::vector<double> starts;
        const auto& fragments = line["fragments"];
        for (std::size_t index = 0; index < fragments.size(); ++index) {
            // A tab ends the fragment before it: the fragment after one
            // begins an entry.
            auto text = piece(string, fragments[index]);
            if (text == "\t")
                continue;
            ASSERT_GT(index, 0u) << "an entry without its tab on a line of its own: " << line.dump();
            ASSERT_EQ(piece(string, fragments[index - 1]).back(), '\t') << line.dump();
            starts.push_back(fragments[index]["x"].get<double>());
        }
        ASSERT_FALSE(starts.empty()) << line.dump();
        ASSERT_LE(starts.size(), 2u) << line.dump();
        EXPECT_DOUBLE_EQ(starts[0], 24) << line.dump();
        if (starts.size() == 2) {
            EXPECT_DOUBLE_EQ(starts[1], 296) << line.dump();
        }
        columns.insert(starts.begin(), starts.end());
        entriesSeen += starts.size();
    }
    EXPECT_EQ(entriesSeen, 7u);
    EXPECT_EQ(columns, (std::set<double>{24, 296}));
}

TEST_F(PreviewSheet, ANewSizeInTheFieldListsEveryFontAgainAtThatSize)
{
    struct Case {
        std::string typed;
        double size;
    };
    // What reads as no number is 0: the user's default size, 12.
    const Case cases[] = {{"24", 24}, {"9.5", 9.5}, {"abc", 12}, {"", 12}, {"36", 36}};
    const int sheet = openSheet();
    ASSERT_NE(sheet, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(app->command("set " + std::to_string(sheet) + " previewSizeField " + json(c.typed).dump()), (json{{"ok", true}})) << c.typed;
        auto listed = entries(sheet);
        ASSERT_EQ(listed.size(), 7u) << c.typed;
        for (const auto& entry : listed)
            EXPECT_EQ(entry.size, c.size) << c.typed << ": " << entry.text;
    }
    // The Show button lists them again as the field says.
    EXPECT_EQ(app->command("click " + std::to_string(sheet) + " showButton"), (json{{"ok", true}}));
    EXPECT_EQ(entries(sheet).front(), (Entry{"\tDejaVu Sans", "DejaVuSans", 36}));
}

TEST_F(PreviewSheet, TheWindowTakesTheFrameStoredUnderItsAutosaveName)
{
    const std::vector<double> fromTheFile = {160, 120, 600, 560};
    ASSERT_NE(openSheet(), 0);
    EXPECT_EQ(windowTitled(*app, sheetTitle)["frame"], json(fromTheFile));
    app.reset();

    const std::string command = "TOOLKIT_ROOT='" + root.root().string() + "' HOME=/Users/ann '" + productPath("bin/defaults").string()
        + "' write com.apple.TextEdit 'NSWindow Frame GlyphwisePreviewer' '300 200 640 500 0 0 1920 1058'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_NE(openSheet(), 0);
    EXPECT_EQ(windowTitled(*app, sheetTitle)["frame"], json(std::vector<double>{300, 200, 640, 500}));
}

TEST_F(PreviewSheet, OpeningItAgainKeepsOneSheet)
{
    const int sheet = openSheet();
    ASSERT_NE(sheet, 0);
    const int about = windowTitled(*app, aboutWindowTitle)["number"].get<int>();
    EXPECT_EQ(app->command("click " + std::to_string(about) + " previewButton"), (json{{"ok", true}}));
    int sheets = 0;
    const auto answer = app->command("windows");
    for (const auto& window : answer["windows"])
        sheets += window["title"] == sheetTitle;
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(windowTitled(*app, sheetTitle)["number"], sheet);
    EXPECT_EQ(entries(sheet).size(), 7u);
}

// Enough fonts for two pages, and more than a page's worth on the last one
// left out, so that it shows where a page that is not full begins.
class PrintedSheet : public PreviewSheet {
protected:
    std::vector<CatalogFont> catalog() const override
    {
        auto fonts = PreviewSheet::fonts();
        for (int index = 0; index < specimens; ++index) {
            char name[32], display[32];
            std::snprintf(name, sizeof name, "Specimen%03d", index);
            std::snprintf(display, sizeof display, "Specimen %03d", index);
            fonts.push_back({name, "Specimen", "Book", display, dejaVuFolder + (index % 2 ? "DejaVuSerif.ttf" : "DejaVuSans.ttf")});
        }
        return fonts;
    }

    static constexpr int specimens = 100;
};

TEST_F(PrintedSheet, PrintsPagesCentredAcrossWithRoomAboveAndBelowButNotCentredDown)
{
    const int sheet = openSheet();
    ASSERT_NE(sheet, 0);
    app->send("click " + std::to_string(sheet) + " printButton");
    const auto panel = awaitModal(*app);
    ASSERT_TRUE(panel.is_object());
    EXPECT_EQ(panel["kind"], "print");
    EXPECT_EQ(panel["paper"], "A4");
    EXPECT_EQ(app->command(R"(answer {"pdf": "/Users/ann/Specimen.pdf"})"), (json{{"ok", true}}));
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}})) << "the click's own answer";

    const auto pages = readPdfPages(root.hostPath("/Users/ann/Specimen.pdf"), root.root());
    ASSERT_EQ(pages.size(), 2u);
    // At 18 points a line of DejaVu is about 21 high.
    const double lineHeight = 21.0;
    double left = pages[0].width, right = 0;
    int specimensPrinted = 0;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        SCOPED_TRACE("page " + std::to_string(index + 1));
        const auto& page = pages[index];
        ASSERT_FALSE(page.words.empty());
        EXPECT_NEAR(page.width, 595.3, 0.5);
        EXPECT_NEAR(page.height, 841.9, 0.5);
        // A line's box is as high as the font's line, so its top is the
        // line's top.
        EXPECT_NEAR(page.top(), 36, 0.5) << "each page's lines hang from the top margin, the last one's too";
        EXPECT_LE(page.bottom(), page.height - 36 + 0.5);
        if (index + 1 < pages.size()) {
            EXPECT_GT(page.bottom(), page.height - 36 - 2 * lineHeight) << "a full page fills down to the bottom margin";
        }
        left = std::min(left, page.left());
        right = std::max(right, page.right());
        for (const auto& word : page.words)
            specimensPrinted += word.text == "Specimen";
    }
    EXPECT_EQ(specimensPrinted, specimens);
    EXPECT_NEAR(left, pages[0].width - right, 1.0) << "centred across a sheet without side margins";
    // Every entry begins in one of the two columns, 272 points apart.
    for (const auto& page : pages)
        for (const auto& word : page.words)
            if (word.text == "Specimen" || word.text == "DejaVu") {
                const double column = word.xMin - left;
                EXPECT_TRUE(std::abs(column) < 1.0 || std::abs(column - 272) < 1.0) << word.text << " at " << word.xMin;
            }
}

} // namespace
} // namespace e2e
