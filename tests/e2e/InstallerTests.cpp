// The installer application in a scratch root, driven over the automation
// channel: which install locations each system offers, the installs into a
// folder with their alerts, the network folder's open panel, and the newer
// system's hand-off to the package installer, as far as the workspace's
// request log shows it.

#include "e2e/AutomatedApp.h"
#include "e2e/ChannelWindows.h"
#include "e2e/PluginInRoot.h"

#include "AdministratorAccount.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <thread>

namespace e2e {
namespace {

// Windows are looked up by this exact title, trademark sign included, so a change to the
// application's title leaves installerWindow with nothing to find.
const std::string installerTitle = "Glyphwise\u2122 Installer";
// Alerts are compared whole, so the wording, the spacing where the two literals join and the
// punctuation must all match what the application shows.
const std::string successMessage = "Install was successful! Launch any Cocoa application like TextEdit and choose 'Format -> Glyphwise\u2122'! "
                                   "(You'll have to quit it first if it was already running. The first launch may be slow because it makes an image cache to speed up all future launches.)";
// A path as the application sees it. Alerts and the workspace log carry it in this form, while a
// test that touches the disk must first turn it into a path of the host with root.hostPath.
const std::string personalFolder = "/Users/ann/Library/InputManagers/Glyphwise";

std::string troubleMessage(const std::string& folder)
{
    return "Install had trouble installing: " + folder + ". You might want to check the file permissions.";
}

// Reads the file the application left on disk, not the application's own idea of the setting. An
// unreadable file and a failed cast both end in nullopt, so a comparison with "NO" also proves
// that something was stored.
std::optional<std::string> globalSetting(const ScratchRoot& root, const std::string& key)
{
    auto bytes = HostFileSystem::readFile(root.hostPath("/Users/ann/Library/Preferences/.GlobalPreferences.plist").string(), 1 << 20);
    auto domain = bytes ? cast<NSDictionary>(PropertyList::fromData(*bytes)) : nullptr;
    auto value = domain ? cast<NSString>(domain->objectForKey(NSString::fromUTF8(key))) : nullptr;
    return value ? std::optional(value->UTF8String()) : std::nullopt;
}

// A file that cannot be opened gives an empty string, just as an empty file does. Where existence
// matters, a test has to ask the file system as well.
std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// googletest builds a new fixture for each test. Tests that keep the application in a local
// variable end it before the fixture's root is destroyed.
class Installer : public ::testing::Test {
protected:
    // Launches the installer with the AppKit version that decides which system it takes itself to
    // be on. With `logWorkspace` false the log variable is not set here; the test that needs
    // TextEdit really started relies on that.
    std::unique_ptr<AutomatedApp> start(const std::string& appKitVersion, const std::filesystem::path& bundle = productPath("Glyphwise_Installer.app"), bool logWorkspace = true)
    {
        // A copy, so the variables added below belong to this launch alone and a TextEdit started
        // from root.environment() does not get them.
        auto environment = root.environment();
        if (logWorkspace)
            environment["TOOLKIT_WORKSPACE_LOG"] = workspaceLog().string();
        environment["TOOLKIT_APPKIT_VERSION"] = appKitVersion;
        auto app = std::make_unique<AutomatedApp>(bundle, environment);
        // The round trip shows that the application is up and answering before a test uses it. It
        // is an EXPECT because googletest's ASSERT macros return without a value and cannot stand
        // in a function that returns one.
        EXPECT_EQ(app->command("idle")["idle"], true);
        return app;
    }

