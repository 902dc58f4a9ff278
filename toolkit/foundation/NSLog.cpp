/*
 * Builds one log entry in memory from a local time stamp, the process name and ids and the
 * message, then hands it to standard error with write(2), bypassing stdio buffering.
 */
#include "foundation/NSLog.h"

#include "foundation/NSProcessInfo.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

void NSLogMessage(const NSString& message)
{
    using namespace std::chrono;
    // The clock is read once, so both parts agree: 5.999 s gives 5 and 999, where a second reading
    // could pair 5 with 000.
    const auto now = system_clock::now().time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(now).count();
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(now).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);

    char prefix[96];
    std::size_t stamped = std::strftime(prefix, sizeof prefix, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(prefix + stamped, sizeof prefix - stamped, ".%03d ", static_cast<int>(milliseconds));

    auto info = NSProcessInfo::processInfo();
    std::string entry = prefix;
    entry += info->processName()->UTF8String();
    entry += '[' + std::to_string(info->processIdentifier()) + ':' + std::to_string(::gettid()) + "] ";
    entry += message.UTF8String();
    // The prefix keeps the entry from being empty, so back() is valid even for an empty message.
    if (entry.back() != '\n')
        entry += '\n';

    // One write carries the whole entry; the loop only finishes an entry
    // that a signal or a full pipe cut short.
    std::size_t written = 0;
    while (written < entry.size()) {
        ssize_t result = ::write(STDERR_FILENO, entry.data() + written, entry.size() - written);
        if (result < 0) {
            // Nothing was written, so the same offset is tried again.
            if (errno == EINTR)
                continue;
            // Any other error drops the rest of the entry without telling the caller.
            return;
        }
        written += static_cast<std::size_t>(result);
    }
}
