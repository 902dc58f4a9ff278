/*
 * The constructor does all the measuring: it finds one left edge for the whole text, then walks
 * the lines once, giving each page the longest run that fits. drawPage() replays a stored page,
 * and pdf() calls it for every page on a cairo surface that streams into a byte vector. The text
 * and layout are held by reference, so the stored line indexes hold only while neither changes.
 */
#include "appkit/TextPagination.h"

#include "appkit/NSPrintInfo.h"
#include "appkit/TextLayout.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <memory>

namespace {

// Line positions are sums of fractional heights: a page exactly as tall as
// its lines must not lose the last one to rounding.
constexpr CGFloat tolerance = 1e-6;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
    void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::vector<std::uint8_t>*>(closure)->insert(static_cast<std::vector<std::uint8_t>*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

TextPagination::TextPagination(const NSAttributedString& text, const TextLayout& layout, const NSPrintInfo& printInfo)
    : text_(text), layout_(layout), paperSize_(printInfo.paperSize())
{
    const auto& lines = layout.lines();

    // Until a line shows something the zeros below are no extent; taking them into the minimum
    // would pull an indented block's left edge to 0.
    bool shows = false;
    CGFloat blockLeft = 0, blockRight = 0;
    for (std::size_t index = 0; index < lines.size(); ++index)
        if (auto extent = layout.visibleExtent(text, index)) {
            blockLeft = shows ? std::min(blockLeft, extent->first) : extent->first;
            blockRight = shows ? std::max(blockRight, extent->second) : extent->second;
            shows = true;
        }
    const CGFloat sideRoom = paperSize_.width - printInfo.leftMargin() - printInfo.rightMargin();
    const CGFloat blockWidth = blockRight - blockLeft;
    CGFloat left = printInfo.leftMargin();
    // Subtracting blockLeft centres what shows, not the layout's edge: with 500 between margins of
    // 50 and a block from 20 to 320, left is 50 + 100 - 20 = 130, so the block begins at 150 and
    // ends at 450.
    if (printInfo.isHorizontallyCentered() && blockWidth <= sideRoom + tolerance)
        left += (sideRoom - blockWidth) / 2 - blockLeft;

    const CGFloat top = printInfo.topMargin();
    const CGFloat room = std::max<CGFloat>(paperSize_.height - top - printInfo.bottomMargin(), 0);
    auto place = [&](std::size_t first, std::size_t end) {
        const CGFloat start = first < end ? lines[first].y : 0;
        const CGFloat height = first < end ? lines[end - 1].y + lines[end - 1].height - start : 0;
        CGFloat pageTop = top;
        if (printInfo.isVerticallyCentered() && height <= room)
            pageTop += (room - height) / 2;
        // The origin is that of the whole layout, so a page starting at y 40 under a top margin of
        // 72 gets 32, which brings its first line to 72.
        pages_.push_back(Page{first, end, NSMakePoint(left, pageTop - start)});
    };
    if (lines.empty()) {
        place(0, 0);
        return;
    }
    for (std::size_t first = 0; first < lines.size();) {
        // Taking the first line unmeasured guarantees progress even when it is taller than the
        // room.
        std::size_t end = first + 1;
        while (end < lines.size() && lines[end].y + lines[end].height - lines[first].y <= room + tolerance)
            ++end;
        place(first, end);
        first = end;
    }
}

void TextPagination::drawPage(cairo_t* cairo, std::size_t index) const
{
    const Page& page = pages_.at(index);
    layout_.draw(cairo, text_, page.firstLine, page.endLine, page.origin.x, page.origin.y);
}

std::vector<std::uint8_t> TextPagination::pdf() const
{
    // Declared before the surface so that it outlives it: destroying an unfinished surface on an
    // early return can still write here.
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_pdf_surface_create_for_stream(appendTo, &bytes, paperSize_.width, paperSize_.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    {
        std::unique_ptr<cairo_t, CairoDestroy> cairo(cairo_create(surface.get()));
        for (std::size_t page = 0; page < pages_.size(); ++page) {
            drawPage(cairo.get(), page);
            cairo_show_page(cairo.get());
        }
        if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS)
            return {};
    }
    // Finishing writes the rest of the document through appendTo(), so the bytes are complete, and
    // the status final, only afterwards.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    return bytes;
}
