#pragma once
// The font preview sheet: a window that lists every installed font, each
// written in its own face at the size its field holds, in two columns, and
// prints that list as a specimen. Both deliverables compile this one source,
// each under a class name of its own: GLYPHWISE_PREVIEWER names it
// (GlyphwisePreviewer in the plug-in). Main thread only.

#include "appkit/NSGeometry.h"
#include "appkit/NSWindowController.h"

#ifndef GLYPHWISE_PREVIEWER
#error "GLYPHWISE_PREVIEWER names the preview sheet's class in this deliverable"
#endif

class NSMutableAttributedString;
class NSMutableParagraphStyle;
class NSTextField;
class NSTextStorage;
class NSTextView;

class GLYPHWISE_PREVIEWER : public NSWindowController {
public:
    // The interface file and the frame autosave name are both this.
    static constexpr const char* interfaceName = "GlyphwisePreviewer";
    // Where the two columns begin, from the left edge of the text.
    static constexpr CGFloat firstColumn = 24;
    static constexpr CGFloat secondColumn = 296;

    // Registers the class under GLYPHWISE_PREVIEWER's name, with its
    // outlets, its actions and the factory that openers make it with (a
    // controller set up by init, or nil); the deliverable's own unit calls
    // it once.
    static ClassRegistration registerPreviewerClass();

    // Names the interface file and, only then, the autosave name; false when
    // the controller cannot be set up.
    bool init();

    // Shows the window (loading it on first use) and lists the fonts again
    // at the size the field holds now.
    void showPreviewWindowAction(const id& sender);
    // Every font whose name is listed ("." or "--" names and the empty name
    // are the system's own and stay hidden), in plain code-unit order of the
    // names, each entry a tab and the font's display name in that font.
    Ref<NSTextStorage> previewFontsAtSize(float size) const;
    // The two columns over the whole text.
    void addTabStopsTo(NSMutableAttributedString& text) const;
    Ref<NSMutableParagraphStyle> defaultParagraphStyle() const;
    // Prints the list centred across the sheet, not down it, with room above
    // and below; the settings stay the application's for later printing.
    void print(const id& sender);

private:
    // Outlets, set when the interface file is loaded.
    Ref<NSTextField> previewSizeField_;
    Ref<NSTextView> previewText_;
};
