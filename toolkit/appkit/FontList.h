#pragma once
// The installed fonts as one immutable snapshot. The font manager swaps in a
// new snapshot when the fonts change; a reader keeps the one it started
// with, so a menu built on a worker thread sees one consistent list even
// while the main thread reloads. Nothing here opens a font file: a list of
// thousands of fonts is made from names alone.

#include "foundation/NSObject.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class NSArray;
class NSString;

struct InstalledFont {
    Ref<NSString> fontName; // the PostScript name
    Ref<NSString> familyName;
    Ref<NSString> styleName;
    Ref<NSString> displayName;
    long long weight = 5; // the platform's scale: 5 regular, 9 bold
    long long traits = 0; // NSFontTraitMask
    bool fixedPitch = false;
    std::string file; // a Linux path, never mapped through TOOLKIT_ROOT
    unsigned faceIndex = 0;
};

class FontList {
public:
    // The fonts of the catalog that TOOLKIT_FONT_CATALOG names, or else
    // fontconfig's. `rescan` makes fontconfig look at its folders again.
    static std::shared_ptr<const FontList> load(bool rescan);

    // Families keep the order in which their first member comes, members
    // the order of `fonts`; a second font of an already listed name is
    // dropped. `userFontName` may be nil or name no font of the list.
    FontList(std::vector<InstalledFont> fonts, Ref<NSString> userFontName);
    FontList(const FontList&) = delete;
    FontList& operator=(const FontList&) = delete;

    const std::vector<InstalledFont>& fonts() const { return fonts_; }
    const InstalledFont* fontNamed(const NSString& name) const;
    // The user's default text font: the catalog's choice, else the font
    // fontconfig prefers for sans-serif text, else the first font; nullptr
    // for an empty list.
    const InstalledFont* userFont() const;

    Ref<NSArray> fontNames() const { return fontNames_; }
    Ref<NSArray> familyNames() const { return familyNames_; }
    // Records [fontName, styleName, weight, traits]; nil for an unknown family.
    Ref<NSArray> membersOfFamily(const NSString& family) const;

private:
    struct Family {
        Ref<NSString> name;
        std::vector<std::size_t> members;
        Ref<NSArray> memberRecords;
    };

    std::vector<InstalledFont> fonts_;
    std::unordered_map<std::u16string, std::size_t> fontByName_;
    std::vector<Family> families_;
    std::unordered_map<std::u16string, std::size_t> familyByName_;
    Ref<NSArray> fontNames_;
    Ref<NSArray> familyNames_;
    Ref<NSString> userFontName_;
    // Asking fontconfig for its default costs a match over every font, so
    // it waits until somebody wants the user's font.
    mutable std::once_flag userFontOnce_;
    mutable const InstalledFont* userFont_ = nullptr;
};