    // As `user` when the suite runs as root, which every folder made here
    // then resists; otherwise as the suite's own user. The root and the
    // workspace log are opened to it.
    std::unique_ptr<AutomatedApp> startUnprivileged(const std::string& appKitVersion, std::optional<std::pair<uid_t, gid_t>> user = std::nullopt)
    {
        namespace fs = std::filesystem;
        auto environment = root.environment();
        environment["TOOLKIT_WORKSPACE_LOG"] = workspaceLog().string();
        environment["TOOLKIT_APPKIT_VERSION"] = appKitVersion;
        std::unique_ptr<AutomatedApp> app;
        // A user other than root is already bound by folder permissions, so the installer is
        // started directly and `user` is ignored.
        if (::geteuid() != 0) {
            app = std::make_unique<AutomatedApp>(productPath("Glyphwise_Installer.app"), environment);
        } else {
            // Without a `user`, the uid and gid both become 65534, and setpriv receives
            // --reuid=65534 and --regid=65534.
            const auto [uid, gid] = user.value_or(std::pair<uid_t, gid_t>{65534, 65534});
            // This replaces the root folder's mode. Execute permission without read lets the other
            // user pass through to known paths but not list the folder.
            fs::permissions(root.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            // The log must exist before the launch: the other user gets no write permission on the
            // root folder and so could not create the file there.
            writeFile(workspaceLog(), "");
            // All permissions less the three execute bits: 0777 without 0111 is 0666, which lets
            // the other user write to a file that root owns.
            fs::permissions(workspaceLog(), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
            // setpriv changes the ids and then runs the program it is given, which is why it needs
            // the executable inside the bundle and not the bundle. Clearing the groups matters
            // because root's supplementary groups could otherwise still grant access.
            app = std::make_unique<AutomatedApp>("/usr/bin/setpriv", environment,
                std::vector<std::string>{"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups", executableOf(productPath("Glyphwise_Installer.app")).string()});
        }
        // The standard error goes into the failure text, since a launch that never got as far as
        // the installer would otherwise leave no clue.
        EXPECT_EQ(app->command("idle")["idle"], true) << app->standardError();
        return app;
    }

    // Lies inside the scratch root, so an installer running as another user needs passage through
    // the root folder as well as write permission on the file.
    std::filesystem::path workspaceLog() const { return root.root() / "workspace.log"; }

    // One JSON value per line, in the order of writing. A log that was never created gives an
    // empty list, which is how tests see that nothing was requested.
    std::vector<json> workspaceRequests() const
    {
        std::vector<json> lines;
        std::ifstream file(workspaceLog());
        // Parsing without exceptions turns a malformed line into a discarded value. It is still
        // added, so it upsets the counts and comparisons instead of vanishing.
        for (std::string line; std::getline(file, line);)
            lines.push_back(json::parse(line, nullptr, false));
        return lines;
    }

    // Gives 0 when no window has the title. The click built from it is then expected to fail
    // visibly in the calling test.
    static int installerWindow(AutomatedApp& app)
    {
        auto window = windowTitled(app, installerTitle);
        return window.is_null() ? 0 : window["number"].get<int>();
    }

    // Presses Install with the matrix at `tag` and answers the alert that
    // follows with OK; the alert as it was shown.
    static json installWithTag(AutomatedApp& app, int tag)
    {
        const auto window = std::to_string(installerWindow(app));
        EXPECT_EQ(app.command("click " + window + " whereMatrix " + std::to_string(tag)), (json{{"ok", true}}));
        // Sent without waiting, because the click is not answered until its alert has been
        // dismissed. Using command here would wait for an answer that only the later steps can
        // bring about.
        app.send("click " + window + " installButton");
        auto alert = awaitModal(app);
        EXPECT_EQ(app.command(R"(answer {"button": "OK"})"), (json{{"ok", true}}));
        // Two answers are due by now: the one to the "answer" command, taken by the line above,
        // and the one to the click, taken here. Leaving it unread would hand it to the next
        // command.
        EXPECT_EQ(app.readAnswer(), (json{{"ok", true}}));
        return alert;
    }

    // The nested braces make a JSON object of four keys, with "buttons" an array of one string.
    // Tests compare it whole, so an extra button or another title fails too.
    static json alertWith(const std::string& message)
    {
        return {{"kind", "alert"}, {"title", "Install"}, {"message", message}, {"buttons", {"OK"}}};
    }

    // As a member of the base class it outlives the members of derived fixtures, so an application
    // held there is gone before the root is.
    ScratchRoot root;
};

// The menu items' enabled state by action, from the Install menu.
std::map<std::string, bool> installMenuItems(AutomatedApp& app)
{
    // Walks every menu in the answer, one level deep, so the About and Preferences items are in
    // the map too. Items without an action are left out, and if two share an action the later one
    // decides.
    std::map<std::string, bool> enabled;
    // Kept in a variable because the loop below refers into it; looping over a part of the
    // temporary answer could outlive that answer.
    const auto answer = app.command("menus");
    for (const auto& menu : answer["menus"])
        for (const auto& item : menu["submenu"])
            if (item["action"].is_string())
                enabled[item["action"].get<std::string>()] = item["enabled"].get<bool>();
    return enabled;
}

struct SystemCase {
    const char* name;
    const char* appKitVersion;
    // The expected side of the line, written out by hand for each case so that the test does not
    // repeat the application's own comparison.
    bool newer;
};

class InstallerOnSystem : public Installer, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(InstallerOnSystem, OffersTheLocationsOfItsSystem)
{
    const auto& c = GetParam();
    auto app = start(c.appKitVersion);
    auto matrix = control(windowTitled(*app, installerTitle), "whereMatrix");
    // An ASSERT, since the checks below look inside the matrix and mean nothing without it.
    ASSERT_FALSE(matrix.is_null());
    // The interface file selects the personal cell; the newer system the
    // computer's, with the other two disabled.
    EXPECT_EQ(matrix["selectedTag"], c.newer ? 1 : 0);
    // On the older system the left side of the condition is true for every cell. On the newer one
    // only tag 1 passes, so the cells with tags 0 and 2 must be disabled.
    for (const auto& cell : matrix["cells"])
        EXPECT_EQ(cell["enabled"], !c.newer || cell["tag"] == 1) << cell.dump();

    // Looking up an action that no item has gives false. The expectations of true below therefore
    // also prove that the item exists.
    auto items = installMenuItems(*app);
    for (const auto* action : {"installInPersonal:", "installInNetwork:"})
        EXPECT_EQ(items[action], !c.newer) << action;
    for (const auto* action : {"showAboutWindowAction:", "showPreferencesAction:", "showPreviewWindowAction:", "installInChosen:", "installInComputer:", "uninstallAction:", "terminate:"})
        EXPECT_TRUE(items[action]) << action;
    if (c.newer) {
        // A disabled item must refuse to be chosen, not merely look disabled: the channel answers
        // with an error instead of performing it.
        auto answer = app->command(R"(choose ["Install", "Install for Me"])");
        EXPECT_TRUE(answer.contains("error")) << answer.dump();
    }
}

// The two middle cases pin the comparison down: 900.0 itself still counts as older and 900.01 as
// newer, so the test is "greater than 900". The lambda turns each name into the test's suffix,
// which must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Versions, InstallerOnSystem,
    ::testing::Values(
        SystemCase{"Tiger", "824", false},
        SystemCase{"ExactlyTheLine", "900.0", false},
        SystemCase{"JustAboveTheLine", "900.01", true},
        SystemCase{"Leopard", "949", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The windows on screen with `title`.
std::size_t windowsTitled(AutomatedApp& app, const std::string& title)
{
    // Each comparison yields a bool that is added as 0 or 1. A window that has the title but is
    // hidden does not count.
    const auto answer = app.command("windows");
    std::size_t count = 0;
    for (const auto& window : answer["windows"])
        count += window["title"] == title && window["visible"] == true;
    return count;
}

TEST_F(Installer, OpensTheSharedWindowsOnceEachWithItsOwnPreferences)
{
    root.writeFontCatalog();
    auto app = start("824");
    EXPECT_EQ(app->command(R"(choose ["Glyphwise_Installer", "About Glyphwise™"])"), (json{{"ok", true}}));
    EXPECT_EQ(app->command(R"(choose ["Glyphwise_Installer", "Preferences…"])"), (json{{"ok", true}}));
    EXPECT_EQ(windowsTitled(*app, aboutWindowTitle), 1u) << "About and Preferences share one controller";
    const auto about = windowTitled(*app, aboutWindowTitle);
    ASSERT_FALSE(about.is_null());
    // Nothing stored anywhere: the installer's fallback size.
    EXPECT_EQ(control(about, "previewSizeField")["value"], "14");
    EXPECT_TRUE(control(about, "turnOnInPrefsText").is_null()) << "the installer removes the text about reinstalling";
    // The neighbouring control is still there, so the missing text was taken out by itself and not
    // along with the rest of the pane.
    EXPECT_FALSE(control(about, "isTurnedOffSwitch").is_null());

    // Chosen twice on purpose: a second controller would bring a second visible window with the
    // same title, and the count below would be 2.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(app->command(R"(choose ["Glyphwise_Installer", "Font Preview…"])"), (json{{"ok", true}}));
    EXPECT_EQ(windowsTitled(*app, "Font Preview"), 1u) << "the second showing reuses the first controller";
}

TEST_F(Installer, PersonalInstallCopiesBothItemsThenLaunchesTextEdit)
{
    auto app = start("824");
    EXPECT_EQ(installWithTag(*app, 0), alertWith(successMessage));
    const auto folder = root.hostPath(personalFolder);
    // Compared with the file in the product itself, so the test needs no change when the content
    // of Info does.
    EXPECT_EQ(contentsOf(folder / "Info"), contentsOf(productPath("Glyphwise_Installer.app/Contents/Resources/Info")));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Glyphwise.bundle/Contents/MacOS/Glyphwise"));
    // With the log set, the request to launch TextEdit is recorded there, and the test can check
    // that it was the only one.
    EXPECT_EQ(workspaceRequests(), (std::vector<json>{{{"launchApplication", "TextEdit"}}}));
    EXPECT_EQ(globalSetting(root, "VelmoGlyphwiseDisable"), "NO");
}

TEST_F(Installer, TextEditBesideTheInstallerIsStartedOnceTheSuccessIsDismissed)
{
    // A copy gives the test a folder of its own in which to put a TextEdit beside the installer.
    auto copy = root.copyApplication(productPath("Glyphwise_Installer.app"), "Glyphwise_Installer");
    // A stand-in that leaves a mark where the test can see it.
    const auto mark = root.root() / "TextEdit started";
    const auto textEdit = copy.parent_path() / "TextEdit.app/Contents";
    writeFile(textEdit / "Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>TextEdit</string></dict></plist>\n");
    // The script does nothing but create an empty file at the mark. The single quotes are needed
    // because the mark's name contains a space.
    writeFile(textEdit / "MacOS/TextEdit", "#!/bin/sh\n: > '" + mark.string() + "'\n");
    std::filesystem::permissions(textEdit / "MacOS/TextEdit", std::filesystem::perms::owner_all);
    auto app = start("824", copy, false);
    // installWithTag would dismiss the alert before the mark could be checked, so its steps are
    // written out here. The matrix is left alone, as the older system starts with the personal
    // cell selected.
    const auto window = std::to_string(installerWindow(*app));
    app->send("click " + window + " installButton");
    EXPECT_EQ(awaitModal(*app), alertWith(successMessage));
    EXPECT_FALSE(std::filesystem::exists(mark)) << "started before the alert was dismissed";
    EXPECT_EQ(app->command(R"(answer {"button": "OK"})"), (json{{"ok", true}}));
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}}));
    // A bound, not a measure: the stand-in runs detached.
    for (int i = 0; i < 100 && !std::filesystem::exists(mark); ++i)
        std::this_thread::sleep_for(50ms);
    // The loop stops as soon as the mark appears and otherwise gives up after 100 waits of 50 ms,
    // about five seconds.
    EXPECT_TRUE(std::filesystem::exists(mark));
}

TEST_F(Installer, ThePluginInstalledByTheInstallerLoadsInTextEdit)
{
    root.writeFontCatalog();
    {
        // The inner scope ends the installer before TextEdit starts, so TextEdit finds only what
        // the install left on disk.
        auto app = start("824");
        EXPECT_EQ(installWithTag(*app, 0), alertWith(successMessage));
    }
    AutomatedApp textEdit(productPath("TextEdit.app"), root.environment());
    EXPECT_EQ(textEdit.command("idle")["idle"], true);
    const auto menus = textEdit.command("menus");
    EXPECT_TRUE(placement(menus["menus"])) << menus.dump();
}

TEST_F(Installer, InstallOverAnEarlierOneReplacesIt)
{
    const auto folder = root.hostPath(personalFolder);
    writeFile(folder / "Info", "earlier");
    // A file the new bundle does not have. It would survive if the new bundle were merged into the
    // old one, so its absence shows a true replacement.
    writeFile(folder / "Glyphwise.bundle/Contents/Stale", "earlier");
    auto app = start("824");
    EXPECT_EQ(installWithTag(*app, 0), alertWith(successMessage));
    EXPECT_NE(contentsOf(folder / "Info"), "earlier");
    EXPECT_FALSE(std::filesystem::exists(folder / "Glyphwise.bundle/Contents/Stale"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Glyphwise.bundle/Contents/MacOS/Glyphwise"));
}

TEST_F(Installer, AnInfoWithoutABundleIsKeptAndTheInstallFails)
{
    const auto folder = root.hostPath(personalFolder);
    // Only Info is written. Unlike the test before, there is no bundle beside it, and that
    // difference makes the installer refuse to overwrite the file.
    writeFile(folder / "Info", "someone else's");
    auto app = start("824");
    EXPECT_EQ(installWithTag(*app, 0), alertWith(troubleMessage(personalFolder)));
    EXPECT_EQ(contentsOf(folder / "Info"), "someone else's");
    EXPECT_FALSE(std::filesystem::exists(folder / "Glyphwise.bundle"));
    // A failed install shows the folder in place of launching TextEdit; the single request proves
    // both.
    EXPECT_EQ(workspaceRequests(), (std::vector<json>{{{"selectFile", ""}, {"rootedAtPath", personalFolder}}}));
    // The setting is written even though nothing was copied, so it does not depend on the success
    // of the install.
    EXPECT_EQ(globalSetting(root, "VelmoGlyphwiseDisable"), "NO");
}

TEST_F(Installer, ATroubleTextFromTheTableThatDoesNotFitGivesWayToTheEnglishOne)
{
    auto copy = root.copyApplication(productPath("Glyphwise_Installer.app"), "Glyphwise_Installer");
    // The key takes one object, but this translation asks for a number first. Formatting with it
    // would read the folder's name as an integer, so the installer has to notice the mismatch and
    // use the key's own English text.
    writeFile(copy / "Contents/Resources/en.lproj/Installer.strings",
        "\"Install had trouble installing: %@. You might want to check the file permissions.\" = \"Trouble number %d in %@\";\n");
    // The same obstacle as in the test above, used here only to bring up the trouble alert.
    writeFile(root.hostPath(personalFolder + "/Info"), "someone else's");
    auto app = start("824", copy);
    EXPECT_EQ(installWithTag(*app, 0), alertWith(troubleMessage(personalFolder)));
}

TEST_F(Installer, AnUnmakeableFolderShowsItsParent)
{
    // A file where the InputManagers folder belongs.
    writeFile(root.hostPath("/Users/ann/Library/InputManagers"), "in the way");
    auto app = start("824");
    // The alert still names the folder that was wanted, while the request below shows its parent,
    // because the folder itself does not exist.
    EXPECT_EQ(installWithTag(*app, 0), alertWith(troubleMessage(personalFolder)));
    EXPECT_EQ(workspaceRequests(), (std::vector<json>{{{"selectFile", ""}, {"rootedAtPath", "/Users/ann/Library/InputManagers"}}}));
    EXPECT_EQ(globalSetting(root, "VelmoGlyphwiseDisable"), "NO");
}

TEST_F(Installer, NetworkInstallGoesStraightIntoTheChosenFolder)
{
    const std::string chosen = "/Network/Library/InputManagers";
    std::filesystem::create_directories(root.hostPath(chosen));
    auto app = start("824");
    app->send("click " + std::to_string(installerWindow(*app)) + " whereMatrix 2");
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}}));
    // installWithTag does not fit here: this one click brings up two modal sessions, first the
    // open panel and then the alert, and is answered only after both.
    app->send("click " + std::to_string(installerWindow(*app)) + " installButton");
    auto panel = awaitModal(*app);
    EXPECT_EQ(panel["kind"], "open");
    EXPECT_EQ(panel["directory"], chosen);
    EXPECT_EQ(panel["canChooseFiles"], false);
    EXPECT_EQ(panel["canChooseDirectories"], true);
    // Dumping a JSON object and putting "answer " in front gives a command of the form answer
    // {"path":"..."}, with the path properly quoted.
    EXPECT_EQ(app->command(json{{"path", chosen}}.dump().insert(0, "answer ")), (json{{"ok", true}}));
    EXPECT_EQ(awaitModal(*app), alertWith(successMessage));
    EXPECT_EQ(app->command(R"(answer {"button": "OK"})"), (json{{"ok", true}}));
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}}));
    // Both items lie directly in the chosen folder, with no Glyphwise folder around them as in the
    // personal install.
    EXPECT_TRUE(std::filesystem::is_regular_file(root.hostPath(chosen + "/Info")));
    EXPECT_TRUE(std::filesystem::is_directory(root.hostPath(chosen + "/Glyphwise.bundle")));
    EXPECT_EQ(globalSetting(root, "VelmoGlyphwiseDisable"), "NO");
}

