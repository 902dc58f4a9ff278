#pragma once
// Where the lines of a laid-out text go on printed sheets, as a print info
// says, and the PDF document of those sheets.
//
// A page holds the lines that fit between its top and bottom margins, at
// least one; a line is never cut across two pages. The text's block, from
// the leftmost to the rightmost thing its lines show, is centred between
// the side margins when the print info centres horizontally and the block
// fits there, and otherwise begins at the left margin, as the view would
// at its own width. Vertical centring centres each page's lines between
// its top and bottom margins; without it they hang from the top margin.
// An empty text is one blank page.

#include "appkit/NSGeometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class NSAttributedString;
class NSPrintInfo;
class TextLayout;
typedef struct _cairo cairo_t;

class TextPagination {
public:
    struct Page {
        std::size_t firstLine;
        std::size_t endLine;
        // Where the layout's top left lies, from the sheet's top left.
        NSPoint origin;
    };

    // Keeps the text and the layout, which must outlive it.
    TextPagination(const NSAttributedString& text, const TextLayout& layout, const NSPrintInfo& printInfo);

    NSSize paperSize() const { return paperSize_; }
    const std::vector<Page>& pages() const { return pages_; }

    // The pages as a PDF document, the text in its own fonts; empty when
    // cairo could not make one (a sheet of no size).
    std::vector<std::uint8_t> pdf() const;
    // Draws one page on a sheet whose top left is the context's origin, in
    // points, y downwards: what pdf() puts on that page, for a print dialog
    // that hands out a context per page.
    void drawPage(cairo_t* cairo, std::size_t page) const;

private:
    const NSAttributedString& text_;
    const TextLayout& layout_;
    NSSize paperSize_;
    std::vector<Page> pages_;
};
