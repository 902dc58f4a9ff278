// URLs and the blocking reads through them, against servers on 127.0.0.1
// only (tests/fixtures/url/serve.py), never beyond this machine.

#include "LocalServer.h"
#include "TemporaryRoot.h"
#include "foundation/EnvironmentVariable.h"
#include "foundation/NSData.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"
#include "foundation/NSURL.h"
#include "foundation/URLLoading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

std::string versionOf(const Ref<NSDictionary>& list)
{
    auto version = list ? cast<NSString>(list->objectForKey("version"_ns)) : nullptr;
    return version ? version->UTF8String() : "";
}

} // namespace

TEST(URLTest, SplitsTheTextIntoItsParts)
{
    struct Case {
        const char* text;
        const char* scheme; // nullptr: none
        const char* host;   // nullptr: none
        const char* path;
    };
    const Case cases[] = {
        {"http://www.example.com/versions.plist", "http", "www.example.com", "/versions.plist"},
        {"https://ann:secret@example.com:8443/a%20b/c.plist?x=1#top", "https", "example.com", "/a b/c.plist"},
        {"HTTP://[::1]:8080/list", "HTTP", "::1", "/list"},
        {"http://example.com", "http", "example.com", ""},
        {"file:///Library/Application%20Support/list.plist", "file", "", "/Library/Application Support/list.plist"},
        {"file://localhost/Users/ann", "file", "localhost", "/Users/ann"},
        {"mailto:ann@example.com", "mailto", nullptr, "ann@example.com"},
        {"versions/list.plist?new", nullptr, nullptr, "versions/list.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = NSURL::URLWithString(NSString::fromUTF8(c.text));
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString()->UTF8String(), c.text);
        EXPECT_EQ(url->scheme() ? std::optional(url->scheme()->UTF8String()) : std::nullopt, c.scheme ? std::optional<std::string>(c.scheme) : std::nullopt);
        EXPECT_EQ(url->host() ? std::optional(url->host()->UTF8String()) : std::nullopt, c.host ? std::optional<std::string>(c.host) : std::nullopt);
        EXPECT_EQ(url->path()->UTF8String(), c.path);
    }
}

TEST(URLTest, TextThatIsNoURLMakesNone)
{
    EXPECT_FALSE(NSURL::URLWithString(nullptr));
    for (const char* text : {"http://example.com/a b", "http://example.com/%zz", "http://example.com/%4", "http://example.com/\xc3\xa9", "http://exa\"mple.com/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(NSURL::URLWithString(NSString::fromUTF8(text)));
    }
}

class URLLoadingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<LocalServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { ASSERT_TRUE(server->running()); }

    // A proxy set in the environment must not take the reads elsewhere.
    EnvironmentVariable noProxy {"no_proxy", "*"};
    static std::unique_ptr<LocalServer> server;
};
std::unique_ptr<LocalServer> URLLoadingTest::server;

TEST_F(URLLoadingTest, ReadsAPropertyListOnlyFromASuccessfulAnswer)
{
    struct Case {
        std::string path;
        bool readsList;
    };
    const auto chain = [](long redirects) { return "/chain/" + std::to_string(redirects); };
    const Case cases[] = {
        {"/list.plist", true},
        {"/redirect", true},     // followed to /list.plist
        {chain(URLLoading::maximumRedirects), true},
        {chain(URLLoading::maximumRedirects + 1), false},
        {"/array.plist", false}, // a list whose root is no dictionary
        {"/page.html", false},   // no property list at all
        {"/missing.plist", false}, // a property list under status 404
        {"/failing.plist", false}, // and under 500
        {"/loop", false},          // redirected to itself
        {"/to-file", false},       // redirected out of http to a local file
        {"/no-such-page", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto list = NSDictionary::dictionaryWithContentsOfURL(server->url("http", c.path));
        EXPECT_EQ(versionOf(list), c.readsList ? "2.1" : "");
    }
}

TEST_F(URLLoadingTest, ReadsABodyUpToTheLimitAndNothingOfALargerOne)
{
    auto atLimit = NSData::dataWithContentsOfURL(server->url("http", "/at-limit.plist"));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->length(), URLLoading::networkLimit);
    EXPECT_TRUE(NSDictionary::dictionaryWithContentsOfURL(server->url("http", "/at-limit.plist")));

    EXPECT_FALSE(NSData::dataWithContentsOfURL(server->url("http", "/over-limit.plist")));
    EXPECT_FALSE(NSDictionary::dictionaryWithContentsOfURL(server->url("http", "/over-limit.plist")));
}

