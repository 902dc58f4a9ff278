#include "appkit/TextLayout.h"

#include "appkit/NSAttributedString.h"
#include "appkit/NSParagraphStyle.h"
#include "appkit/NSTextTab.h"
#include "appkit/TextLine.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct BidiClose {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorClose>;
using Bidi = std::unique_ptr<UBiDi, BidiClose>;

// Widths are sums of fractional advances: a line exactly as wide as the
// width must not be pushed past it by rounding.
constexpr CGFloat tolerance = 1e-6;

BreakIterator breakIterator(UBreakIteratorType type, const char16_t* text, NSUInteger length)
{
    UErrorCode status = U_ZERO_ERROR;
    BreakIterator iterator(ubrk_open(type, "", reinterpret_cast<const UChar*>(text), static_cast<int32_t>(length), &status));
    return U_SUCCESS(status) ? std::move(iterator) : nullptr;
}

// The length of the paragraph separator at `index`, 0 for other characters.
NSUInteger separatorLength(const std::u16string& characters, NSUInteger index)
{
    switch (characters[index]) {
    case u'\r':
        return index + 1 < characters.size() && characters[index + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case u'\u0085':
    case u'\u2029':
        return 1;
    default:
        return 0;
    }
}

// Characters that stand past the end of a line rather than be wrapped.
bool hangs(char16_t character) { return character == u'\t' || character == u'\u2028' || u_charType(character) == U_SPACE_SEPARATOR; }

// Sets one paragraph: its characters up to its separator.
class ParagraphSetter {
public:
    ParagraphSetter(const NSAttributedString& text, const std::u16string& characters, NSRange paragraph, CGFloat width)
        : text_(text), characters_(characters), paragraph_(paragraph), width_(width)
    {
        style_ = cast<NSParagraphStyle>(text.attribute(NSParagraphStyleAttributeName, paragraph.location, nullptr));
        if (!style_)
            style_ = NSParagraphStyle::defaultParagraphStyle();
    }

    // The ends of the lines of the paragraph, in order.
    std::vector<NSUInteger> breakLines()
    {
        std::vector<NSUInteger> ends;
        const NSUInteger end = NSMaxRange(paragraph_);
        auto lines = breakIterator(UBRK_LINE, characters_.data() + paragraph_.location, paragraph_.length);
        if (!lines)
            return {end};
        CGFloat x = 0;
        bool lineEmpty = true;
        auto endLine = [&](NSUInteger at) {
            ends.push_back(at);
            x = style_->headIndent();
            lineEmpty = true;
        };
        for (int32_t previous = ubrk_first(lines.get()), next = ubrk_next(lines.get()); next != UBRK_DONE; previous = next, next = ubrk_next(lines.get())) {
            NSUInteger start = paragraph_.location + static_cast<NSUInteger>(previous);
            const NSUInteger segmentEnd = paragraph_.location + static_cast<NSUInteger>(next);
            while (start < segmentEnd) {
                NSUInteger content = segmentEnd;
                while (content > start && hangs(characters_[content - 1]))
                    --content;
                CGFloat contentEnd = advance(start, content, x);
                if (content == start || contentEnd <= width_ + tolerance) {
                    x = contentEnd;
                    lineEmpty = lineEmpty && content == start;
                    // What hangs after the content: spaces, and tabs that
                    // go to their stops. A tab with no stop left on the
                    // line begins the next one, where it goes to a stop
                    // from the line's start, as the platform's typesetter
                    // wraps it; so a text of tabbed entries stays in its
                    // columns from line to line.
                    for (NSUInteger piece = content;;) {
                        const NSUInteger tab = std::find(characters_.begin() + static_cast<std::ptrdiff_t>(piece), characters_.begin() + static_cast<std::ptrdiff_t>(segmentEnd), u'\t')
                            - characters_.begin();
                        x += measure(piece, tab).first;
                        if (tab == segmentEnd)
                            break;
                        auto stop = stopAfter(x);
                        if ((!stop || *stop > width_ + tolerance) && !lineEmpty) {
                            endLine(tab);
                            stop = stopAfter(x);
                        }
                        x = stop.value_or(x);
                        lineEmpty = false;
                        piece = tab + 1;
                    }
                    lineEmpty = false;
                    start = segmentEnd;
                } else if (!lineEmpty) {
                    endLine(start);
                } else {
                    // A word wider than the line on its own is broken
                    // between characters, at least one on each line.
                    NSUInteger cut = clusterCut(start, content, x);
                    x = advance(start, cut, x);
                    lineEmpty = false;
                    start = cut;
                }
            }
            if (ubrk_getRuleStatus(lines.get()) >= UBRK_LINE_HARD && segmentEnd < end)
                endLine(segmentEnd);
        }
        ends.push_back(end);
        return ends;
    }

    // The fragments of the line [start, end), in visual order, and the
    // line's height.
    std::vector<TextLayout::Fragment> fragments(NSUInteger start, NSUInteger end, bool first, UBiDi* paragraphBidi, CGFloat& height) const
    {
        std::vector<TextLayout::Fragment> result;
        Bidi line(ubidi_open());
        CGFloat x = first ? 0 : style_->headIndent();
        for (NSUInteger column = start; column < end;) {
            NSUInteger columnEnd = std::find(characters_.begin() + static_cast<std::ptrdiff_t>(column), characters_.begin() + static_cast<std::ptrdiff_t>(end), u'\t')
                - characters_.begin();
            const bool tab = columnEnd < end;
            columnEnd += tab ? 1 : 0;
            UErrorCode status = U_ZERO_ERROR;
            ubidi_setLine(paragraphBidi, static_cast<int32_t>(column - paragraph_.location), static_cast<int32_t>(columnEnd - paragraph_.location), line.get(), &status);
            const int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(line.get(), &status) : 0;
            for (int32_t run = 0; U_SUCCESS(status) && run < runs; ++run) {
                int32_t logicalStart = 0, length = 0;
                const bool rightToLeft = ubidi_getVisualRun(line.get(), run, &logicalStart, &length) == UBIDI_RTL;
                const NSRange range = NSMakeRange(column + static_cast<NSUInteger>(logicalStart), static_cast<NSUInteger>(length));
                auto [width, runHeight] = measure(range.location, NSMaxRange(range));
                result.push_back(TextLayout::Fragment{range, x, width, rightToLeft});
                x += width;
                height = std::max(height, runHeight);
            }
            if (tab)
                x = stopAfter(x).value_or(x);
            column = columnEnd;
        }
        if (result.empty())
            height = TextLine(NSAttributedString(NSString::fromUTF8(" "), text_.attributesAtIndex(start < text_.length() ? start : start - 1, nullptr))).height();
        return result;
    }

private:
    // The x after the characters [start, end) set from `x`.
    CGFloat advance(NSUInteger start, NSUInteger end, CGFloat x) const
    {
        NSUInteger piece = start;
        for (NSUInteger index = start; index < end; ++index) {
            if (characters_[index] == u'\t') {
                x += measure(piece, index).first;
                x = stopAfter(x).value_or(x);
                piece = index + 1;
            }
        }
        return x + measure(piece, end).first;
    }

    // The width and height of [start, end), a tab or a line separator at
    // its end not drawn.
    std::pair<CGFloat, CGFloat> measure(NSUInteger start, NSUInteger end) const
    {
        if (end > start && (characters_[end - 1] == u'\t' || characters_[end - 1] == u'\u2028'))
            --end;
        if (end == start)
            return {0, 0};
        TextLine line(*text_.attributedSubstringFromRange(NSMakeRange(start, end - start)));
        return {line.width(), line.height()};
    }

    // The first stop after `x`; none past the last stop. A tab with no
    // stop leaves the pen where it is.
    std::optional<CGFloat> stopAfter(CGFloat x) const
    {
        for (const auto& stop : style_->tabStopList()) {
            if (stop->location() > x + tolerance)
                return stop->location();
        }
        return std::nullopt;
    }

    // The end of the most characters of [start, end) that fit on the line
    // from `x`, at least one character with its marks. The cut is searched
    // for, doubling and then halving, so that a long word costs a number of
    // measurements that grows with the logarithm of a line's length.
    NSUInteger clusterCut(NSUInteger start, NSUInteger end, CGFloat x) const
    {
        auto clusters = breakIterator(UBRK_CHARACTER, characters_.data() + start, end - start);
        if (!clusters)
            return end;
        std::vector<NSUInteger> ends;
        auto reaches = [&](std::size_t index) {
            while (ends.size() <= index) {
                const int32_t boundary = ubrk_next(clusters.get());
                if (boundary == UBRK_DONE)
                    return false;
                ends.push_back(start + static_cast<NSUInteger>(boundary));
            }
            return true;
        };
        auto fits = [&](std::size_t index) { return advance(start, ends[index], x) <= width_ + tolerance; };
        if (!reaches(0))
            return end;
        std::size_t fitting = 0, probe = 1;
        while (reaches(probe) && fits(probe)) {
            fitting = probe;
            probe *= 2;
        }
        for (std::size_t tooLong = std::min(probe, ends.size()); tooLong - fitting > 1;) {
            const std::size_t middle = fitting + (tooLong - fitting) / 2;
            (fits(middle) ? fitting : tooLong) = middle;
        }
        return ends[fitting];
    }

    const NSAttributedString& text_;
    const std::u16string& characters_;
    NSRange paragraph_;
    CGFloat width_;
    Ref<NSParagraphStyle> style_;
};

} // namespace

