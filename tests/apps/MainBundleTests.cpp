/*
 * Checks that a program run from inside an application folder takes that folder as its main
 * bundle. The outer test lays out the folder, copies its own executable into it and runs the copy
 * with a filter that picks the probe test; the probe writes paths, identifier and a localized
 * string to the report file that the environment names. The outer test then compares the report
 * and looks for the probe's setting in the stored preferences.
 */
#include "RunProgram.h"
#include "TemporaryRoot.h"

#include "foundation/Foundation.h"
#include "foundation/NSBundle.h"
#include "foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* probeVariable = "GLYPHWISE_MAIN_BUNDLE_PROBE";

// A null string becomes visible text, so that a missing value shows up in the report comparison.
std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

// The program's half of the test below: a copy of this test program, run
// from inside an application folder, reports what it finds there.
TEST(MainBundleProbe, ReportsTheApplicationItRunsIn)
{
    const char* report = std::getenv(probeVariable);
    if (!report)
        GTEST_SKIP() << "runs only inside the application that MainBundle.IsTheApplicationAroundTheExecutable makes";
    auto main = NSBundle::mainBundle();
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject("YES"_ns, "ProbeRan"_ns);
    // Written out before the probe ends, because the outer test reads the stored file.
    ASSERT_TRUE(defaults->synchronize());
    std::ofstream(report) << text(main->bundlePath()) << "\n"
                          << text(main->bundleIdentifier()) << "\n"
                          << text(main->executablePath()) << "\n"
                          << text(main->localizedStringForKey("Font"_ns, ""_ns, "Glyphwise"_ns)) << "\n";
}

class MainBundle : public TemporaryRoot {};

TEST_F(MainBundle, IsTheApplicationAroundTheExecutable)
{
    const auto app = host("/Applications/Probe.app/Contents");
    writeText(app / "Info.plist",
        "{ CFBundleIdentifier = com.example.Probe; CFBundleExecutable = Probe; }");
    // The value differs from the key, so the report tells a lookup in this table from a fallback
    // to the key.
    writeText(app / "Resources/en.lproj/Glyphwise.strings", "\"Font\" = \"Font (probe)\";");
    std::filesystem::create_directories(app / "MacOS");
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), app / "MacOS/Probe");
    const auto scratch = root / "scratch";
    std::filesystem::create_directories(scratch);
    const auto report = scratch / "report";

    auto outcome = runProgram((app / "MacOS/Probe").string(), {"--gtest_filter=MainBundleProbe.*"}, scratch,
        {{probeVariable, report.string()}, {"LD_LIBRARY_PATH", std::string(GLYPHWISE_PRODUCTS_DIR) + "/lib"}});
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;

    // One value a line, in the probe's order. The paths are those the program sees, without the
    // temporary root in front.
    EXPECT_EQ(readText(report),
        "/Applications/Probe.app\ncom.example.Probe\n/Applications/Probe.app/Contents/MacOS/Probe\nFont (probe)\n");
    // The application's own domain is named after its identifier.
    EXPECT_NE(readText(preferences() / "com.example.Probe.plist").find("ProbeRan"), std::string::npos);
}

} // namespace