TEST_F(URLLoadingTest, DataIsTheBodyAsServed)
{
    auto page = NSData::dataWithContentsOfURL(server->url("http", "/page.html"));
    ASSERT_TRUE(page);
    EXPECT_EQ(std::string(page->bytes(), page->bytes() + page->length()), "<html><body>Not here</body></html>\n");
    EXPECT_FALSE(NSData::dataWithContentsOfURL(server->url("http", "/missing.plist")));
    EXPECT_FALSE(NSData::dataWithContentsOfURL(nullptr));
}

TEST_F(URLLoadingTest, AServerThatNeverAnswersReadsAsNothingOnceTheTimeIsUp)
{
    EnvironmentVariable shortTime("TOOLKIT_URL_TIMEOUT", "0.5");
    EXPECT_FALSE(NSDictionary::dictionaryWithContentsOfURL(server->url("http", "/silent")));
    // The server is still there: only the silent page failed.
    EXPECT_EQ(versionOf(NSDictionary::dictionaryWithContentsOfURL(server->url("http", "/list.plist"))), "2.1");
}

TEST_F(URLLoadingTest, SchemesOtherThanHTTPAndFileReadAsNothing)
{
    for (const char* text : {"ftp://127.0.0.1:1/list.plist", "gopher://127.0.0.1:1/", "mailto:ann@example.com", "list.plist"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(NSData::dataWithContentsOfURL(NSURL::URLWithString(NSString::fromUTF8(text))));
    }
}

class SecureURLLoadingTest : public TemporaryRoot {};

TEST_F(SecureURLLoadingTest, ACertificateThatDoesNotVerifyReadsAsNothing)
{
    const auto made = LocalServer::selfSignedCertificate(root);
    ASSERT_FALSE(made.certificate.empty());
    const auto& certificate = made.certificate;
    LocalServer secure(LocalServer::httpsOptions(made));
    ASSERT_TRUE(secure.running());
    EnvironmentVariable noProxy("no_proxy", "*");

    // A client that trusts this certificate reads the list, so the server
    // serves it and only the check against the system's store turns it away.
    auto address = secure.url("https", "/list.plist")->absoluteString()->UTF8String();
    std::string trusting = "python3 -c \"import ssl, sys, urllib.request; "
                           "sys.exit(0 if b'2.1' in urllib.request.urlopen(sys.argv[1], context=ssl.create_default_context(cafile=sys.argv[2])).read() else 1)\" '"
        + address + "' '" + certificate + "'";
    ASSERT_EQ(std::system(trusting.c_str()), 0);

    EXPECT_FALSE(NSDictionary::dictionaryWithContentsOfURL(secure.url("https", "/list.plist")));
    EXPECT_FALSE(NSData::dataWithContentsOfURL(secure.url("https", "/page.html")));
}

class FileURLLoadingTest : public TemporaryRoot {};

TEST_F(FileURLLoadingTest, ReadsAPlatformPathInsideTheRoot)
{
    writeText(host("/Library/Application Support/Glyphwise/versions.plist"),
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>version</key><string>2.1</string></dict></plist>)");
    struct Case {
        const char* text;
        bool readsList;
    };
    const Case cases[] = {
        {"file:///Library/Application%20Support/Glyphwise/versions.plist", true},
        {"file://localhost/Library/Application%20Support/Glyphwise/versions.plist", true},
        {"file://elsewhere.example.com/Library/Application%20Support/Glyphwise/versions.plist", false},
        {"file:///Library/Application%20Support/Glyphwise/versions.plist%00.txt", false},
        {"file:///Library/Application%20Support/Glyphwise/absent.plist", false},
        {"file:///Library/Application%20Support/Glyphwise", false}, // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = NSURL::URLWithString(NSString::fromUTF8(c.text));
        ASSERT_TRUE(url);
        EXPECT_EQ(versionOf(NSDictionary::dictionaryWithContentsOfURL(url)), c.readsList ? "2.1" : "");
    }
}
