// The plug-in at work in real applications: installed for the user of a
// scratch root, loaded by TextEdit (or a copy of it under another name or
// with other menus), driven over the automation channel.

#include "e2e/AutomatedApp.h"
#include "e2e/PluginInRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <thread>

namespace e2e {
namespace {

// A menu bar in the interface-file form; each title opens a submenu with
// the given item titles.
std::string menuBar(const std::vector<std::pair<std::string, std::vector<std::string>>>& menus, const std::string& extra = "")
{
    // Builds the text that startHost() hands on as MainMenu.plist. Titles go between quotes
    // unescaped, so a title must not contain a quote or a backslash.
    std::string text = "{ MainMenu = (\n";
    for (const auto& [title, items] : menus) {
        text += "  { Title = \"" + title + "\"; Items = (";
        // A menu given without items comes out as "Items = ();", an empty submenu. That differs
        // from an entry with no Items at all, which the placement cases write by hand.
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? ", " : "") + std::string("{ Title = \"") + items[i] + "\"; }";
        // The comma after each menu stays, even after the last, so that `extra` can follow
        // directly.
        text += "); },\n";
    }
    // `extra` goes in as it stands, so it must hold whole entries of the same form, each ended by
    // a comma like the ones above.
    return text + extra + "); }\n";
}

// GoogleTest makes a new fixture object for each test, so settings, catalogs and caches written by
// one test do not reach the next.
class Glyphwise : public ::testing::Test {
protected:
    // The catalog must be written before an application starts: environment() names it only once
    // writeFontCatalog() has run, and a child's environment is fixed at its launch.
    void SetUp() override
    {
        root.writeFontCatalog();
        install();
    }

    void install() { installPlugin(root); }
    // The e2e:: is needed: inside the class the plain name finds this member, which hides the free
    // function and takes no root.
    void defaultsWrite(const std::string& key, const std::vector<std::string>& value) { e2e::defaultsWrite(root, key, value); }

    // Returns an application that has answered `idle`, so the tests look at the menus after that
    // answer. Settings meant for the launch have to be written before this call.
    std::unique_ptr<AutomatedApp> start(const std::filesystem::path& bundle)
    {
        auto app = std::make_unique<AutomatedApp>(bundle, root.environment());
        // A missing answer reads as null, which differs from true and fails here without throwing.
        // It is an EXPECT because ASSERT macros return without a value, which this function's
        // return type does not allow.
        EXPECT_EQ(app->command("idle")["idle"], true);
        return app;
    }
    std::unique_ptr<AutomatedApp> startTextEdit() { return start(productPath("TextEdit.app")); }
    // Runs a renamed copy of TextEdit, so that the process name, the menus or both can differ
    // while the program stays the same.
    std::unique_ptr<AutomatedApp> startHost(const std::string& name, const std::optional<std::string>& mainMenu = std::nullopt)
    {
        return start(root.copyApplication(productPath("TextEdit.app"), name, mainMenu));
    }

