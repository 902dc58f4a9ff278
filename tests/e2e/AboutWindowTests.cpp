// The About and Preferences window in TextEdit, opened from the font menu's
// About item and driven over the automation channel: its preferences, what
// each change writes to the global domain and does to the menu, and the
// version check against a server on 127.0.0.1.

#include "LocalServer.h"
#include "e2e/AutomatedApp.h"
#include "e2e/ChannelWindows.h"
#include "e2e/PluginInRoot.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace e2e {
namespace {

// The value of a key in the stored global domain, when it is a string.
std::optional<std::string> globalSetting(const ScratchRoot& root, const std::string& key)
{
    auto bytes = HostFileSystem::readFile(root.hostPath("/Users/ann/Library/Preferences/.GlobalPreferences.plist").string(), 1 << 20);
    auto domain = bytes ? cast<NSDictionary>(PropertyList::fromData(*bytes)) : nullptr;
    auto value = domain ? domain->objectForKey(NSString::fromUTF8(key)) : nullptr;
    // A missing file, content that is no dictionary and an absent key all end here, so a test can
    // expect nullopt for a setting that was not written.
    if (!value)
        return std::nullopt;
    auto text = cast<NSString>(value);
    // A value of another type comes back as marked text instead of nullopt, so that it fails a
    // comparison with either outcome and shows what was stored.
    return text ? text->UTF8String() : "(not a string: " + value->description()->UTF8String() + ")";
}

// Reads a log with one JSON value on each line. A file that does not exist gives an empty list,
// which stands for nothing logged; a line that is not JSON becomes a discarded value instead of an
// exception, so the comparison fails and the test goes on.
std::vector<json> linesOf(const std::filesystem::path& path)
{
    std::vector<json> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(json::parse(line, nullptr, false));
    return lines;
}

// Gives each test a root of its own, with the font catalog and the plug-in in place before any
// application starts. The helpers are shared by the parameterized fixtures below, which derive
// from this class.
class AboutWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.writeFontCatalog();
        installPlugin(root);
    }

    // The values in `extra` are applied last and so win over the root's environment and the log
    // path. The idle command is answered before the application is handed out, so a test does not
    // begin in the middle of the launch.
    std::unique_ptr<AutomatedApp> startTextEdit(const std::map<std::string, std::string>& extra = {})
    {
        auto environment = root.environment();
        environment["TOOLKIT_WORKSPACE_LOG"] = workspaceLog().string();
        for (const auto& [name, value] : extra)
            environment[name] = value;
        auto app = std::make_unique<AutomatedApp>(productPath("TextEdit.app"), environment);
        EXPECT_EQ(app->command("idle")["idle"], true);
        return app;
    }

    std::filesystem::path workspaceLog() const { return root.root() / "workspace.log"; }

    static int openAbout(AutomatedApp& app) { return openAboutWindow(app); }
    static json aboutWindow(AutomatedApp& app) { return windowTitled(app, aboutWindowTitle); }

    // With window 3, id appearsInMenuMatrix and tag 1 this sends "click 3 appearsInMenuMatrix 1";
    // without a tag the command ends after the id. A refusal is recorded as a failure, but the
    // test goes on.
    static void click(AutomatedApp& app, int window, const std::string& id, std::optional<int> tag = std::nullopt)
    {
        EXPECT_EQ(app.command("click " + std::to_string(window) + " " + id + (tag ? " " + std::to_string(*tag) : "")), (json{{"ok", true}})) << id;
    }

    // The preferences drawer, opened as the Preferences button does.
    static void openPreferences(AutomatedApp& app, int window)
    {
        click(app, window, "preferencesButton");
        // The drawer's state is read after this, so that an opening still under way is not
        // mistaken for the result.
        app.command("idle");
    }

    // One cached sample: the file, to tell whether it was kept, and what
    // it holds, to tell whether it was drawn anew (a new file may get the
    // number of the one removed before it).
    struct Sample {
        ino_t file = 0;
        std::string contents;
    };
    Sample cachedSample() const
    {
        const auto path = root.hostPath("/Users/ann/Library/Application Support/Velmo/Glyphwise/Image Cache/DejaVuSans-Bold.tiff");
        // The word struct is needed, because stat also names the function called below.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0)
            return {};
        std::ifstream in(path, std::ios::binary);
        return {status.st_ino, std::string((std::istreambuf_iterator<char>(in)), {})};
    }

    ScratchRoot root;
};