TEST_F(Installer, ACancelledNetworkPanelWritesNothing)
{
    auto app = start("824");
    app->send(R"(choose ["Install", "Install in a Network Folder…"])");
    EXPECT_EQ(awaitModal(*app)["kind"], "open");
    EXPECT_EQ(app->command(R"(answer {"cancel": true})"), (json{{"ok", true}}));
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}}));
    EXPECT_EQ(app->command("modal"), (json{{"modal", nullptr}}));
    // The whole preferences file is missing, so the setting is not written until a folder has been
    // chosen. A failed install, by contrast, does write it.
    EXPECT_FALSE(std::filesystem::exists(root.hostPath("/Users/ann/Library/Preferences/.GlobalPreferences.plist")));
    EXPECT_TRUE(workspaceRequests().empty());
}

TEST_F(Installer, TheNewerSystemHandsThePackageOnAndQuits)
{
    // Started first and in the same root, so that there is another application to hide. The check
    // for its one window keeps the later empty list from passing for the wrong reason.
    AutomatedApp textEdit(productPath("TextEdit.app"), root.environment());
    ASSERT_EQ(textEdit.command("windows")["windows"].size(), 1u);
    auto app = start("949");
    // Install, which follows the matrix on the older system only.
    EXPECT_EQ(app->command(R"(choose ["Install", "Install"])"), (json{{"ok", true}}));
    // The other applications and the installer are hidden at once; it quits
    // two seconds later.
    EXPECT_EQ(textEdit.command("windows"), (json{{"windows", json::array()}}));
    // Has to be asked within the two seconds before the installer quits, so nothing slow should be
    // put in front of it.
    EXPECT_EQ(app->command("windows"), (json{{"windows", json::array()}}));
    EXPECT_EQ(app->waitForExit(10s), 0);
    // An ASSERT, because the lines below index both requests.
    ASSERT_EQ(workspaceRequests().size(), 2u);
    EXPECT_EQ(workspaceRequests()[0]["application"], "/System/Library/CoreServices/Installer.app");
    // The second request names no application for the same package. A key that is absent compares
    // equal to null here as well.
    EXPECT_EQ(workspaceRequests()[1]["application"], nullptr);
    for (const auto& request : workspaceRequests())
        EXPECT_EQ(request["deactivate"], true);
    EXPECT_EQ(workspaceRequests()[0]["openFile"], workspaceRequests()[1]["openFile"]);
    EXPECT_TRUE(workspaceRequests()[0]["openFile"].get<std::string>().ends_with("/Glyphwise_Installer.app/Contents/Resources/Glyphwise.pkg"));
    // The installer only hands the package over and copies nothing into the computer's folder
    // itself.
    EXPECT_FALSE(std::filesystem::exists(root.hostPath("/Library/InputManagers/Glyphwise")));
}

