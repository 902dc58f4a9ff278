#pragma once
// The font manager: the installed fonts, their families and the user's font
// collections.
//
// Threads: menus are built on worker threads while the main thread may
// reload the fonts. Every read works on one immutable snapshot of the font
// list, taken under a short lock, and the lists handed out are immutable;
// reloadFonts() swaps in a new snapshot, which later reads see.
//
// Collections: the platform version decides which calls exist. From 10.3
// (NSAppKitVersionNumber 743) on, collectionNames and
// fontDescriptorsInCollection:; before it, the private
// _availableFontSetNames and _fontSetWithName:. respondsToSelector: answers
// for the running version, and a call that the version lacks raises
// NSInvalidArgumentException as an unknown message would.

#include "foundation/NSObject.h"

#include <memory>
#include <mutex>

class FontList;
class NSArray;
class NSDictionary;
class NSFont;
class NSFontPanel;
class NSString;

using NSFontTraitMask = unsigned long;
enum : NSFontTraitMask {
    NSItalicFontMask = 0x00000001,
    NSBoldFontMask = 0x00000002,
    NSUnboldFontMask = 0x00000004,
    NSNonStandardCharacterSetFontMask = 0x00000008,
    NSNarrowFontMask = 0x00000010,
    NSExpandedFontMask = 0x00000020,
    NSCondensedFontMask = 0x00000040,
    NSSmallCapsFontMask = 0x00000080,
    NSPosterFontMask = 0x00000100,
    NSCompressedFontMask = 0x00000200,
    NSFixedPitchFontMask = 0x00000400,
    NSUnitalicFontMask = 0x01000000,
};

class NSFontManager : public NSObject {
public:
    // Use sharedFontManager(); the constructor reads the installed fonts.
    NSFontManager();
    static Ref<NSFontManager> sharedFontManager();

    // PostScript names of every font, families in order, members in order.
    Ref<NSArray> availableFonts() const;
    Ref<NSArray> availableFontFamilies() const;
    // One record [fontName, styleName, weight, traits] (string, string,
    // number, number) per member, in the family's order; nil for a family
    // that no installed font belongs to.
    Ref<NSArray> availableMembersOfFontFamily(const Ref<NSString>& family) const;

    // The built-in collections "All Fonts" and "Fixed Width", then the
    // stored ones (~/Library/FontCollections/<name>.collection) that can be
    // read, in name order.
    Ref<NSArray> collectionNames() const;
    // The collection's fonts as NSFontDescriptors; nil for a collection that
    // does not exist or cannot be read.
    Ref<NSArray> fontDescriptorsInCollection(const Ref<NSString>& collectionName) const;
    Ref<NSArray> _availableFontSetNames() const;
    // The stored font-set dictionary as it is; for a built-in collection one
    // in the font-list form. nil as for fontDescriptorsInCollection.
    Ref<NSDictionary> _fontSetWithName(const Ref<NSString>& collectionName) const;

    bool respondsToSelector(const SEL& selector) const override;

    // The font of the user's selection, as the text being edited reports it
    // and a font choice sets it; the font panel shows it. nil when there is
    // none.
    Ref<NSFont> selectedFont() const;
    bool isMultiple() const;
    void setSelectedFont(const Ref<NSFont>& font, bool isMultiple);
    // The shared panel; made when `create` is YES, otherwise nil until then.
    Ref<NSFontPanel> fontPanel(bool create) const;
    void orderFrontFontPanel(const id& sender);
    // The platform's path for a choice made in the font panel: the panel
    // becomes the last action, and changeFont: goes with the font manager as
    // sender along the responder chain (NSApplication::sendAction).
    void modifyFontViaPanel(const id& sender);
    // Once the last action was the panel's: the selected font's face at
    // `font`'s size (and `font` itself when there is no selected font or
    // that face cannot be made at that size). Before: `font` unchanged.
    Ref<NSFont> convertFont(const Ref<NSFont>& font) const;

    // Reads the installed fonts again, after fonts were added or removed.
    void reloadFonts();
    // The snapshot that reads work on; NSFont finds fonts in it.
    std::shared_ptr<const FontList> installedFonts() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const FontList> fonts_;
    Ref<NSFont> selectedFont_;
    bool selectionIsMultiple_ = false;
    bool lastActionWasPanel_ = false;
};
