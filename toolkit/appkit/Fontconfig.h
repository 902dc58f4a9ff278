#pragma once
// The fonts that fontconfig knows, for a real machine.

#include "appkit/FontList.h"

#include <string>
#include <vector>

class NSString;

namespace Fontconfig {

// One entry per PostScript name, with English names where the font has
// them; fonts without a PostScript name, and formats that the text engine
// cannot shape (Type 1, bitmaps), are left out. Families are sorted by
// name and members by width, weight, slant and style, as a font menu shows
// them. `rescan` makes fontconfig read its configuration and folders anew.
std::vector<InstalledFont> installedFonts(bool rescan);

// The PostScript name of the font that fontconfig chooses for sans-serif
// text; nil when it chooses none.
Ref<NSString> defaultFontName();

// The folders fontconfig reads fonts from, as Linux paths: those its
// configuration names and the folders it found below them.
std::vector<std::string> fontFolders();

} // namespace Fontconfig
