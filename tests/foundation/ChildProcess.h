#pragma once
// Runs a body in a forked child and collects what it writes to the given
// descriptor, for behaviour that only shows as a process exits.

#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct ChildResult {
    std::string output;
    int status = -1;       // the wait status; -1 when the child had to be killed
    bool finished = false; // false: it did not end within the bound
};

// `body` gets the write end of a pipe and must end the process itself (the
// child that returns from it exits with status 99, one that throws with
// 98). The bound is generous: it only turns a hang into a failure.
inline ChildResult runInChild(const std::function<void(int output)>& body, std::chrono::seconds bound = std::chrono::seconds(20))
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // An exception must not return into the child's copy of the test
        // runner, which would go on to run the remaining tests.
        try {
            body(ends[1]);
        } catch (...) {
            ::_exit(98);
        }
        ::_exit(99);
    }
    ::close(ends[1]);
    ChildResult result;
    const auto limit = std::chrono::steady_clock::now() + bound;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count();
        pollfd readable{ends[0], POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[256];
        ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0) {
            result.finished = true;
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    if (!result.finished)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = result.finished ? status : -1;
    return result;
}
