/*
 * Tests the path from asking for the administrator right to running a tool with it. An
 * SFAuthorizationView obtains the right, at once for root or through a password answer otherwise,
 * and its reference is then passed to AuthorizationExecuteWithPrivileges, whose pipe
 * AuthorizationWaitForTool watches until the tool ends. Tests that need a particular user run
 * their body in a child process, which sends its results back as one JSON object in its output;
 * the parent does the checking.
 */
#include "AdministratorAccount.h"
#include "TemporaryRoot.h"
#include "appkit/Authorization.h"
#include "appkit/ModalAnswerer.h"
#include "appkit/NSNib.h"
#include "appkit/NSPanel.h"
#include "appkit/SFAuthorization.h"
#include "appkit/SFAuthorizationView.h"
#include "foundation/ChildProcess.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSRunLoop.h"
#include "foundation/NSString.h"
#include "foundation/NSTimer.h"
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <span>
#include <thread>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Records the view's messages in the order they came, so a test can check both which were sent and
// how often.
class Delegate : public NSObject {
public:
    std::vector<std::string> heard;
};

// Ties the selectors to the recorder by name. As a constant at namespace scope it is initialised
// before the tests run.
const auto delegateRegistration = registerClass<Delegate>("AuthorizationTestDelegate", "")
    .instanceMethod<Delegate>("authorizationViewDidAuthorize:", [](Delegate& delegate, const id&) { delegate.heard.push_back("authorize"); })
    .instanceMethod<Delegate>("authorizationViewDidDeauthorize:", [](Delegate& delegate, const id&) { delegate.heard.push_back("deauthorize"); });

Ref<SFAuthorizationView> adminView()
{
    auto view = std::make_shared<SFAuthorizationView>();
    view->setString(NSString::fromUTF8(kAuthorizationRightExecute));
    return view;
}

// A child's findings follow a mark of their own on a line of their own,
// after whatever it logged.
constexpr std::string_view findingsMark = "\nfindings: ";

// Written straight to the descriptor, because the child leaves through _exit, which flushes no
// stdio buffers. The dump holds no raw line breaks, so the findings stay on one line.
void say(int output, const json& findings)
{
    const auto text = std::string(findingsMark) + findings.dump() + "\n";
    [[maybe_unused]] auto written = ::write(output, text.data(), text.size());
}

// Takes everything from the last mark to the end of the output, so a child must write nothing
// after its findings. Without a mark the result is an empty object, and text that does not parse
// gives a discarded value instead of an exception.
json findingsIn(const std::string& output)
{
    const auto at = output.rfind(findingsMark);
    if (at == std::string::npos)
        return json::object();
    return json::parse(output.substr(at + findingsMark.size()), nullptr, false);
}

// Runs `body` in a child that is not root (nobody, when the tests run as
// root), with its standard error in the output too; the body returns its
// findings.
ChildResult unprivileged(const std::function<json()>& body)
{
    return runInChild([&](int output) {
        ::dup2(output, STDERR_FILENO);
        if (::geteuid() == 0) {
            // The groups go first and the user last: once setuid has given up root, the process
            // may no longer change its groups. Status 97 makes a failed switch show up as an
            // unclean end in a test that checks the status.
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(97);
        }
        say(output, body());
        ::_exit(0);
    });
}

std::string userName()
{
    // A user without an account entry is named by the number.
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_name : std::to_string(::getuid());
}

