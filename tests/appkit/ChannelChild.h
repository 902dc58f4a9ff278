#pragma once
// The automation channel takes over the process's standard input and output,
// so a test opens it in a child whose input already holds the commands.

#include "foundation/ChildProcess.h"

#include "appkit/AutomationChannel.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// Every line of a child's output, as JSON.
inline std::vector<nlohmann::json> jsonLines(const std::string& output)
{
    std::vector<nlohmann::json> lines;
    for (std::size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(nlohmann::json::parse(output.substr(at, end - at)));
    return lines;
}

struct ChannelChild {
    ChildResult child;
    // The channel's answers, then the line that the body gave.
    std::vector<nlohmann::json> lines;
};

// Opens the channel in a child over `commands` and runs `body` there, which
// may begin a modal session that the commands answer; what it returns is
// written as the child's last line.
inline ChannelChild runChannelInChild(const std::string& commands, const std::function<nlohmann::json()>& body)
{
    ChannelChild result;
    int input[2];
    if (::pipe(input) != 0) {
        ADD_FAILURE() << "no pipe for the channel's input";
        return result;
    }
    if (::write(input[1], commands.data(), commands.size()) != static_cast<ssize_t>(commands.size()))
        ADD_FAILURE() << "the commands do not fit the pipe";
    result.child = runInChild([&](int output) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        AutomationChannel::open();
        const auto line = body().dump() + "\n";
        [[maybe_unused]] auto written = ::write(STDOUT_FILENO, line.data(), line.size());
        ::_exit(0);
    });
    ::close(input[0]);
    ::close(input[1]);
    result.lines = jsonLines(result.child.output);
    return result;
}
