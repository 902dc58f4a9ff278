/*
 * Turns a property list on disk into the fonts it describes. The file's bytes are parsed to a
 * dictionary, and each element of its Fonts array passes through one function that yields either a
 * complete font or nothing. The field readers share a single flag per entry, which they only ever
 * clear, so one check after the last field settles the entry. A failure of the whole file gives
 * nullopt, while an empty array still gives contents, with no fonts in them.
 */
#include "appkit/FontCatalog.h"

#include "foundation/HostFileSystem.h"
#include "foundation/NSLog.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"
#include "foundation/PropertyList.h"

#include <type_traits>

namespace FontCatalog {

namespace {

// The keys of an entry, made once for the whole catalog.
struct Keys {
    Ref<NSString> fontName = "FontName"_ns, familyName = "FamilyName"_ns, styleName = "StyleName"_ns, displayName = "DisplayName"_ns, file = "File"_ns;
    Ref<NSString> weight = "Weight"_ns, traits = "Traits"_ns, fixedPitch = "FixedPitch"_ns, faceIndex = "FaceIndex"_ns;
};

// Returns null for an absent or wrongly typed value; the caller must test the flag before it uses
// the result.
Ref<NSString> stringField(const NSDictionary& entry, const Ref<NSString>& key, bool& valid)
{
    auto value = cast<NSString>(entry.objectForKey(key));
    // An empty string counts as missing.
    if (!value || value->length() == 0)
        valid = false;
    return value;
}

// An optional number: absent keeps the default, anything but a number of
// the right kind spoils the entry.
template <class T> void numberField(const NSDictionary& entry, const Ref<NSString>& key, T& field, bool& valid)
{
    auto value = entry.objectForKey(key);
    if (!value)
        return;
    auto number = cast<NSNumber>(value);
    constexpr bool boolean = std::is_same_v<T, bool>;
    if (!number || (boolean ? !number->isBoolean() : !number->isInteger()))
        valid = false;
    else if constexpr (boolean)
        field = number->boolValue();
    else
        field = static_cast<T>(number->longLongValue());
}

std::optional<InstalledFont> entryFont(const id& object, const Keys& keys)
{
    auto entry = cast<NSDictionary>(object);
    if (!entry)
        return std::nullopt;
    bool valid = true;
    InstalledFont font;
    font.fontName = stringField(*entry, keys.fontName, valid);
    font.familyName = stringField(*entry, keys.familyName, valid);
    font.styleName = stringField(*entry, keys.styleName, valid);
    font.displayName = stringField(*entry, keys.displayName, valid);
    auto file = stringField(*entry, keys.file, valid);
    // Read at full width, so that the range check below sees the number as written, before it is
    // narrowed to unsigned.
    long long faceIndex = 0;
    numberField(*entry, keys.weight, font.weight, valid);
    numberField(*entry, keys.traits, font.traits, valid);
    numberField(*entry, keys.fixedPitch, font.fixedPitch, valid);
    numberField(*entry, keys.faceIndex, faceIndex, valid);
    // This test must precede the use of file, which is null when its field was bad. The index may
    // exceed 0xffff, as FontFace::open takes the face from the low 16 bits and a named instance,
    // counted from 1, from the rest: 0x20001 is face 1, instance 2.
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
    auto bytes = HostFileSystem::readFile(path, HostFileSystem::ReadLimit::fontCatalog);
    if (!bytes) {
        NSLog("Font catalog %@ (TOOLKIT_FONT_CATALOG) cannot be read; no fonts are installed", NSString::fromUTF8(path));
        return std::nullopt;
    }
    auto root = cast<NSDictionary>(PropertyList::fromData(*bytes));
    auto fonts = root ? cast<NSArray>(root->objectForKey("Fonts"_ns)) : nullptr;
    if (!fonts) {
        NSLog("Font catalog %@ (TOOLKIT_FONT_CATALOG) is not a property list with a Fonts array; no fonts are installed", NSString::fromUTF8(path));
        return std::nullopt;
    }
    Contents contents;
    contents.fonts.reserve(fonts->count());
    const Keys keys;
    // Fonts keep the order of the array, and repeated entries are all kept.
    for (const auto& object : *fonts)
        if (auto font = entryFont(object, keys))
            contents.fonts.push_back(std::move(*font));
    // Null when absent or not a string, which leaves the fonts unaffected; the name is not looked
    // up among them.
    contents.userFont = cast<NSString>(root->objectForKey("UserFont"_ns));
    return contents;
}

} // namespace FontCatalog
