#include "appkit/NSAppKitVersion.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

double NSAppKitVersionNumber()
{
    const char* text = std::getenv("TOOLKIT_APPKIT_VERSION");
    if (!text)
        return NSAppKitVersionNumber10_4;
    // from_chars rather than strtod: the version must not depend on the
    // application's locale and its decimal comma.
    double version = 0;
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, version);
    if (error != std::errc() || stop != end || !(version > 0))
        return NSAppKitVersionNumber10_4;
    return version;
}
