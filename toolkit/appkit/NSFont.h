#pragma once
// A font at a size. Fonts are found by their PostScript names in the font
// manager's list; the face under them is shared by every size, and a font
// holds its face for as long as it lives: a font made only to draw one text
// is let go after it, so that its face can end.

#include "appkit/NSGeometry.h"
#include "foundation/NSObject.h"

#include <memory>

class FontFace;
class NSString;
struct InstalledFont;

class NSFont : public NSObject {
    struct Key {};

public:
    NSFont(Key, const InstalledFont& font, CGFloat pointSize, std::shared_ptr<const FontFace> face);

    // nil for a name that no installed font has, and for a font whose file
    // cannot be loaded. A size of 0 (or less) is the user's default size.
    static Ref<NSFont> fontWithName(const Ref<NSString>& fontName, CGFloat fontSize);
    // The user's default text font; 0 gives the default size, 12 points.
    static Ref<NSFont> userFontOfSize(CGFloat fontSize);
    // The font of the interface; 0 gives systemFontSize().
    static Ref<NSFont> systemFontOfSize(CGFloat fontSize);
    static CGFloat systemFontSize() { return 13.0; }

    Ref<NSString> fontName() const { return fontName_; }
    Ref<NSString> familyName() const { return familyName_; }
    Ref<NSString> displayName() const { return displayName_; }
    CGFloat pointSize() const { return pointSize_; }
    bool isFixedPitch() const { return fixedPitch_; }

    // For the text engine; never null.
    const std::shared_ptr<const FontFace>& face() const { return face_; }

    // Two fonts are equal when they have one name and one size.
    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override;
    Ref<NSString> description() const override;

private:
    static Ref<NSFont> make(const InstalledFont* font, CGFloat fontSize, CGFloat defaultSize);

    Ref<NSString> fontName_;
    Ref<NSString> familyName_;
    Ref<NSString> displayName_;
    CGFloat pointSize_;
    bool fixedPitch_;
    std::shared_ptr<const FontFace> face_;
};