TEST_F(AboutWindow, TheAboutItemOpensTheWindowAndItsDrawerShowsTheSettings)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        int placementTag, layoutTag;
        double size;
    } const cases[] = {
        {"nothing stored", {}, 0, 0, 14},
        {"every setting stored", {{"VelmoMenuAppearsInSubMenu", "YES"}, {"VelmoMenuAppearsAsOneList", "YES"}, {"VelmoGlyphwiseSize", "18.000000"}}, 1, 1, 18},
    };
    // The passes share one root, and what a pass stores stays there for the next. The case with
    // nothing stored must therefore come first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [key, value] : c.stored)
            defaultsWrite(root, key, {value});
        auto app = startTextEdit();
        // No such window is listed before the menu item is used, so the one examined below was
        // opened by it.
        EXPECT_TRUE(aboutWindow(*app).is_null());
        const int number = openAbout(*app);
        ASSERT_GT(number, 0);

        auto window = aboutWindow(*app);
        EXPECT_EQ(window["visible"], true);
        EXPECT_EQ(window["key"], true);
        // Later checks index into the drawer, so the test stops here if there is none.
        ASSERT_TRUE(window["drawer"].is_object()) << window.dump();
        // 0 is the state before the Preferences button is pressed; the open drawer reports 2
        // below.
        EXPECT_EQ(window["drawer"]["state"], 0);
        for (const char* button : {"preferencesButton", "webSiteButton", "checkVersionButton", "previewButton"})
            EXPECT_FALSE(control(window, button).is_null()) << button;

        openPreferences(*app, number);
        window = aboutWindow(*app);
        EXPECT_EQ(window["drawer"]["state"], 2);
        EXPECT_EQ(window["drawer"]["edge"], 1);
        EXPECT_EQ(control(window, "appearsInMenuMatrix")["selectedTag"], c.placementTag);
        EXPECT_EQ(control(window, "appearsAsListMatrix")["selectedTag"], c.layoutTag);
        // The field holds text. Comparing it as a number accepts 18 and 18.000000 alike.
        EXPECT_EQ(std::stod(control(window, "previewSizeField")["value"].get<std::string>()), c.size);
        EXPECT_EQ(control(window, "isTurnedOffSwitch")["state"], 0);
        // The plug-in keeps the text that tells how to turn it on again.
        EXPECT_EQ(control(window, "turnOnInPrefsText")["hidden"], false);

        // Asked again, the open drawer stays open rather than closing.
        click(*app, number, "preferencesButton");
        EXPECT_EQ(aboutWindow(*app)["drawer"]["state"], 2);
        // The state is read both right after the click and once the application is idle, because a
        // drawer that began to close late would show only in the second reading.
        app->command("idle");
        EXPECT_EQ(aboutWindow(*app)["drawer"]["state"], 2);
    }
}

// The controls show the settings as they were when the window was loaded.
TEST_F(AboutWindow, ShownAgainTheWindowKeepsWhatItShowed)
{
    auto app = startTextEdit();
    const int number = openAbout(*app);
    ASSERT_GT(number, 0);
    // These are stored while the window is already loaded, so the application's window is now
    // behind the global domain.
    defaultsWrite(root, "VelmoGlyphwiseSize", {"20"});
    defaultsWrite(root, "VelmoMenuAppearsAsOneList", {"YES"});
    // The same window number shows that the existing window came back and that no second one was
    // made.
    EXPECT_EQ(openAbout(*app), number);
    openPreferences(*app, number);
    auto window = aboutWindow(*app);
    // 14 is the size shown when nothing is stored. Seeing 20 here would mean that the controls had
    // been filled again.
    EXPECT_EQ(std::stod(control(window, "previewSizeField")["value"].get<std::string>()), 14);
    EXPECT_EQ(control(window, "appearsAsListMatrix")["selectedTag"], 0);
}