TEST_F(Installer, AMissingPackageDoesNothing)
{
    auto copy = root.copyApplication(productPath("Glyphwise_Installer.app"), "Glyphwise_Installer");
    std::filesystem::remove_all(copy / "Contents/Resources/Glyphwise.pkg");
    auto app = start("949", copy);
    EXPECT_EQ(app->command(R"(choose ["Install", "Install for This Computer"])"), (json{{"ok", true}}));
    EXPECT_EQ(app->command("modal"), (json{{"modal", nullptr}}));
    // Three seconds is longer than the two-second delay before quitting, so a quit that had been
    // scheduled would be noticed.
    EXPECT_FALSE(app->waitForExit(3s));
    EXPECT_TRUE(workspaceRequests().empty());
}

const std::string uninstallSuccess = "Un-Install was successful! All traces of Glyphwise have been removed from your computer";
const std::string computerFolder = "/Library/InputManagers/Glyphwise";

json uninstallAlert(const std::string& message) { return {{"kind", "alert"}, {"title", "Un-Install"}, {"message", message}, {"buttons", {"OK"}}}; }

std::string uninstallTrouble(const std::string& folder)
{
    // Compared letter for letter with the alert, so the text here follows the application's
    // wording exactly.
    return "Un-Install may not have been able to clean out all files " + folder + ", but did it's best to get rid of as many as possible. Try using Finder to delete them.";
}

