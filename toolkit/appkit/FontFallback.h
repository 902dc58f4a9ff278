#pragma once
// Faces for the characters that a font lacks, as the platform substitutes
// them: a name in another script is drawn in a font that has its letters,
// never as empty boxes. fontconfig ranks the fonts for sans-serif text once;
// each character then takes the first of them that has it, and the choice
// is remembered. Safe from any thread.

#include <memory>

class FontFace;

namespace FontFallback {

// nullptr when no installed font has the character.
std::shared_ptr<const FontFace> faceFor(char32_t character);
// After the installed fonts changed.
void forgetChoices();

} // namespace FontFallback