TEST_F(AboutWindow, TheWebSiteButtonOpensTheProductPage)
{
    auto app = startTextEdit();
    const int number = openAbout(*app);
    ASSERT_GT(number, 0);
    click(*app, number, "webSiteButton");
    // The whole log is compared, so a second opening of the page would fail the test too.
    EXPECT_EQ(linesOf(workspaceLog()), (std::vector<json>{{{"openURL", "https://www.velmo.example/Glyphwise"}}}));
}

// What a change of settings must do to the font menu and to the samples cached on disk. The first
// four outcomes require the cached file to be kept; DrawnAgain requires new contents.
// WithoutPictures looks only at the menu and at whether the application still answers.
enum class MenuAfter { Stays, RebuiltInPlace, MovesIntoFormat, ListsOneFont, DrawnAgain, WithoutPictures };

// One change made in the preferences drawer, with the setting and the menu expected after it.
struct ChangeCase {
    const char* name;
    // After "click N " or "set N ".
    std::string command;
    const char* key;
    // Empty when the change must be refused: each case starts with nothing stored, so the key must
    // still be absent afterwards.
    std::optional<std::string> written;
    MenuAfter menu;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

// AboutWindow already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class PreferenceChange : public AboutWindow, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(PreferenceChange, WritesTheGlobalDomainAndRebuildsTheMenuAsNeeded)
{
    const auto& c = GetParam();
    auto app = startTextEdit();
    // The state to compare with is taken before the window opens, so that effects of opening it
    // would count as changes as well.
    const auto menusBefore = app->command("menus")["menus"];
    const auto itemsBefore = fontMenu(*app);
    const auto sampleBefore = cachedSample();
    // Without a sample at the start, both readings would give file number 0 and the checks for a
    // kept cache would pass without a cache.
    ASSERT_NE(sampleBefore.file, 0u);
    const int number = openAbout(*app);
    ASSERT_GT(number, 0);
    openPreferences(*app, number);

    // The window number goes in after the first word. For window 3, "click appearsInMenuMatrix 1"
    // splits into "click" and " appearsInMenuMatrix 1" and is sent as "click 3 appearsInMenuMatrix
    // 1"; the second part brings its own leading space.
    const auto space = c.command.find(' ');
    EXPECT_EQ(app->command(c.command.substr(0, space) + " " + std::to_string(number) + c.command.substr(space)), (json{{"ok", true}}));
    // Work that the change put off must be done before the stored setting, the menu and the cache
    // are read.
    app->command("idle");

    EXPECT_EQ(globalSetting(root, c.key), c.written);
    const auto items = fontMenu(*app);
    switch (c.menu) {
    case MenuAfter::Stays:
        // Not even rebuilt: a rebuilt menu's samples come from the cache.
        EXPECT_EQ(app->command("menus")["menus"], menusBefore);
        EXPECT_EQ(cachedSample().file, sampleBefore.file) << "the cached samples were drawn again";
        break;
    case MenuAfter::RebuiltInPlace:
        // Only the place and the titles have to match here. The Stays case is stricter and
        // compares the whole answer.
        EXPECT_EQ(placement(app->command("menus")["menus"]), placement(menusBefore));
        EXPECT_EQ(titles(items), titles(itemsBefore));
        EXPECT_EQ(cachedSample().file, sampleBefore.file) << "the cached samples were drawn again";
        break;
    case MenuAfter::MovesIntoFormat: {
        auto where = placement(app->command("menus")["menus"]);
        // Stops the test before the empty optional would be dereferenced.
        ASSERT_TRUE(where);
        EXPECT_EQ(where->first, std::vector<std::string>{"Format"});
        EXPECT_EQ(titles(items), titles(itemsBefore));
        EXPECT_EQ(cachedSample().file, sampleBefore.file) << "the cached samples were drawn again";
        break;
    }
    case MenuAfter::ListsOneFont: {
        // About, the collections, then every font of the catalog.
        ASSERT_EQ(items.size(), 7u) << items.dump();
        // Indexes 2 to 6 are the five fonts. None may have a submenu, because one list does not
        // group the faces of a family.
        for (std::size_t i = 2; i < items.size(); ++i)
            EXPECT_TRUE(items[i]["submenu"].is_null()) << items[i].dump();
        EXPECT_EQ(cachedSample().file, sampleBefore.file) << "the cached samples were drawn again";
        break;
    }
    case MenuAfter::DrawnAgain: {
        const auto sample = cachedSample();
        // A missing file would also differ in contents, so its presence is checked first.
        EXPECT_NE(sample.file, 0u);
        EXPECT_NE(sample.contents, sampleBefore.contents) << "the cache was kept";
        // DejaVu Sans Mono stands alone: a font item with its picture.
        ASSERT_EQ(titles(items), titles(itemsBefore));
        // Drawn at 6.5 instead of 14, the second measure of the picture must shrink. The titles
        // matched above, so index 3 means the same font in both lists.
        EXPECT_LT(items[3]["image"][1].get<double>(), itemsBefore[3]["image"][1].get<double>()) << items[3].dump();
        break;
    }
    case MenuAfter::WithoutPictures:
        // Samples too large to draw cost the items their pictures, not the
        // application its life.
        ASSERT_EQ(titles(items), titles(itemsBefore));
        // The item must still be there under its title; only its picture is gone.
        EXPECT_TRUE(items[3]["image"].is_null()) << items[3].dump();
        EXPECT_EQ(app->command("idle")["idle"], true);
        break;
    }
}

// Each case runs with a fresh root, so the starting point is always the menu bar, grouped families
// and size 14. Choosing the menu bar again therefore still writes NO, but the menu stays where it
// was. Size 6 is refused and 6.5 is taken, and 14 is refused because it changes nothing. 1500 is a
// valid setting that is stored although no sample can be drawn at it, whereas values that are not
// finite as a float are not stored. The off switch writes its key and leaves the running
// application's menu alone.
INSTANTIATE_TEST_SUITE_P(AboutWindow, PreferenceChange,
    ::testing::Values(
        ChangeCase{"PlacementInTheFormatMenu", "click appearsInMenuMatrix 1", "VelmoMenuAppearsInSubMenu", "YES", MenuAfter::MovesIntoFormat},
        ChangeCase{"PlacementInTheMenuBarAgain", "click appearsInMenuMatrix 0", "VelmoMenuAppearsInSubMenu", "NO", MenuAfter::RebuiltInPlace},
        ChangeCase{"LayoutAsOneList", "click appearsAsListMatrix 1", "VelmoMenuAppearsAsOneList", "YES", MenuAfter::ListsOneFont},
        ChangeCase{"SizeSixAndAHalf", R"(set previewSizeField "6.5")", "VelmoGlyphwiseSize", "6.500000", MenuAfter::DrawnAgain},
        ChangeCase{"SizeTooLargeToDraw", R"(set previewSizeField "1500")", "VelmoGlyphwiseSize", "1500.000000", MenuAfter::WithoutPictures},
        ChangeCase{"SizeSixRefused", R"(set previewSizeField "6")", "VelmoGlyphwiseSize", std::nullopt, MenuAfter::Stays},
        ChangeCase{"SizeAsStoredRefused", R"(set previewSizeField "14")", "VelmoGlyphwiseSize", std::nullopt, MenuAfter::Stays},
        ChangeCase{"SizeInfRefused", R"(set previewSizeField "inf")", "VelmoGlyphwiseSize", std::nullopt, MenuAfter::Stays},
        ChangeCase{"SizeNanRefused", R"(set previewSizeField "nan")", "VelmoGlyphwiseSize", std::nullopt, MenuAfter::Stays},
        // Beyond what a float holds: infinite once read.
        ChangeCase{"SizeTooLargeForAFloatRefused", R"(set previewSizeField "1e39")", "VelmoGlyphwiseSize", std::nullopt, MenuAfter::Stays},
        ChangeCase{"SizeBeyondEveryNumberRefused", R"(set previewSizeField "1e400")", "VelmoGlyphwiseSize", std::nullopt, MenuAfter::Stays},
        ChangeCase{"SizeNegativeRefused", R"(set previewSizeField "-20")", "VelmoGlyphwiseSize", std::nullopt, MenuAfter::Stays},
        ChangeCase{"TheOffSwitch", "click isTurnedOffSwitch", "VelmoGlyphwiseDisable", "YES", MenuAfter::Stays}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// The version list as the maker's web site serves it.
std::string versionList(const std::string& latest)
{
    // The version goes in without escaping, so it must not contain characters that XML reserves.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Glyphwise</key><string>" + latest + "</string></dict></plist>\n";
}

// Picks the server that a case talks to. Both serve the same folder, so a page written once can be
// reached through either.
enum class Site { Plain, Secure };

// One version check: the installed version, what the site offers, the alert expected and the
// button that answers it.
struct VersionCase {
    const char* name;
    std::string current;
    // Below the server's folder: the site's path and its versionlist.xml.
    std::string site;
    // Text to write as the site's versionlist.xml. When empty, nothing is written and the outcome
    // depends on how the server treats the path.
    std::optional<std::string> page;
    Site server;
    std::string title, message;
    std::vector<std::string> buttons;
    // The title of the button that answers the alert; it must be one of `buttons`.
    std::string press;
    // Whether the download page must have been opened after the answer. When false, the log must
    // hold nothing at all.
    bool opensDownloadPage;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

const std::string upToDate = "Your Software is up-to-date";
const std::string upToDateMessage = "You have the most recent version of Glyphwise.";
const std::string noNetwork = "No network connection";
const std::string noNetworkMessage = "Try again later when your computer is connected to the Internet.";
const std::string newVersion = "A New Version is Available";

// The servers and their folder are shared by all cases of a suite, so each case uses a path of its
// own and cannot pick up another's page. The settings and the installed plug-in still belong to
// the single test, through AboutWindow.
class VersionCheck : public AboutWindow, public ::testing::WithParamInterface<VersionCase> {
protected:
    // The folder comes first, because the certificate is written into it and both servers are
    // given its path. GoogleTest counts the TEST_P cases and the TEST_F below as two suites, so
    // this runs once for each of them.
    static void SetUpTestSuite()
    {
        site = std::make_unique<ScratchRoot>();
        certificate = LocalServer::selfSignedCertificate(site->root());
        plain = std::make_unique<LocalServer>(std::vector<std::string>{"--folder", site->root().string()});
        auto secureOptions = LocalServer::httpsOptions(certificate);
        secureOptions.insert(secureOptions.end(), {"--folder", site->root().string()});
        secure = std::make_unique<LocalServer>(secureOptions);
    }
    static void TearDownTestSuite()
    {
        // The servers go before the folder that they serve. Everything is reset to null, ready for
        // the next suite to fill.
        plain.reset();
        secure.reset();
        site.reset();
    }

    // The installed bundle's own version and web site.
    void setInfo(const std::string& version, const std::string& site)
    {
        const auto info = installedBundle(root) / "Contents" / "Info.plist";
        std::ifstream in(info);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Here `site` is the parameter, a web address, which hides the static folder of the same
        // name.
        for (const auto& [key, value] : {std::pair{"CFBundleShortVersionString", version}, std::pair{"VelmoWebSite", site}}) {
            // Finds the key, then the next <string> after it, and steps over the 8 characters of
            // that tag; everything up to </string> is replaced. Both keys must already be in the
            // file with string values. The old value does not matter, so the function can be
            // called again on its own result.
            const auto start = text.find("<string>", text.find("<key>" + std::string(key) + "</key>")) + 8;
            text.replace(start, text.find("</string>", start) - start, value);
        }
        // Both tests call this before they start the application, so the plug-in is loaded with
        // these values.
        writeFile(info, text);
    }

    static json awaitAlert(AutomatedApp& app) { return awaitModal(app); }

    // The maker's web sites: one folder served over HTTP, and over HTTPS
    // with a certificate that nothing trusts.
    static std::unique_ptr<ScratchRoot> site;
    static LocalServer::Certificate certificate;
    static std::unique_ptr<LocalServer> plain;
    static std::unique_ptr<LocalServer> secure;
};
std::unique_ptr<ScratchRoot> VersionCheck::site;
LocalServer::Certificate VersionCheck::certificate;
std::unique_ptr<LocalServer> VersionCheck::plain;
std::unique_ptr<LocalServer> VersionCheck::secure;

TEST_P(VersionCheck, TellsTheOutcomeAndOpensTheDownloadPageOnlyWhenAsked)
{
    const auto& c = GetParam();
    // The certificate and the servers come from the suite's set-up. Checking them here makes a
    // failure there show as such instead of as an unexpected alert.
    ASSERT_FALSE(certificate.certificate.empty());
    ASSERT_TRUE(plain->running() && secure->running());
    // The leading slash is dropped because joining a path with an absolute one discards the left
    // side: "/same" would name a folder at the top of the file system, while "same" stays inside
    // the served folder.
    if (c.page)
        writeFile(site->root() / c.site.substr(1) / "versionlist.xml", *c.page);
    const auto address = (c.server == Site::Secure ? secure : plain)->address(c.server == Site::Secure ? "https" : "http", c.site);
    setInfo(c.current, address);

    // Keeps a proxy set on the developer's machine from being asked for the local address.
    std::map<std::string, std::string> environment = {{"no_proxy", "*"}};
    // No answer comes for these paths, so the alert appears only when the request gives up. The
    // setting keeps that wait short.
    if (c.site.starts_with("/silent/"))
        environment["TOOLKIT_URL_TIMEOUT"] = "1";
    auto app = startTextEdit(environment);
    const int number = openAbout(*app);
    ASSERT_GT(number, 0);

    // Sent without waiting for the answer: the click is answered only after the alert is
    // dismissed, so waiting here would block the test before it could press the button.
    app->send("click " + std::to_string(number) + " checkVersionButton");
    const auto alert = awaitAlert(*app);
    EXPECT_EQ(alert, (json{{"kind", "alert"}, {"title", c.title}, {"message", c.message}, {"buttons", c.buttons}}));
    // Builds a line such as answer {"button":"OK"} by putting the command word in front of the
    // JSON text.
    EXPECT_EQ(app->command(json{{"button", c.press}}.dump().insert(0, "answer ")), (json{{"ok", true}}));
    // The answers arrive in this order, first the one to the button press and then the one held
    // back since the click. Reading it here also keeps it from being taken as the answer to the
    // next command.
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}})) << "the click's own answer";
    app->command("idle");

