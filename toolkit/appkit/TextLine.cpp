#include "appkit/TextLine.h"

#include "appkit/FontFace.h"
#include "appkit/FontFallback.h"
#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"

#include <cairo.h>
#include <hb.h>

#include <algorithm>
#include <climits>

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

    const double baseline = top + ascent_;
    std::vector<cairo_glyph_t> glyphs;
    for (const auto& run : runs_) {
        cairo_set_font_face(cairo, run.face->cairoFace());
        cairo_set_font_size(cairo, run.pointSize);
        glyphs.clear();
        for (const auto& glyph : run.glyphs)
            glyphs.push_back(cairo_glyph_t{glyph.index, left + glyph.x, baseline + glyph.y});
        cairo_show_glyphs(cairo, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    cairo_restore(cairo);
}
