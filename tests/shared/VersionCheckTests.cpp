// The version check's silent form, which no control of the window reaches:
// the plug-in's controller, in this process, against a web site on
// 127.0.0.1. The same check with its alerts shows that each outcome is
// reached; a headless process without the automation channel logs an
// alert's texts and takes its default button.

#include "LocalServer.h"
#include "TemporaryRoot.h"
#include "foundation/EnvironmentVariable.h"
#include "foundation/StandardErrorCapture.h"

#include "foundation/NSBundle.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

#include <gtest/gtest.h>

namespace {

class VersionCheck : public TemporaryRoot {};

TEST_F(VersionCheck, WithoutUIShowsAndOpensNothingWhateverTheOutcome)
{
    LocalServer server({"--folder", host("/Site").string()});
    ASSERT_TRUE(server.running());
    const auto site = server.address("http", "/maker");
    writeText(host("/Library/Glyphwise.bundle/Contents/Info.plist"),
              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>CFBundleShortVersionString</key><string>2.0</string><key>VelmoWebSite</key><string>)"
                  + site + "</string></dict></plist>");
    // The controller's class belongs to that bundle, as it belongs to the
    // plug-in's bundle once the host has loaded it.
    auto controllerClass = NSClassFromString("AboutWindowController");
    ASSERT_TRUE(controllerClass);
    NSBundle::setLoadingBundle(NSBundle::bundleWithPath("/Library/Glyphwise.bundle"_ns));
    NSBundle::classRegistered(*controllerClass);
    NSBundle::setLoadingBundle(nullptr);
    auto controller = controllerClass->makeInstance();
    ASSERT_TRUE(controller);

    const auto workspaceLog = host("/workspace.log");
    EnvironmentVariable logged("TOOLKIT_WORKSPACE_LOG", workspaceLog.c_str());
    EnvironmentVariable noProxy("no_proxy", "*");
    struct Case {
        const char* name;
        std::optional<std::string> latest; // none: no list on the site
        std::string alert;
        bool opensPage;
    } const cases[] = {
        {"no list", std::nullopt, "No network connection: Try again later when your computer is connected to the Internet.", false},
        {"up to date", "2.0", "Your Software is up-to-date: You have the most recent version of Glyphwise.", false},
        {"newer version", "2.1",
         "A New Version is Available: A new version of Glyphwise is available (version 2.1). You are running Version 2.0. Would you like to download the new version now?", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host("/Site/maker/versionlist.xml"));
        if (c.latest)
            writeText(host("/Site/maker/versionlist.xml"),
                      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Glyphwise</key><string>)" + *c.latest + "</string></dict></plist>");
        {
            StandardErrorCapture log;
            controller->performSelector("checkForVersionWithUI:", NSNumber::numberWithBool(false));
            EXPECT_EQ(log.text(), "");
            EXPECT_FALSE(std::filesystem::exists(workspaceLog));
        }
        {
            StandardErrorCapture log;
            controller->performSelector("checkForVersionWithUI:", NSNumber::numberWithBool(true));
            EXPECT_NE(log.text().find(c.alert), std::string::npos) << log.text();
            EXPECT_EQ(readText(workspaceLog), c.opensPage ? R"({"openURL":")" + site + "/NewDownload.html#Glyphwise\"}\n" : "");
        }
        std::filesystem::remove(workspaceLog);
    }
}

} // namespace
