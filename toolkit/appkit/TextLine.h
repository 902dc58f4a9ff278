#pragma once
// One line of attributed text, shaped: runs of glyphs in one face at one
// size, placed by HarfBuzz, and the metrics of the line. Characters that a
// run's font lacks go to a fallback face. The line is laid out once and may
// then be measured and drawn.

#include "appkit/NSGeometry.h"
#include "foundation/NSRange.h"

#include <memory>
#include <string>
#include <vector>

class FontFace;
class NSAttributedString;
typedef struct _cairo cairo_t;

class TextLine {
public:
    explicit TextLine(const NSAttributedString& text);

    // The sum of the advances.
    CGFloat width() const { return width_; }
    // The largest ascender and the largest line height (ascender less
    // descender plus line gap) of the faces used.
    CGFloat ascent() const { return ascent_; }
    CGFloat height() const { return height_; }

    // Draws in black with the baseline ascent() below `top`, in the
    // context's own coordinates (y downwards), hinting off.
    void draw(cairo_t* cairo, CGFloat left, CGFloat top) const;

private:
    struct Glyph {
        unsigned index;
        double x; // from the line's start
        double y; // from the baseline, downwards
    };
    struct Run {
        std::shared_ptr<const FontFace> face;
        double pointSize;
        std::vector<Glyph> glyphs;
    };

    void layOut(const std::u16string& text, NSRange range, const std::shared_ptr<const FontFace>& primary, double pointSize);
    void shape(const std::u16string& text, NSUInteger start, NSUInteger end, const std::shared_ptr<const FontFace>& face, double pointSize);

    std::vector<Run> runs_;
    double width_ = 0;
    double ascent_ = 0;
    double height_ = 0;
};
