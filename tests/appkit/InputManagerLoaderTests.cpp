/*
 * Lays out small Input Managers below a temporary root, runs the loader over them and checks what
 * got loaded, initialised and logged. A Layout describes one Input Manager, and the fixture's
 * install writes it to disk. The layout and the environment are prepared in the test process;
 * loadAndWatch then loads in a child, which inherits both and sends back one report that the
 * parent splits into an Outcome. The loaded code passes its findings on through environment
 * variables. Most of the checking is table-driven: a FolderCase pairs a layout with the counts and
 * log text it must give.
 */
#include "TemporaryRoot.h"
#include "foundation/ChildProcess.h"
#include "foundation/StandardErrorCapture.h"

#include "appkit/InputManagerLoader.h"
#include "appkit/NSApplication.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// These are platform paths; host() turns them into places in the temporary root before anything
// touches the disk.
constexpr const char* userFolder = "/Users/ann/Library/InputManagers";
constexpr const char* computerFolder = "/Library/InputManagers";
constexpr const char* networkFolder = "/Network/Library/InputManagers";
// Expected log texts below spell this number out ("uid 65534", "group 65534"), so a change here
// has to be made there too.
constexpr uid_t nobody = 65534;

// How one Input Manager is laid out; the defaults make a good one.
struct Layout {
    // Raw XML of the value, not its text, so that a case can give a string or a boolean such as
    // <true/>.
    std::string loadBundleOnLaunch = "<string>YES</string>";
    // Goes into the Info file and also into the path where install puts the bundle, so both agree
    // unless withBundle is off.
    std::string bundleName = "TestInputManager.bundle";
    // Without a value, the CFBundleIdentifier key is left out altogether.
    std::optional<std::string> identifier = "com.example.TestInputManager";
    // Changes just the name in Info.plist. The module copied in stays the same, so another name
    // here is a class that the module does not define.
    std::string principalClass = "TestInputManager";
    // With none, the MacOS folder is still made, so what is missing is the file and not its
    // folder.
    enum class Executable { module, text, none } executable = Executable::module;
    // When set, the Info file's bytes instead of a property list.
    std::optional<std::string> infoText;
    // When false, install writes the Info file alone, and a case may put something else at the
    // bundle's path.
    bool withBundle = true;
};

// The body is put in unescaped, so callers pass whole key and value elements.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

// The older system's version unless a case says otherwise.
class InputManagerLoading : public TemporaryRoot {
protected:
    // A case that needs another version overwrites this in its own setUp, which runs later in the
    // test body.
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        ::setenv("TOOLKIT_APPKIT_VERSION", "824", 1);
    }
    // The second variable is set by a case and not by SetUp. Left in place, it would be inherited
    // by the children of later tests in this process.
    void TearDown() override
    {
        ::unsetenv("TOOLKIT_APPKIT_VERSION");
        ::unsetenv("TEST_INPUT_MANAGER_RAISES");
        TemporaryRoot::TearDown();
    }