TEST(AuthorizationView, WithoutRootStartsLockedAndCancellingLeavesItLocked)
{
    const auto result = unprivileged([] {
        // The view is made inside the child, after the switch of user, so that it starts without
        // root's rights.
        auto view = adminView();
        auto delegate = std::make_shared<Delegate>();
        view->setDelegate(delegate);
        json found;
        found["startup"] = view->authorizationState();
        // Updating only looks whether the right is held: it moves the view from the startup state
        // to locked and asks nobody.
        found["updated"] = view->updateStatus(nullptr);
        found["afterUpdate"] = view->authorizationState();
        {
            // Four malformed answers and one good one: a cancel that is false, a password that is
            // a number, an empty object, and a password together with a cancel. The session must
            // survive the first four, or the last would find nothing to cancel.
            ModalAnswerer answerer({{{"cancel", false}}, {{"password", 3}}, json::object(), {{"password", "x"}, {"cancel", true}}, {{"cancel", true}}});
            found["authorized"] = view->authorize(nullptr);
            found["seen"] = answerer.seen.value_or(nullptr);
            found["refusals"] = answerer.refusals;
        }
        found["state"] = view->authorizationState();
        found["holds"] = AuthorizationHoldsRight(view->authorization()->authorizationRef());
        found["heard"] = delegate->heard;
        // Looked up in the child, since the parent may run as root and would name a different
        // user.
        found["user"] = userName();
        return found;
    });
    ASSERT_TRUE(result.finished);
    ASSERT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.output;
    const auto found = findingsIn(result.output);
    EXPECT_EQ(found["startup"], SFAuthorizationStartupState);
    EXPECT_EQ(found["updated"], false);
    EXPECT_EQ(found["afterUpdate"], SFAuthorizationViewLockedState);
    EXPECT_EQ(found["authorized"], false);
    EXPECT_EQ(found["seen"], (json{{"kind", "password"}, {"right", "system.privilege.admin"}, {"user", found["user"]}}));
    // Every malformed answer is refused with a reason; the cancel is taken.
    ASSERT_EQ(found["refusals"].size(), 5u);
    // Indexes 0 to 3 are the malformed answers, each with a reason; the empty text at index 4
    // stands for an answer that was taken.
    for (std::size_t index = 0; index < 4; ++index)
        EXPECT_NE(found["refusals"][index], "") << index;
    EXPECT_EQ(found["refusals"][4], "");
    EXPECT_EQ(found["state"], SFAuthorizationViewLockedState);
    EXPECT_EQ(found["holds"], false);
    // The view never left the locked state, so the delegate hears nothing, not even a deauthorize.
    EXPECT_EQ(found["heard"], json::array());
}

TEST(AuthorizationView, HeadlessWithoutAnyoneToAskIsCancelledAtOnceWithOneLogLine)
{
    const auto result = unprivileged([] {
        // Set in the child, so the parent's sessions keep their own setting.
        ModalSession::setAnswerable(false);
        auto view = adminView();
        json found;
        found["authorized"] = view->authorize(nullptr);
        found["state"] = view->authorizationState();
        return found;
    });
    ASSERT_TRUE(result.finished);
    const auto found = findingsIn(result.output);
    EXPECT_EQ(found["authorized"], false);
    EXPECT_EQ(found["state"], SFAuthorizationViewLockedState);
    const std::string line = "Authorization: nothing can ask for an administrator's password; the right is not obtained";
    const auto at = result.output.find(line);
    ASSERT_NE(at, std::string::npos) << result.output;
    // Searching again from one character past the first find shows that the line was logged
    // exactly once.
    EXPECT_EQ(result.output.find(line, at + 1), std::string::npos);
}

// Stands in as the owner of the interface file; loading fills both members through the outlets
// registered below.
class PanelOwner : public NSObject {
public:
    Ref<NSPanel> panel_;
    Ref<SFAuthorizationView> securityView_;
};

// The outlet names must equal the keys under Outlets in the test's interface text, since they are
// what joins a loaded object to its member.
const auto panelOwnerRegistration = registerClass<PanelOwner>("AuthorizationTestPanelOwner", "")
    .outlet<PanelOwner>("pwordPanel", &PanelOwner::panel_)
    .outlet<PanelOwner>("securityView", &PanelOwner::securityView_);

TEST(AuthorizationView, LoadsFromAnInterfaceFileWithItsSettings)
{
    const std::string file = R"({
        Objects = (
            { Class = NSPanel; Id = panel; Title = "Rights";
              Views = ( { Class = SFAuthorizationView; Id = security; Frame = "{{20, 60}, {200, 40}}"; String = "system.privilege.admin"; Autoupdate = YES; Enabled = NO; } ); }
        );
        Outlets = { pwordPanel = panel; securityView = security; };
    })";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    std::string error;
    auto nib = NSNib::nibWithDictionary(cast<NSDictionary>(PropertyList::fromData(bytes)), &error);
    ASSERT_TRUE(nib) << error;
    auto owner = std::make_shared<PanelOwner>();
    ASSERT_TRUE(nib->instantiateWithOwner(owner, &error)) << error;
    auto view = owner->securityView_;
    ASSERT_TRUE(view);
    // The view is listed under the panel's Views, so its window must be the same panel object that
    // the other outlet received.
    EXPECT_EQ(view->window(), owner->panel_);
    EXPECT_EQ(view->frame(), NSMakeRect(20, 60, 200, 40));
    EXPECT_TRUE(view->autoupdate());
    EXPECT_FALSE(view->isEnabled());
    EXPECT_EQ(view->authorizationState(), SFAuthorizationStartupState);
    // Root holds the right the file names at once; a view without one holds nothing.
    if (::geteuid() == 0) {
        // The right comes from the file's String entry; the view made on the next line has no such
        // string, and even root gets nothing from it.
        EXPECT_TRUE(view->updateStatus(nullptr));
        EXPECT_FALSE(std::make_shared<SFAuthorizationView>()->updateStatus(nullptr));
    }
}

