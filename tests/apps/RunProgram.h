#pragma once
// Runs a program to its end, as a user's shell would, and collects what it
// printed and its exit status.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

struct ProgramOutcome {
    // -1 when the program did not exit normally; 127 when it could not start.
    int status = -1;
    std::string out;
    std::string err;
};

// The program gets this process's environment (and so its root and HOME)
// with `environment` added and the headless presenter unless that names
// another; its output goes through files in `scratch`.
inline ProgramOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& scratch,
    const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    static int runs = 0;
    auto run = std::to_string(::getpid()) + "-" + std::to_string(++runs);
    auto outPath = scratch / ("out-" + run);
    auto errPath = scratch / ("err-" + run);
    pid_t child = ::fork();
    if (child == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Headless unless `environment` asks for real windows.
        ::setenv("TOOLKIT_PRESENTER", "headless", 1);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv {const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    ProgramOutcome outcome;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    std::ifstream outFile(outPath), errFile(errPath);
    outcome.out.assign(std::istreambuf_iterator<char>(outFile), {});
    outcome.err.assign(std::istreambuf_iterator<char>(errFile), {});
    return outcome;
}
