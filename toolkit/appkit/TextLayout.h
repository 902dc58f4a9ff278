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
        // Its characters run from right to left: the first is drawn at
        // the right end.
        bool rightToLeft = false;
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

    // What an editor asks of the layout, in its coordinates (y downwards
    // from the top of the text), at the boundaries between clusters of
    // characters.
    //
    // The insertion point before the character at `index` (at the text's
    // length: after the last): its x, and its line's top and height. An
    // index where a wrapped line ends stands at the start of the next line;
    // after a final paragraph separator, on a line of its own below the
    // text. Height 0 when the text is empty, which the layout cannot
    // measure.
    NSRect caretRect(const NSAttributedString& text, NSUInteger index) const;
    // The boundary nearest to `point`: on the line at its height (the first
    // above the text, the last below it), the one closest in x; past the
    // end of a wrapped line, before the space it wraps at, so that the
    // insertion point stays on that line.
    NSUInteger characterIndexAtPoint(const NSAttributedString& text, NSPoint point) const;
    // What a selection of `range` covers: on each line the part of each
    // fragment that holds characters of the range, and from the line's end
    // to the layout's width where the range takes the line's separator.
    std::vector<NSRect> rectsForRange(const NSAttributedString& text, NSRange range) const;

private:
    CGFloat width_;
    std::vector<Line> lines_;
};
