#pragma once

#include "foundation/NSObject.h"

#include <optional>
#include <string>
#include <string_view>

class NSString;

// An absolute URL (scheme:[//authority]path[?query][#fragment]) or a
// relative reference without a scheme, held as the text it was made from.
class NSURL : public NSObject {
public:
    // nil for nil and for text that is no URL: a character that a URL
    // cannot hold unescaped (a space, a non-ASCII letter), a broken escape.
    static Ref<NSURL> URLWithString(const Ref<NSString>& text);

    Ref<NSString> absoluteString() const;
    // nil for a relative reference.
    Ref<NSString> scheme() const;
    // nil without an authority; without user, password and port.
    Ref<NSString> host() const;
    // With its escapes decoded; "" for none.
    Ref<NSString> path() const;
    bool isFileURL() const { return hasScheme("file"); }
    // Schemes compare without regard to case.
    bool hasScheme(std::string_view lowercase) const;

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override;
    Ref<NSString> description() const override;

    struct Parts {
        std::string text;
        std::optional<std::string> scheme; // as written
        std::optional<std::string> host;
        std::string path; // decoded
    };
    explicit NSURL(Parts parts) : parts_(std::move(parts)) {}

private:
    Parts parts_;
};
