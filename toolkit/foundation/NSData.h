#pragma once

#include "foundation/NSObject.h"
#include "foundation/NSRange.h"

#include <cstdint>
#include <vector>

class NSString;
class NSURL;

class NSData : public NSObject {
public:
    NSData() = default;
    explicit NSData(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    static Ref<NSData> data() { return std::make_shared<NSData>(); }
    static Ref<NSData> dataWithBytes(const void* bytes, NSUInteger length);
    // nil when the file cannot be read.
    static Ref<NSData> dataWithContentsOfFile(const Ref<NSString>& path);
    // nil when the read fails (foundation/URLLoading.h); blocks the caller.
    static Ref<NSData> dataWithContentsOfURL(const Ref<NSURL>& url);

    NSUInteger length() const { return bytes_.size(); }
    const std::uint8_t* bytes() const { return bytes_.data(); }
    const std::vector<std::uint8_t>& byteVector() const { return bytes_; }

    // Atomically: a temporary file in the same folder renamed into place, so
    // a reader sees the old complete file or the new one, never a part.
    bool writeToFile(const Ref<NSString>& path, bool atomically) const;

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override { return bytes_.size(); }
    Ref<NSString> description() const override;

private:
    std::vector<std::uint8_t> bytes_;
};
