// Drawing and measuring the lines of a layout, shaped again fragment by
// fragment: the layout keeps positions, not glyphs. Positions within a
// fragment are the widths of its characters before them, shaped alone:
// what an editor needs to put a caret between two clusters.

#include "appkit/TextLayout.h"

#include "appkit/NSAttributedString.h"
#include "appkit/TextLine.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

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

bool isParagraphSeparator(char16_t character) { return character == u'\n' || character == u'\r' || character == u'\u0085' || character == u'\u2029'; }

bool endsWithParagraphSeparator(const std::u16string& characters) { return !characters.empty() && isParagraphSeparator(characters.back()); }

// The x of the boundary before `index` within the fragment; an index past
// what the fragment draws (its tab) stands at its drawn end.
CGFloat xInFragment(const NSAttributedString& text, const std::u16string& characters, const TextLayout::Fragment& fragment, NSUInteger index)
{
    const NSRange drawn = drawnRange(characters, fragment.range);
    const NSUInteger end = std::clamp(index, drawn.location, NSMaxRange(drawn));
    CGFloat before = 0;
    if (end == NSMaxRange(drawn))
        before = fragment.width;
    else if (end > drawn.location)
        before = TextLine(*text.attributedSubstringFromRange(NSMakeRange(drawn.location, end - drawn.location))).width();
    return fragment.rightToLeft ? fragment.x + fragment.width - before : fragment.x + before;
}

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// The boundaries between the clusters of what the fragment draws, its
// ends included, in logical order.
std::vector<NSUInteger> clusterBoundaries(const std::u16string& characters, NSRange drawn)
{
    std::vector<NSUInteger> boundaries{drawn.location};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, BreakIteratorClose> clusters(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(characters.data() + drawn.location), static_cast<int32_t>(drawn.length), &status));
    if (U_SUCCESS(status))
        for (int32_t boundary = ubrk_next(clusters.get()); boundary != UBRK_DONE; boundary = ubrk_next(clusters.get()))
            boundaries.push_back(drawn.location + static_cast<NSUInteger>(boundary));
    if (boundaries.back() != NSMaxRange(drawn))
        boundaries.push_back(NSMaxRange(drawn));
    return boundaries;
}

// The boundary of the fragment nearest to `x`; the widths before the
// boundaries grow with them, so a search halves its way there.
NSUInteger nearestBoundary(const NSAttributedString& text, const std::u16string& characters, const TextLayout::Fragment& fragment, CGFloat x)
{
    const auto boundaries = clusterBoundaries(characters, drawnRange(characters, fragment.range));
    auto distance = [&](std::size_t at) { return std::abs(xInFragment(text, characters, fragment, boundaries[at]) - x); };
    auto before = [&](std::size_t at) {
        const CGFloat position = xInFragment(text, characters, fragment, boundaries[at]);
        return fragment.rightToLeft ? position >= x : position <= x;
    };
    // The last boundary at or before x, in the fragment's direction.
    std::size_t low = 0, high = boundaries.size() - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (before(middle))
            low = middle;
        else
            high = middle - 1;
    }
    if (low + 1 < boundaries.size() && distance(low + 1) < distance(low))
        ++low;
    return boundaries[low];
}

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

NSRect TextLayout::caretRect(const NSAttributedString& text, NSUInteger index) const
{
    if (lines_.empty())
        return NSZeroRect;
    const auto string = text.string();
    const auto& characters = string->characters();
    const Line& last = lines_.back();
    if (index >= characters.size() && endsWithParagraphSeparator(characters))
        return NSMakeRect(0, last.y + last.height, 0, last.height);
    const auto found = std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) { return index < NSMaxRange(line.range); });
    const Line& line = found == lines_.end() ? last : *found;
    CGFloat x = 0;
    const auto holding = std::find_if(line.fragments.begin(), line.fragments.end(), [&](const Fragment& fragment) { return NSLocationInRange(index, fragment.range); });
    const auto ending = std::find_if(line.fragments.begin(), line.fragments.end(), [&](const Fragment& fragment) { return NSMaxRange(fragment.range) == index; });
    if (holding != line.fragments.end())
        x = xInFragment(text, characters, *holding, index);
    else if (ending != line.fragments.end())
        x = xInFragment(text, characters, *ending, index);
    return NSMakeRect(x, line.y, 0, line.height);
}

