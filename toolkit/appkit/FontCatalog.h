#pragma once
// The font catalog: a property list that lists fonts for tests and
// benchmarks in place of fontconfig. Its root dictionary holds "Fonts", an
// array of dictionaries with "FontName" (the PostScript name), "FamilyName",
// "StyleName", "DisplayName" and "File" (a Linux path), and optionally
// "Weight", "Traits" and "FaceIndex" (integers) and "FixedPitch" (a
// Boolean); beside it, optionally, "UserFont", the font name of the user's
// default text font.

#include "appkit/FontList.h"

#include <optional>
#include <string>
#include <vector>

namespace FontCatalog {

struct Contents {
    std::vector<InstalledFont> fonts;
    Ref<NSString> userFont;
};

// Entries with a missing or wrongly typed field are left out and the rest
// read. A catalog that cannot be read at all is logged, in one line, and
// gives nothing.
std::optional<Contents> read(const std::string& path);

} // namespace FontCatalog
