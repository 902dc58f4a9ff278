/*
 * Makes NSWorkspace requests and checks them in two settings: with TOOLKIT_WORKSPACE_LOG naming a
 * file, an accepted request becomes one JSON line there, and without it the request starts a
 * program, here a shell script that records how it was started. The tables pair a request, kept as
 * a lambda, with the expected outcome; a loop makes the request and then reads the log or the
 * records. The desktop fixture swaps PATH and standard input, which belong to the whole process,
 * and puts the input back afterwards. Records already handed out are remembered, so a case must
 * collect its record before the next request is made.
 */
#include "TemporaryRoot.h"
#include "foundation/EnvironmentVariable.h"

#include "appkit/NSWorkspace.h"
#include "foundation/NSURL.h"
#include "foundation/NSString.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

Ref<NSString> ns(const char* text) { return text ? NSString::fromUTF8(text) : nullptr; }

// json::parse throws on a line that is not one complete JSON value, so a line that was cut or
// mixed with another ends the test instead of being skipped. Empty text gives an empty vector,
// which is how a refused request is recognised.
std::vector<json> jsonLines(const std::string& text)
{
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

class Workspace : public TemporaryRoot {
protected:
    fs::path logFile() const { return root / "workspace.log"; }
};

// The return value and the log have to agree: a request returns true exactly when its line is
// expected. A refused one returns false and leaves no line.
TEST_F(Workspace, EachRequestIsLoggedAsOneLineWithItsOwnKeys)
{
    EnvironmentVariable log("TOOLKIT_WORKSPACE_LOG", logFile().c_str());
    auto workspace = NSWorkspace::sharedWorkspace();
    struct Case {
        const char* what;
        std::function<bool()> request;
        std::optional<json> line; // none: refused, nothing logged
    };
    // The lambdas capture the workspace by reference and build their arguments when called, so
    // nothing is requested until the loop has cleared the log. A missing application is expected
    // as a JSON null under its key, not as an absent key.
    const Case cases[] = {
        {"a URL", [&] { return workspace->openURL(NSURL::URLWithString(ns("https://example.com/download?v=2&x=%22q%22"))); },
            json {{"openURL", "https://example.com/download?v=2&x=%22q%22"}}},
        {"a URL that would read as an option", [&] { return workspace->openURL(NSURL::URLWithString(ns("--help"))); }, std::nullopt},
        {"no URL", [&] { return workspace->openURL(nullptr); }, std::nullopt},
        {"an application by name", [&] { return workspace->launchApplication(ns("TextEdit")); }, json {{"launchApplication", "TextEdit"}}},
        {"an application by path", [&] { return workspace->launchApplication(ns("/Applications/TextEdit.app")); },
            json {{"launchApplication", "/Applications/TextEdit.app"}}},
        {"a name that leaves its folder", [&] { return workspace->launchApplication(ns("../Users/ann/Evil")); }, std::nullopt},
        {"a file with an application",
            [&] { return workspace->openFile(ns("/Users/ann/Glyphwise.pkg"), ns("/System/Library/CoreServices/Installer.app"), true); },
            json {{"openFile", "/Users/ann/Glyphwise.pkg"}, {"application", "/System/Library/CoreServices/Installer.app"}, {"deactivate", true}}},
        {"a file with the default application", [&] { return workspace->openFile(ns("/Users/ann/Glyphwise.pkg"), nullptr, false); },
            json {{"openFile", "/Users/ann/Glyphwise.pkg"}, {"application", nullptr}, {"deactivate", false}}},
        {"a relative file", [&] { return workspace->openFile(ns("Glyphwise.pkg"), nullptr, true); }, std::nullopt},
        {"a file in a viewer", [&] { return workspace->selectFile(ns("/Library/InputManagers/Glyphwise/Info"), ns("/Library/InputManagers")); },
            json {{"selectFile", "/Library/InputManagers/Glyphwise/Info"}, {"rootedAtPath", "/Library/InputManagers"}}},
        {"a viewer with no file selected", [&] { return workspace->selectFile(ns(""), ns("/Users/ann/Library/InputManagers")); },
            json {{"selectFile", ""}, {"rootedAtPath", "/Users/ann/Library/InputManagers"}}},
        {"a viewer with neither", [&] { return workspace->selectFile(ns(""), nullptr); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // Starting each case without a log file makes the line count belong to this case alone.
        // Removing a file that does not exist is not an error, so the first round needs no special
        // treatment.
        fs::remove(logFile());
        // The request is made inside this check, so it has to stand before the log is read.
        EXPECT_EQ(c.request(), c.line.has_value()) << c.what;
        const auto lines = jsonLines(readText(logFile()));
        if (c.line) {
            // This one stops the test on failure, because the next check indexes the first line
            // and would read past the end of an empty vector.
            ASSERT_EQ(lines.size(), 1u) << c.what;
            // Whole objects are compared, so a key too many fails just as a missing or different
            // one does.
            EXPECT_EQ(lines[0], *c.line) << c.what;
        } else {
            EXPECT_TRUE(lines.empty()) << c.what;
        }
    }
}

TEST_F(Workspace, LinesOfProcessesLoggingAtOnceStayWhole)
{
    // Set before the forks, so that the children inherit the same log path.
    EnvironmentVariable log("TOOLKIT_WORKSPACE_LOG", logFile().c_str());
    // Together 320 lines of a little over 20,000 bytes each, about 6.4 MB written by eight
    // processes into one file.
    constexpr int processes = 8, requests = 40;
    // Lines far longer than any write buffer, so that a line written in
    // pieces would be cut by the others' lines.
    const std::string padding(20000, 'p');
    // A starting gate that never carries a byte. The children block reading it until the last
    // write end is closed, which the parent does only after it has forked all of them.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process) {
        pid_t child = ::fork();
        // The child leaves through _exit on every path, so it never returns into the test
        // framework or runs the parent's exit handlers.
        if (child == 0) {
            ::close(gate[1]);
            char go;
            // Zero means end of file, the gate opening; a failed read gives -1 and makes the child
            // report failure. The child closes its own write end first, because a copy left open
            // would keep this read waiting for ever.
            const bool opened = ::read(gate[0], &go, 1) == 0;
            // The results are joined with &=, which does not short-circuit, so all 40 requests are
            // made even after one has failed.
            bool all = opened;
            for (int request = 0; request < requests; ++request)
                all &= NSWorkspace::sharedWorkspace()->openURL(NSURL::URLWithString(
                    NSString::fromUTF8("https://example.com/" + std::to_string(process) + "/" + std::to_string(request) + "/" + padding)));
            ::_exit(all ? 0 : 1);
        }
        // A failed fork gives -1, which must not reach the list: waitpid takes -1 to mean any
        // child.
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]); // everyone starts at once
    // All children are reaped before the log is read, so no line is still being written. A child
    // that was killed or had a request refused fails here.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Equal URLs collapse in the set, so reaching 320 entries takes 320 different lines.
    std::set<std::string> seen;
    for (const auto& line : jsonLines(readText(logFile()))) {
        ASSERT_EQ(line.size(), 1u);
        seen.insert(line.at("openURL").get<std::string>());
    }
    EXPECT_EQ(seen.size(), std::size_t(processes * requests));
    // The size shows that enough different lines arrived; these lookups show that they are the
    // expected ones, each with its padding complete.
    for (int process = 0; process < processes; ++process)
        for (int request = 0; request < requests; ++request)
            EXPECT_TRUE(seen.count("https://example.com/" + std::to_string(process) + "/" + std::to_string(request) + "/" + padding));
}

// Without the log, requests go to programs: a fake xdg-open first on PATH
// and fake application bundles record the arguments and the standard input
// they were started with, one file per start.
class WorkspaceDesktop : public Workspace {
protected:
    // The base class goes first because the paths below start from root. The records folder has to
    // exist before a recorder runs, since a shell redirection creates files but not folders.
    void SetUp() override
    {
        Workspace::SetUp();
        records = root / "records";
        fs::create_directories(records);
        fs::create_directories(root / "bin");
        writeRecorder(root / "bin" / "xdg-open", "xdg-open");
        // The system folders stay behind the fake one because the recorder script itself needs
        // readlink and mv.
        path.emplace("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str());
        noLog.emplace("TOOLKIT_WORKSPACE_LOG", nullptr);
        // Standard input as an application driven over its streams has it,
        // so that a child that inherited it would show.
        ASSERT_EQ(::pipe(commands), 0);
        // Keeps the real standard input under another descriptor, so that TearDown can copy it
        // back once the pipe has taken its place.
        savedInput = ::dup(STDIN_FILENO);
        ::dup2(commands[0], STDIN_FILENO);
    }

    // Undoes SetUp in reverse: standard input is restored while the saved descriptor is still
    // open, then the variables are released, and the base class comes last.
    void TearDown() override
    {
        ::dup2(savedInput, STDIN_FILENO);
        // If SetUp stopped early, some of these are still -1; closing that merely fails and does
        // no harm.
        for (int fd : {savedInput, commands[0], commands[1]})
            ::close(fd);
        noLog.reset();
        path.reset();
        Workspace::TearDown();
    }

    // A program that writes "stdin\0stdout\0arg1\0arg2\0..." (the targets
    // of its standard input and output, then its arguments) into
    // records/<label>-<pid>, whole or not at all.
    void writeRecorder(const fs::path& program, const std::string& label) const
    {
        // The links are read through $$, the shell's own process, because /proc/self would name
        // readlink, whose output is the pipe of the substitution. A NUL after each string keeps
        // spaces and line feeds inside an argument intact. Renaming within one folder is atomic,
        // so the final name never shows a half-written record.
        writeText(program, "#!/bin/sh\n"
                           "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                           "record=\"" + (records / label).string() + "-$$\"\n"
                           "{ printf '%s\\0' \"$in\" \"$out\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$record.tmp\" && mv \"$record.tmp\" \"$record\"\n");
        // The file is written without a promise of the execute bit, so it is given here; without
        // it the program could not be started.
        fs::permissions(program, fs::perms::owner_all);
    }

    // Builds the smallest bundle these tests need: an Info.plist naming the executable and a
    // recorder under that name in Contents/MacOS. A label of its own tells two bundles with the
    // same name apart; when it is empty the name serves as the label.
    void makeApplication(const std::string& platformFolder, const std::string& name, const std::string& label = {}) const
    {
        const fs::path contents = host(platformFolder) / (name + ".app") / "Contents";
        writeText(contents / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>" + name
                + "</string></dict></plist>\n");
        writeRecorder(contents / "MacOS" / name, label.empty() ? name : label);
    }

    // The records made since the last call: the label and what it got.
    struct Record {
        std::string label;
        std::vector<std::string> argv; // after the standard input's and output's targets
    };
    // Looks every 10 ms until at least that many new records exist or five seconds have passed. On
    // a timeout it returns what it has, so callers must check the size. It may also return more
    // than asked for, which is how an extra start shows.
    std::vector<Record> awaitRecords(std::size_t count)
    {
        // A bound, not a measure: the recorders run detached.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<fs::path> found;
        while (std::chrono::steady_clock::now() < limit) {
            // The folder is listed afresh in each round, so keeping the earlier finds would count
            // the same file twice.
            found.clear();
            for (const auto& entry : fs::directory_iterator(records))
                if (entry.path().extension() != ".tmp" && !taken.count(entry.path()))
                    found.push_back(entry.path());
            if (found.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<Record> result;
        for (const auto& file : found) {
            // Marks the file as handed out, so that the next call returns only later starts.
            taken.insert(file);
            // Cuts at the last hyphen because a label may hold one itself: "xdg-open-4711" gives
            // "xdg-open".
            Record record {file.filename().string().substr(0, file.filename().string().rfind('-')), {}};
            const std::string bytes = readText(file);
            // Each NUL ends one string, so an empty argument survives as an empty string: "a\0\0"
            // gives "a" and "".
            for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
                record.argv.push_back(bytes.substr(start, end - start));
            result.push_back(record);
        }
        return result;
    }

    fs::path records;
    std::set<fs::path> taken;
    std::optional<EnvironmentVariable> path, noLog;
    int commands[2] = {-1, -1};
    int savedInput = -1;
};

// A URL arrives unchanged, while a platform path is prefixed with the temporary root. Selecting a
// file opens the folder above it, so /Library/InputManagers/Glyphwise/Info becomes root plus
// /Library/InputManagers/Glyphwise; with no file selected, the second path is opened itself.
TEST_F(WorkspaceDesktop, URLsFilesAndFoldersGoToXdgOpenAsSingleArguments)
{
    auto workspace = NSWorkspace::sharedWorkspace();
    const std::string rootText = root.string();
    struct Case {
        const char* what;
        std::function<bool()> request;
        std::string argument; // what xdg-open gets
    };
    const Case cases[] = {
        {"a URL, with what a shell would expand", [&] { return workspace->openURL(NSURL::URLWithString(ns("https://example.com/a%20b?x=$(id)&y=$HOME;z*w"))); },
            "https://example.com/a%20b?x=$(id)&y=$HOME;z*w"},
        {"a file, mapped into the root", [&] { return workspace->openFile(ns("/Users/ann/My Doc;rm -rf.txt"), nullptr, true); },
            rootText + "/Users/ann/My Doc;rm -rf.txt"},
        {"the folder that holds a file", [&] { return workspace->selectFile(ns("/Library/InputManagers/Glyphwise/Info"), ns("/Library")); },
            rootText + "/Library/InputManagers/Glyphwise"},
        {"the root folder when no file is selected", [&] { return workspace->selectFile(ns(""), ns("/Users/ann/Library/InputManagers")); },
            rootText + "/Users/ann/Library/InputManagers"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.request()) << c.what;
        const auto started = awaitRecords(1);
        ASSERT_EQ(started.size(), 1u) << c.what;
        EXPECT_EQ(started[0].label, "xdg-open") << c.what;
        // Comparing the full vector also proves that there is exactly one argument: a shell would
        // have split or expanded it. An inherited standard input would appear as a pipe instead of
        // /dev/null.
        EXPECT_EQ(started[0].argv, (std::vector<std::string> {"/dev/null", "/dev/null", c.argument})) << c.what;
    }
}

TEST_F(WorkspaceDesktop, RefusedRequestsStartNothing)
{
    auto workspace = NSWorkspace::sharedWorkspace();
    // This bundle exists, so the cases that reach for it by a relative path or through ".." are
    // refused for the form of the name and not because nothing is there.
    makeApplication("/Applications", "Present");
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"a URL that reads as an option", [&] { return workspace->openURL(NSURL::URLWithString(ns("-x"))); }},
        {"an empty URL", [&] { return workspace->openURL(NSURL::URLWithString(ns(""))); }},
        {"a relative file", [&] { return workspace->openFile(ns("--version"), nullptr, false); }},
        {"a relative application", [&] { return workspace->openFile(ns("/Users/ann/a.txt"), ns("Present.app"), false); }},
        {"a relative folder", [&] { return workspace->selectFile(ns(""), ns("-h")); }},
        {"an application that is nowhere", [&] { return workspace->launchApplication(ns("Missing")); }},
        {"a name with a path in it", [&] { return workspace->launchApplication(ns("../Applications/Present")); }},
        {"a bundle without its executable", [&] { return workspace->openFile(ns("/Users/ann/a.txt"), ns("/Applications/Gone.app"), false); }},
    };
    for (const auto& [what, request] : cases)
        EXPECT_FALSE(request()) << what;
    {
        // The block confines the useless PATH to this one request; the launch after it starts a
        // recorder that needs readlink and mv.
        EnvironmentVariable noOpener("PATH", "/nonexistent");
        EXPECT_FALSE(workspace->openURL(NSURL::URLWithString(ns("https://example.com/")))) << "no xdg-open to be found";
    }
    // A request that is carried out shows that the refused ones left no
    // record behind.
    ASSERT_TRUE(workspace->launchApplication(ns("Present")));
    const auto started = awaitRecords(1);
    // awaitRecords returns all new files, so a stray start would raise the count or bring another
    // label.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].label, "Present");
}

TEST_F(WorkspaceDesktop, ApplicationsAreFoundByNameAndGetTheDocumentsPlatformPath)
{
    makeApplication("/Applications", "TextEdit");
    makeApplication("/Users/ann/Applications", "Notes");
    makeApplication("/System/Library/CoreServices", "Installer");
    makeApplication("/Users/ann/Applications", "TextEdit", "UsersTextEdit"); // the computer's comes first
    auto workspace = NSWorkspace::sharedWorkspace();
    struct Case {
        const char* what;
        std::function<bool()> request;
        std::string label;
        std::vector<std::string> arguments;
    };
    // An application gets the document's path as it was given, without the root in front, unlike
    // xdg-open. The last row shows that a .pkg file with no application named goes to the
    // Installer bundle and not to xdg-open.
    const Case cases[] = {
        {"by name", [&] { return workspace->launchApplication(ns("TextEdit")); }, "TextEdit", {}},
        {"by name with its extension, in the user's folder", [&] { return workspace->launchApplication(ns("Notes.app")); }, "Notes", {}},
        {"by path", [&] { return workspace->launchApplication(ns("/Users/ann/Applications/Notes.app")); }, "Notes", {}},
        {"with a document", [&] {
             return workspace->openFile(ns("/Users/ann/Glyphwise.pkg"), ns("/System/Library/CoreServices/Installer.app"), true);
         },
            "Installer", {"/Users/ann/Glyphwise.pkg"}},
        {"a package, with no application named", [&] { return workspace->openFile(ns("/Users/ann/Other.pkg"), nullptr, true); },
            "Installer", {"/Users/ann/Other.pkg"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.request()) << c.what;
        const auto started = awaitRecords(1);
        ASSERT_EQ(started.size(), 1u) << c.what;
        EXPECT_EQ(started[0].label, c.label) << c.what;
        // The two stream targets come first in a record, so a launch without a document expects
        // just these two strings.
        std::vector<std::string> expected {"/dev/null", "/dev/null"};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(started[0].argv, expected) << c.what;
    }
    // The same name found the other bundle in the loop above, so the changed label shows that the
    // search is made anew for each request.
    fs::remove_all(host("/Applications/TextEdit.app"));
    ASSERT_TRUE(workspace->launchApplication(ns("TextEdit")));
    const auto started = awaitRecords(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].label, "UsersTextEdit") << "the user's copy, once the computer's is gone";
}

} // namespace