// Goes through the refusals one by one: a right other than the administrator one, a null
// reference, and a reference that never obtained the right. Each has its own error code, and
// neither the reference nor the pipe is set by a refused call.
TEST(Authorization, RefusesOtherRightsOtherToolsAndReferencesWithoutTheRight)
{
    AuthorizationItem other{"system.preferences", 0, nullptr, 0};
    AuthorizationRights otherRights{1, &other};
    AuthorizationRef authorization = nullptr;
    EXPECT_EQ(AuthorizationCreate(&otherRights, nullptr, kAuthorizationFlagExtendRights, &authorization), errAuthorizationInvalidSet);
    EXPECT_EQ(authorization, nullptr);

    // The call takes an array of mutable char pointers ended by a null, so the arguments are local
    // arrays and not string literals.
    char rf[] = "-rf", target[] = "/Library/InputManagers/Glyphwise";
    char* arguments[] = {rf, target, nullptr};
    std::FILE* pipe = nullptr;
    EXPECT_EQ(AuthorizationExecuteWithPrivileges(nullptr, "/bin/rm", 0, arguments, &pipe), errAuthorizationInvalidRef);

    SFAuthorization withoutRight;
    EXPECT_FALSE(AuthorizationHoldsRight(withoutRight.authorizationRef()));
    EXPECT_EQ(AuthorizationExecuteWithPrivileges(withoutRight.authorizationRef(), "/bin/rm", 0, arguments, &pipe), errAuthorizationDenied);
    EXPECT_EQ(pipe, nullptr);
}

// Plays the tool with a plain pipe, so that the test decides when it ends: the tool counts as
// running for as long as the write end is open.
TEST(Authorization, WaitingForTheToolServesTheModalModesWorkAndEndsAtTheBoundOrTheToolsEnd)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Each end has one owner: this pointer closes the read end through fclose, and the descriptor
    // below closes the write end.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(::fdopen(ends[0], "r"), std::fclose);
    ASSERT_TRUE(output);
    HostFileSystem::FileDescriptor writer(ends[1]);

    int modalTicks = 0, defaultTicks = 0;
    auto modal = std::make_shared<NSTimer>(0.01, true, [&](const Ref<NSTimer>&) { ++modalTicks; }, nullptr);
    // The common modes include the one the wait runs in, so this timer must tick during it; the
    // other timer is in the default mode only and must stay at 0.
    NSRunLoop::mainRunLoop()->addTimer(modal, NSRunLoopCommonModes);
    auto plain = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [&](const Ref<NSTimer>&) { ++defaultTicks; });
    // A tool that is still writing has not ended.
    ASSERT_EQ(::write(writer.get(), "x", 1), 1);
    EXPECT_FALSE(AuthorizationWaitForTool(output.get(), 0.2));
    EXPECT_GT(modalTicks, 0);
    EXPECT_EQ(defaultTicks, 0);

    // A tool that ended while nothing read its pipe.
    writer = HostFileSystem::FileDescriptor();
    EXPECT_TRUE(AuthorizationWaitForTool(output.get(), 30));
    // Both timers repeat and write to locals of this test, so they must not outlive it.
    modal->invalidate();
    plain->invalidate();
}

// Lays out an install folder with one link to a folder and one to a file, both pointing at the
// user's documents. A removal that followed either link would damage letter.txt, which
// outsideIntact reads back.
class PrivilegedRemoval : public TemporaryRoot {
protected:
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        installed = host("/Library/InputManagers/Glyphwise");
        fs::create_directories(installed / "Glyphwise.bundle/Contents");
        writeText(installed / "Info", "info");
        // What the removal must leave: a folder of the user's that links
        // inside the install folder point at.
        outside = host("/Users/ann/Documents");
        writeText(outside / "letter.txt", "keep me");
        fs::create_directory_symlink(outside, installed / "Glyphwise.bundle/Documents");
        fs::create_symlink(outside / "letter.txt", installed / "letter");
    }

    bool outsideIntact() const { return readText(outside / "letter.txt") == "keep me"; }

    fs::path installed;
    fs::path outside;
};