    // Stays empty unless the download page is expected. For the site /newer-ok the logged address
    // ends in /newer-ok/NewDownload.html#Glyphwise.
    std::vector<json> opened;
    if (c.opensDownloadPage)
        opened.push_back({{"openURL", address + "/NewDownload.html#Glyphwise"}});
    EXPECT_EQ(linesOf(workspaceLog()), opened);
}

// The alerts' texts come from the running application's own strings table
// "Glyphwise". A translated message whose placeholders do not fit its values
// gives way to the English one rather than ending the application.
TEST_F(VersionCheck, TheTextsComeFromTheApplicationsTable)
{
    ASSERT_TRUE(plain->running());
    // A copy inside the root, so that its strings table can be replaced without touching the built
    // product.
    auto host = root.copyApplication(productPath("TextEdit.app"), "TextEdit");
    // The last entry has four placeholders for three values, so the English message is expected in
    // its place while the title above it is still translated. Cancel has no entry and keeps its
    // English title.
    writeFile(host / "Contents" / "Resources" / "en.lproj" / "Glyphwise.strings",
              "\"Your Software is up-to-date\" = \"Alles aktuell\";\n"
              "\"You have the most recent version of %@.\" = \"%@ ist neu genug.\";\n"
              "\"OK\" = \"Gut\";\n"
              "\"A New Version is Available\" = \"Neue Version\";\n"
              "\"A new version of %@ is available (version %@). You are running Version %@. Would you like to download the new version now?\" = \"%@ %@ %@ %@\";\n");
    struct Case {
        const char* name;
        std::string latest;
        json alert;
    } const cases[] = {
        {"up to date", "1.0", {{"kind", "alert"}, {"title", "Alles aktuell"}, {"message", "Glyphwise ist neu genug."}, {"buttons", {"Gut"}}}},
        {"newer version", "1.1",
         {{"kind", "alert"}, {"title", "Neue Version"},
          {"message", "A new version of Glyphwise is available (version 1.1). You are running Version 1.0. Would you like to download the new version now?"},
          {"buttons", {"Gut", "Cancel"}}}},
    };
    // Each pass overwrites the same page and starts a new application, so nothing read in the
    // first pass carries over to the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(site->root() / "translated" / "versionlist.xml", versionList(c.latest));
        setInfo("1.0", plain->address("http", "/translated"));
        auto environment = root.environment();
        environment["TOOLKIT_WORKSPACE_LOG"] = workspaceLog().string();
        environment["no_proxy"] = "*";
        // Started directly, because startTextEdit would run the built product and not the copy
        // with the changed table.
        AutomatedApp app(host, environment);
        const int number = openAbout(app);
        ASSERT_GT(number, 0);
        app.send("click " + std::to_string(number) + " checkVersionButton");
        EXPECT_EQ(awaitAlert(app), c.alert);
        // The button is named by its translated title, the same text that the alert lists.
        EXPECT_EQ(app.command(R"(answer {"button": "Gut"})"), (json{{"ok", true}}));
        EXPECT_EQ(app.readAnswer(), (json{{"ok", true}})) << "the click's own answer";
    }
}