public:
    using TemporaryRoot::host;
    using TemporaryRoot::writeText;

    // Lays out an Input Manager in `folder` under `name`; returns the
    // platform path of its bundle.
    std::string install(const std::string& folder, const std::string& name, const Layout& layout = {}) const
    {
        const std::string inputManager = folder + "/" + name;
        // infoText replaces the whole file, so bundleName and loadBundleOnLaunch then have no
        // effect on it.
        writeText(host(inputManager + "/Info"), layout.infoText.value_or(plist("<key>BundleName</key><string>" + layout.bundleName + "</string>\n<key>LoadBundleOnLaunch</key>" + layout.loadBundleOnLaunch + "\n")));
        const std::string bundle = inputManager + "/" + layout.bundleName;
        if (!layout.withBundle)
            return bundle;
        writeText(host(bundle + "/Contents/Info.plist"), plist(
            (layout.identifier ? "<key>CFBundleIdentifier</key><string>" + *layout.identifier + "</string>\n" : std::string()) +
            "<key>CFBundleExecutable</key><string>TestInputManager</string>\n<key>NSPrincipalClass</key><string>" + layout.principalClass + "</string>\n"));
        // The file name has to match the CFBundleExecutable written above.
        const fs::path executable = host(bundle + "/Contents/MacOS/TestInputManager");
        fs::create_directories(executable.parent_path());
        if (layout.executable == Layout::Executable::module)
            fs::copy_file(TEST_INPUT_MANAGER_MODULE, executable);
        else if (layout.executable == Layout::Executable::text)
            writeText(executable, "not a library\n");
        // Cases whose table must not be read expect "Greeting", the key, where this table would
        // give "Hello".
        writeText(host(bundle + "/" + greetings), "\"Greeting\" = \"Hello\";\n");
        return bundle;
    }

    // The strings table that the loaded class reads, below its bundle.
    static constexpr const char* greetings = "Contents/Resources/en.lproj/TestInputManager.strings";

    // Cases set modes after install because the modes of newly made files and folders are cut by
    // the umask, while chmod sets exactly the bits given. A failed ASSERT leaves this helper only;
    // the calling case goes on.
    void chmod(const std::string& platformPath, mode_t mode) const { ASSERT_EQ(::chmod(host(platformPath).c_str(), mode), 0); }
    // lchown changes a link itself and not what it points to. Giving a file to another owner takes
    // root, so cases that call this set needsRoot.
    void chown(const std::string& platformPath, uid_t owner, gid_t group) const { ASSERT_EQ(::lchown(host(platformPath).c_str(), owner, group), 0); }
    // Puts a link at `platformPath` to `target`, a platform path in this
    // root, making the folders it needs.
    void link(const std::string& target, const std::string& platformPath) const
    {
        // Only the parents are made: the link's own name must still be free, or create_symlink
        // throws. The target goes through host() as well, since the system resolves the link
        // without knowing of the temporary root.
        fs::create_directories(host(platformPath).parent_path());
        fs::create_symlink(host(target), host(platformPath));
    }
};

// The defaults are also what a test sees when the child's report is cut short, so tests assert
// childFinished before they look at the rest.
struct Outcome {
    int loads = 0;
    int initialisations = 0;
    bool initialisedOnMainThread = false;
    // The bundle that NSBundle::bundleForClass gave the initialised class.
    std::string bundle;
    bool sawApplication = false;
    // What the class found for "Greeting" in its bundle's strings table.
    std::string greeting;
    std::string log;
    bool childFinished = false;
};

// A variable that was never set counts as 0, which is how a bundle that did not load shows up.
int reported(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? std::atoi(value) : 0;
}

