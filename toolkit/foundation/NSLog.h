#pragma once
// The system log of a toolkit process: standard error, one entry per call.

#include "foundation/NSString.h"

#include <string_view>

// Writes one entry, "2026-12-18 13:27:15.123 TextEdit[4242:4247] message":
// local time to the millisecond, the process name, the process and thread
// ids, then the message as it is, line feeds included, ending in one line
// feed. The entry goes out in a single write, so entries of concurrent
// threads and processes sharing the stream never interleave.
void NSLogMessage(const NSString& message);

// The format and its arguments as NSString::format takes them.
template <class... A> void NSLog(std::string_view format, const A&... arguments)
{
    NSLogMessage(*NSString::format(format, arguments...));
}