// The offered version comes first and the running one second: 1.9 counts as newer than 1.10.
const std::string newerMessage = "A new version of Glyphwise is available (version 1.9). You are running Version 1.10. Would you like to download the new version now?";

// Versions are expected to compare as decimal numbers: 1.50 equals 1.5, 1.9 is above 1.10, and
// 2.0.1 is not offered 2.0. A list without an entry for the product counts as up to date. Silence,
// a page that is no property list, a missing page, a redirect loop and a certificate that does not
// verify all lead to the same network alert. The secure case offers 9.0, so accepting the
// certificate by mistake would show as a new version.
INSTANTIATE_TEST_SUITE_P(AboutWindow, VersionCheck,
    ::testing::Values(
        VersionCase{"SameText", "1.5", "/same", versionList("1.5"), Site::Plain, upToDate, upToDateMessage, {"OK"}, "OK", false},
        VersionCase{"SameNumberOtherText", "1.5", "/trailing-zero", versionList("1.50"), Site::Plain, upToDate, upToDateMessage, {"OK"}, "OK", false},
        VersionCase{"NewerOK", "1.10", "/newer-ok", versionList("1.9"), Site::Plain, newVersion, newerMessage, {"OK", "Cancel"}, "OK", true},
        VersionCase{"NewerCancel", "1.10", "/newer-cancel", versionList("1.9"), Site::Plain, newVersion, newerMessage, {"OK", "Cancel"}, "Cancel", false},
        VersionCase{"ThreePartVersion", "2.0.1", "/three-parts", versionList("2.0"), Site::Plain, upToDate, upToDateMessage, {"OK"}, "OK", false},
        VersionCase{"OlderOnTheSite", "2.0", "/older", versionList("1.9"), Site::Plain, upToDate, upToDateMessage, {"OK"}, "OK", false},
        VersionCase{"NoEntryForTheProduct", "1.0", "/no-entry",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Other</key><string>9.0</string></dict></plist>\n", Site::Plain,
                    upToDate, upToDateMessage, {"OK"}, "OK", false},
        VersionCase{"ServerNeverAnswers", "1.0", "/silent/site", std::nullopt, Site::Plain, noNetwork, noNetworkMessage, {"OK"}, "OK", false},
        VersionCase{"NotAPropertyList", "1.0", "/html", "<html><body>Glyphwise 9.0</body></html>\n", Site::Plain, noNetwork, noNetworkMessage, {"OK"}, "OK", false},
        VersionCase{"NoSuchPage", "1.0", "/nowhere", std::nullopt, Site::Plain, noNetwork, noNetworkMessage, {"OK"}, "OK", false},
        VersionCase{"RedirectLoop", "1.0", "/loop/site", std::nullopt, Site::Plain, noNetwork, noNetworkMessage, {"OK"}, "OK", false},
        VersionCase{"CertificateDoesNotVerify", "1.0", "/secure", versionList("9.0"), Site::Secure, noNetwork, noNetworkMessage, {"OK"}, "OK", false}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
