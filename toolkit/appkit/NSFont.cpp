/*
 * Makes fonts from entries of the font manager's installed list and compares them by name and
 * size. The three public makers differ only in which entry they look up and which default size
 * they pass; make then loads the face and settles the size.
 */
#include "appkit/NSFont.h"

#include "appkit/FontFace.h"
#include "appkit/FontList.h"
#include "appkit/NSFontManager.h"
#include "foundation/NSString.h"

#include <cmath>

namespace {
const auto fontRegistration = registerClass<NSFont>("NSFont", "");

constexpr CGFloat userFontSize = 12.0;
} // namespace

// Key is private to the class, so only its own code can name it, while make_shared can still reach
// this public constructor.
NSFont::NSFont(Key, const InstalledFont& font, CGFloat pointSize, std::shared_ptr<const FontFace> face)
    : fontName_(font.fontName), familyName_(font.familyName), displayName_(font.displayName), pointSize_(pointSize), fixedPitch_(font.fixedPitch),
      face_(std::move(face))
{
}

// Accepts the null that a failed lookup gives, so callers pass results straight on. A size of 0,
// -3 or NaN becomes defaultSize: 12 for user and named fonts, 13 for the system font.
Ref<NSFont> NSFont::make(const InstalledFont* font, CGFloat fontSize, CGFloat defaultSize)
{
    if (!font)
        return nullptr;
    auto face = FontFace::load(font->file, font->faceIndex);
    if (!face)
        return nullptr;
    // No text can be laid out at an infinite size; NaN fails the test too.
    return std::make_shared<NSFont>(Key(), *font, fontSize > 0 && std::isfinite(fontSize) ? fontSize : defaultSize, std::move(face));
}

Ref<NSFont> NSFont::fontWithName(const Ref<NSString>& fontName, CGFloat fontSize)
{
    if (!fontName)
        return nullptr;
    // Holding the snapshot in a local keeps the entry found in it valid until make has finished,
    // even if another thread reloads the fonts meanwhile.
    auto fonts = NSFontManager::sharedFontManager()->installedFonts();
    return make(fonts->fontNamed(*fontName), fontSize, userFontSize);
}

Ref<NSFont> NSFont::userFontOfSize(CGFloat fontSize)
{
    auto fonts = NSFontManager::sharedFontManager()->installedFonts();
    return make(fonts->userFont(), fontSize, userFontSize);
}

// The toolkit has one face for text and interface alike, as the platform
// would were its interface font not installed.
Ref<NSFont> NSFont::systemFontOfSize(CGFloat fontSize)
{
    auto fonts = NSFontManager::sharedFontManager()->installedFonts();
    return make(fonts->userFont(), fontSize, systemFontSize());
}

bool NSFont::isEqual(const NSObject& other) const
{
    auto* font = dynamic_cast<const NSFont*>(&other);
    return font && pointSize_ == font->pointSize_ && fontName_->isEqualToString(font->fontName_);
}

// The size is left out, so every size of one font shares a hash. Equal fonts still hash alike,
// which is what hashed collections need.
std::size_t NSFont::hash() const { return fontName_->hash(); }

Ref<NSString> NSFont::description() const { return NSString::format("\"%@ %f pt.\"", fontName_, pointSize_); }
