/*
 * Moves bytes between memory, files and URLs. The two readers pass on null when the read fails,
 * and otherwise move the bytes into the new object without copying them. File paths are turned
 * into host paths before use.
 */
#include "foundation/NSData.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSString.h"
#include "foundation/NSURL.h"
#include "foundation/URLLoading.h"

namespace {
const auto dataRegistration = registerClass<NSData>("NSData", "");
}

Ref<NSData> NSData::dataWithBytes(const void* bytes, NSUInteger length)
{
    // Copies, so the caller keeps its buffer, which must hold at least length bytes. Null is fine
    // with length 0.
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    return std::make_shared<NSData>(std::vector<std::uint8_t>(begin, begin + length));
}

Ref<NSData> NSData::dataWithContentsOfFile(const Ref<NSString>& path)
{
    if (!path)
        return nullptr;
    auto contents = HostFileSystem::readFile(HostFileSystem::hostPath(*path), HostFileSystem::ReadLimit::data);
    return contents ? std::make_shared<NSData>(std::move(*contents)) : nullptr;
}

Ref<NSData> NSData::dataWithContentsOfURL(const Ref<NSURL>& url)
{
    if (!url)
        return nullptr;
    auto contents = URLLoading::contentsOfURL(*url, HostFileSystem::ReadLimit::data);
    return contents ? std::make_shared<NSData>(std::move(*contents)) : nullptr;
}

bool NSData::writeToFile(const Ref<NSString>& path, bool atomically) const
{
    if (!path)
        return false;
    auto target = HostFileSystem::hostPath(*path);
    return atomically ? HostFileSystem::writeFileAtomically(target, bytes_) : HostFileSystem::writeFile(target, bytes_);
}

bool NSData::isEqual(const NSObject& other) const
{
    // Equal bytes mean equal length, so the length that hash returns agrees with this.
    auto* data = dynamic_cast<const NSData*>(&other);
    return data && data->bytes_ == bytes_;
}

Ref<NSString> NSData::description() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "<";
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // A space goes before every fifth byte, not after the fourth, so none trails: 01 02 03 04
        // 05 shows as "<01020304 05>".
        if (i > 0 && i % 4 == 0)
            text += ' ';
        text += digits[bytes_[i] >> 4];
        text += digits[bytes_[i] & 0xF];
    }
    text += '>';
    return NSString::fromUTF8(text);
}
