// Drawing and measuring the lines of a layout, shaped again fragment by
// fragment: the layout keeps positions, not glyphs.

#include "appkit/TextLayout.h"

#include "appkit/NSAttributedString.h"
#include "appkit/TextLine.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace {

// A fragment's characters as drawn: a tab or line separator that ends it
// only moves what follows.
NSRange drawnRange(const std::u16string& characters, NSRange range)
{
    if (range.length && (characters[NSMaxRange(range) - 1] == u'\t' || characters[NSMaxRange(range) - 1] == u'\u2028'))
        --range.length;
    return range;
}

bool isSpace(char16_t character) { return u_charType(character) == U_SPACE_SEPARATOR; }

} // namespace

void TextLayout::draw(cairo_t* cairo, const NSAttributedString& text, std::size_t first, std::size_t end, CGFloat left, CGFloat top) const
{
    const auto string = text.string();
    const auto& characters = string->characters();
    struct Piece {
        TextLine line;
        CGFloat x;
    };
    std::vector<Piece> pieces;
    for (std::size_t index = first; index < std::min(end, lines_.size()); ++index) {
        const Line& line = lines_[index];
        pieces.clear();
        CGFloat ascent = 0;
        for (const auto& fragment : line.fragments) {
            const NSRange range = drawnRange(characters, fragment.range);
            if (!range.length || NSMaxRange(range) > characters.size())
                continue;
            pieces.push_back(Piece{TextLine(*text.attributedSubstringFromRange(range)), fragment.x});
            ascent = std::max(ascent, pieces.back().line.ascent());
        }
        const CGFloat baseline = top + line.y + ascent;
        for (const auto& piece : pieces)
            piece.line.draw(cairo, left + piece.x, baseline - piece.line.ascent());
    }
}

std::optional<std::pair<CGFloat, CGFloat>> TextLayout::visibleExtent(const NSAttributedString& text, std::size_t index) const
{
    const auto string = text.string();
    const auto& characters = string->characters();
    std::optional<std::pair<CGFloat, CGFloat>> extent;
    for (const auto& fragment : lines_.at(index).fragments) {
        NSRange range = drawnRange(characters, fragment.range);
        if (NSMaxRange(range) > characters.size())
            continue;
        // Spaces before a tab or at the end of the line run at the
        // paragraph's level, left to right: they end their fragment.
        NSRange shown = range;
        while (shown.length && isSpace(characters[NSMaxRange(shown) - 1]))
            --shown.length;
        if (!shown.length)
            continue;
        const CGFloat width = shown.length == range.length ? fragment.width : TextLine(*text.attributedSubstringFromRange(shown)).width();
        const CGFloat right = fragment.x + width;
        extent = extent ? std::pair{std::min(extent->first, fragment.x), std::max(extent->second, right)} : std::pair{fragment.x, right};
    }
    return extent;
}
