// The system's package installer, Installer.app, at its platform place in a
// scratch root, opening the plug-in's package.

#include "e2e/ChannelWindows.h"
#include "foundation/EnvironmentVariable.h"

#include "appkit/NSWorkspace.h"
#include "foundation/NSString.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// These tests drive the installer over its automation channel and judge it by its windows, its
// alerts and the files it leaves under the scratch root. The fixture puts fresh copies of the
// built installer and package into the root; a test starts the installer with the package's path,
// polls until the package window or an alert is there, then clicks and answers. A click that opens
// an alert gets its own answer only once the alert is closed, so it goes out with `send`, and
// later commands must keep to that order.
const std::string installerPath = "/System/Library/CoreServices/Installer.app";
const std::string packagePath = "/Users/ann/Glyphwise.pkg";
const std::string damagedTitle = "The package is damaged.";

class PackageInstaller : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.writeFontCatalog();
        // `fs::copy` makes the target folder itself but not its parents, so CoreServices has to
        // exist first.
        fs::create_directories(root.hostPath(installerPath).parent_path());
        fs::copy(productPath("Installer.app"), root.hostPath(installerPath), fs::copy_options::recursive);
        fs::copy(productPath("Glyphwise.pkg"), root.hostPath(packagePath), fs::copy_options::recursive);
    }

    // The package's place on the host, for tests that change or read its files; the installer is
    // given `packagePath`, the same place as seen from inside the root.
    fs::path package() const { return root.hostPath(packagePath); }
    fs::path payload() const { return package() / "Contents" / "Payload"; }

    std::unique_ptr<AutomatedApp> openPackage(const std::string& path = packagePath)
    {
        return std::make_unique<AutomatedApp>(root.hostPath(installerPath), root.environment(), std::vector<std::string> {path});
    }

    // The package window, once the package has been read into it.
    static json awaitPackageWindow(AutomatedApp& app)
    {
        // The window can be up before the package has been read, so a title match alone is not
        // enough: `nameField` must be filled too. The result is a snapshot, and a test that needs
        // a later state has to look the window up again.
        for (int tries = 0; tries < 100; ++tries) {
            auto window = windowTitled(app, "Installer");
            if (!window.is_null() && control(window, "nameField")["value"] != "")
                return window;
            app.command("idle");
        }
        ADD_FAILURE() << "the package window never showed the package; standard error:\n" << app.standardError();
        // Becomes a null json. `ADD_FAILURE` does not end the test, so callers check `is_null()`
        // before they use the window.
        return nullptr;
    }

    // The alert that the installer shows about the package it opens; null,
    // failing the test, when the package window shows none.
    static json awaitAlertAtOpening(AutomatedApp& app)
    {
        // One `awaitModal` may come back null while the package is still being read, so up to 50
        // rounds are made with an `idle` between them.
        for (int tries = 0; tries < 50; ++tries) {
            if (auto alert = awaitModal(app); !alert.is_null())
                return alert;
            app.command("idle");
        }
        ADD_FAILURE() << "no alert; standard error:\n" << app.standardError();
        return nullptr;
    }

    ScratchRoot root;
};

// Every folder 0755 and every file 0644, all of them root's.
void expectOwnedByRootAlone(const fs::path& top)
{
    auto check = [](const fs::path& path) {
        // `lstat` judges a link itself rather than its target. A link's own mode is 0777 on Linux,
        // so one among the installed files fails the 0644 check.
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_uid, 0u) << path;
        EXPECT_EQ(status.st_gid, 0u) << path;
        // The mask keeps the set-id and sticky bits as well, so a mode of 04755 does not pass for
        // 0755.
        const unsigned mode = status.st_mode & 07777;
        EXPECT_EQ(mode, S_ISDIR(status.st_mode) ? 0755u : 0644u) << path;
    };
    // The recursive iterator yields what is below `top` but not `top` itself.
    check(top);
    for (const auto& entry : fs::recursive_directory_iterator(top))
        check(entry.path());
}

