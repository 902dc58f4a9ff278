#pragma once
// The URL fixture server (tests/fixtures/url/serve.py) on 127.0.0.1, in a
// child process for as long as the object lives; never anything beyond
// this machine.
//
//   LocalServer server({"--folder", pages});
//   server.address("http", "/list.plist");
//
// For HTTPS, selfSignedCertificate makes a certificate for 127.0.0.1 that
// nothing trusts.

#include "foundation/NSString.h"
#include "foundation/NSURL.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class LocalServer {
public:
    // serve.py's options: --certificate and --key for HTTPS, --folder.
    explicit LocalServer(const std::vector<std::string>& options = {})
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        std::vector<std::string> arguments {"python3", std::string(GLYPHWISE_FIXTURES_DIR) + "/url/serve.py"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        // The first line is the port; a server that has not printed it
        // within the bound has failed to start.
        std::string line;
        pollfd readable {ends[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&readable, 1, 10000) > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(ends[0]);
        if (c == '\n' && !line.empty())
            port_ = std::stoi(line);
    }
    ~LocalServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    struct Certificate {
        std::string certificate, key;
    };
    // In `folder`; empty names when openssl failed.
    static Certificate selfSignedCertificate(const std::filesystem::path& folder)
    {
        Certificate made {(folder / "certificate.pem").string(), (folder / "key.pem").string()};
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" + made.key
            + "' -out '" + made.certificate + "' 2>/dev/null";
        return std::system(command.c_str()) == 0 ? made : Certificate {};
    }
    static std::vector<std::string> httpsOptions(const Certificate& made) { return {"--certificate", made.certificate, "--key", made.key}; }

    bool running() const { return port_ > 0; }
    std::string address(const std::string& scheme, const std::string& path) const { return scheme + "://127.0.0.1:" + std::to_string(port_) + path; }
    Ref<NSURL> url(const std::string& scheme, const std::string& path) const { return NSURL::URLWithString(NSString::fromUTF8(address(scheme, path))); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};
