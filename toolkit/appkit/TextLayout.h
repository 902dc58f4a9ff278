#pragma once
// An attributed text set in lines within a width: paragraphs end at line
// and paragraph separators, lines break where the line breaking rules of
// Unicode allow (within a word only when the word alone is wider than the
// line), tabs go to the paragraph style's stops, lines after the first of
// a paragraph begin at its head indent, and each line is put in visual
// order by the bidirectional algorithm.
//
// Paragraphs run from left to right: left stops and the indents are
// measured from the left edge, and right-to-left runs are reordered
// within that. Spaces and tabs at the end of a line hang past the width,
// but a tab with no stop left within the width begins the next line.

#include "appkit/NSGeometry.h"
#include "foundation/NSRange.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class NSAttributedString;
typedef struct _cairo cairo_t;

class TextLayout {
public:
    // A piece of a line drawn as one: a run of one direction between tabs,
    // its characters in logical order, drawn from `x` rightwards. A tab
    // ends the fragment before it.
    struct Fragment {
        NSRange range;
        CGFloat x;
        CGFloat width;
    };
    // The characters of a line, its line separator included, from top `y`
    // (downwards, from the top of the text); its fragments in visual
    // order, left to right. An empty line has none.
    struct Line {
        NSRange range;
        CGFloat y;
        CGFloat height;
        std::vector<Fragment> fragments;
    };

    TextLayout(const NSAttributedString& text, CGFloat width);

    CGFloat width() const { return width_; }
    const std::vector<Line>& lines() const { return lines_; }

    // The drawing takes the text that was laid out, which the layout does
    // not keep.
    //
    // Draws the lines [first, end) in black, with the layout's top left at
    // (left, top) in the context's own coordinates (y downwards): each
    // fragment at its x in its own fonts, the fragments of a line on one
    // baseline, the largest ascent of the line below its top.
    void draw(cairo_t* cairo, const NSAttributedString& text, std::size_t first, std::size_t end, CGFloat left, CGFloat top) const;
    // From the left end of the line's first fragment that shows anything to
    // the right end of its last one, the spaces that hang at its end left
    // out; none for a line that shows nothing.
    std::optional<std::pair<CGFloat, CGFloat>> visibleExtent(const NSAttributedString& text, std::size_t line) const;

private:
    CGFloat width_;
    std::vector<Line> lines_;
};
