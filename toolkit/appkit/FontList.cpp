/*
 * Builds a font list with its name and family indexes, from a catalog or from fontconfig. The
 * constructor does all the indexing, so later lookups need no lock; only the user's font is worked
 * out on first request. The indexes hold positions in fonts_, and the font pointers handed out
 * point into it, so they last only as long as the list.
 */
#include "appkit/FontList.h"

#include "appkit/FontCatalog.h"
#include "appkit/Fontconfig.h"
#include "foundation/NSArray.h"
#include "foundation/NSNumber.h"
#include "foundation/NSString.h"

#include <cstdlib>

std::shared_ptr<const FontList> FontList::load(bool rescan)
{
    // An empty variable counts as unset. A catalog that cannot be read gives an empty list, not
    // fontconfig's fonts.
    if (const char* catalog = std::getenv("TOOLKIT_FONT_CATALOG"); catalog && *catalog) {
        auto contents = FontCatalog::read(catalog);
        if (!contents)
            return std::make_shared<FontList>(std::vector<InstalledFont>(), nullptr);
        return std::make_shared<FontList>(std::move(contents->fonts), std::move(contents->userFont));
    }
    return std::make_shared<FontList>(Fontconfig::installedFonts(rescan), nullptr);
}

FontList::FontList(std::vector<InstalledFont> fonts, Ref<NSString> userFontName) : userFontName_(std::move(userFontName))
{
    fonts_.reserve(fonts.size());
    for (auto& font : fonts) {
        if (fontByName_.contains(font.fontName->characters()))
            continue;
        // Must come before the move below, while font still has its name. The size is the position
        // about to be filled: names A, B, A give A 0 and B 1.
        fontByName_.emplace(font.fontName->characters(), fonts_.size());
        fonts_.push_back(std::move(font));
    }

    std::vector<id> names;
    names.reserve(fonts_.size());
    for (std::size_t index = 0; index < fonts_.size(); ++index) {
        const auto& font = fonts_[index];
        names.push_back(font.fontName);
        // Families X, Y, X give X 0 and Y 1; the third font finds X, whose members become 0 and 2.
        auto [family, added] = familyByName_.try_emplace(font.familyName->characters(), families_.size());
        if (added)
            families_.push_back(Family{font.familyName, {}, nullptr});
        families_[family->second].members.push_back(index);
    }
    fontNames_ = std::make_shared<NSArray>(std::move(names));

    std::vector<id> familyNames;
    familyNames.reserve(families_.size());
    for (auto& family : families_) {
        familyNames.push_back(family.name);
        std::vector<id> records;
        records.reserve(family.members.size());
        for (auto member : family.members) {
            const auto& font = fonts_[member];
            records.push_back(NSArray::arrayWithObjects(
                {font.fontName, font.styleName, NSNumber::numberWithInteger(font.weight), NSNumber::numberWithInteger(font.traits)}));
        }
        family.memberRecords = std::make_shared<NSArray>(std::move(records));
    }
    familyNames_ = std::make_shared<NSArray>(std::move(familyNames));
}

const InstalledFont* FontList::fontNamed(const NSString& name) const
{
    auto found = fontByName_.find(name.characters());
    return found == fontByName_.end() ? nullptr : &fonts_[found->second];
}

const InstalledFont* FontList::userFont() const
{
    // Concurrent first callers wait here for one answer, which then stays for the life of the
    // list.
    std::call_once(userFontOnce_, [this] {
        if (fonts_.empty())
            return;
        if (userFontName_)
            userFont_ = fontNamed(*userFontName_);
        // Also reached when userFontName_ is not in the list. Fontconfig's choice may be absent
        // from it too, which leaves the first font.
        if (!userFont_)
            if (auto preferred = Fontconfig::defaultFontName())
                userFont_ = fontNamed(*preferred);
        if (!userFont_)
            userFont_ = &fonts_.front();
    });
    return userFont_;
}

Ref<NSArray> FontList::membersOfFamily(const NSString& family) const
{
    auto found = familyByName_.find(family.characters());
    return found == familyByName_.end() ? nullptr : families_[found->second].memberRecords;
}
