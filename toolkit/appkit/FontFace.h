#pragma once
// One face of a font file, shared by every font of that face at every size
// while any of them is in use: the mapped file, HarfBuzz's face and font for
// shaping, and the FreeType face under cairo's font face for drawing. A face
// lives as long as its users hold it, and a few recently used ones longer.
//
// Threads: a face is immutable once loaded, and ends on whichever thread
// lets go of it last. Shaping uses HarfBuzz's own OpenType tables on the
// mapped file, which is safe from any thread, so measuring never touches
// FreeType. The FreeType face is used for drawing alone, by cairo and by
// the toolkit's drawing into images, which take turns (drawing()); opening
// and closing FreeType faces, which the one FreeType library does not
// allow concurrently, happen under the engine's library lock. Cairo may keep its font face in its
// caches after the face ends; the FreeType face and the mapped file go with
// cairo's font face.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct hb_font_t;
typedef struct _cairo_font_face cairo_font_face_t;

class FontFace {
public:
    // Face `index` of `file` (a Linux path; a named instance of a variable
    // font in the upper 16 bits, as FreeType counts). nullptr when the file
    // is missing, damaged or truncated, not a regular file, or not an
    // OpenType or TrueType font.
    static std::shared_ptr<const FontFace> load(const std::string& file, unsigned index);

    struct Key {
    private:
        friend class FontFace;
        Key() = default;
    };
    explicit FontFace(Key) {}
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Shapes in font units: its scale is the units per em.
    hb_font_t* shaper() const { return shaper_.get(); }
    cairo_font_face_t* cairoFace() const { return cairoFace_.get(); }
    bool hasGlyph(char32_t character) const;

    // Whether the face was drawn before, and from now on it was. Cairo
    // keeps the glyphs of the faces it draws for later drawings; a face
    // drawn for the first time has none kept, and is drawn without them.
    bool drawnBefore() const { return drawn_.exchange(true, std::memory_order_relaxed); }
    // Held while the face is drawn. Cairo locks the FreeType face for its
    // own drawing, but hands it to others to use unlocked: the toolkit's
    // drawings of one face, with cairo or without, take turns.
    std::mutex& drawing() const { return drawing_; }

    // In font units; the descender is negative.
    double unitsPerEm() const { return unitsPerEm_; }
    double ascender() const { return ascender_; }
    double descender() const { return descender_; }
    double lineGap() const { return lineGap_; }

private:
    static std::unique_ptr<FontFace> open(const std::string& file, unsigned index);

    struct ShaperFree {
        void operator()(hb_font_t* font) const;
    };
    struct CairoFaceFree {
        void operator()(cairo_font_face_t* face) const;
    };

    std::unique_ptr<hb_font_t, ShaperFree> shaper_;
    std::unique_ptr<cairo_font_face_t, CairoFaceFree> cairoFace_;
    double unitsPerEm_ = 0;
    double ascender_ = 0;
    double descender_ = 0;
    double lineGap_ = 0;
    mutable std::atomic<bool> drawn_ = false;
    mutable std::mutex drawing_;
};