TextLayout::TextLayout(const NSAttributedString& text, CGFloat width) : width_(width)
{
    const auto string = text.string();
    const auto& characters = string->characters();
    // The break iterators and the bidirectional algorithm count in 32 bits.
    if (characters.size() > INT32_MAX)
        return;
    Bidi bidi(ubidi_open());
    CGFloat y = 0;
    for (NSUInteger start = 0; start < characters.size();) {
        NSUInteger end = start;
        while (end < characters.size() && !separatorLength(characters, end))
            ++end;
        const NSUInteger separator = end < characters.size() ? separatorLength(characters, end) : 0;
        const NSRange paragraph = NSMakeRange(start, end - start);

        ParagraphSetter setter(text, characters, paragraph, width);
        UErrorCode status = U_ZERO_ERROR;
        ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(characters.data() + start), static_cast<int32_t>(paragraph.length), UBIDI_LTR, nullptr, &status);
        NSUInteger lineStart = start;
        for (NSUInteger lineEnd : setter.breakLines()) {
            CGFloat height = 0;
            auto fragments = U_SUCCESS(status) ? setter.fragments(lineStart, lineEnd, lineStart == start, bidi.get(), height) : std::vector<Fragment>{};
            const NSUInteger length = lineEnd - lineStart + (lineEnd == end ? separator : 0);
            lines_.push_back(Line{NSMakeRange(lineStart, length), y, height, std::move(fragments)});
            y += height;
            lineStart = lineEnd;
        }
        start = end + separator;
    }
}
