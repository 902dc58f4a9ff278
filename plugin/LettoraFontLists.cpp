// The three lists of the font menu: all installed fonts (by family or flat),
// the user's collections and the favourites' font names. Nothing is kept
// between builds; every build asks the font manager afresh.

#include "plugin/Lettora.h"
#include "plugin/LettoraSupport.h"

#include "appkit/NSFont.h"
#include "appkit/NSFontDescriptor.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"
#include "foundation/NSCharacterSet.h"
#include "foundation/NSScanner.h"
#include "foundation/NSUserDefaults.h"

using Lettora::appendSubmenuItem;

namespace {

Ref<NSFontManager> fontManager() { return NSFontManager::sharedFontManager(); }

// Gives null for anything that is not a string, so a descriptor's missing family attribute can be
// passed in unchecked; callers test the result.
Ref<NSArray> membersOf(const id& family)
{
    auto name = cast<NSString>(family);
    return name ? fontManager()->availableMembersOfFontFamily(name) : nullptr;
}

// Element 0 of the first member record: the family's first font. An empty
// family or record gives nothing.
id firstFontOfFamily(const id& family)
{
    auto members = membersOf(family);
    if (!members || members->count() == 0)
        return nullptr;
    auto record = cast<NSArray>(members->objectAtIndex(0));
    return record && record->count() > 0 ? record->objectAtIndex(0) : nullptr;
}

// Null tells callers that the object is not a descriptor and has to be read in another way.
Ref<NSDictionary> attributesOfDescriptor(const id& thing)
{
    auto descriptor = cast<NSFontDescriptor>(thing);
    return descriptor ? descriptor->fontAttributes() : nullptr;
}

// A family item's picture: the family's name drawn in its first font. A
// sample that cannot be drawn leaves the item without one, as a font item
// goes without its own.
Ref<NSImage> familyPicture(const Ref<NSString>& firstFont, const Ref<NSString>& family)
{
    try {
        return Glyphwise::imageForFontName(firstFont, family);
    } catch (const NSException&) {
        return nullptr;
    }
}

// Treats an empty string like a missing one, so that callers move on to the family instead of
// looking for a font without a name.
Ref<NSString> nonEmptyString(const id& object)
{
    auto string = cast<NSString>(object);
    return string && string->length() > 0 ? string : nullptr;
}

// A descriptor of a collection: its font, or all fonts of its family, flat.
void addDescriptorEntry(const id& descriptor, const Ref<NSMenu>& submenu)
{
    auto attributes = attributesOfDescriptor(descriptor);
    if (!attributes) {
        Glyphwise::addItem(Glyphwise::fontForThing(descriptor), submenu);
        return;
    }
    // The font's name wins over the family. A descriptor with both adds one item, and one with
    // only a family adds an item for each member.
    if (auto name = nonEmptyString(attributes->objectForKey(NSFontNameAttribute))) {
        Glyphwise::addItem(name, submenu);
        return;
    }
    auto members = membersOf(attributes->objectForKey(NSFontFamilyAttribute));
    if (!members)
        return;
    for (const auto& record : *members)
        Glyphwise::addItem(Glyphwise::fontForThing(record), submenu);
}

// Dictionary keys come in no fixed order, so they are sorted to keep the menu the same from build
// to build. Anything but a dictionary gives an empty list, which lets callers pass on a failed
// lookup.
Ref<NSArray> sortedKeys(const id& dictionary)
{
    auto typed = cast<NSDictionary>(dictionary);
    return typed ? typed->allKeys()->sortedArrayUsingCompare() : NSArray::array();
}

Ref<NSArray> arrayOrEmpty(const id& object)
{
    auto array = cast<NSArray>(object);
    return array ? array : NSArray::array();
}

} // namespace

// The stored setting says the opposite, so with nothing stored the fonts are grouped by family.
bool Glyphwise::fontsAsFamilies() { return !NSUserDefaults::standardUserDefaults()->boolForKey("VelmoMenuAppearsAsOneList"_ns); }

