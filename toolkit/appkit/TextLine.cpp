#include "appkit/TextLine.h"

#include "appkit/FontFace.h"
#include "appkit/FontFallback.h"
#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>

namespace {

struct BufferFree {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};
struct FontOptionsFree {
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

// One buffer per thread, reused by every line that the thread shapes.
hb_buffer_t* shapingBuffer()
{
    thread_local std::unique_ptr<hb_buffer_t, BufferFree> buffer(hb_buffer_create());
    hb_buffer_reset(buffer.get());
    return buffer.get();
}

char32_t characterAt(const std::u16string& text, NSUInteger index, NSUInteger end, NSUInteger& next)
{
    char16_t unit = text[index];
    next = index + 1;
    if (unit >= 0xD800 && unit < 0xDC00 && next < end && text[next] >= 0xDC00 && text[next] < 0xE000) {
        char32_t character = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[next]) - 0xDC00);
        ++next;
        return character;
    }
    return unit >= 0xD800 && unit < 0xE000 ? U'\uFFFD' : char32_t(unit);
}

// Marks, joiners, variation selectors and control characters belong with
// the character before them: they go to its face rather than to one of
// their own, so that a cluster is shaped in one font.
bool clingsToPrevious(hb_unicode_funcs_t* unicode, char32_t character)
{
    switch (hb_unicode_general_category(unicode, character)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
        return true;
    default:
        return false;
    }
}

bool isRealScript(hb_script_t script) { return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN; }

