#include "foundation/URLLoading.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSString.h"
#include "foundation/NSURL.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr double defaultTimeoutSeconds = 15.0;

long timeoutMilliseconds()
{
    const char* setting = std::getenv("TOOLKIT_URL_TIMEOUT");
    if (!setting || !*setting)
        return static_cast<long>(defaultTimeoutSeconds * 1000);
    char* end = nullptr;
    double seconds = std::strtod(setting, &end);
    // A setting that is no positive number of seconds leaves the default:
    // zero would mean no limit at all to libcurl.
    if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        return static_cast<long>(defaultTimeoutSeconds * 1000);
    return std::max(1L, static_cast<long>(seconds * 1000));
}

// libcurl's global state is set up once, before the first transfer, from
// whichever thread gets there first; it is never torn down, as transfers
// may still run on other threads while the process ends.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& body = *static_cast<Body*>(context);
    std::size_t length = size * count;
    if (length > URLLoading::networkLimit - body.bytes.size()) {
        body.tooLarge = true;
        return 0; // anything but `length` ends the transfer
    }
    body.bytes.insert(body.bytes.end(), data, data + length);
    return length;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

std::optional<std::vector<std::uint8_t>> fetch(const NSURL& url)
{
    initialiseOnce();
    Easy easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy)
        return std::nullopt;
    CURL* handle = easy.get();
    const bool secure = url.hasScheme("https");
    std::string address = url.absoluteString()->UTF8String();
    Body body;
    bool set = curl_easy_setopt(handle, CURLOPT_URL, address.c_str()) == CURLE_OK
        // The first list bounds redirects too; the second narrows them.
        && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_MAXREDIRS, URLLoading::maximumRedirects) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMilliseconds()) == CURLE_OK
        // Signals for the resolver's timeout are unsafe in a threaded process.
        && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    if (!set || curl_easy_perform(handle) != CURLE_OK || body.tooLarge)
        return std::nullopt;
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 || status > 299)
        return std::nullopt;
    return std::move(body.bytes);
}

} // namespace

namespace URLLoading {

std::optional<std::vector<std::uint8_t>> contentsOfURL(const NSURL& url, std::size_t fileLimit)
{
    if (url.isFileURL()) {
        // A file URL names this machine only.
        auto host = url.host();
        if (host && host->length() > 0 && !host->isEqualToString(NSString::fromUTF8("localhost")))
            return std::nullopt;
        std::string path = url.path()->UTF8String();
        // An escaped NUL would cut the path short at the system call.
        if (!path.starts_with('/') || path.find('\0') != std::string::npos)
            return std::nullopt;
        return HostFileSystem::readFile(HostFileSystem::hostPath(path), fileLimit);
    }
    if (url.hasScheme("http") || url.hasScheme("https"))
        return fetch(url);
    return std::nullopt;
}

} // namespace URLLoading
