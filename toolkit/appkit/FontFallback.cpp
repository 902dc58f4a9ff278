/*
 * Picks a substitute face for a character by walking fontconfig's sorted sans-serif fonts and
 * taking the first that has it and loads. faceFor fills two caches on demand, the ranking and the
 * face per character, and forgetChoices empties both. One mutex guards them, so a lookup also
 * waits while another thread ranks fonts or loads a face.
 */
#include "appkit/FontFallback.h"

#include "appkit/FontFace.h"
#include "foundation/Immortal.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <unordered_map>

namespace FontFallback {

namespace {

struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetFree {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

struct Choices {
    std::mutex mutex;
    // Every font in fontconfig's order for sans-serif text, less those that
    // add no character to the ones before them.
    std::unique_ptr<FcFontSet, FontSetFree> ranked;
    // Set even when the sort fails and ranked stays null, so that a failure is not retried for
    // each new character.
    bool rankingDone = false;
    std::unordered_map<char32_t, std::shared_ptr<const FontFace>> faces;
};

Choices& choices()
{
    static Immortal<Choices> instance;
    return *instance;
}

std::unique_ptr<FcFontSet, FontSetFree> rankFonts()
{
    std::unique_ptr<FcPattern, PatternFree> pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
    if (!pattern)
        return nullptr;
    // Both substitutions must come before the sort, which expects a pattern with the
    // configuration's rules and the defaults filled in.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    return std::unique_ptr<FcFontSet, FontSetFree>(FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
}

std::shared_ptr<const FontFace> firstFaceWith(const FcFontSet& ranked, char32_t character)
{
    for (int index = 0; index < ranked.nfont; ++index) {
        FcPattern* font = ranked.fonts[index];
        FcCharSet* characters = nullptr;
        FcChar8* file = nullptr;
        int faceIndex = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch || !FcCharSetHasChar(characters, character)
            || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        // Without an index in the pattern this stays 0, the file's first face.
        FcPatternGetInteger(font, FC_INDEX, 0, &faceIndex);
        // A format that the engine cannot load (Type 1) yields to the next.
        if (auto face = FontFace::load(reinterpret_cast<const char*>(file), static_cast<unsigned>(faceIndex)))
            return face;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<const FontFace> faceFor(char32_t character)
{
    auto& state = choices();
    std::lock_guard lock(state.mutex);
    if (auto found = state.faces.find(character); found != state.faces.end())
        return found->second;
    if (!state.rankingDone) {
        state.ranked = rankFonts();
        state.rankingDone = true;
    }
    auto face = state.ranked ? firstFaceWith(*state.ranked, character) : nullptr;
    // Null is stored too: a character that no font has is searched for once, until forgetChoices.
    state.faces.emplace(character, face);
    return face;
}

void forgetChoices()
{
    auto& state = choices();
    std::lock_guard lock(state.mutex);
    state.ranked.reset();
    state.rankingDone = false;
    // Faces already handed out live on through their callers' shared pointers.
    state.faces.clear();
}

} // namespace FontFallback