// Presses Uninstall, answers the alert that follows with OK and gives it.
json uninstallAndAnswer(AutomatedApp& app, int window)
{
    // The same order as for an install: the click is sent without waiting, the alert is answered,
    // and the click's own answer is read last.
    app.send("click " + std::to_string(window) + " uninstallButton");
    auto alert = awaitModal(app);
    EXPECT_EQ(app.command(R"(answer {"button": "OK"})"), (json{{"ok", true}}));
    EXPECT_EQ(app.readAnswer(), (json{{"ok", true}}));
    return alert;
}

// A folder outside every product folder that a link inside one points to.
std::filesystem::path linkedOutside(const ScratchRoot& root, const std::filesystem::path& inside)
{
    const auto outside = root.hostPath("/Users/ann/Documents/Keep");
    writeFile(outside / "letter", "mine");
    // Leaves a folder that already exists as it is, so the link can also be added to a folder that
    // a test has filled before.
    std::filesystem::create_directories(inside);
    std::filesystem::create_directory_symlink(outside, inside / "link");
    return outside;
}

TEST_F(Installer, UninstallWithNothingInstalledSucceeds)
{
    // Both systems share one root. Each application ends with its turn of the loop, before the
    // next is started. The newer system must report success directly, without asking for a
    // password when there is nothing to remove.
    for (const auto* version : {"824", "949"}) {
        SCOPED_TRACE(version);
        auto app = start(version);
        EXPECT_EQ(uninstallAndAnswer(*app, installerWindow(*app)), uninstallAlert(uninstallSuccess));
        EXPECT_TRUE(workspaceRequests().empty());
    }
}