// Where black text may go into an image's pixels directly: an image in
// full colour that the toolkit draws into with grey antialiasing, seen
// without scaling, painted over, and clipped to at most one rectangle.
struct ImageTarget {
    cairo_surface_t* surface = nullptr;
    std::uint8_t* pixels = nullptr;
    int stride = 0;
    // The device pixel of user space's origin, and what may be painted.
    double originX = 0, originY = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

bool imageTargetOf(cairo_t* cairo, const cairo_font_options_t* options, ImageTarget& target)
{
    // Within a group, drawing goes to the group's own surface.
    cairo_surface_t* surface = cairo_get_target(cairo);
    if (cairo_get_group_target(cairo) != surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32
        || cairo_font_options_get_antialias(options) != CAIRO_ANTIALIAS_GRAY || cairo_get_operator(cairo) != CAIRO_OPERATOR_OVER)
        return false;
    cairo_matrix_t matrix;
    cairo_get_matrix(cairo, &matrix);
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
    if (matrix.xx != 1 || matrix.yy != 1 || matrix.xy != 0 || matrix.yx != 0 || scaleX != 1 || scaleY != 1)
        return false;
    target.originX = matrix.x0 + offsetX;
    target.originY = matrix.y0 + offsetY;
    target.right = cairo_image_surface_get_width(surface);
    target.bottom = cairo_image_surface_get_height(surface);
    std::unique_ptr<cairo_rectangle_list_t, decltype(&cairo_rectangle_list_destroy)> clip(cairo_copy_clip_rectangle_list(cairo), &cairo_rectangle_list_destroy);
    if (clip->status != CAIRO_STATUS_SUCCESS || clip->num_rectangles > 1)
        return false;
    if (clip->num_rectangles == 0)
        target.right = target.bottom = 0;
    else {
        // A clip across pixels covers some of them in part, which cairo
        // weighs in.
        const cairo_rectangle_t& box = clip->rectangles[0];
        const double edges[] = {box.x + target.originX, box.y + target.originY, box.x + box.width + target.originX, box.y + box.height + target.originY};
        for (double edge : edges)
            if (edge != std::floor(edge))
                return false;
        target.left = std::max(0, static_cast<int>(edges[0]));
        target.top = std::max(0, static_cast<int>(edges[1]));
        target.right = std::min(target.right, static_cast<int>(edges[2]));
        target.bottom = std::min(target.bottom, static_cast<int>(edges[3]));
    }
    target.surface = surface;
    target.pixels = cairo_image_surface_get_data(surface);
    target.stride = cairo_image_surface_get_stride(surface);
    return target.pixels != nullptr;
}

// Pixman's product of two 8-bit fractions, rounded as it rounds.
inline std::uint32_t multiply(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Black laid over the pixels of one row through `coverage`, as pixman lays
// it (OVER, premultiplied).
void blackOver(std::uint32_t* row, const std::uint8_t* coverage, int count)
{
    for (int x = 0; x < count; ++x) {
        const std::uint32_t m = coverage[x];
        const std::uint32_t pixel = row[x];
        // Most pixels of a sample are not covered, wholly covered, or
        // covered on nothing yet.
        if (m == 0)
            continue;
        if (m == 255 || pixel == 0) {
            row[x] = m << 24;
            continue;
        }
        const std::uint32_t keep = 255 - m;
        const std::uint32_t alpha = std::min<std::uint32_t>(255, m + multiply(pixel >> 24, keep));
        row[x] = alpha << 24 | multiply((pixel >> 16) & 0xff, keep) << 16 | multiply((pixel >> 8) & 0xff, keep) << 8 | multiply(pixel & 0xff, keep);
    }
}

struct ScaledFontUnlock {
    cairo_scaled_font_t* font;
    ~ScaledFontUnlock() { cairo_ft_scaled_font_unlock_face(font); }
};

// A glyph's coverage at its place in the image: `wide` x `high` bytes from
// `at` in the run's coverage.
struct PlacedGlyph {
    int x, y, wide, high;
    std::size_t at;
};

// Draws one run's glyphs into the image's pixels exactly as cairo draws
// them there, without filling cairo's glyph caches, which a sample in a
// face drawn once pays for in full and never uses: each glyph's outline
// rendered into its box widened to whole pixels, at its origin rounded to
// a pixel; glyphs whose ink meets that of the glyphs before them gathered
// into one mask first, the others laid on one by one. False, with nothing
// drawn, for a face that cairo must draw itself: one with colour or bitmap
// glyphs, or a variable one.
bool drawIntoPixels(cairo_t* cairo, const ImageTarget& target, const std::vector<cairo_glyph_t>& glyphs)
{
    cairo_scaled_font_t* font = cairo_get_scaled_font(cairo);
    FT_Face face = cairo_ft_scaled_font_lock_face(font);
    if (!face)
        return false;
    ScaledFontUnlock unlock{font};
    // Cairo sets a variable font's axes at every glyph it loads.
    if (FT_HAS_COLOR(face) || FT_HAS_MULTIPLE_MASTERS(face))
        return false;

    // Each glyph of the run rendered once, however often it comes.
    struct Rendered {
        unsigned index;
        bool drawable;
        FT_BBox ink;
        int left, top, wide, high; // of its coverage, from its origin
        std::size_t at;
    };
    thread_local std::vector<Rendered> rendered;
    thread_local std::vector<PlacedGlyph> placed;
    thread_local std::vector<std::uint8_t> coverage;
    rendered.clear();
    placed.clear();
    coverage.clear();
    auto render = [&](unsigned index) -> std::optional<Rendered> {
        Rendered glyph{index, false, {}, 0, 0, 0, 0, 0};
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_NORMAL) != 0)
            return glyph;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
            return std::nullopt;
        FT_Outline_Get_CBox(&slot->outline, &glyph.ink);
        const FT_BBox box{glyph.ink.xMin & -64, glyph.ink.yMin & -64, (glyph.ink.xMax + 63) & -64, (glyph.ink.yMax + 63) & -64};
        glyph.drawable = true;
        glyph.left = static_cast<int>(box.xMin >> 6);
        glyph.top = static_cast<int>(box.yMax >> 6);
        glyph.wide = static_cast<int>((box.xMax - box.xMin) >> 6);
        glyph.high = static_cast<int>((box.yMax - box.yMin) >> 6);
        if (glyph.wide <= 0 || glyph.high <= 0)
            return glyph;
        glyph.at = coverage.size();
        coverage.resize(glyph.at + std::size_t(glyph.wide) * glyph.high);
        FT_Bitmap bitmap{};
        bitmap.rows = static_cast<unsigned>(glyph.high);
        bitmap.width = static_cast<unsigned>(glyph.wide);
        bitmap.pitch = glyph.wide;
        bitmap.buffer = coverage.data() + glyph.at;
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Outline_Translate(&slot->outline, -box.xMin, -box.yMin);
        if (FT_Outline_Get_Bitmap(slot->library, &slot->outline, &bitmap) != 0)
            return std::nullopt;
        return glyph;
    };