// Reduces the different forms of a font entry to a font name. A member record such as
// ("Helvetica-Bold", "Bold", 9, 2) is followed through its first element to "Helvetica-Bold". A
// descriptor gives its own name or else its family's first font; other objects come back
// unchanged, and an empty list gives null.
id Glyphwise::fontForThing(const id& thing)
{
    if (cast<NSString>(thing))
        return thing;
    if (auto list = cast<NSArray>(thing))
        return list->count() > 0 ? fontForThing(list->objectAtIndex(0)) : nullptr;
    if (auto attributes = attributesOfDescriptor(thing)) {
        if (auto name = nonEmptyString(attributes->objectForKey(NSFontNameAttribute)))
            return name;
        return firstFontOfFamily(attributes->objectForKey(NSFontFamilyAttribute));
    }
    return thing;
}

id Glyphwise::fontForFamilyList(const id& entry)
{
    auto list = cast<NSArray>(entry);
    if (!list)
        return entry;
    // Takes the last element, where fontForThing takes the first: the entries of a collection's
    // family lists are read from the other end than member records. A list (a, b) leads to b.
    return list->count() > 0 ? fontForThing(list->lastObject()) : nullptr;
}

void Glyphwise::addTheFontsToMenu(const Ref<NSMenu>& menu)
{
    const Lettora::SampleCacheScope samples;
    auto manager = fontManager();
    if (!fontsAsFamilies()) {
        auto names = manager->availableFonts()->sortedArrayUsingCompare();
        for (const auto& name : *names)
            addItem(name, menu);
        return;
    }
    auto families = manager->availableFontFamilies()->sortedArrayUsingCompare();
    for (const auto& entry : *families) {
        auto family = cast<NSString>(entry);
        // "#Name", ".Name" and "--Name" are left out of the menu, while a single leading hyphen
        // passes.
        if (family->hasPrefix(u"#") || family->hasPrefix(u".") || family->hasPrefix(u"--"))
            continue;
        auto members = manager->availableMembersOfFontFamily(family);
        if (!members || members->count() == 0)
            continue;
        auto first = fontForThing(members->objectAtIndex(0));
        // A family of one font becomes a plain item, since a submenu would hold a single choice. A
        // family of four gets a submenu with four items.
        if (members->count() == 1) {
            addItem(first, menu);
            continue;
        }
        auto submenu = appendSubmenuItem(menu, NSString::string(), familyPicture(cast<NSString>(first), family));
        for (const auto& record : *members)
            addItem(fontForThing(record), submenu);
    }
}