TEST_F(Installer, UninstallRemovesEveryProductFolderWithoutFollowingLinksOut)
{
    const auto personal = root.hostPath(personalFolder);
    writeFile(personal / "Info", "installed");
    const auto outside = linkedOutside(root, root.hostPath("/Users/ann/Library/Application Support/Velmo/Glyphwise"));
    auto app = start("824");
    EXPECT_EQ(uninstallAndAnswer(*app, installerWindow(*app)), uninstallAlert(uninstallSuccess));
    EXPECT_FALSE(std::filesystem::exists(personal));
    EXPECT_FALSE(std::filesystem::exists(root.hostPath("/Users/ann/Library/Application Support/Velmo/Glyphwise")));
    // A removal that went through the link would have deleted the letter. Only the link itself may
    // go.
    EXPECT_EQ(contentsOf(outside / "letter"), "mine");
}

struct ResistingCase {
    const char* name;
    // In the order in which the uninstaller is expected to meet them, since the alert and the
    // shown folder are checked against the first entry.
    std::vector<std::string> resisting;
};

class UninstallOnTheOlderSystem : public Installer, public ::testing::WithParamInterface<ResistingCase> {};

// Folders in a parent that the installer's user may not write resist.
TEST_P(UninstallOnTheOlderSystem, NamesTheFirstFolderThatResistsAndShowsIt)
{
    namespace fs = std::filesystem;
    const auto& c = GetParam();
    for (const auto& folder : c.resisting) {
        // The file has to be written before the parent loses its write permission on the next
        // line. With two folders this still works, because their parents differ.
        writeFile(root.hostPath(folder) / "Info", "installed");
        // Removing a folder needs write permission on its parent, not on itself. The mode is 0555,
        // reading and passing through for everyone and writing for no one.
        fs::permissions(root.hostPath(folder).parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    {
        auto app = startUnprivileged("824");
        EXPECT_EQ(uninstallAndAnswer(*app, installerWindow(*app)), uninstallAlert(uninstallTrouble(c.resisting.front())));
    }
    EXPECT_EQ(workspaceRequests(), (std::vector<json>{{{"selectFile", ""}, {"rootedAtPath", c.resisting.front()}}}));
    // Only EXPECTs come before this loop, so a failed check does not keep it from giving the
    // parents back their owner permissions. Without those, an ordinary user could not clear the
    // folders away.
    for (const auto& folder : c.resisting) {
        EXPECT_TRUE(fs::exists(root.hostPath(folder))) << folder;
        fs::permissions(root.hostPath(folder).parent_path(), fs::perms::owner_all, fs::perm_options::add);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, UninstallOnTheOlderSystem,
    ::testing::Values(
        ResistingCase{"OneFolder", {"/Library/Application Support/Velmo/Glyphwise"}},
        ResistingCase{"TwoFolders", {computerFolder, "/Library/Application Support/Velmo/Glyphwise"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The newer system with a computer install owned by root, uninstalled by a
// user who may not remove it but knows an administrator's password.
class UninstallWithAdministratorRights : public Installer {
protected:
    // Leaves every test at the same point: the password prompt is open and the Uninstall click is
    // still unanswered. A skip or a failed ASSERT in here keeps the test body from running, so the
    // bodies can use `app` unchecked.
    void SetUp() override
    {
        if (auto reason = AdministratorAccount::unavailable())
            GTEST_SKIP() << "runs the installer as a user made for the test: " << *reason;
        // Made only after the check above, which is why the member is an optional.
        administrator.emplace();
        ASSERT_TRUE(administrator->ready());
        writeFile(root.hostPath(computerFolder) / "Glyphwise.bundle/Contents/Info.plist", "installed");
        outside = linkedOutside(root, root.hostPath(computerFolder));
        // The entry lies in storage that a later lookup may overwrite, so its ids are used right
        // away.
        const passwd* entry = ::getpwnam(administrator->name().c_str());
        ASSERT_NE(entry, nullptr);
        app = startUnprivileged("949", std::pair{entry->pw_uid, entry->pw_gid});
        // The user's own removal fails: the rights panel and its prompt.
        app->send("click " + std::to_string(installerWindow(*app)) + " uninstallButton");
        EXPECT_EQ(awaitModal(*app), (json{{"kind", "password"}, {"right", "system.privilege.admin"}, {"user", administrator->name()}}));
    }

    // A running total, so tests compare it with a value taken earlier and not with a fixed number.
    std::size_t beeps() { return app->command("idle")["beeps"].get<std::size_t>(); }
    // A panel that is missing and one that is listed but hidden both count as not shown.
    bool panelShown() { return !windowTitled(*app, "Administrator Rights").is_null() && windowTitled(*app, "Administrator Rights")["visible"] == true; }
    // Looks the number up afresh and gives, for a window numbered 7, "click 7 okPwordButton". It
    // throws when the panel is not listed at all.
    std::string panelButton(const char* id) { return "click " + std::to_string(windowTitled(*app, "Administrator Rights")["number"].get<int>()) + " " + id; }

    std::optional<AdministratorAccount> administrator;
    std::filesystem::path outside;
    // Declared last and so destroyed first: the installer is released before the account it runs
    // under.
    std::unique_ptr<AutomatedApp> app;
};

TEST_F(UninstallWithAdministratorRights, ConfirmingBeforeAuthorizingBeepsAndCancellingCloses)
{
    // Cancelling the prompt ends only the password question. The rights panel stays, now without
    // authorization, and that is the state this test needs.
    EXPECT_EQ(app->command(R"(answer {"cancel": true})"), (json{{"ok", true}}));
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}})) << "the Uninstall click's own answer";
    EXPECT_TRUE(panelShown());
    const auto before = beeps();
    EXPECT_EQ(app->command(panelButton("okPwordButton")), (json{{"ok", true}}));
    // Confirming without authorization gives one beep and leaves the panel open. Cancelling below
    // beeps once more, hence two above the starting count, and closes it.
    EXPECT_EQ(beeps(), before + 1);
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(app->command(panelButton("cancelPwordButton")), (json{{"ok", true}}));
    EXPECT_EQ(beeps(), before + 2);
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(app->command("modal"), (json{{"modal", nullptr}}));
    EXPECT_TRUE(std::filesystem::exists(root.hostPath(computerFolder)));
    EXPECT_TRUE(workspaceRequests().empty());
}

TEST_F(UninstallWithAdministratorRights, AuthorizingRemovesTheFolderAndReportsBeforeThePanelCloses)
{
    EXPECT_EQ(app->command(json{{"password", administrator->password()}}.dump().insert(0, "answer ")), (json{{"ok", true}}));
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}})) << "the Uninstall click's own answer";
    EXPECT_TRUE(panelShown());
    // Sent without waiting, because this click is answered only after the alert at the end of the
    // removal has been dismissed.
    app->send(panelButton("okPwordButton"));
    // The channel answers while the removal runs: no session until the
    // alert's. A bound, not a measure.
    json alert;
    // Up to 300 rounds with a pause of 100 ms, so at least 30 seconds before giving up. A null
    // from awaitModal means that no session has opened yet, not that the removal failed.
    for (int i = 0; i < 300 && alert.is_null(); ++i) {
        alert = awaitModal(*app);
        if (alert.is_null())
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(alert, uninstallAlert(uninstallSuccess)) << app->standardError();
    EXPECT_TRUE(panelShown()) << "the panel closes once the alert is dismissed";
    EXPECT_FALSE(std::filesystem::exists(root.hostPath(computerFolder)));
    EXPECT_EQ(contentsOf(outside / "letter"), "mine") << "the removal followed a link out of the folder";
    EXPECT_EQ(app->command(R"(answer {"button": "OK"})"), (json{{"ok", true}}));
    // The answer to the panel's OK click, held back since before the removal. Reading it first
    // ensures that the check for the closed panel does not come too early.
    EXPECT_EQ(app->readAnswer(), (json{{"ok", true}}));
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(app->standardError().find(administrator->password()), std::string::npos) << "the password is never logged";
}

} // namespace
} // namespace e2e