    // The ink of the glyphs so far, in pixels, for the test of overlap.
    double inkLeft = INFINITY, inkTop = INFINITY, inkRight = -INFINITY, inkBottom = -INFINITY;
    bool overlap = false;
    for (const auto& glyph : glyphs) {
        auto found = std::find_if(rendered.begin(), rendered.end(), [&](const Rendered& known) { return known.index == glyph.index; });
        if (found == rendered.end()) {
            auto made = render(static_cast<unsigned>(glyph.index));
            if (!made)
                return false;
            found = rendered.insert(rendered.end(), *made);
        }
        const Rendered& shape = *found;
        if (!shape.drawable)
            continue;
        const double originX = std::floor(glyph.x + target.originX + 0.5);
        const double originY = std::floor(glyph.y + target.originY + 0.5);
        const double left = originX + shape.ink.xMin / 64.0, right = originX + shape.ink.xMax / 64.0;
        const double top = originY - shape.ink.yMax / 64.0, bottom = originY - shape.ink.yMin / 64.0;
        if (!overlap && left != right && top != bottom)
            overlap = right > inkLeft && left < inkRight && bottom > inkTop && top < inkBottom;
        inkLeft = std::min(inkLeft, left);
        inkRight = std::max(inkRight, right);
        inkTop = std::min(inkTop, top);
        inkBottom = std::max(inkBottom, bottom);
        if (shape.wide > 0 && shape.high > 0)
            placed.push_back(PlacedGlyph{static_cast<int>(originX) + shape.left, static_cast<int>(originY) - shape.top, shape.wide, shape.high, shape.at});
    }

    // What of a glyph lies inside the clip.
    auto clipped = [&](const PlacedGlyph& glyph, int& fromX, int& toX, int& fromY, int& toY) {
        fromX = std::max(glyph.x, target.left);
        toX = std::min(glyph.x + glyph.wide, target.right);
        fromY = std::max(glyph.y, target.top);
        toY = std::min(glyph.y + glyph.high, target.bottom);
        return fromX < toX && fromY < toY;
    };
    // Cairo is told that the pixels change under it.
    cairo_surface_flush(target.surface);
    struct MarkDirty {
        cairo_surface_t* surface;
        ~MarkDirty() { cairo_surface_mark_dirty(surface); }
    } markDirty{target.surface};
    if (!overlap) {
        for (const auto& glyph : placed) {
            int fromX, toX, fromY, toY;
            if (!clipped(glyph, fromX, toX, fromY, toY))
                continue;
            for (int y = fromY; y < toY; ++y)
                blackOver(reinterpret_cast<std::uint32_t*>(target.pixels + std::size_t(y) * target.stride) + fromX,
                    coverage.data() + glyph.at + std::size_t(y - glyph.y) * glyph.wide + (fromX - glyph.x), toX - fromX);
        }
        return true;
    }

    // Overlapping coverage adds up, to full at most, before black goes on.
    int maskLeft = INT_MAX, maskTop = INT_MAX, maskRight = INT_MIN, maskBottom = INT_MIN;
    for (const auto& glyph : placed) {
        int fromX, toX, fromY, toY;
        if (!clipped(glyph, fromX, toX, fromY, toY))
            continue;
        maskLeft = std::min(maskLeft, fromX);
        maskRight = std::max(maskRight, toX);
        maskTop = std::min(maskTop, fromY);
        maskBottom = std::max(maskBottom, toY);
    }
    if (maskLeft >= maskRight)
        return true;
    const int maskWide = maskRight - maskLeft;
    thread_local std::vector<std::uint8_t> mask;
    mask.assign(std::size_t(maskWide) * (maskBottom - maskTop), 0);
    for (const auto& glyph : placed) {
        int fromX, toX, fromY, toY;
        if (!clipped(glyph, fromX, toX, fromY, toY))
            continue;
        for (int y = fromY; y < toY; ++y) {
            const std::uint8_t* in = coverage.data() + glyph.at + std::size_t(y - glyph.y) * glyph.wide;
            std::uint8_t* out = mask.data() + std::size_t(y - maskTop) * maskWide - maskLeft;
            for (int x = fromX; x < toX; ++x)
                out[x] = static_cast<std::uint8_t>(std::min(255u, unsigned(out[x]) + in[x - glyph.x]));
        }
    }
    for (int y = maskTop; y < maskBottom; ++y)
        blackOver(reinterpret_cast<std::uint32_t*>(target.pixels + std::size_t(y) * target.stride) + maskLeft, mask.data() + std::size_t(y - maskTop) * maskWide, maskWide);
    return true;
}

} // namespace

