/*
 * Checks that a string holds only characters and escapes a URL may have, then splits it into
 * scheme, host and path. URLWithString does this once, and the accessors wrap the stored parts as
 * strings. The text is split before any escape is decoded, so an encoded delimiter such as %2F
 * cannot shift the boundaries between parts. Equality and hash rest on the text as written, so two
 * spellings of one address are unequal.
 */
#include "foundation/NSURL.h"

#include "foundation/NSString.h"

#include <cctype>
#include <functional>
#include <string_view>

namespace {

const auto urlRegistration = registerClass<NSURL>("NSURL", "");

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The characters that a URL holds unescaped.
bool isURLCharacter(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool isWellFormed(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isURLCharacter(text[i]))
            return false;
        // Two characters must follow: in "%4" i + 2 is 2, the size, so the text is refused; "%41"
        // passes.
        if (text[i] == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])))
            return false;
    }
    return true;
}

std::optional<std::string> schemeOf(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    // A slash before the colon fails here, so "a/b:c" has no scheme and counts as a relative
    // reference.
    for (char c : text.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    return std::string(text.substr(0, colon));
}

// The host of an authority: after any user information, before any port;
// an IPv6 literal keeps its brackets off.
std::string hostOf(std::string_view authority)
{
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // Bracketed literals come before the port is cut off, as they hold colons themselves:
    // "[::1]:80" gives "::1".
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        return std::string(authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only well-formed text gets here: every '%' starts an escape.
        if (text[i] == '%') {
            // "%41" gives the byte 65, "A". A multi-byte UTF-8 character is whole again only once
            // all its escapes are decoded.
            decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

} // namespace

Ref<NSURL> NSURL::URLWithString(const Ref<NSString>& text)
{
    if (!text)
        return nullptr;
    std::string utf8 = text->UTF8String();
    if (!isWellFormed(utf8))
        return nullptr;
    Parts parts;
    parts.text = utf8;
    std::string_view rest = utf8;
    // The fragment goes first, since a "?" after "#" belongs to it. Cutting both before schemeOf
    // keeps a colon in the query, as in "x?y:z", from ending a scheme.
    rest = rest.substr(0, rest.find('#'));
    rest = rest.substr(0, rest.find('?'));
    parts.scheme = schemeOf(rest);
    if (parts.scheme)
        rest.remove_prefix(parts.scheme->size() + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = rest.find('/');
        parts.host = hostOf(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    parts.path = percentDecoded(rest);
    return std::make_shared<NSURL>(std::move(parts));
}

Ref<NSString> NSURL::absoluteString() const { return NSString::fromUTF8(parts_.text); }

Ref<NSString> NSURL::scheme() const { return parts_.scheme ? NSString::fromUTF8(*parts_.scheme) : nullptr; }

Ref<NSString> NSURL::host() const { return parts_.host ? NSString::fromUTF8(*parts_.host) : nullptr; }

Ref<NSString> NSURL::path() const { return NSString::fromUTF8(parts_.path); }

bool NSURL::hasScheme(std::string_view lowercase) const
{
    if (!parts_.scheme || parts_.scheme->size() != lowercase.size())
        return false;
    // Only the stored scheme is lowered, so an argument with a capital letter matches nothing.
    for (std::size_t i = 0; i < lowercase.size(); ++i)
        if (std::tolower(static_cast<unsigned char>((*parts_.scheme)[i])) != lowercase[i])
            return false;
    return true;
}

bool NSURL::isEqual(const NSObject& other) const
{
    auto* url = dynamic_cast<const NSURL*>(&other);
    return url && url->parts_.text == parts_.text;
}

std::size_t NSURL::hash() const { return std::hash<std::string>()(parts_.text); }

Ref<NSString> NSURL::description() const { return absoluteString(); }
