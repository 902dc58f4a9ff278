#pragma once
// End-to-end tests run the real programs: an application bundle's executable
// started as a child process in a scratch platform root (TOOLKIT_ROOT, with
// HOME=/Users/ann below it), driven line by line over its automation channel.
//
//   ScratchRoot root;
//   root.writeFontCatalog(dejaVuCatalog());
//   AutomatedApp app(productPath("TextEdit.app"), root.environment());
//   auto menus = app.command("menus");
//
// Copies of an application (another process name, another main interface
// file) live anywhere: the child always gets the products' lib folder on
// LD_LIBRARY_PATH, so that a copy outside products/ finds libtoolkit.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace e2e {

using json = nlohmann::json;
using namespace std::chrono_literals;

inline std::filesystem::path productsFolder() { return GLYPHWISE_PRODUCTS_DIR; }

inline std::filesystem::path productPath(const std::string& name) { return productsFolder() / name; }

// X.app/Contents/MacOS/<the only file there>.
inline std::filesystem::path executableOf(const std::filesystem::path& bundle)
{
    for (const auto& entry : std::filesystem::directory_iterator(bundle / "Contents" / "MacOS"))
        return entry.path();
    return {};
}

inline void writeFile(const std::filesystem::path& path, const std::string& contents)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

inline std::string xmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// One font of a catalog (TOOLKIT_FONT_CATALOG).
struct CatalogFont {
    std::string fontName, familyName, styleName, displayName, file;
    bool fixedPitch = false;
};

inline const std::string dejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

inline std::vector<CatalogFont> dejaVuFonts()
{
    return {
        {"DejaVuSans", "DejaVu Sans", "Book", "DejaVu Sans", dejaVuFolder + "DejaVuSans.ttf"},
        {"DejaVuSans-Bold", "DejaVu Sans", "Bold", "DejaVu Sans Bold", dejaVuFolder + "DejaVuSans-Bold.ttf"},
        {"DejaVuSans-Oblique", "DejaVu Sans", "Oblique", "DejaVu Sans Oblique", dejaVuFolder + "DejaVuSans-Oblique.ttf"},
        {"DejaVuSerif", "DejaVu Serif", "Book", "DejaVu Serif", dejaVuFolder + "DejaVuSerif.ttf"},
        {"DejaVuSansMono", "DejaVu Sans Mono", "Book", "DejaVu Sans Mono", dejaVuFolder + "DejaVuSansMono.ttf", true},
    };
}

inline std::string fontCatalogXML(const std::vector<CatalogFont>& fonts, const std::string& userFont)
{
    auto entry = [](const std::string& key, const std::string& value) { return "<key>" + key + "</key><string>" + xmlEscaped(value) + "</string>"; };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Fonts</key><array>\n";
    for (const auto& font : fonts) {
        xml += "<dict>" + entry("FontName", font.fontName) + entry("FamilyName", font.familyName) + entry("StyleName", font.styleName)
            + entry("DisplayName", font.displayName) + entry("File", font.file) + (font.fixedPitch ? "<key>FixedPitch</key><true/>" : "") + "</dict>\n";
    }
    xml += "</array>";
    if (!userFont.empty())
        xml += entry("UserFont", userFont);
    return xml + "</dict></plist>\n";
}

// A fresh platform root in a temporary folder, removed again at the end.
class ScratchRoot {
public:
    ScratchRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphwise-e2e-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::create_directories(home());
    }
    ~ScratchRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        for (const auto& path : besideRoot_)
            std::filesystem::remove_all(path, ignored);
    }
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The host folder of a platform path: hostPath("/Users/ann/Library").
    std::filesystem::path hostPath(const std::string& platformPath) const { return root_ / std::filesystem::path(platformPath).relative_path(); }
    std::filesystem::path home() const { return hostPath("/Users/ann"); }

    // Written beside the root, not in it, and named by every later
    // environment().
    void writeFontCatalog(const std::vector<CatalogFont>& fonts = dejaVuFonts(), const std::string& userFont = "DejaVuSans")
    {
        catalog_ = root_.string() + ".fonts.plist";
        writeFile(catalog_, fontCatalogXML(fonts, userFont));
        besideRoot_.push_back(catalog_);
    }

    // Copies an application bundle into the scratch folder (outside the
    // platform root) under another executable name, so that it runs as
    // another process; `mainMenu`, when given, replaces the text of its
    // Contents/Resources/MainMenu.plist.
    std::filesystem::path copyApplication(const std::filesystem::path& bundle, const std::string& executableName, const std::optional<std::string>& mainMenu = std::nullopt)
    {
        auto copy = root_.string() + ".apps";
        auto target = std::filesystem::path(copy) / (executableName + ".app");
        std::filesystem::create_directories(copy);
        std::filesystem::copy(bundle, target, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        auto executable = executableOf(target);
        std::filesystem::rename(executable, executable.parent_path() / executableName);
        if (mainMenu)
            writeFile(target / "Contents" / "Resources" / "MainMenu.plist", *mainMenu);
        besideRoot_.push_back(copy);
        return target;
    }

    // TOOLKIT_ROOT, HOME, TOOLKIT_AUTOMATION=1 and the font catalog, if any.
    std::map<std::string, std::string> environment() const
    {
        std::map<std::string, std::string> variables = {{"TOOLKIT_ROOT", root_.string()}, {"HOME", "/Users/ann"}, {"TOOLKIT_AUTOMATION", "1"}};
        if (!catalog_.empty())
            variables["TOOLKIT_FONT_CATALOG"] = catalog_;
        return variables;
    }

private:
    std::filesystem::path root_;
    std::string catalog_;
    std::vector<std::filesystem::path> besideRoot_;
};