// Needs no password: updateStatus alone unlocks the view. The authorize that follows succeeds
// without a second message, so the delegate has heard one authorize by then.
TEST_F(PrivilegedRemoval, RootIsAuthorizedAtOnceAndRemovesTheFolderWithoutFollowingLinks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the process holds administrator rights only as root";
    auto view = adminView();
    auto delegate = std::make_shared<Delegate>();
    view->setDelegate(delegate);
    EXPECT_TRUE(view->updateStatus(nullptr));
    EXPECT_EQ(view->authorizationState(), SFAuthorizationViewUnlockedState);
    EXPECT_TRUE(view->authorize(nullptr));
    EXPECT_EQ(delegate->heard, std::vector<std::string>{"authorize"});

    // The target is a platform path, while installed is its Linux path inside the temporary root;
    // the checks below look at the latter.
    char rf[] = "-rf", target[] = "/Library/InputManagers/Glyphwise";
    char* arguments[] = {rf, target, nullptr};
    // The right is held at this point, so the refusal is about the tool: holding the right does
    // not open the way to a shell.
    EXPECT_EQ(AuthorizationExecuteWithPrivileges(view->authorization()->authorizationRef(), "/bin/sh", 0, arguments, nullptr), errAuthorizationDenied);
    std::FILE* pipe = nullptr;
    ASSERT_EQ(AuthorizationExecuteWithPrivileges(view->authorization()->authorizationRef(), "/bin/rm", 0, arguments, &pipe), errAuthorizationSuccess);
    ASSERT_NE(pipe, nullptr);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(pipe, std::fclose);
    // The tool runs on its own after the call returns, so the folder may be looked at only after
    // this wait.
    EXPECT_TRUE(AuthorizationWaitForTool(pipe, 30));
    // symlink_status does not follow links, so a link left in this place would count as still
    // there even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(installed)));
    EXPECT_TRUE(outsideIntact());

    EXPECT_TRUE(view->deauthorize(nullptr));
    EXPECT_EQ(view->authorizationState(), SFAuthorizationViewLockedState);
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"authorize", "deauthorize"}));
}

TEST_F(PrivilegedRemoval, ALinkInPlaceOfTheFolderIsRemovedAndNotWhatItPointsAt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the process holds administrator rights only as root";
    // Replaces the whole install folder by a link to the documents. The removal must take the link
    // itself, so letter.txt has to survive although the path given leads to its folder.
    fs::remove_all(installed);
    fs::create_directory_symlink(outside, installed);
    auto view = adminView();
    ASSERT_TRUE(view->authorize(nullptr));
    char rf[] = "-rf", target[] = "/Library/InputManagers/Glyphwise";
    char* arguments[] = {rf, target, nullptr};
    std::FILE* pipe = nullptr;
    ASSERT_EQ(AuthorizationExecuteWithPrivileges(view->authorization()->authorizationRef(), "/bin/rm", 0, arguments, &pipe), errAuthorizationSuccess);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(pipe, std::fclose);
    EXPECT_TRUE(AuthorizationWaitForTool(pipe, 30));
    EXPECT_FALSE(fs::exists(fs::symlink_status(installed)));
    EXPECT_TRUE(outsideIntact());
}

// Whether the text is in any process's arguments, looked at over and over
// while the watch lasts.
class ProcessListWatch {
public:
    explicit ProcessListWatch(std::string secret) : secret_(std::move(secret)), thread_([this] { watch(); }) {}
    // stop may have been called by the test already; the joinable check lets this second call pass
    // without another join.
    ~ProcessListWatch() { stop(); }
    // Whether the secret was seen, once the watch has ended.
    bool stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return seen_;
    }
    int rounds() const { return rounds_; }

