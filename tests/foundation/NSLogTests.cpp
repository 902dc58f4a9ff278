/*
 * Captures what NSLog writes to standard error and takes each entry apart into time stamp, process
 * name, ids and message. The parts are then compared with the clock, the process and the thread
 * that logged. Text is captured inside a scope and checked after it, with parse() as the step that
 * the tests share.
 */
#include "StandardErrorCapture.h"

#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// date, time with milliseconds, process name, [pid:tid] and a space; the
// message follows.
const std::regex prefixFormat(R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) ([^\[ ]+)\[(\d+):(\d+)\] $)");

struct Entry {
    std::tm local{};
    std::string process;
    long pid = 0, tid = 0;
    std::string message; // with its final line feed
};

// Splits at the first "] ", so brackets and line feeds in the message do not matter, and gives the
// pattern only the prefix. On a mismatch it returns false and leaves entry untouched. The
// milliseconds are checked for their form but not kept.
bool parse(const std::string& text, Entry& entry)
{
    const auto end = text.find("] ");
    if (end == std::string::npos)
        return false;
    const std::string prefix = text.substr(0, end + 2);
    std::smatch match;
    if (!std::regex_match(prefix, match, prefixFormat))
        return false;
    // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    entry.local.tm_year = std::stoi(match[1]) - 1900;
    entry.local.tm_mon = std::stoi(match[2]) - 1;
    entry.local.tm_mday = std::stoi(match[3]);
    entry.local.tm_hour = std::stoi(match[4]);
    entry.local.tm_min = std::stoi(match[5]);
    entry.local.tm_sec = std::stoi(match[6]);
    entry.process = match[8];
    entry.pid = std::stol(match[9]);
    entry.tid = std::stol(match[10]);
    entry.message = text.substr(end + 2);
    return true;
}

// A zone far from UTC, spelled so that it needs no time zone database.
class LocalTimeZone {
public:
    // TZ belongs to the whole process, and tzset makes the C library take up the changed value.
    // The old text is copied first, as setenv may invalidate what getenv returned.
    explicit LocalTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalTimeZone()
    {
        if (saved_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", saved_.c_str(), 1);
        ::tzset();
    }

private:
    std::string saved_;
};

TEST(NSLog, WritesOneEntryInThePlatformsFormat)
{
    std::string logged, fromWorker;
    long workerTid = 0;
    std::time_t before, after;
    {
        // POSIX zones give what is added to local time to reach UTC, so "-5:30" means five and a
        // half hours ahead of it.
        LocalTimeZone zone("XST-5:30");
        StandardErrorCapture capture;
        before = std::time(nullptr);
        NSLog("hello %d %@", 42, "world"_ns);
        after = std::time(nullptr);
        logged = capture.text();
        std::thread([&workerTid] {
            workerTid = ::gettid();
            NSLog("from a thread");
        }).join();
        // The capture keeps growing, so the worker's entry is whatever follows the text read
        // before. The join ensures that it has been written.
        fromWorker = capture.text().substr(logged.size());
    }
    Entry entry;
    ASSERT_TRUE(parse(logged, entry)) << logged;
    EXPECT_EQ(entry.process, "foundation_tests");
    EXPECT_EQ(entry.pid, ::getpid());
    EXPECT_EQ(entry.tid, ::gettid());
    EXPECT_EQ(entry.message, "hello 42 world\n");
    // The stamp is local time: read back in the zone's offset, it is now.
    const std::time_t stamped = ::timegm(&entry.local) - (5 * 3600 + 30 * 60);
    // The stamp and both bounds are whole seconds, so the comparisons include equality: all three
    // may fall in the same second.
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);

    Entry workerEntry;
    ASSERT_TRUE(parse(fromWorker, workerEntry)) << fromWorker;
    EXPECT_EQ(workerEntry.pid, ::getpid());
    EXPECT_EQ(workerEntry.tid, workerTid);
    EXPECT_NE(workerEntry.tid, entry.tid);
}

TEST(NSLog, MessagesAreWrittenAsTheyAreEndingInOneLineFeed)
{
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain\n"},
        {"two\nlines", "two\nlines\n"},
        {"ends in a line feed\n", "ends in a line feed\n"},
        {"", "\n"},
        {"100% sure", "100% sure\n"}, // an argument is not read as a format
    };
    for (const auto& [message, written] : cases) {
        std::string logged;
        {
            StandardErrorCapture capture;
            NSLog("%@", NSString::fromUTF8(message));
            logged = capture.text();
        }
        Entry entry;
        ASSERT_TRUE(parse(logged, entry)) << logged;
        EXPECT_EQ(entry.message, written) << message;
    }
}

TEST(NSLog, EntriesOfConcurrentThreadsNeverInterleave)
{
    constexpr int threads = 8, entries = 100;
    std::string logged;
    {
        StandardErrorCapture capture;
        std::vector<std::thread> writers;
        // t is captured by value, since the loop changes it while earlier threads are running.
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t] {
                // Long entries, so that a log written in pieces would show.
                auto body = NSString::fromUTF8(std::string(2000, static_cast<char>('a' + t)));
                for (int i = 0; i < entries; ++i)
                    NSLog("%d %@", t, body);
            });
        for (auto& writer : writers)
            writer.join();
        logged = capture.text();
    }
    std::istringstream lines(logged);
    std::string line;
    std::vector<int> perThread(threads);
    while (std::getline(lines, line)) {
        Entry entry;
        ASSERT_TRUE(parse(line, entry)) << line.substr(0, 80);
        // With eight threads the number is a single digit, and it tells which letter must fill the
        // rest of the entry.
        const int t = entry.message[0] - '0';
        ASSERT_TRUE(t >= 0 && t < threads) << entry.message.substr(0, 40);
        // getline has removed the line feed, so none is expected. A fragment of another entry
        // would change the length or the letters.
        ASSERT_EQ(entry.message, std::to_string(t) + " " + std::string(2000, static_cast<char>('a' + t)));
        ++perThread[t];
    }
    // The count catches entries that were lost whole, which the loop cannot notice.
    EXPECT_EQ(perThread, std::vector<int>(threads, entries));
}

} // namespace