// A running application. Its standard error is collected while answers are
// awaited, so that a chatty child never blocks on a full pipe.
class AutomatedApp {
public:
    // `executableOrBundle`: X.app (its executable is started) or the
    // executable itself. `environment` is added to this process's own, less
    // the variables of the toolkit, which only the caller sets; the
    // presenter is the headless one unless it sets TOOLKIT_PRESENTER.
    AutomatedApp(const std::filesystem::path& executableOrBundle, const std::map<std::string, std::string>& environment, const std::vector<std::string>& arguments = {})
    {
        auto executable = executableOrBundle.extension() == ".app" ? executableOf(executableOrBundle) : executableOrBundle;
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            auto equals = text.find('=');
            if (equals == std::string::npos || text.starts_with("TOOLKIT_"))
                continue;
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        variables["LD_LIBRARY_PATH"] = (productsFolder() / "lib").string();
        // Headless unless a test asks for real windows, whatever display
        // the test itself runs under.
        variables["TOOLKIT_PRESENTER"] = "headless";
        for (const auto& [name, value] : environment)
            variables[name] = value;
        std::vector<std::string> environmentText;
        for (const auto& [name, value] : variables)
            environmentText.push_back(name + "=" + value);

        std::vector<std::string> argumentText = {executable.string()};
        argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());

        int input[2], output[2], errors[2];
        if (::pipe2(input, O_CLOEXEC) || ::pipe2(output, O_CLOEXEC) || ::pipe2(errors, O_CLOEXEC))
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        auto argv = pointers(argumentText);
        auto envp = pointers(environmentText);
        int failed = ::posix_spawn(&pid_, argumentText[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        ::close(errors[1]);
        input_ = input[1];
        output_ = output[0];
        errors_ = errors[0];
        if (failed) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + argumentText[0] + ": " + std::strerror(failed));
        }
        ::signal(SIGPIPE, SIG_IGN);
    }

    // Ends the input and gives the application a moment to terminate on its
    // own before it is killed.
    ~AutomatedApp()
    {
        closeInput();
        if (pid_ > 0 && !waitForExit(5s))
            kill();
        for (int fd : {input_, output_, errors_})
            if (fd >= 0)
                ::close(fd);
    }
    AutomatedApp(const AutomatedApp&) = delete;
    AutomatedApp& operator=(const AutomatedApp&) = delete;

    pid_t pid() const { return pid_; }

    void send(const std::string& line)
    {
        std::string text = line + "\n";
        for (std::size_t written = 0; written < text.size();) {
            ssize_t put = ::write(input_, text.data() + written, text.size() - written);
            if (put <= 0) {
                ADD_FAILURE() << "the application no longer reads its input";
                return;
            }
            written += static_cast<std::size_t>(put);
        }
    }

    // The next answer line, parsed; nothing when none came in time, or the
    // output ended.
    std::optional<json> readAnswer(std::chrono::milliseconds timeout = 20s)
    {
        auto line = readLine(timeout);
        if (!line)
            return std::nullopt;
        auto answer = json::parse(*line, nullptr, false);
        if (answer.is_discarded()) {
            ADD_FAILURE() << "not a JSON line: " << *line;
            return std::nullopt;
        }
        return answer;
    }

    // Sends one command and returns its answer; a missing answer fails the
    // test and reads as null.
    json command(const std::string& line, std::chrono::milliseconds timeout = 20s)
    {
        send(line);
        auto answer = readAnswer(timeout);
        if (!answer) {
            ADD_FAILURE() << "no answer to \"" << line << "\"; standard error:\n" << standardError();
            return nullptr;
        }
        return *answer;
    }

    void closeInput()
    {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }

    // The exit status (WEXITSTATUS, or 128 + the signal), once the process
    // ended within `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 20s)
    {
        if (exitStatus_)
            return exitStatus_;
        const auto limit = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                collect(0ms);
                return exitStatus_;
            }
            if (std::chrono::steady_clock::now() >= limit)
                return std::nullopt;
            collect(20ms);
        }
    }

    void kill()
    {
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exitStatus_ = 128 + SIGKILL;
        }
    }

    // Everything the application wrote to standard error so far.
    std::string standardError()
    {
        collect(0ms);
        return errorText_;
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> result;
        for (auto& text : strings)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    }

    std::optional<std::string> readLine(std::chrono::milliseconds timeout)
    {
        const auto limit = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto end = outputText_.find('\n'); end != std::string::npos) {
                auto line = outputText_.substr(0, end);
                outputText_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
            if (left <= 0ms || outputEnded_)
                return std::nullopt;
            collect(left);
        }
    }

    // Waits up to `timeout` for either pipe and takes what is there.
    void collect(std::chrono::milliseconds timeout)
    {
        pollfd fds[2] = {{outputEnded_ ? -1 : output_, POLLIN, 0}, {errorsEnded_ ? -1 : errors_, POLLIN, 0}};
        if (outputEnded_ && errorsEnded_)
            return;
        if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0)
            return;
        auto take = [](int fd, std::string& into, bool& ended) {
            char buffer[4096];
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                into.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                ended = true;
        };
        if (fds[0].revents)
            take(output_, outputText_, outputEnded_);
        if (fds[1].revents)
            take(errors_, errorText_, errorsEnded_);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string outputText_;
    std::string errorText_;
    bool outputEnded_ = false;
    bool errorsEnded_ = false;
    std::optional<int> exitStatus_;
};

} // namespace e2e
