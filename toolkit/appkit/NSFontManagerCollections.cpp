// The font manager's collections: two built in, the rest stored by the user
// as property lists in ~/Library/FontCollections, one "<name>.collection"
// per collection. A stored collection holds a font-set dictionary in one of
// two forms: the font-list form, whose "FontList" dictionary has the font
// names as keys (and "FontFamilies" maps family names to lists of fonts),
// or the descriptor form, with "NSFontCollectionAttributes" and the list
// "NSFontCollectionFontDescriptors" of font attribute dictionaries.

#include "appkit/NSFontManager.h"

#include "appkit/FontList.h"
#include "appkit/NSAppKitVersion.h"
#include "appkit/NSFontDescriptor.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSException.h"
#include "foundation/NSFileManager.h"
#include "foundation/NSPathUtilities.h"
#include "foundation/NSString.h"

#include <optional>

using namespace std::string_view_literals;

namespace {

constexpr std::u16string_view allFontsName = u"All Fonts";
constexpr std::u16string_view fixedWidthName = u"Fixed Width";

void requireCall(bool modernCall, const char* selector)
{
    if (modernCall != (NSAppKitVersionNumber() >= NSAppKitVersionNumber10_3))
        throw NSException(NSInvalidArgumentException, std::string("-[NSFontManager ") + selector + "]: unrecognized selector sent to instance");
}

Ref<NSString> collectionsFolder() { return NSHomeDirectory()->stringByAppendingPathComponent("Library")->stringByAppendingPathComponent("FontCollections"); }

// The built-in collections are made from the installed fonts.
std::optional<std::vector<const InstalledFont*>> builtInFonts(const NSString& name, const FontList& list)
{
    bool all = name.isEqualToString(allFontsName);
    if (!all && !name.isEqualToString(fixedWidthName))
        return std::nullopt;
    std::vector<const InstalledFont*> fonts;
    for (const auto& font : list.fonts())
        if (all || font.fixedPitch)
            fonts.push_back(&font);
    return fonts;
}

Ref<NSDictionary> fontListForm(const std::vector<const InstalledFont*>& fonts)
{
    auto fontList = NSMutableDictionary::dictionary();
    auto families = NSMutableDictionary::dictionary();
    for (const auto* font : fonts) {
        fontList->setObject(font->familyName, font->fontName);
        auto members = cast<NSMutableArray>(families->objectForKey(font->familyName));
        if (!members) {
            members = NSMutableArray::array();
            families->setObject(members, font->familyName);
        }
        members->addObject(font->fontName);
    }
    return NSDictionary::dictionaryWithObjectsAndKeys({{"FontList"_ns, fontList}, {"FontFamilies"_ns, families}});
}

// A collection's name becomes a file name; one that would lead out of the
// folder names no collection.
Ref<NSDictionary> storedFontSet(const NSString& name)
{
    if (name.length() == 0 || name.characters().find_first_of(u"/\0"sv) != std::u16string::npos)
        return nullptr;
    return NSDictionary::dictionaryWithContentsOfFile(collectionsFolder()->stringByAppendingPathComponent(name.stringByAppendingPathExtension("collection")));
}

// In name order, as the folder lists them.
Ref<NSArray> storedCollectionNames()
{
    auto files = NSFileManager::defaultManager()->contentsOfDirectoryAtPath(collectionsFolder());
    if (!files)
        return NSArray::array();
    std::vector<id> names;
    for (const auto& object : *files) {
        auto file = cast<NSString>(object);
        if (!file->pathExtension()->isEqualToString(u"collection"))
            continue;
        auto name = file->stringByDeletingPathExtension();
        // A damaged file reads as no collection at all, not as an empty one.
        if (!name->isEqualToString(allFontsName) && !name->isEqualToString(fixedWidthName) && storedFontSet(*name))
            names.push_back(name);
    }
    return std::make_shared<NSArray>(std::move(names));
}

Ref<NSArray> collectionNamesWithBuiltIns()
{
    std::vector<id> names{NSString::fromUTF16(std::u16string(allFontsName)), NSString::fromUTF16(std::u16string(fixedWidthName))};
    auto stored = storedCollectionNames();
    names.insert(names.end(), stored->begin(), stored->end());
    return std::make_shared<NSArray>(std::move(names));
}

Ref<NSArray> descriptorsOfFontSet(const NSDictionary& fontSet)
{
    std::vector<id> descriptors;
    auto fontList = cast<NSDictionary>(fontSet.objectForKey("FontList"_ns));
    if (fontList && fontList->count() > 0) {
        // A dictionary has no order of its own; name order makes the menu
        // the same at every build.
        auto names = fontList->allKeys()->sortedArrayUsingCompare();
        for (const auto& name : *names)
            descriptors.push_back(NSFontDescriptor::fontDescriptorWithFontAttributes(NSDictionary::dictionaryWithObjectsAndKeys({{NSFontNameAttribute, name}})));
    } else if (auto stored = cast<NSArray>(fontSet.objectForKey("NSFontCollectionFontDescriptors"_ns))) {
        for (const auto& entry : *stored)
            if (auto attributes = cast<NSDictionary>(entry))
                descriptors.push_back(NSFontDescriptor::fontDescriptorWithFontAttributes(attributes));
    }
    return std::make_shared<NSArray>(std::move(descriptors));
}

// A stored descriptor is the dictionary of its attributes; a font set hands
// it out as the descriptor object it stands for, as the platform's
// unarchived font sets do. Entries of other kinds stay what they are.
Ref<NSDictionary> withDescriptorObjects(const Ref<NSDictionary>& fontSet)
{
    auto stored = fontSet ? cast<NSArray>(fontSet->objectForKey("NSFontCollectionFontDescriptors"_ns)) : nullptr;
    if (!stored)
        return fontSet;
    auto descriptors = NSMutableArray::arrayWithCapacity(stored->count());
    for (const auto& entry : *stored) {
        auto attributes = cast<NSDictionary>(entry);
        descriptors->addObject(attributes ? NSFontDescriptor::fontDescriptorWithFontAttributes(attributes) : entry);
    }
    auto copy = fontSet->mutableCopy();
    copy->setObject(descriptors, "NSFontCollectionFontDescriptors"_ns);
    return copy;
}

} // namespace