    // Outlives the applications a test holds in local variables: those are destroyed when the test
    // body ends, before the fixture removes the folders they run in.
    ScratchRoot root;
};

TEST_F(Glyphwise, TheMenuStandsRightAfterFormatWithAboutCollectionsAndFamilies)
{
    auto app = startTextEdit();
    auto menus = app->command("menus")["menus"];
    // The menu stands at index 4, one past Format at index 3.
    EXPECT_EQ(titles(menus), (std::vector<std::string>{"TextEdit", "File", "Edit", "Format", menuTitle, "Window", "Help"}));

    auto items = fontMenu(*app);
    // No favourites file: About, the collections ("All Fonts" is left out,
    // "Fixed Width" stays), then the families, alphabetically.
    EXPECT_EQ(titles(items), (std::vector<std::string>{"About Glyphwise\u2122", "Collections", "", "DejaVuSansMono", "DejaVuSerif"}));
    // The indexes follow the titles checked above: 0 is About, 1 Collections, 2 the DejaVu Sans
    // family, 3 and 4 the two single-font families.
    EXPECT_EQ(items[0]["action"], "showAboutWindow:");
    EXPECT_EQ(titles(items[1]["submenu"]), (std::vector<std::string>{"Fixed Width"}));
    // DejaVuSansMono is the one font the catalog marks with FixedPitch.
    EXPECT_EQ(titles(items[1]["submenu"][0]["submenu"]), (std::vector<std::string>{"DejaVuSansMono"}));
    // The family of three: a picture of its name, its fonts in catalog order.
    EXPECT_TRUE(items[2]["image"].is_array());
    // A family with several fonts has an empty title, a picture and a submenu, while a family of
    // one font is a plain item titled with the font name.
    EXPECT_EQ(titles(items[2]["submenu"]), (std::vector<std::string>{"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique"}));
    for (const auto& font : items[2]["submenu"]) {
        EXPECT_EQ(font["action"], "loadFontAction:");
        EXPECT_TRUE(font["image"].is_array());
    }
    // Samples are stored by name: "DejaVu Sans.tiff" is named after the family,
    // "DejaVuSans-Bold.tiff" after the font.
    auto cache = root.hostPath("/Users/ann/Library/Application Support/Velmo/Glyphwise/Image Cache");
    EXPECT_TRUE(std::filesystem::exists(cache / "DejaVu Sans.tiff"));
    EXPECT_TRUE(std::filesystem::exists(cache / "DejaVuSans-Bold.tiff"));
}

TEST_F(Glyphwise, FavouritesComeFirstInPlainCodeUnitOrder)
{
    // The file lists the labels as b, A, a. By code unit A (65) comes before a (97) and b (98),
    // which gives Sans, Mono, Serif.
    writeFile(root.hostPath("/Users/ann/Library/FontFavorites.plist"),
              "{ \"b DejaVu Serif 12\" = ( \"DejaVu Serif\" ); \"A DejaVu Sans Bold 12\" = ( \"DejaVu Sans\" ); \"a DejaVu Sans Mono 12\" = ( \"DejaVu Sans Mono\" ); }");
    auto app = startTextEdit();
    auto items = fontMenu(*app);
    // Stops the test before the indexing below reads entries that are not there.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[1]["title"], "Favorites");
    // Each label names no font, so each gives its family's only or first font.
    EXPECT_EQ(titles(items[1]["submenu"]), (std::vector<std::string>{"DejaVuSans", "DejaVuSansMono", "DejaVuSerif"}));
}

// One row of the placement table: two settings, a menu bar and the place expected. `expected`
// pairs the titles of the menus leading to the font menu with its index in the last of them; an
// empty path means the menu bar itself, and nullopt means that no font menu appears.
struct PlacementCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    bool inFormatMenu;
    bool tryHard;
    std::string mainMenu;
    std::optional<std::pair<std::vector<std::string>, std::size_t>> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlacementCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class Placement : public Glyphwise, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, FollowsTheTable)
{
    const auto& c = GetParam();
    // A false flag leaves its setting unwritten instead of writing NO, so those cases test the
    // default.
    if (c.inFormatMenu)
        defaultsWrite("VelmoMenuAppearsInSubMenu", {"YES"});
    if (c.tryHard)
        defaultsWrite("VelmoGlyphwiseInAppsWithoutFormatOrFontMenu", {"YES"});
    // The copy keeps the name TextEdit, so that just the menus and the two settings vary between
    // cases.
    auto app = startHost("TextEdit", c.mainMenu);
    auto where = placement(app->command("menus")["menus"]);
    if (!c.expected) {
        // The message is evaluated only when the expectation fails, that is when `where` holds a
        // value, so the dereferences are valid.
        EXPECT_FALSE(where) << where->first.size() << " " << where->second;
        return;
    }
    ASSERT_TRUE(where);
    EXPECT_EQ(where->first, c.expected->first);
    EXPECT_EQ(where->second, c.expected->second);
}

// Ready-made entries for menuBar()'s `extra`. They carry a Role, which menuBar() itself does not
// write, and end with the comma that lets more entries follow.
const std::string windowsRole = "{ Title = Window; Role = Windows; Items = (); },\n";
const std::string servicesRole = "{ Title = Services; Role = Services; Items = (); },\n";
using Path = std::vector<std::string>;