private:
    void watch()
    {
        while (!done_) {
            std::error_code error;
            // The error-code forms keep a process that vanishes during the walk from throwing on
            // this thread; an error just ends the round. Entries of /proc that are no process have
            // no cmdline to open and give an empty text.
            for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error))
                if (arguments(entry->path() / "cmdline").find(secret_) != std::string::npos)
                    seen_ = true;
            ++rounds_;
        }
    }

    // A process may end while it is read: what was read by then.
    static std::string arguments(const fs::path& file)
    {
        std::string text;
        HostFileSystem::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        char buffer[4096];
        ssize_t got = 0;
        // Read in pieces until the end or an error, so arguments longer than the buffer are still
        // searched whole, even where a match spans two reads.
        while (fd && (got = ::read(fd.get(), buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

    std::string secret_;
    std::atomic<bool> done_ = false;
    std::atomic<bool> seen_ = false;
    std::atomic<int> rounds_ = 0;
    // Declared last, because members are initialised in this order: the thread starts to read the
    // secret and the flags at once, so they must exist before it.
    std::thread thread_;
};

// Looks at regular files only and skips links, so it stays within the folder's own tree.
bool anyFileHolds(const fs::path& folder, const std::string& secret)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string contents(std::istreambuf_iterator<char>(in), {});
        if (contents.find(secret) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(PrivilegedRemoval, AnAdministratorsPasswordThroughSudoRemovesARootFolderAndIsNeverShown)
{
    if (auto reason = AdministratorAccount::unavailable())
        GTEST_SKIP() << reason->c_str();
    // Both are copied out of the block, because the checks at the end need them after the
    // administrator has been destroyed.
    std::string name;
    fs::path rule;
    {
        AdministratorAccount administrator;
        name = administrator.name();
        rule = administrator.rulePath();
        ASSERT_TRUE(administrator.ready());
        // Started before the child, so that the whole exchange with sudo falls within the watch.
        ProcessListWatch processes(administrator.password());
        const auto result = runInChild([&](int output) {
            ::dup2(output, STDERR_FILENO);
            if (!administrator.become())
                ::_exit(97);
            auto view = adminView();
            json found;
            {
                // The first password is refused and the second accepted within the same session.
                // The refused one contains the real one, so the searches below would find either
                // of them.
                ModalAnswerer answerer({{{"password", "not " + administrator.password()}}, {{"password", administrator.password()}}});
                found["authorized"] = view->authorize(nullptr);
                found["refusals"] = answerer.refusals;
            }
            found["state"] = view->authorizationState();
            char rf[] = "-rf", target[] = "/Library/InputManagers/Glyphwise";
            char* arguments[] = {rf, target, nullptr};
            std::FILE* pipe = nullptr;
            found["status"] = AuthorizationExecuteWithPrivileges(view->authorization()->authorizationRef(), "/bin/rm", 0, arguments, &pipe);
            found["ended"] = pipe && AuthorizationWaitForTool(pipe, 30);
            // A refused call leaves the pipe null, in which case ended is false and there is
            // nothing to close.
            if (pipe)
                std::fclose(pipe);
            say(output, found);
            ::_exit(0);
        });
        EXPECT_FALSE(processes.stop());
        // A watch that never finished a round would report nothing seen as well, so at least one
        // is required.
        EXPECT_GT(processes.rounds(), 0);
        ASSERT_TRUE(result.finished);
        ASSERT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0) << result.output;
        const auto found = findingsIn(result.output);
        EXPECT_EQ(found["authorized"], true) << result.output;
        // One entry for each answer, in order: the refusal's reason, then the empty text of the
        // accepted password.
        EXPECT_EQ(found["refusals"], (json{"the password is not accepted", ""}));
        EXPECT_EQ(found["state"], SFAuthorizationViewUnlockedState);
        EXPECT_EQ(found["status"], errAuthorizationSuccess);
        EXPECT_EQ(found["ended"], true);
        EXPECT_FALSE(fs::exists(fs::symlink_status(installed)));
        EXPECT_TRUE(outsideIntact());
        EXPECT_EQ(result.output.find(administrator.password()), std::string::npos) << "the log holds the password";
        EXPECT_FALSE(anyFileHolds(root, administrator.password()));
    }
    // The block's end destroyed the administrator, which must have taken the account and its rule
    // along.
    EXPECT_EQ(::getpwnam(name.c_str()), nullptr);
    EXPECT_FALSE(fs::exists(rule));
    // The names ending in a dash are the backups of the account files. A file that does not exist
    // reads as empty text and passes.
    for (const char* file : {"/etc/passwd", "/etc/shadow", "/etc/group", "/etc/gshadow", "/etc/subuid", "/etc/subgid", "/etc/passwd-", "/etc/shadow-", "/etc/group-", "/etc/gshadow-", "/etc/subuid-", "/etc/subgid-"})
        EXPECT_EQ(readText(file).find(name), std::string::npos) << file;
}

} // namespace