TEST_F(PackageInstaller, ShowsWhatThePackageInstallsAndWhere)
{
    auto app = openPackage();
    const auto window = awaitPackageWindow(*app);
    ASSERT_FALSE(window.is_null());
    EXPECT_EQ(control(window, "packageField")["value"], packagePath);
    EXPECT_EQ(control(window, "contentsField")["value"], "Glyphwise.bundle, Info");
    EXPECT_EQ(control(window, "locationField")["value"], "/Library/InputManagers/Glyphwise");
    EXPECT_EQ(control(window, "installButton")["enabled"], true);
}

TEST_F(PackageInstaller, InstallsThePayloadAsRootOverAnEarlierInstall)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing into /Library takes the super-user; the suite runs as uid " << ::geteuid();
    const auto location = root.hostPath("/Library/InputManagers/Glyphwise");
    // Serves both halves of the test: the file must outlive the cancelled install and be gone
    // after the real one.
    writeFile(location / "Left over", "from an earlier install");
    auto app = openPackage();
    const auto window = awaitPackageWindow(*app);
    ASSERT_FALSE(window.is_null());
    const std::string click = "click " + std::to_string(window["number"].get<int>()) + " installButton";

    // With `command` the test would wait here for an answer that cannot come before the alert is
    // closed. After the alert is answered two answers arrive, first the one to `answer` and then
    // the click's; the second has to be read off before the next command, or it would be taken for
    // that command's answer.
    app->send(click);
    EXPECT_EQ(awaitModal(*app), (json {{"kind", "alert"}, {"title", "Install \u201CGlyphwise\u201D?"},
                                    {"message", "Glyphwise.bundle, Info will be installed into /Library/InputManagers/Glyphwise."},
                                    {"buttons", {"Install", "Cancel"}}}));
    EXPECT_EQ(app->command(R"(answer {"button": "Cancel"})"), (json {{"ok", true}}));
    EXPECT_EQ(app->readAnswer(), (json {{"ok", true}})) << "the click's own answer";
    EXPECT_TRUE(fs::exists(location / "Left over")) << "a cancelled install changes nothing";

    app->send(click);
    awaitModal(*app);
    EXPECT_EQ(app->command(R"(answer {"button": "Install"})"), (json {{"ok", true}}));
    // The success alert belongs to the same click, so the click's answer is still outstanding
    // until OK is pressed.
    EXPECT_EQ(awaitModal(*app)["title"], "The installation was successful.");
    EXPECT_EQ(app->command(R"(answer {"button": "OK"})"), (json {{"ok", true}}));
    EXPECT_EQ(app->readAnswer(), (json {{"ok", true}})) << "the click's own answer";

    EXPECT_FALSE(fs::exists(location / "Left over")) << "the earlier install is replaced";
    EXPECT_EQ(fs::file_size(location / "Glyphwise.bundle" / "Contents" / "MacOS" / "Glyphwise"),
        fs::file_size(payload() / "Glyphwise.bundle" / "Contents" / "MacOS" / "Glyphwise"));
    EXPECT_TRUE(fs::is_regular_file(location / "Info"));
    // Starts one folder above the install, so InputManagers itself is held to the same owner and
    // mode.
    expectOwnedByRootAlone(root.hostPath("/Library/InputManagers"));
    EXPECT_EQ(fs::directory_iterator(root.hostPath("/Library/InputManagers"))->path().filename(), "Glyphwise")
        << "nothing staged is left beside the install";

    // The plug-in loads from there into an application.
    AutomatedApp textEdit(productPath("TextEdit.app"), root.environment());
    // The fixture never calls `installPlugin`, so a font menu anywhere in TextEdit's menus comes
    // from the copy just installed.
    EXPECT_TRUE(placement(textEdit.command("menus")["menus"]).has_value()) << textEdit.standardError();
}