// In the bar the menu goes one past its anchor: App 0, Format 1, so 2; an anchor that is the last
// menu gives 0 instead. Without an anchor there is no menu unless tryHard is set, and then the
// index is the count less three: six menus give 3, three give 0. In submenu mode it goes below the
// Font item of Format, or to the top of Format or Font; with tryHard and no anchor it goes before
// the Window or Services menu, or after the last entry that has a submenu.
INSTANTIATE_TEST_SUITE_P(Glyphwise, Placement,
    ::testing::Values(
        PlacementCase{"BarAfterFormat", false, false, menuBar({{"App", {}}, {"Format", {"Font"}}, {"Help", {}}}), std::make_pair(Path{}, 2)},
        PlacementCase{"BarAnchorLastGoesFirst", false, false, menuBar({{"App", {}}, {"Edit", {}}, {"Format", {}}}), std::make_pair(Path{}, 0)},
        PlacementCase{"BarFontMenuAnchor", false, false, menuBar({{"App", {}}, {"Font", {"Bold"}}, {"Help", {}}}), std::make_pair(Path{}, 2)},
        PlacementCase{"BarNoAnchorRefused", false, false, menuBar({{"App", {}}, {"Edit", {}}, {"Help", {}}}), std::nullopt},
        PlacementCase{"BarNoAnchorCountLessThree", false, true, menuBar({{"A", {}}, {"B", {}}, {"C", {}}, {"D", {}}, {"E", {}}, {"F", {}}}), std::make_pair(Path{}, 3)},
        PlacementCase{"BarNoAnchorThreeItems", false, true, menuBar({{"A", {}}, {"B", {}}, {"C", {}}}), std::make_pair(Path{}, 0)},
        PlacementCase{"FormatAfterFontItem", true, false, menuBar({{"App", {}}, {"Format", {"Font", "Text"}}}), std::make_pair(Path{"Format"}, 1)},
        PlacementCase{"FormatWithoutFontItemGoesToTheTop", true, false, menuBar({{"App", {}}, {"Format", {"Text", "Spelling"}}}), std::make_pair(Path{"Format"}, 0)},
        PlacementCase{"FormatWithoutFontItemUsesTheFontMenu", true, false, menuBar({{"App", {}}, {"Format", {"Text"}}, {"Font", {"Bold", "Italic"}}}), std::make_pair(Path{"Font"}, 0)},
        PlacementCase{"FontMenuAnchorTop", true, false, menuBar({{"App", {}}, {"Font", {"Bold"}}, {"Help", {}}}), std::make_pair(Path{"Font"}, 0)},
        PlacementCase{"SubMenuModeNoAnchorRefused", true, false, menuBar({{"App", {}}, {"Edit", {}}}), std::nullopt},
        PlacementCase{"SubMenuModeBeforeWindowMenu", true, true, menuBar({{"App", {}}, {"Edit", {}}, {"View", {}}}, windowsRole + "{ Title = Help; Items = (); },\n"), std::make_pair(Path{}, 3)},
        PlacementCase{"SubMenuModeBeforeServicesMenu", true, true, menuBar({{"App", {}}, {"Edit", {}}}, servicesRole + "{ Title = Help; Items = (); },\n"), std::make_pair(Path{}, 2)},
        PlacementCase{"SubMenuModeAfterTheLastSubmenu", true, true, menuBar({{"App", {}}, {"Edit", {}}}, "{ Title = Plain; },\n"), std::make_pair(Path{}, 2)},
        PlacementCase{"SubMenuModeAnchorWithoutSubmenu", true, true, "{ MainMenu = ( { Title = App; Items = (); }, { Title = Format; }, { Title = Help; Items = (); } ); }", std::make_pair(Path{}, 0)}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(Glyphwise, AnUntranslatedFontItemPutsTheMenuAtTheTopOfFormat)
{
    defaultsWrite("AppleLanguages", {"( de )"});
    defaultsWrite("VelmoMenuAppearsInSubMenu", {"YES"});
    // Font stands at index 1 here, so a recognised item would put the menu at 2, as in
    // FormatAfterFontItem. The expected 0 shows that the English title is not matched under
    // German.
    auto app = startHost("TextEdit", menuBar({{"App", {}}, {"Format", {"Text", "Font"}}}));
    auto where = placement(app->command("menus")["menus"]);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->first, Path{"Format"});
    EXPECT_EQ(where->second, 0u);
    // The German title confirms that the language setting took effect. The literal is split
    // because a hex escape takes in as many hex digits as follow, and the b and e of "ber" are hex
    // digits.
    EXPECT_EQ(fontMenu(*app)[0]["title"], "\xC3\x9C" "ber Glyphwise\u2122");
}

TEST_F(Glyphwise, ChoosingAFontAppliesItToTheSelectionAndTheTypingAttributes)
{
    auto app = startTextEdit();
    app->command(R"(type "Hello world")");
    app->command("select 0 5");
    // The path is the menu's title, then item indexes: 2 is the DejaVu Sans family and 1 its
    // second font, Bold. The text has 11 characters, so choosing for the first 5 leaves a second
    // run of 6.
    EXPECT_EQ(app->command(json::array({"Glyphwise\u2122", 2, 1}).dump().insert(0, "choose ")), (json{{"ok", true}}));
    auto text = app->command("text");
    EXPECT_EQ(text["runs"], (json::array({{{"location", 0}, {"length", 5}, {"font", "DejaVuSans-Bold"}, {"size", 12}},
                                          {{"location", 5}, {"length", 6}, {"font", "DejaVuSans"}, {"size", 12}}})))
        << text.dump();
    EXPECT_EQ(text["typingFont"], (json{{"font", "DejaVuSans-Bold"}, {"size", 12}}));
    EXPECT_EQ(app->command("selectedFont"), (json{{"font", "DejaVuSans-Bold"}, {"size", 12}}));

    // At an insertion point no character changes; what is typed next does.
    app->command("select 11 0");
    // Index 4 is DejaVuSerif, a family of one font, so the path ends there without a submenu
    // index.
    app->command(json::array({"Glyphwise\u2122", 4}).dump().insert(0, "choose "));
    app->command(R"(type "!")");
    text = app->command("text");
    EXPECT_EQ(text["runs"].back(), (json{{"location", 11}, {"length", 1}, {"font", "DejaVuSerif"}, {"size", 12}})) << text.dump();
    // The run before the insertion point keeps its font, although the choice was made directly
    // behind it.
    EXPECT_EQ(text["runs"][1], (json{{"location", 5}, {"length", 6}, {"font", "DejaVuSans"}, {"size", 12}}));
}

TEST_F(Glyphwise, ExcludedAndIgnoredProcessesGetNoMenu)
{
    {
        auto safari = startHost("Safari");
        EXPECT_FALSE(placement(safari->command("menus")["menus"]));
        // Quitting and waiting first lets the log be read after the process has ended, with what
        // it wrote on its way out.
        safari->command("quit");
        safari->waitForExit();
        // The process is named Safari, so its own name cannot put this word in the log. Unlike the
        // ignored process below, this one is passed over without a notice.
        EXPECT_EQ(safari->standardError().find("Glyphwise"), std::string::npos) << safari->standardError();
    }
    {
        auto installer = startHost("Glyphwise_Installer");
        EXPECT_FALSE(placement(installer->command("menus")["menus"]));
        installer->command("quit");
        installer->waitForExit();
        const std::string log = installer->standardError();
        EXPECT_NE(log.find("Glyphwise_Installer is on the VelmoGlyphwiseIgnoreList - Glyphwise will not be installed. To set the list use:\n"
                           "defaults write NSGlobalDomain VelmoGlyphwiseIgnoreList \"( app1, app2, app3 )\"\n"),
                  std::string::npos)
            << log;
        // The notice itself has two line ends, so a count of 2 means that nothing else was logged.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    }
    // A list of the user's own replaces the fallback one.
    defaultsWrite("VelmoGlyphwiseIgnoreList", {"( TextEdit )"});
    // The same name that was refused above now gets the menu, because the new list names just
    // TextEdit.
    auto installer = startHost("Glyphwise_Installer");
    EXPECT_TRUE(placement(installer->command("menus")["menus"]));
    auto textEdit = startTextEdit();
    EXPECT_FALSE(placement(textEdit->command("menus")["menus"]));
}

TEST_F(Glyphwise, TheOffSwitchKeepsThePluginDormant)
{
    defaultsWrite("VelmoGlyphwiseDisable", {"YES"});
    // This name is on the fallback ignore list, so testing that list first would leave its notice
    // in the log.
    auto installer = startHost("Glyphwise_Installer");
    EXPECT_FALSE(placement(installer->command("menus")["menus"]));
    installer->command("quit");
    installer->waitForExit();
    EXPECT_EQ(installer->standardError(), "") << "the off switch is tested before the ignore list";
}

TEST_F(Glyphwise, AThreadedBuildFillsTheMenuAndBeeps)
{
    defaultsWrite("VelmoGlyphwiseLoadsInThread", {"-bool", "YES"});
    defaultsWrite("VelmoGlyphwiseBeepWhenLoaded", {"-bool", "YES"});
    auto app = startTextEdit();
    // start() has already asked `idle` once; this second answer must still report exactly one
    // beep.
    EXPECT_EQ(app->command("idle"), (json{{"idle", true}, {"beeps", 1}}));
    EXPECT_EQ(titles(fontMenu(*app)).size(), 5u);
}

// A worker may be anywhere in its build when the user quits: in the
// catalog, in the cache, in a menu, releasing what it made. Many launches
// over a large cached catalog, each told to quit at another moment of its
// build, all end with status 0 and their answer.
TEST_F(Glyphwise, QuittingDuringAThreadedBuildEndsEveryProcessCleanly)
{
    std::vector<CatalogFont> fonts;
    const auto files = dejaVuFonts();
    // Makes 500 families of four fonts that share the five real font files in turn. For i = 5 the
    // font is QuitGrotesk1-Style1, of family "Quit Grotesk 1", drawn from the first file.
    for (int i = 0; i < 2000; ++i) {
        const auto family = "Quit Grotesk " + std::to_string(i / 4);
        const auto style = "Style" + std::to_string(i % 4);
        fonts.push_back({"QuitGrotesk" + std::to_string(i / 4) + "-" + style, family, style, family + " " + style, files[i % files.size()].file});
    }
    // The user font is named here because the default, DejaVuSans, is not in this catalog.
    root.writeFontCatalog(fonts, fonts[0].fontName);
    {
        // Draws and stores every sample, so that the builds below read theirs.
        auto app = startTextEdit();
        app->command("quit");
        // A timeout gives an empty optional, which does not equal 0, so a process that hangs fails
        // here too.
        ASSERT_EQ(app->waitForExit(), 0) << app->standardError();
    }
    // Set after the caching launch, so that only the launches below build in a thread.
    defaultsWrite("VelmoGlyphwiseLoadsInThread", {"-bool", "YES"});

    const auto seed = std::random_device()();
    // Puts the seed into a failure's message, so that the same moments can be drawn again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // From before the run loop reads its first command to after a build
    // over this catalog has ended.
    std::uniform_int_distribution<int> moment(0, 150);
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<std::pair<int, std::unique_ptr<AutomatedApp>>> apps;
        // Constructed directly, not through start(), whose wait for `idle` would let the build go
        // on before the quit is sent.
        for (int i = 0; i < 6; ++i)
            apps.emplace_back(moment(random), std::make_unique<AutomatedApp>(productPath("TextEdit.app"), root.environment()));
        const auto started = std::chrono::steady_clock::now();
        // The loop below sleeps until one moment after another, so they must ascend; a late one in
        // front would hold back those after it.
        std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [at, app] : apps) {
            std::this_thread::sleep_until(started + std::chrono::milliseconds(at));
            // Sends without waiting for the answer, which would delay the next application's quit;
            // the answers are read in the loop after this one.
            app->send("quit");
        }
        for (auto& [at, app] : apps) {
            EXPECT_EQ(app->readAnswer(), (json{{"ok", true}})) << "quit after " << at << " ms";
            EXPECT_EQ(app->waitForExit(), 0) << "quit after " << at << " ms; standard error:\n" << app->standardError();
        }
    }
}