void Glyphwise::addCollection(const Ref<NSString>& name, const Ref<NSMenu>& toMenu)
{
    const Lettora::SampleCacheScope samples;
    auto manager = fontManager();
    // Where the manager offers descriptors, they settle the whole collection and the dictionary
    // form below is not consulted.
    if (manager->respondsToSelector("fontDescriptorsInCollection:")) {
        auto descriptors = arrayOrEmpty(manager->performSelector("fontDescriptorsInCollection:", name));
        auto submenu = appendSubmenuItem(toMenu, name);
        for (const auto& descriptor : *descriptors)
            addDescriptorEntry(descriptor, submenu);
        return;
    }

    auto fontSet = cast<NSDictionary>(manager->performSelector("_fontSetWithName:", name));
    // Makes a font set that was not found behave like one without entries, so the code below needs
    // no separate check.
    auto valueOf = [&](const char* key) { return fontSet ? fontSet->objectForKey(NSString::fromUTF8(key)) : nullptr; };
    auto names = sortedKeys(valueOf("FontList"));

    // Without a FontList the collection is read in its descriptor form, and its title comes from
    // its own attributes, not from the name passed in.
    if (names->count() == 0) {
        auto attributes = cast<NSDictionary>(valueOf("NSFontCollectionAttributes"));
        auto title = attributes ? cast<NSString>(attributes->objectForKey("NSFontCollectionName"_ns)) : nullptr;
        auto submenu = appendSubmenuItem(toMenu, title);
        auto descriptors = arrayOrEmpty(valueOf("NSFontCollectionFontDescriptors"));
        for (const auto& descriptor : *descriptors)
            addDescriptorEntry(descriptor, submenu);
        return;
    }
    // A single font goes straight into the parent menu, and the collection's name does not appear.
    if (names->count() == 1) {
        addItem(fontForThing(names->objectAtIndex(0)), toMenu);
        return;
    }

    // The name may carry a file extension, which the user should not see: "Fun.collection" becomes
    // "Fun".
    auto submenu = appendSubmenuItem(toMenu, name->stringByDeletingPathExtension());
    if (!fontsAsFamilies()) {
        for (const auto& fontName : *names)
            addItem(fontForThing(fontName), submenu);
        return;
    }
    auto families = cast<NSDictionary>(valueOf("FontFamilies"));
    // If there is no FontFamilies dictionary, the list of names is empty and the loop never
    // touches the null families.
    auto familyNames = sortedKeys(families);
    for (const auto& family : *familyNames) {
        auto entries = arrayOrEmpty(families->objectForKey(family));
        if (entries->count() == 0)
            continue;
        if (entries->count() == 1) {
            addItem(fontForFamilyList(entries->objectAtIndex(0)), submenu);
            continue;
        }
        auto first = cast<NSString>(fontForFamilyList(entries->objectAtIndex(0)));
        auto familyMenu = appendSubmenuItem(submenu, NSString::string(), familyPicture(first, cast<NSString>(family)));
        for (const auto& entry : *entries)
            addItem(fontForFamilyList(entry), familyMenu);
    }
}

// Turns a label of font name and size back into a font name. "Gill Sans 14" is cut at the first
// digit to "Gill Sans " and trimmed to "Gill Sans"; "Gill-Sans" is tried first, then the family's
// members by display name. A label with no text before the digits gives Helvetica.
id Glyphwise::fontNameForPrefsKey(const Ref<NSString>& label, const Ref<NSString>& family)
{
    Ref<NSString> displayName;
    auto scanner = NSScanner::scannerWithString(label ? label : NSString::string());
    if (!scanner->scanUpToCharactersFromSet(NSCharacterSet::decimalDigitCharacterSet(), &displayName) || !displayName)
        return "Helvetica"_ns;
    if (displayName->hasSuffix(u" "))
        displayName = displayName->substringToIndex(displayName->length() - 1);

    std::u16string candidate = displayName->characters();
    for (auto& unit : candidate)
        if (unit == u' ')
            unit = u'-';
    auto candidateName = NSString::fromUTF16(std::move(candidate));

    // The size only serves to ask whether a font of that name exists; it has no influence on the
    // name returned.
    const double size = NSUserDefaults::standardUserDefaults()->floatForKey("VelmoGlyphwiseSize"_ns);
    if (NSFont::fontWithName(candidateName, size))
        return candidateName;

    auto members = membersOf(family);
    // Null here means that neither the label nor the family led to a font, so callers have to be
    // ready for it.
    if (!members || members->count() == 0)
        return nullptr;
    if (members->count() == 1)
        return fontForThing(members->objectAtIndex(0));
    for (const auto& record : *members) {
        auto fontName = cast<NSString>(fontForThing(record));
        auto font = fontName ? NSFont::fontWithName(fontName, size) : nullptr;
        // Compared with the spaced form, since display names contain spaces where the candidate
        // has hyphens.
        if (font && font->displayName()->isEqualToString(displayName))
            return fontName;
    }
    // No member has the label's display name, so the family's first font is the closest answer
    // left.
    return fontForThing(members->objectAtIndex(0));
}