TEST_F(PackageInstaller, WithoutAdministratorRightsSaysSoAndInstallsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the installer as nobody, which takes the super-user; the suite runs as uid " << ::geteuid();
    // Nobody may enter the root to read the package, and nothing else.
    fs::permissions(root.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // `setpriv` is the program started here; it drops to uid and gid 65534, sheds the
    // supplementary groups and then runs the installer, so it needs the executable inside the
    // bundle and not the bundle's folder. The root's mode is 0711 by now, which lets that user
    // pass through to a known path without listing the root.
    AutomatedApp app("/usr/bin/setpriv", root.environment(),
        {"--reuid=65534", "--regid=65534", "--clear-groups", executableOf(root.hostPath(installerPath)).string(), packagePath});
    const auto window = awaitPackageWindow(app);
    ASSERT_FALSE(window.is_null());
    app.send("click " + std::to_string(window["number"].get<int>()) + " installButton");
    // The confirmation comes up even without the rights; the refusal follows only after Install is
    // chosen.
    awaitModal(app);
    EXPECT_EQ(app.command(R"(answer {"button": "Install"})"), (json {{"ok", true}}));
    EXPECT_EQ(awaitModal(app), (json {{"kind", "alert"}, {"title", "The installation failed."},
                                   {"message", "Glyphwise was not installed: installing into /Library/InputManagers takes an administrator's rights."},
                                   {"buttons", {"OK"}}}));
    EXPECT_EQ(app.command(R"(answer {"button": "OK"})"), (json {{"ok", true}}));
    EXPECT_FALSE(fs::exists(root.hostPath("/Library/InputManagers")));
}

TEST_F(PackageInstaller, RefusesADamagedPackageAndInstallsNothing)
{
    const std::string info = (package() / "Contents" / "Info.plist").string();
    // Swaps the first mention of the proper location in Info.plist and leaves the rest valid, so
    // the location alone is at fault. The text must still hold the original path, as `replace`
    // throws when `find` comes back with `npos`; the fresh copy made for each case sees to that.
    auto replaceLocation = [&](const std::string& location) {
        std::ifstream in(info);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string original = "/Library/InputManagers/Glyphwise";
        text.replace(text.find(original), original.size(), location);
        writeFile(info, text);
    };
    const fs::path resources = payload() / "Glyphwise.bundle" / "Contents" / "Resources";
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    // Several cases stay usable but for one flaw. The linked Info.plist and Payload still lead to
    // the real ones, so being a link is what must be refused. `/Library/InputManagers/../../etc`
    // begins with the right folder yet resolves to `/etc`. From Resources,
    // `../../../../Info.plist` passes Contents, Glyphwise.bundle and Payload and ends at the
    // package's own Info.plist, an existing file just outside the payload.
    const Case cases[] = {
        {"no Info.plist", [&] { fs::remove(info); }},
        {"an Info.plist that is no property list", [&] { writeFile(info, "<plist><dict><key>"); }},
        {"an Info.plist that is a link", [&] { fs::rename(info, info + ".real"); fs::create_symlink("Info.plist.real", info); }},
        {"a location in another folder", [&] { replaceLocation("/Library/Fonts/Glyphwise"); }},
        {"a location that climbs out", [&] { replaceLocation("/Library/InputManagers/../../etc"); }},
        {"the InputManagers folder itself", [&] { replaceLocation("/Library/InputManagers"); }},
        {"a location two folders down", [&] { replaceLocation("/Library/InputManagers/Glyphwise/Glyphwise.bundle"); }},
        {"no payload", [&] { fs::remove_all(payload()); }},
        {"a payload that is a link", [&] { fs::rename(payload(), package() / "Elsewhere"); fs::create_symlink("../Elsewhere", payload()); }},
        {"an absolute link in the payload", [&] { fs::create_symlink("/etc/passwd", resources / "passwd"); }},
        {"a link that climbs out of the payload", [&] { fs::create_symlink("../../../../Info.plist", resources / "info"); }},
        {"a named pipe in the payload", [&] { ASSERT_EQ(::mkfifo((resources / "pipe").c_str(), 0644), 0); }},
        {"an empty payload", [&] { fs::remove_all(payload()); fs::create_directory(payload()); }},
    };
    for (const auto& c : cases) {
        // Removing the package first clears what the last case added, such as links or a pipe, and
        // lets the copy run without meeting existing files.
        fs::remove_all(package());
        fs::copy(productPath("Glyphwise.pkg"), package(), fs::copy_options::recursive);
        c.damage();
        SCOPED_TRACE(c.what);
        auto app = openPackage();
        const auto alert = awaitAlertAtOpening(*app);
        // The missing alert has already been recorded as a failure, so the remaining cases still
        // get their turn.
        if (alert.is_null())
            continue;
        EXPECT_EQ(alert["title"], damagedTitle);
        // Only the opening is compared, since the reason after the colon may differ from case to
        // case.
        EXPECT_TRUE(alert["message"].get<std::string>().starts_with("\u201CGlyphwise.pkg\u201D cannot be installed: ")) << alert;
        EXPECT_EQ(app->command(R"(answer {"button": "OK"})"), (json {{"ok", true}}));
        const auto window = windowTitled(*app, "Installer");
        ASSERT_FALSE(window.is_null());
        EXPECT_EQ(control(window, "installButton")["enabled"], false);
        // The refused click opens no alert and is answered at once with an error, so `command` can
        // be used here.
        EXPECT_TRUE(app->command("click " + std::to_string(window["number"].get<int>()) + " installButton").contains("error"));
        EXPECT_FALSE(fs::exists(root.hostPath("/Library/InputManagers")));
    }
}

TEST_F(PackageInstaller, ASecondRequestForTheOpenPackageReachesTheRunningInstance)
{
    auto first = openPackage();
    // The first instance must have the package open before the second starts, or there would be
    // nothing to hand the request to.
    ASSERT_FALSE(awaitPackageWindow(*first).is_null());

    // Started again with the same package, the installer leaves it to the
    // running instance and ends at once.
    auto second = openPackage("/Users/ann/./Glyphwise.pkg");
    // The `/./` in the path makes it differ as text from the one the first instance was given, so
    // a plain comparison of the two strings would not find the match.
    EXPECT_EQ(second->waitForExit(10s), 0) << second->standardError();
    EXPECT_FALSE(second->readAnswer(0ms).has_value()) << "the second instance never opened its channel";

    // The workspace does not even start it: with the installer's
    // executable gone, only the running instance can take the request.
    const auto executable = executableOf(root.hostPath(installerPath));
    // Renaming the file does not disturb the process already running from it, but a new one can no
    // longer be started from that path.
    fs::rename(executable, executable.string() + ".moved");
    // The workspace runs inside the test process, which does not have the environment handed to
    // the started applications, so the root and home are set here.
    EnvironmentVariable rootVariable("TOOLKIT_ROOT", root.root().c_str());
    EnvironmentVariable home("HOME", "/Users/ann");
    EnvironmentVariable noLog("TOOLKIT_WORKSPACE_LOG", nullptr);
    auto workspace = NSWorkspace::sharedWorkspace();
    EXPECT_TRUE(workspace->openFile(NSString::fromUTF8(packagePath), nullptr, true));
    fs::copy(package(), root.hostPath("/Users/ann/Other.pkg"), fs::copy_options::recursive);
    // The copy has the same contents under another path, so an open package is told by where it
    // lies and not by what it holds. The request then needs a new instance, which cannot start
    // without the executable.
    EXPECT_FALSE(workspace->openFile("/Users/ann/Other.pkg"_ns, nullptr, true)) << "a package that no instance has open needs a new one";

    EXPECT_EQ(first->command("windows")["windows"].size(), 1u) << "the first instance goes on with its one window";
}

} // namespace
} // namespace e2e
