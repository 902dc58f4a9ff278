#include "appkit/Fontconfig.h"

#include "appkit/NSFontManager.h"
#include "foundation/NSString.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <tuple>

namespace Fontconfig {

namespace {

struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetFree {
    void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetFree {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct StringListDone {
    void operator()(FcStrList* list) const { FcStrListDone(list); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

std::string stringAt(FcPattern* pattern, const char* object, int index = 0)
{
    FcChar8* value = nullptr;
    return FcPatternGetString(pattern, object, index, &value) == FcResultMatch ? reinterpret_cast<const char*>(value) : "";
}

int integerAt(FcPattern* pattern, const char* object, int fallback)
{
    int value = 0;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

bool isEnglish(const std::string& language) { return language == "en" || language.starts_with("en-") || language.starts_with("en_"); }

// A font names itself in several languages; the menu shows the English
// names, as the platform's font manager does, or the first when there is
// no English one.
std::string englishName(FcPattern* pattern, const char* object, const char* languageObject)
{
    std::string first;
    FcChar8* value = nullptr;
    for (int index = 0; FcPatternGetString(pattern, object, index, &value) == FcResultMatch; ++index) {
        if (index == 0)
            first = reinterpret_cast<const char*>(value);
        if (isEnglish(stringAt(pattern, languageObject, index)))
            return reinterpret_cast<const char*>(value);
    }
    return first;
}

// fontconfig's weights on the platform's scale of 0 to 15.
long long platformWeight(int weight)
{
    static constexpr std::array<std::pair<int, int>, 12> scale{{
        {FC_WEIGHT_THIN, 1}, {FC_WEIGHT_EXTRALIGHT, 2}, {FC_WEIGHT_LIGHT, 3}, {FC_WEIGHT_DEMILIGHT, 4}, {FC_WEIGHT_BOOK, 4}, {FC_WEIGHT_REGULAR, 5},
        {FC_WEIGHT_MEDIUM, 6}, {FC_WEIGHT_DEMIBOLD, 8}, {FC_WEIGHT_BOLD, 9}, {FC_WEIGHT_EXTRABOLD, 10}, {FC_WEIGHT_BLACK, 12}, {FC_WEIGHT_EXTRABLACK, 14},
    }};
    auto nearest = std::min_element(scale.begin(), scale.end(), [weight](const auto& a, const auto& b) { return std::abs(a.first - weight) < std::abs(b.first - weight); });
    return nearest->second;
}

struct Candidate {
    InstalledFont font;
    int slant;
    int width;
};

std::optional<Candidate> candidate(FcPattern* pattern)
{
    // Type 1, bitmap and other formats are left out: the text engine shapes
    // OpenType and TrueType only, and every Type 1 font that a system ships
    // today comes as OpenType as well.
    auto format = stringAt(pattern, FC_FONTFORMAT);
    if (format != "TrueType" && format != "CFF")
        return std::nullopt;
    // A variable font is listed once more for each of its named instances;
    // the entry of the font itself has no style of its own.
    FcBool variable = FcFalse;
    if (FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable) == FcResultMatch && variable)
        return std::nullopt;
    auto postScriptName = stringAt(pattern, FC_POSTSCRIPT_NAME);
    auto family = englishName(pattern, FC_FAMILY, FC_FAMILYLANG);
    auto style = englishName(pattern, FC_STYLE, FC_STYLELANG);
    auto file = stringAt(pattern, FC_FILE);
    if (postScriptName.empty() || family.empty() || file.empty())
        return std::nullopt;
    auto fullName = englishName(pattern, FC_FULLNAME, FC_FULLNAMELANG);
    if (fullName.empty())
        fullName = style.empty() || style == "Regular" ? family : family + " " + style;

    Candidate result;
    auto& font = result.font;
    font.fontName = NSString::fromUTF8(postScriptName);
    font.familyName = NSString::fromUTF8(family);
    font.styleName = NSString::fromUTF8(style.empty() ? "Regular" : style);
    font.displayName = NSString::fromUTF8(fullName);
    font.file = file;
    font.faceIndex = static_cast<unsigned>(integerAt(pattern, FC_INDEX, 0));
    int weight = integerAt(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    result.slant = integerAt(pattern, FC_SLANT, FC_SLANT_ROMAN);
    result.width = integerAt(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    int spacing = integerAt(pattern, FC_SPACING, FC_PROPORTIONAL);
    font.weight = platformWeight(weight);
    font.fixedPitch = spacing == FC_MONO || spacing == FC_CHARCELL;
    NSFontTraitMask traits = 0;
    if (result.slant != FC_SLANT_ROMAN)
        traits |= NSItalicFontMask;
    if (weight >= FC_WEIGHT_BOLD)
        traits |= NSBoldFontMask;
    if (result.width < FC_WIDTH_NORMAL)
        traits |= NSCondensedFontMask;
    if (result.width > FC_WIDTH_NORMAL)
        traits |= NSExpandedFontMask;
    if (font.fixedPitch)
        traits |= NSFixedPitchFontMask;
    font.traits = static_cast<long long>(traits);
    return result;
}

} // namespace

std::vector<InstalledFont> installedFonts(bool rescan)
{
    if (rescan)
        FcInitReinitialize();
    Pattern all(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_FULLNAME, FC_FULLNAMELANG,
        FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING, FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_VARIABLE, nullptr));
    std::unique_ptr<FcFontSet, FontSetFree> set(all && objects ? FcFontList(nullptr, all.get(), objects.get()) : nullptr);
    if (!set)
        return {};

    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<std::size_t>(set->nfont));
    for (int index = 0; index < set->nfont; ++index)
        if (auto found = candidate(set->fonts[index]))
            candidates.push_back(std::move(*found));

    // The same font is often installed twice (a copy in the user's folder,
    // a second package); the first by file path wins, whatever order
    // fontconfig's caches give.
    auto byPostScriptName = [](const Candidate& a, const Candidate& b) {
        auto order = a.font.fontName->compare(*b.font.fontName);
        return order != NSOrderedSame ? order == NSOrderedAscending : std::tie(a.font.file, a.font.faceIndex) < std::tie(b.font.file, b.font.faceIndex);
    };
    std::sort(candidates.begin(), candidates.end(), byPostScriptName);
    candidates.erase(std::unique(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.font.fontName->isEqualToString(b.font.fontName); }),
        candidates.end());

    auto menuOrder = [](const Candidate& a, const Candidate& b) {
        if (auto order = a.font.familyName->compare(*b.font.familyName); order != NSOrderedSame)
            return order == NSOrderedAscending;
        // The members of normal width first, then the narrower and the
        // wider ones, each by weight, upright before italic.
        auto order = [](const Candidate& c) { return std::make_tuple(c.width != FC_WIDTH_NORMAL, c.width, c.font.weight, c.slant != FC_SLANT_ROMAN); };
        if (order(a) != order(b))
            return order(a) < order(b);
        return a.font.styleName->compare(*b.font.styleName) == NSOrderedAscending;
    };
    std::sort(candidates.begin(), candidates.end(), menuOrder);

    std::vector<InstalledFont> fonts;
    fonts.reserve(candidates.size());
    for (auto& entry : candidates)
        fonts.push_back(std::move(entry.font));
    return fonts;
}

Ref<NSString> defaultFontName()
{
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
    if (!pattern)
        return nullptr;
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    auto name = match ? stringAt(match.get(), FC_POSTSCRIPT_NAME) : "";
    return name.empty() ? nullptr : NSString::fromUTF8(name);
}

std::vector<std::string> fontFolders()
{
    std::vector<std::string> folders;
    std::unique_ptr<FcStrList, StringListDone> configured(FcConfigGetFontDirs(nullptr));
    while (FcChar8* folder = configured ? FcStrListNext(configured.get()) : nullptr)
        folders.emplace_back(reinterpret_cast<const char*>(folder));
    return folders;
}

} // namespace Fontconfig

// gcc names the address sanitizer with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOOLKIT_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TOOLKIT_ADDRESS_SANITIZER)
// fontconfig 2.14 loses a few hundred bytes of the configuration it parses
// when it first loads it. The sanitizer builds check our code for leaks,
// so this one is set aside for every program that links the toolkit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