// Loads in a child process, so that every case starts without a loaded
// bundle, a registered class or a known bundle path, as a process does.
Outcome loadAndWatch(const std::function<void()>& load = loadInputManagers)
{
    // The report is built in the child because variables set there never reach the parent's
    // environment.
    const auto child = runInChild([&load](int output) {
        std::string log;
        {
            // The block ends the capture before the report is built; the text is copied out first,
            // as errors is gone after it.
            StandardErrorCapture errors;
            load();
            log = errors.text();
        }
        const char* thread = std::getenv("TEST_INPUT_MANAGER_THREAD");
        const char* bundle = std::getenv("TEST_INPUT_MANAGER_BUNDLE");
        const char* sawApplication = std::getenv("TEST_INPUT_MANAGER_SAW_APPLICATION");
        const char* greeting = std::getenv("TEST_INPUT_MANAGER_GREETING");
        // Six fields, each ended by a zero byte, then the log with no end mark, so the log may
        // hold newlines. The order must match the reading code below. The marks are characters and
        // not strings: appending the literal "\0" would add nothing. On Linux the main thread's id
        // equals the process id, which is what the comparison for "main" rests on.
        std::string report = std::to_string(reported("TEST_INPUT_MANAGER_LOADS")) + '\0' + std::to_string(reported("TEST_INPUT_MANAGER_INITIALIZED")) + '\0' +
            (thread && std::to_string(::getpid()) == thread ? "main" : "other") + '\0' + (bundle ? bundle : "") + '\0' +
            (sawApplication ? sawApplication : "") + '\0' + (greeting ? greeting : "") + '\0' + log;
        // write may take less than it was offered, so the loop goes on from where it stopped. On
        // an error it gives up, and the parent gets a shorter report.
        for (std::size_t written = 0; written < report.size();) {
            const ssize_t put = ::write(output, report.data() + written, report.size() - written);
            if (put <= 0)
                break;
            written += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    });
    Outcome outcome;
    // A child killed by a signal fails WIFEXITED, so a crash while loading shows here. WEXITSTATUS
    // has a meaning only after that check.
    outcome.childFinished = child.finished && WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
    std::vector<std::string> fields;
    std::size_t begin = 0;
    // Must equal the number of fields that end in a zero byte in the child's report. With fewer,
    // the outcome keeps its defaults apart from childFinished.
    for (int field = 0; field < 6; ++field) {
        const auto end = child.output.find('\0', begin);
        if (end == std::string::npos)
            return outcome;
        fields.push_back(child.output.substr(begin, end - begin));
        begin = end + 1;
    }
    outcome.loads = std::stoi(fields[0]);
    outcome.initialisations = std::stoi(fields[1]);
    outcome.initialisedOnMainThread = fields[2] == "main";
    outcome.bundle = fields[3];
    outcome.sawApplication = fields[4] == "yes";
    outcome.greeting = fields[5];
    // When nothing was logged, begin equals the output's size, for which substr gives an empty
    // string.
    outcome.log = child.output.substr(begin);
    return outcome;
}

// Counts newlines, so a last line without one is not counted.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The expected bundle is the platform path that install returned, not the path in the temporary
// root.
TEST_F(InputManagerLoading, AGoodBundleLoadsAndItsClassIsInitialisedOnTheMainThreadAsItsBundlesCode)
{
    const auto bundle = install(userFolder, "Good");
    const auto outcome = loadAndWatch();
    ASSERT_TRUE(outcome.childFinished);
    EXPECT_EQ(outcome.loads, 1);
    EXPECT_EQ(outcome.initialisations, 1);
    EXPECT_TRUE(outcome.initialisedOnMainThread);
    EXPECT_EQ(outcome.bundle, bundle);
    EXPECT_EQ(outcome.greeting, "Hello");
    EXPECT_EQ(outcome.log, "");
}

// Loading is reached through sharedApplication here, not by a direct call. The second call must
// leave the count at 1, and the class must find the application already set when it is
// initialised.
TEST_F(InputManagerLoading, TheSharedApplicationLoadsThemOnceWithNSAppInPlace)
{
    // The child inherits this process's application, if an earlier test
    // made one, and then there is no first making left to watch.
    if (NSApp())
        GTEST_SKIP() << "an earlier test in this process made the shared application";
    install(computerFolder, "ForTheApplication");
    const auto outcome = loadAndWatch([] {
        NSApplication::sharedApplication();
        NSApplication::sharedApplication();
    });
    ASSERT_TRUE(outcome.childFinished);
    EXPECT_EQ(outcome.loads, 1);
    EXPECT_EQ(outcome.initialisations, 1);
    EXPECT_TRUE(outcome.sawApplication);
}

// Runs in the test process itself, without a child. The exception is caught inside the thread,
// since one that left the thread's function would end the process; join makes raised readable
// afterwards.
TEST_F(InputManagerLoading, OffTheMainThreadIsMisuse)
{
    install(userFolder, "OffMain");
    bool raised = false;
    std::thread([&raised] {
        try {
            loadInputManagers();
        } catch (const NSException& exception) {
            raised = exception.name() == NSInternalInconsistencyException;
        }
    }).join();
    EXPECT_TRUE(raised);
}

// What `setUp` lays out in a fresh root, and what loading it must give.
struct FolderCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Gets the fixture as const and from outside the class, which is why install and its
    // companions are public const methods.
    std::function<void(const InputManagerLoading&)> setUp;
    // May be 1 while initialisations is 0: the code was loaded, but its class was not found or
    // raised.
    int loads;
    int initialisations;
    int logLines;
    // A part of the log, not a whole line. The empty default is found in any log, so then only the
    // number of lines counts.
    const char* logMentions = "";
    // The bundle that the loaded class must come from, when it matters.
    const char* from = "";
    // Ownership by root and root's group, or a change of owner.
    bool needsRoot = false;
    // What the initialised class must find in its strings table.
    const char* greeting = "Hello";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FolderCase's namespace.
// Without it, a failure would print the bytes of the struct.
void PrintTo(const FolderCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class InputManagerFolders : public InputManagerLoading, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InputManagerFolders, LoadOnceOrRefuseWithOneLogLine)
{
    const auto& testCase = GetParam();
    if (testCase.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // Comes before loadAndWatch so that the child inherits the variables a case sets, and after
    // the skip, since chown would fail without root.
    testCase.setUp(*this);
    const auto outcome = loadAndWatch();
    ASSERT_TRUE(outcome.childFinished) << outcome.log;
    EXPECT_EQ(outcome.loads, testCase.loads);
    EXPECT_EQ(outcome.initialisations, testCase.initialisations);
    EXPECT_EQ(lines(outcome.log), testCase.logLines) << outcome.log;
    EXPECT_NE(outcome.log.find(testCase.logMentions), std::string::npos) << outcome.log;
    if (*testCase.from) {
        EXPECT_EQ(outcome.bundle, testCase.from);
    }
    // A class that was not initialised has reported no greeting, so there is nothing to compare.
    if (outcome.initialisations > 0) {
        EXPECT_EQ(outcome.greeting, testCase.greeting);
    }
}

// Copies as std::string, because the cases join them to literals with +, which two character
// pointers do not allow.
const std::string user = userFolder;
const std::string computer = computerFolder;
const std::string network = networkFolder;
const std::string home = "/Users/ann";
const std::string greetings = InputManagerLoading::greetings;

// Starts from the good layout, so a case shows just what differs from it.
Layout with(const std::function<void(Layout&)>& change)
{
    Layout layout;
    change(layout);
    return layout;
}

// The values after each setUp are loads, initialisations, log lines, log text, expected bundle,
// needsRoot and greeting. A case that needs only needsRoot still has to fill in the two strings
// before it.
INSTANTIATE_TEST_SUITE_P(Cases, InputManagerFolders, ::testing::Values(
    FolderCase{"InUserAndComputerFoldersLoadsOnce", [](const InputManagerLoading& t) {
        // Both copies have the same identifier. The user's one wins, and the second is passed over
        // without a log line.
        t.install(user, "Twice");
        t.install(computer, "Twice");
    }, 1, 1, 0, "", "/Users/ann/Library/InputManagers/Twice/TestInputManager.bundle"},
    FolderCase{"WithoutIdentifierTheBundleNameTells", [](const InputManagerLoading& t) {
        // With no identifier in either copy, the equal bundle names are what marks them as the
        // same.
        t.install(user, "NoIdentifier", with([](Layout& l) { l.identifier.reset(); }));
        t.install(networkFolder, "NoIdentifier", with([](Layout& l) { l.identifier.reset(); }));
    }, 1, 1, 0, "", "/Users/ann/Library/InputManagers/NoIdentifier/TestInputManager.bundle"},
    FolderCase{"BooleanYesLoads", [](const InputManagerLoading& t) {
        t.install(computer, "BooleanYes", with([](Layout& l) { l.loadBundleOnLaunch = "<true/>"; }));
    }, 1, 1, 0},
    FolderCase{"NoIsPassedOverSilently", [](const InputManagerLoading& t) {
        t.install(user, "SaysNo", with([](Layout& l) { l.loadBundleOnLaunch = "<string>NO</string>"; }));
    }, 0, 0, 0},
    FolderCase{"InfoNotAPropertyList", [](const InputManagerLoading& t) {
        t.install(user, "BadInfo", with([](Layout& l) { l.infoText = "<plist><dict><key>Bundle"; }));
    }, 0, 0, 1, "Info is not a property list"},
    FolderCase{"MissingBundle", [](const InputManagerLoading& t) {
        t.install(user, "NoBundle", with([](Layout& l) { l.withBundle = false; }));
    }, 0, 0, 1, "TestInputManager.bundle is missing"},
    FolderCase{"MissingExecutable", [](const InputManagerLoading& t) {
        t.install(user, "NoExecutable", with([](Layout& l) { l.executable = Layout::Executable::none; }));
    }, 0, 0, 1, "MacOS/TestInputManager is missing"},
    FolderCase{"ExecutableTheLoaderRefusesGivesItsReason", [](const InputManagerLoading& t) {
        // The match stops at the colon, as the reason after it comes from the system's loader.
        t.install(user, "TextExecutable", with([](Layout& l) { l.executable = Layout::Executable::text; }));
    }, 0, 0, 1, "cannot be loaded: "},
    FolderCase{"PrincipalClassNotThere", [](const InputManagerLoading& t) {
        // The class is looked up after the module is loaded, hence one load and no initialisation.
        t.install(user, "NoClass", with([](Layout& l) { l.principalClass = "NoSuchInputManager"; }));
    }, 1, 0, 1, "NoSuchInputManager is not there"},
    FolderCase{"BundleNameLeavingTheFolder", [](const InputManagerLoading& t) {
        t.install(computer, "Escapes");
        // From the Climber folder, five steps up reach the root, and the rest leads to the good
        // bundle installed above. So the name itself is what is refused, not a missing bundle; the
        // one load comes from the computer's folder.
        t.install(user, "Climber", with([](Layout& l) { l.bundleName = "../../../../../Library/InputManagers/Escapes/TestInputManager.bundle"; l.withBundle = false; }));
    }, 1, 1, 1, "is not a name inside the folder", "/Library/InputManagers/Escapes/TestInputManager.bundle"},
    FolderCase{"InitializeThatRaisesCostsALogLine", [](const InputManagerLoading& t) {
        ::setenv("TEST_INPUT_MANAGER_RAISES", "1", 1);
        // Raising must not end the child: the exception becomes a log line, and the initialisation
        // is not counted.
        t.install(user, "Raises");
    }, 1, 0, 1, "raised NSInternalInconsistencyException in initialize: asked to raise"},
    FolderCase{"WorldWritableInputManagersFolder", [](const InputManagerLoading& t) {
        t.install(user, "OpenFolder");
        t.chmod(user, 0777);
    }, 0, 0, 1, "writable by everyone"},
    FolderCase{"WorldWritableInfo", [](const InputManagerLoading& t) {
        t.install(user, "OpenInfo");
        t.chmod(user + "/OpenInfo/Info", 0666);
    }, 0, 0, 1, "Info is writable by everyone"},
    FolderCase{"WorldWritableBundle", [](const InputManagerLoading& t) {
        t.install(user, "OpenBundle");
        t.chmod(user + "/OpenBundle/TestInputManager.bundle", 0777);
    }, 0, 0, 1, "TestInputManager.bundle is writable by everyone"},
    FolderCase{"WorldWritableExecutable", [](const InputManagerLoading& t) {
        t.install(user, "OpenExecutable");
        // 0757 gives write permission to everyone but not to the group, so the group rule cannot
        // be what refuses it.
        t.chmod(user + "/OpenExecutable/TestInputManager.bundle/Contents/MacOS/TestInputManager", 0757);
    }, 0, 0, 1, "MacOS/TestInputManager is writable by everyone"},
    FolderCase{"ARefusedCopyDoesNotHideALaterOne", [](const InputManagerLoading& t) {
        t.install(user, "Refused");
        t.chmod(user + "/Refused/Info", 0666);
        // Has the identifier of the refused copy, so this shows that a refusal does not mark the
        // bundle as loaded.
        t.install(computer, "Refused");
    }, 1, 1, 1, "Info is writable by everyone", "/Library/InputManagers/Refused/TestInputManager.bundle"},
    FolderCase{"SymbolicLinkedBundleIsRefused", [](const InputManagerLoading& t) {
        // The target says NO in its own folder, so any load counted here could only have come
        // through the link.
        const auto target = t.install(computer, "LinkTarget", with([](Layout& l) { l.loadBundleOnLaunch = "<string>NO</string>"; }));
        t.install(user, "Linked", with([](Layout& l) { l.withBundle = false; }));
        fs::create_directory_symlink(t.host(target), t.host(user + "/Linked/TestInputManager.bundle"));
    }, 0, 0, 1, "TestInputManager.bundle is a symbolic link"},
    FolderCase{"AboveVersion900OnlyTheComputersFolderCounts", [](const InputManagerLoading& t) {
        ::setenv("TOOLKIT_APPKIT_VERSION", "901", 1);
        // Neither folder is looked at, so there is no log line either, unlike a refusal.
        t.install(user, "Leopard");
        t.install(networkFolder, "Leopard");
    }, 0, 0, 0},
    FolderCase{"GroupWritableByRootsGroupIsAllowed", [](const InputManagerLoading& t) {
        t.install(user, "RootGroup");
        t.chown(user + "/RootGroup", 0, 0);
        // 0775 lets the group write, which passes here because the group is 0.
        t.chmod(user + "/RootGroup", 0775);
    }, 1, 1, 0, "", "", true},
    FolderCase{"GroupWritableByAnotherGroupIsRefused", [](const InputManagerLoading& t) {
        t.install(user, "OtherGroup");
        t.chown(user + "/OtherGroup/Info", 0, nobody);
        // 0664 leaves everyone without write permission, so the group alone is the reason.
        t.chmod(user + "/OtherGroup/Info", 0664);
    }, 0, 0, 1, "Info is writable by group 65534", "", true},
    FolderCase{"AnotherOwnersBundleIsRefused", [](const InputManagerLoading& t) {
        t.install(user, "OtherOwner");
        t.chown(user + "/OtherOwner/TestInputManager.bundle", nobody, nobody);
    }, 0, 0, 1, "TestInputManager.bundle belongs to uid 65534", "", true},
    FolderCase{"AboveVersion900TheComputersFolderLoads", [](const InputManagerLoading& t) {
        ::setenv("TOOLKIT_APPKIT_VERSION", "901", 1);
        // Needs root because files made by the test belong to whoever runs it, and above version
        // 900 the folder must be root's.
        t.install(computer, "LeopardComputer");
    }, 1, 1, 0, "", "", true},
    FolderCase{"AboveVersion900AGroupWritableLibraryRefusesTheFolder", [](const InputManagerLoading& t) {
        ::setenv("TOOLKIT_APPKIT_VERSION", "901", 1);
        t.install(computer, "LeopardOpenLibrary");
        // Write permission for the group is enough here, though everyone else has none.
        t.chmod("/Library", 0775);
    }, 0, 0, 1, "/Library is writable by others than root", "", true},
    FolderCase{"AboveVersion900AFolderOfAnotherOwnerIsRefused", [](const InputManagerLoading& t) {
        ::setenv("TOOLKIT_APPKIT_VERSION", "901", 1);
        t.install(computer, "LeopardOtherOwner");
        t.chown(computer, nobody, 0);
    }, 0, 0, 1, "/Library/InputManagers belongs to uid 65534, not root", "", true},
    // The folders above an InputManagers folder: whoever may change one of
    // them may put another InputManagers folder in its place.
    FolderCase{"UserInputManagersFolderThatIsALink", [](const InputManagerLoading& t) {
        t.install("/Users/Shared/InputManagers", "Elsewhere");
        // Everything behind the link is in order; the link in place of the folder is the sole
        // reason to refuse.
        t.link("/Users/Shared/InputManagers", user);
    }, 0, 0, 1, "/Users/ann/Library/InputManagers is a symbolic link"},
    FolderCase{"UserLibraryThatIsALink", [](const InputManagerLoading& t) {
        t.install("/Users/Shared/Library/InputManagers", "ElsewhereLibrary");
        t.link("/Users/Shared/Library", home + "/Library");
    }, 0, 0, 1, "/Users/ann/Library is a symbolic link"},
    FolderCase{"HomeThatIsALinkCountsWhereItLeads", [](const InputManagerLoading& t) {
        t.install("/Volumes/Data/ann/Library/InputManagers", "LinkedHome");
        // Unlike the two links before, one at the home itself is accepted, and the bundle keeps
        // its path below the home, not the one in /Volumes.
        t.link("/Volumes/Data/ann", home);
    }, 1, 1, 0, "", "/Users/ann/Library/InputManagers/LinkedHome/TestInputManager.bundle"},
    FolderCase{"WorldWritableHome", [](const InputManagerLoading& t) {
        t.install(user, "OpenHome");
        // The log line names the refused InputManagers folder first, then the folder above it that
        // caused this.
        t.chmod(home, 0777);
    }, 0, 0, 1, "/Users/ann/Library/InputManagers: /Users/ann is writable by everyone"},
    FolderCase{"WorldWritableUserLibrary", [](const InputManagerLoading& t) {
        t.install(user, "OpenLibrary");
        t.chmod(home + "/Library", 0777);
    }, 0, 0, 1, "/Users/ann/Library is writable by everyone"},
    FolderCase{"HomeOfAnotherOwner", [](const InputManagerLoading& t) {
        t.install(user, "OtherHome");
        t.chown(home, nobody, nobody);
    }, 0, 0, 1, "/Users/ann belongs to uid 65534", "", true},
    FolderCase{"WorldWritableComputerLibrary", [](const InputManagerLoading& t) {
        t.install(computer, "OpenComputerLibrary");
        t.chmod("/Library", 0777);
    }, 0, 0, 1, "/Library is writable by everyone"},
    FolderCase{"WorldWritableRootRefusesTheComputersFolderOnly", [](const InputManagerLoading& t) {
        t.install(computer, "OpenRoot");
        t.install(user, "UnderHome");
        // This is the temporary root itself. It counts for the computer's folder, which lies
        // directly below it in /Library, but the user's folder still loads.
        t.chmod("/", 0777);
    }, 1, 1, 1, "/Library/InputManagers: / is writable by everyone", "/Users/ann/Library/InputManagers/UnderHome/TestInputManager.bundle"},
    FolderCase{"NetworkFolderGroupWritableByAnotherGroup", [](const InputManagerLoading& t) {
        t.install(network, "OpenNetwork");
        t.chown("/Network", 0, nobody);
        t.chmod("/Network", 0775);
    }, 0, 0, 1, "/Network is writable by group 65534", "", true},
    // The files that a loaded bundle reads later count only on the same
    // terms: a table that others may change is not there.
    FolderCase{"WorldWritableResourcesAreNotRead", [](const InputManagerLoading& t) {
        const auto bundle = t.install(user, "OpenResources");
        // Set before loading, yet the bundle still loads and its class is initialised. Only the
        // lookup changes: the table counts as absent and the key comes back.
        t.chmod(bundle + "/Contents/Resources", 0777);
    }, 1, 1, 1, "TestInputManager.bundle/Contents/Resources is writable by everyone", "", false, "Greeting"},
    FolderCase{"WorldWritableStringsTableIsNotRead", [](const InputManagerLoading& t) {
        const auto bundle = t.install(user, "OpenTable");
        t.chmod(bundle + "/" + greetings, 0666);
    }, 1, 1, 1, "TestInputManager.strings is writable by everyone", "", false, "Greeting"},
    FolderCase{"StringsTableThatIsALinkIsNotRead", [](const InputManagerLoading& t) {
        const auto bundle = t.install(user, "LinkedTable");
        t.writeText(t.host(home + "/Greetings.strings"), "\"Greeting\" = \"Planted\";\n");
        // The name has to be free before the link can be made. The linked table would answer
        // "Planted", so a greeting of "Greeting" proves that it was not followed.
        fs::remove(t.host(bundle + "/" + greetings));
        t.link(home + "/Greetings.strings", bundle + "/" + greetings);
    }, 1, 1, 1, "TestInputManager.strings is a symbolic link", "", false, "Greeting"},
    FolderCase{"LanguageFolderOfAnotherOwnerIsNotRead", [](const InputManagerLoading& t) {
        const auto bundle = t.install(user, "OtherLanguageFolder");
        // Only the language folder changes hands; the table in it and the folders above keep their
        // owner.
        t.chown(bundle + "/Contents/Resources/en.lproj", nobody, nobody);
    }, 1, 1, 1, "en.lproj belongs to uid 65534", "", true, "Greeting"},
    FolderCase{"AboveVersion900AWorldWritableStringsTableIsNotRead", [](const InputManagerLoading& t) {
        ::setenv("TOOLKIT_APPKIT_VERSION", "901", 1);
        const auto bundle = t.install(computer, "LeopardOpenTable");
        // 0646 lets everyone write but not the group, so the line about everyone is the one
        // expected.
        t.chmod(bundle + "/" + greetings, 0646);
    }, 1, 1, 1, "TestInputManager.strings is writable by everyone", "", true, "Greeting"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

} // namespace
