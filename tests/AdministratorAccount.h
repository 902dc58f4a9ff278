#pragma once
// A user made for one test, with a password and a sudo rule that lets it
// run /bin/rm as root, as an administrator of the platform may: the way to
// exercise what a process that is not root does with an administrator's
// credentials. Only root can make one.
//
// The account, its rule and what sudo kept about it go when the object
// does, and also when the test process dies without running destructors:
// a guard process, armed before anything is made, waits for the end of a
// pipe that only this process holds and then removes them. The account
// tools keep the previous state of their files as backups, which would
// keep the account and its password's hash: the guard gives them back what
// they held before.

#include "foundation/HostFileSystem.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

class AdministratorAccount {
public:
    // Why no account can be made here, or none when one can.
    static std::optional<std::string> unavailable()
    {
        if (::geteuid() != 0)
            return "making a user with a sudo rule needs root";
        for (const char* tool : {"/usr/bin/sudo", "/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/chpasswd"})
            if (::access(tool, X_OK) != 0)
                return std::string(tool) + " is missing";
        if (!std::filesystem::is_directory("/etc/sudoers.d"))
            return "sudo reads no /etc/sudoers.d";
        return std::nullopt;
    }

    AdministratorAccount() : name_("gwtest" + randomText(10, "abcdefghijklmnopqrstuvwxyz")), password_(randomText(24, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"))
    {
        if (!armGuard())
            return;
        if (run({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", name_}) != 0)
            return;
        const passwd* entry = ::getpwnam(name_.c_str());
        if (!entry)
            return;
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
        if (run({"/usr/sbin/chpasswd"}, name_ + ":" + password_ + "\n") != 0)
            return;
        {
            std::ofstream(rulePath()) << name_ << " ALL=(root) /bin/rm\n";
        }
        ready_ = ::chmod(rulePath().c_str(), 0440) == 0;
    }

    ~AdministratorAccount()
    {
        guardPipe_ = HostFileSystem::FileDescriptor();
        if (guard_ > 0) {
            int status = 0;
            ::waitpid(guard_, &status, 0);
        }
    }
    AdministratorAccount(const AdministratorAccount&) = delete;
    AdministratorAccount& operator=(const AdministratorAccount&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }
    std::filesystem::path rulePath() const { return std::filesystem::path("/etc/sudoers.d") / name_; }

    // In a child process: becomes the user for good. False when it could not.
    bool become() const { return ::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0 && ::getuid() == uid_; }

private:
    static constexpr const char* backups[] = {"passwd-", "shadow-", "group-", "gshadow-", "subuid-", "subgid-"};

    // Keeps the backups as they are now in a folder of its own, then starts
    // the guard, which undoes everything once its input ends.
    bool armGuard()
    {
        std::string saved = (std::filesystem::temp_directory_path() / "glyphwise-account-XXXXXX").string();
        if (!::mkdtemp(saved.data()))
            return false;
        for (const char* backup : backups) {
            std::error_code error;
            const auto file = std::filesystem::path("/etc") / backup;
            if (std::filesystem::exists(file))
                std::filesystem::copy_file(file, std::filesystem::path(saved) / backup, error);
        }
        // $1 the user, $2 the folder of saved backups, both of our making.
        const char* script =
            "read ignored\n"
            "rm -f \"/etc/sudoers.d/$1\"\n"
            "/usr/sbin/userdel \"$1\" 2>/dev/null\n"
            "for backup in passwd- shadow- group- gshadow- subuid- subgid-; do\n"
            "  if [ -e \"$2/$backup\" ]; then cat \"$2/$backup\" > \"/etc/$backup\"; else rm -f \"/etc/$backup\"; fi\n"
            "done\n"
            "rm -f \"/var/lib/sudo/lectured/$1\" \"/run/sudo/ts/$1\"\n"
            "rm -rf \"$2\"\n";
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        HostFileSystem::FileDescriptor readEnd(ends[0]);
        guardPipe_ = HostFileSystem::FileDescriptor(ends[1]);
        guard_ = ::fork();
        if (guard_ == 0) {
            ::dup2(readEnd.get(), STDIN_FILENO);
            // Out of the test's process group, so that a signal to the
            // group does not take the guard with it.
            ::setsid();
            ::execl("/bin/sh", "sh", "-c", script, "sh", name_.c_str(), saved.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return guard_ > 0;
    }

    static std::string randomText(std::size_t length, std::string_view alphabet)
    {
        std::random_device source;
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        std::string text;
        for (std::size_t index = 0; index < length; ++index)
            text.push_back(alphabet[pick(source)]);
        return text;
    }

    // The program's exit status, with `input` on its standard input (never
    // on its command line) and its output dropped.
    static int run(const std::vector<std::string>& arguments, const std::string& input = "")
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(ends[0], STDIN_FILENO);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            std::vector<char*> argv;
            for (const auto& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ends[0]);
        if (!input.empty() && ::write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
            // The program then reads less and fails, which its status shows.
        }
        ::close(ends[1]);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    std::string name_;
    std::string password_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool ready_ = false;
    HostFileSystem::FileDescriptor guardPipe_;
    pid_t guard_ = -1;
};