NSUInteger TextLayout::characterIndexAtPoint(const NSAttributedString& text, NSPoint point) const
{
    if (lines_.empty())
        return 0;
    const auto string = text.string();
    const auto& characters = string->characters();
    const Line& last = lines_.back();
    if (point.y >= last.y + last.height && endsWithParagraphSeparator(characters))
        return characters.size();
    const auto found = std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) { return point.y < line.y + line.height; });
    const Line& line = found == lines_.end() ? last : *found;

    // Where the line's own characters end: before its separator, or before
    // the space a wrapped line hangs.
    NSUInteger end = NSMaxRange(line.range);
    bool separated = false;
    while (end > line.range.location && (isParagraphSeparator(characters[end - 1]) || characters[end - 1] == u'\u2028')) {
        --end;
        separated = true;
    }
    if (!separated && &line != &last && end > line.range.location && (isSpace(characters[end - 1]) || characters[end - 1] == u'\t'))
        --end;
    const auto& fragments = line.fragments;
    if (fragments.empty())
        return line.range.location;
    const Fragment& first = fragments.front();
    if (point.x < first.x)
        return first.rightToLeft ? NSMaxRange(drawnRange(characters, first.range)) : first.range.location;
    const Fragment& rightmost = fragments.back();
    if (point.x >= rightmost.x + rightmost.width)
        return end;
    // The fragment under x, or of a gap that a tab leaves, the nearer one.
    const Fragment* under = &rightmost;
    for (std::size_t at = 0; at < fragments.size(); ++at) {
        const Fragment& fragment = fragments[at];
        if (point.x < fragment.x + fragment.width) {
            under = &fragment;
            if (at > 0 && point.x < fragment.x && fragment.x - point.x > point.x - (fragments[at - 1].x + fragments[at - 1].width))
                under = &fragments[at - 1];
            break;
        }
    }
    return std::min(nearestBoundary(text, characters, *under, point.x), std::max(end, under->range.location));
}

std::vector<NSRect> TextLayout::rectsForRange(const NSAttributedString& text, NSRange range) const
{
    std::vector<NSRect> rects;
    if (!range.length)
        return rects;
    const auto string = text.string();
    const auto& characters = string->characters();
    for (const auto& line : lines_) {
        if (NSIntersectionRange(line.range, range).length == 0)
            continue;
        CGFloat lineEnd = 0;
        for (std::size_t at = 0; at < line.fragments.size(); ++at) {
            const Fragment& fragment = line.fragments[at];
            lineEnd = std::max(lineEnd, fragment.x + fragment.width);
            const NSRange held = NSIntersectionRange(fragment.range, range);
            if (!held.length)
                continue;
            const CGFloat from = xInFragment(text, characters, fragment, held.location);
            CGFloat to = xInFragment(text, characters, fragment, NSMaxRange(held));
            // A selected tab covers the room it makes, up to what follows.
            const NSUInteger lastIndex = NSMaxRange(fragment.range) - 1;
            if (characters[lastIndex] == u'\t' && NSLocationInRange(lastIndex, range) && at + 1 < line.fragments.size())
                to = line.fragments[at + 1].x;
            rects.push_back(NSMakeRect(std::min(from, to), line.y, std::abs(to - from), line.height));
        }
        const NSUInteger lastIndex = NSMaxRange(line.range) - 1;
        if (isParagraphSeparator(characters[lastIndex]) && NSLocationInRange(lastIndex, range) && lineEnd < width_)
            rects.push_back(NSMakeRect(lineEnd, line.y, width_ - lineEnd, line.height));
    }
    return rects;
}
