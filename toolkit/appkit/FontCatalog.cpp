#include "appkit/FontCatalog.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"
#include "foundation/PropertyList.h"

#include <cstdio>

namespace FontCatalog {

namespace {

void logLine(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

Ref<NSString> stringField(const NSDictionary& entry, const char* key, bool& valid)
{
    auto value = cast<NSString>(entry.objectForKey(NSString::fromUTF8(key)));
    if (!value || value->length() == 0)
        valid = false;
    return value;
}

// An optional number: absent keeps the default, anything but a number of
// the right kind spoils the entry.
template <class T> void numberField(const NSDictionary& entry, const char* key, bool boolean, T& field, bool& valid)
{
    auto value = entry.objectForKey(NSString::fromUTF8(key));
    if (!value)
        return;
    auto number = cast<NSNumber>(value);
    if (!number || (boolean ? !number->isBoolean() : !number->isInteger())) {
        valid = false;
        return;
    }
    if constexpr (std::is_same_v<T, bool>)
        field = number->boolValue();
    else
        field = static_cast<T>(number->longLongValue());
}

std::optional<InstalledFont> entryFont(const id& object)
{
    auto entry = cast<NSDictionary>(object);
    if (!entry)
        return std::nullopt;
    bool valid = true;
    InstalledFont font;
    font.fontName = stringField(*entry, "FontName", valid);
    font.familyName = stringField(*entry, "FamilyName", valid);
    font.styleName = stringField(*entry, "StyleName", valid);
    font.displayName = stringField(*entry, "DisplayName", valid);
    auto file = stringField(*entry, "File", valid);
    long long faceIndex = 0;
    numberField(*entry, "Weight", false, font.weight, valid);
    numberField(*entry, "Traits", false, font.traits, valid);
    numberField(*entry, "FixedPitch", true, font.fixedPitch, valid);
    numberField(*entry, "FaceIndex", false, faceIndex, valid);
    if (!valid || faceIndex < 0 || faceIndex > 0x7fffffff)
        return std::nullopt;
    font.file = file->UTF8String();
    font.faceIndex = static_cast<unsigned>(faceIndex);
    return font;
}

} // namespace

std::optional<Contents> read(const std::string& path)
{
    // The catalog describes files of the Linux host, so it is a Linux path
    // itself, not a platform path below TOOLKIT_ROOT.
    auto bytes = HostFileSystem::readFile(path);
    if (!bytes) {
        logLine("Font catalog " + path + " (TOOLKIT_FONT_CATALOG) cannot be read; no fonts are installed");
        return std::nullopt;
    }
    auto root = cast<NSDictionary>(PropertyList::fromData(*bytes));
    auto fonts = root ? cast<NSArray>(root->objectForKey("Fonts"_ns)) : nullptr;
    if (!fonts) {
        logLine("Font catalog " + path + " (TOOLKIT_FONT_CATALOG) is not a property list with a Fonts array; no fonts are installed");
        return std::nullopt;
    }
    Contents contents;
    contents.fonts.reserve(fonts->count());
    for (const auto& object : *fonts)
        if (auto font = entryFont(object))
            contents.fonts.push_back(std::move(*font));
    contents.userFont = cast<NSString>(root->objectForKey("UserFont"_ns));
    return contents;
}

} // namespace FontCatalog