Ref<NSArray> NSFontManager::collectionNames() const
{
    requireCall(true, "collectionNames");
    return collectionNamesWithBuiltIns();
}

Ref<NSArray> NSFontManager::_availableFontSetNames() const
{
    requireCall(false, "_availableFontSetNames");
    return collectionNamesWithBuiltIns();
}

Ref<NSArray> NSFontManager::fontDescriptorsInCollection(const Ref<NSString>& collectionName) const
{
    requireCall(true, "fontDescriptorsInCollection:");
    if (!collectionName)
        return nullptr;
    if (auto fonts = builtInFonts(*collectionName, *installedFonts())) {
        std::vector<id> descriptors;
        descriptors.reserve(fonts->size());
        for (const auto* font : *fonts)
            descriptors.push_back(NSFontDescriptor::fontDescriptorWithFontAttributes(
                NSDictionary::dictionaryWithObjectsAndKeys({{NSFontNameAttribute, font->fontName}, {NSFontFamilyAttribute, font->familyName}})));
        return std::make_shared<NSArray>(std::move(descriptors));
    }
    auto fontSet = storedFontSet(*collectionName);
    return fontSet ? descriptorsOfFontSet(*fontSet) : nullptr;
}

Ref<NSDictionary> NSFontManager::_fontSetWithName(const Ref<NSString>& collectionName) const
{
    requireCall(false, "_fontSetWithName:");
    if (!collectionName)
        return nullptr;
    if (auto fonts = builtInFonts(*collectionName, *installedFonts()))
        return fontListForm(*fonts);
    return withDescriptorObjects(storedFontSet(*collectionName));
}