// Samples that cannot be drawn cost their items the pictures, not the
// application its launch.
TEST_F(Glyphwise, SamplesThatCannotBeDrawnLeaveTheMenuWithoutTheirPictures)
{
    std::string longFamily;
    // Adds 16 characters at a time and stops at 157 rounds, 2,512 characters.
    while (longFamily.size() < 2500)
        longFamily += "Extended Family ";
    auto withLongFamily = dejaVuFonts();
    for (auto& font : withLongFamily)
        if (font.familyName == "DejaVu Sans")
            font.familyName = longFamily;
    // `fontPictures` tells whether the single fonts still get their samples. At size 1500 they do
    // not; with the long family name they do, since the fonts' own names stay short.
    struct Case {
        const char* name;
        const char* size;
        std::vector<CatalogFont> fonts;
        bool fontPictures;
    } const cases[] = {
        {"size 1500", "1500", dejaVuFonts(), false},
        {"2,500-character family name", "14", withLongFamily, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        root.writeFontCatalog(c.fonts);
        // Written for both cases: the setting stays in the root, so the second case would
        // otherwise still run at 1500.
        defaultsWrite("VelmoGlyphwiseSize", {c.size});
        auto app = startTextEdit();
        auto items = fontMenu(*app);
        ASSERT_EQ(items.size(), 5u) << items.dump();
        // The family's place depends on its name: "DejaVu Sans" sorts first, at index 2, while
        // "Extended Family" comes after DejaVu Serif, at 4. A single-font item has no submenu,
        // which tells the two cases apart.
        const auto& family = items[4]["submenu"].is_array() ? items[4] : items[2];
        EXPECT_TRUE(family["image"].is_null()) << family.dump();
        ASSERT_EQ(family["submenu"].size(), 3u);
        for (const auto& font : family["submenu"])
            EXPECT_EQ(font["image"].is_array(), c.fontPictures) << font.dump();
        app->command("quit");
        EXPECT_EQ(app->waitForExit(), 0) << app->standardError();
    }
}

TEST_F(Glyphwise, NoBeepWithoutTheThread)
{
    defaultsWrite("VelmoGlyphwiseBeepWhenLoaded", {"-bool", "YES"});
    auto app = startTextEdit();
    // The same setting gives one beep in the threaded test above, so the 0 here comes from
    // building without the thread.
    EXPECT_EQ(app->command("idle"), (json{{"idle", true}, {"beeps", 0}}));
}

TEST_F(Glyphwise, NewFontsRebuildTheMenuAndKeepTheCache)
{
    defaultsWrite("VelmoGlyphwiseUpdateOnNewFonts", {"-bool", "YES"});
    auto app = startTextEdit();
    auto cache = root.hostPath("/Users/ann/Library/Application Support/Velmo/Glyphwise/Image Cache");
    // The word struct is needed, because the function stat hides the type of the same name.
    struct stat before {};
    ASSERT_EQ(::stat((cache / "DejaVuSans-Bold.tiff").c_str(), &before), 0);

    auto fonts = dejaVuFonts();
    fonts.push_back({"DejaVuSerif-Bold", "DejaVu Serif", "Bold", "DejaVu Serif Bold", dejaVuFolder + "DejaVuSerif-Bold.ttf"});
    // Rewrites the catalog under the same path, the one the running application was given in its
    // environment.
    root.writeFontCatalog(fonts);

    // The rebuild may begin after an idle answer, when the font folder's
    // change reaches the application, and takes the menu out meanwhile.
    json items;
    for (int attempt = 0; attempt < 100; ++attempt) {
        app->command("idle");
        // While the menu is out, an empty array stands in for it, so the loop tries again instead
        // of failing.
        items = fontMenuIn(app->command("menus")["menus"]).value_or(json::array());
        // The old menu ends with the title DejaVuSerif and the rebuilt one with an empty title, so
        // this tells them apart. The loop sleeps for up to 5 seconds in all, 100 times 50 ms.
        if (!items.empty() && titles(items).back() == "")
            break;
        std::this_thread::sleep_for(50ms);
    }
    // DejaVu Serif now has two fonts: a family item.
    ASSERT_EQ(titles(items), (std::vector<std::string>{"About Glyphwise\u2122", "Collections", "", "DejaVuSansMono", ""})) << items.dump();
    EXPECT_EQ(titles(items.back()["submenu"]), (std::vector<std::string>{"DejaVuSerif", "DejaVuSerif-Bold"}));
    struct stat after {};
    ASSERT_EQ(::stat((cache / "DejaVuSans-Bold.tiff").c_str(), &after), 0);
    // A sample written as a new file and moved over the old one would have another inode number.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the cached sample was drawn again";
    EXPECT_TRUE(std::filesystem::exists(cache / "DejaVuSerif-Bold.tiff"));
}

TEST_F(Glyphwise, ADamagedInputManagerCostsOneLogLine)
{
    // Overwrites the Info file after SetUp() has installed the plug-in, so that this one file is
    // what differs from a working installation.
    writeFile(root.hostPath("/Users/ann/Library/InputManagers/Glyphwise/Info"), "this is not a property list {");
    auto app = startTextEdit();
    EXPECT_FALSE(placement(app->command("menus")["menus"]));
    app->command("quit");
    // The damage must cost the menu and one line of log, but not a normal exit.
    EXPECT_EQ(app->waitForExit(), 0);
    const std::string log = app->standardError();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

} // namespace
} // namespace e2e