TextLine::TextLine(const NSAttributedString& text)
{
    const auto string = text.string();
    const auto& characters = string->characters();
    Ref<NSFont> defaultFont;
    for (NSUInteger index = 0; index < characters.size();) {
        NSRange range;
        auto font = cast<NSFont>(text.attribute(NSFontAttributeName, index, &range));
        // Text without a font is set in the user's font at its default
        // size, as the platform sets it in Helvetica 12.
        if (!font) {
            if (!defaultFont)
                defaultFont = NSFont::userFontOfSize(0);
            font = defaultFont;
        }
        if (font)
            layOut(characters, range, font->face(), font->pointSize());
        index = NSMaxRange(range);
    }
}

void TextLine::layOut(const std::u16string& text, NSRange range, const std::shared_ptr<const FontFace>& primary, double pointSize)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::shared_ptr<const FontFace> current;
    hb_script_t currentScript = HB_SCRIPT_COMMON;
    NSUInteger start = range.location;
    const NSUInteger end = NSMaxRange(range);
    for (NSUInteger index = start, next = start; index < end; index = next) {
        char32_t character = characterAt(text, index, end, next);
        bool clinging = clingsToPrevious(unicode, character);
        std::shared_ptr<const FontFace> chosen;
        if (clinging && current && current->hasGlyph(character))
            chosen = current;
        else if (primary->hasGlyph(character))
            chosen = primary;
        else if (clinging)
            chosen = current ? current : primary;
        else if (auto fallback = FontFallback::faceFor(character))
            chosen = std::move(fallback);
        else
            chosen = primary;

        // Runs are split where the script changes too: HarfBuzz shapes a
        // run in one script, taken from its first letter.
        hb_script_t script = hb_unicode_script(unicode, character);
        bool scriptChanges = isRealScript(script) && isRealScript(currentScript) && script != currentScript;
        if (current && (chosen != current || scriptChanges)) {
            shape(text, start, index, current, pointSize);
            start = index;
            currentScript = HB_SCRIPT_COMMON;
        }
        current = std::move(chosen);
        if (isRealScript(script) && !isRealScript(currentScript))
            currentScript = script;
    }
    if (current)
        shape(text, start, end, current, pointSize);
}

void TextLine::shape(const std::u16string& text, NSUInteger start, NSUInteger end, const std::shared_ptr<const FontFace>& face, double pointSize)
{
    if (text.size() > INT_MAX)
        return;
    hb_buffer_t* buffer = shapingBuffer();
    // The whole text goes in as context, so that shaping at the edges of
    // the run sees its neighbours.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), static_cast<int>(text.size()), static_cast<unsigned>(start),
        static_cast<int>(end - start));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face->shaper(), buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const double scale = pointSize / face->unitsPerEm();
    Run run{face, pointSize, {}};
    run.glyphs.reserve(count);
    for (unsigned glyph = 0; glyph < count; ++glyph) {
        run.glyphs.push_back(Glyph{infos[glyph].codepoint, width_ + positions[glyph].x_offset * scale, -positions[glyph].y_offset * scale});
        width_ += positions[glyph].x_advance * scale;
    }
    ascent_ = std::max(ascent_, face->ascender() * scale);
    height_ = std::max(height_, (face->ascender() - face->descender() + face->lineGap()) * scale);
    runs_.push_back(std::move(run));
}

void TextLine::draw(cairo_t* cairo, CGFloat left, CGFloat top) const
{
    if (runs_.empty())
        return;
    cairo_save(cairo);
    // Hinting would move every glyph to the pixel grid, and make a third of
    // the cost of a sample; the samples are small pictures, not text to read
    // for long, and their measured size must hold.
    std::unique_ptr<cairo_font_options_t, FontOptionsFree> options(cairo_font_options_create());
    cairo_get_font_options(cairo, options.get());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cairo, options.get());
    cairo_set_source_rgb(cairo, 0, 0, 0);

    ImageTarget image;
    const bool intoPixels = imageTargetOf(cairo, options.get(), image);

    const double baseline = top + ascent_;
    std::vector<cairo_glyph_t> glyphs;
    for (const auto& run : runs_) {
        std::lock_guard drawing(run.face->drawing());
        cairo_set_font_face(cairo, run.face->cairoFace());
        cairo_set_font_size(cairo, run.pointSize);
        glyphs.clear();
        for (const auto& glyph : run.glyphs)
            glyphs.push_back(cairo_glyph_t{glyph.index, left + glyph.x, baseline + glyph.y});
        if (!intoPixels || run.face->drawnBefore() || !drawIntoPixels(cairo, image, glyphs))
            cairo_show_glyphs(cairo, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    cairo_restore(cairo);
}
