#include "appkit/FontFace.h"

#include "foundation/Immortal.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <utility>

namespace {

struct BlobFree {
    void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct HarfBuzzFaceFree {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobFree>;

// FreeType allows one library to serve every thread so long as faces are
// opened and closed one at a time.
class FreeTypeLibrary {
public:
    FreeTypeLibrary()
    {
        if (FT_Init_FreeType(&library_) != 0)
            library_ = nullptr;
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    ~FreeTypeLibrary()
    {
        if (library_)
            FT_Done_FreeType(library_);
    }

    FT_Face openFace(std::span<const std::uint8_t> bytes, unsigned index)
    {
        std::lock_guard lock(mutex_);
        FT_Face face = nullptr;
        if (!library_ || FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(index), &face) != 0)
            return nullptr;
        return face;
    }

    void closeFace(FT_Face face)
    {
        std::lock_guard lock(mutex_);
        FT_Done_Face(face);
    }

private:
    std::mutex mutex_;
    FT_Library library_ = nullptr;
};

// Cairo may finish a face from its caches at any time until the process
// ends, so the library outlives every static destructor.
FreeTypeLibrary& freeType()
{
    static Immortal<FreeTypeLibrary> library;
    return *library;
}

struct FreeTypeFaceClose {
    void operator()(FT_FaceRec_* face) const { freeType().closeFace(face); }
};
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, FreeTypeFaceClose>;

// What cairo's font face keeps alive: the FreeType face and the mapped file
// under it. Cairo may hold its font face in its caches after we let go, so
// these go when cairo says the face is finished.
struct UnderCairoFace {
    Blob file;
    FreeTypeFace face;
};
const cairo_user_data_key_t underCairoFaceKey{};

void releaseUnderCairoFace(void* under) { std::unique_ptr<UnderCairoFace>(static_cast<UnderCairoFace*>(under)); }

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// FreeType and HarfBuzz both open a font whose end is cut off so long as
// its table directory is whole, and then draw what they find; a font copied
// only in part should rather read as absent.
bool tablesLieInside(std::span<const std::uint8_t> bytes, unsigned faceIndex)
{
    auto fits = [&](std::uint64_t offset, std::uint64_t length) { return offset + length <= bytes.size(); };
    std::uint64_t directory = 0;
    if (!fits(0, 12))
        return false;
    if (bigEndian32(bytes, 0) == 0x74746366) { // 'ttcf', a collection of faces
        std::uint64_t faces = bigEndian32(bytes, 8);
        if (faceIndex >= faces || !fits(12, 4 * faces))
            return false;
        directory = bigEndian32(bytes, 12 + 4 * std::size_t(faceIndex));
    }
    if (!fits(directory, 12))
        return false;
    std::uint64_t tables = bigEndian32(bytes, directory + 4) >> 16;
    if (!fits(directory + 12, 16 * tables))
        return false;
    for (std::uint64_t table = 0; table < tables; ++table) {
        auto record = directory + 12 + 16 * table;
        if (!fits(bigEndian32(bytes, record + 8), bigEndian32(bytes, record + 12)))
            return false;
    }
    return true;
}

} // namespace

void FontFace::ShaperFree::operator()(hb_font_t* font) const { hb_font_destroy(font); }
void FontFace::CairoFaceFree::operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }

std::unique_ptr<FontFace> FontFace::open(const std::string& file, unsigned index)
{
    Blob blob(hb_blob_create_from_file_or_fail(file.c_str()));
    if (!blob)
        return nullptr;
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data), length);
    const unsigned faceInFile = index & 0xffff;
    const unsigned namedInstance = index >> 16;
    if (!tablesLieInside(bytes, faceInFile))
        return nullptr;

    std::unique_ptr<hb_face_t, HarfBuzzFaceFree> shapingFace(hb_face_create(blob.get(), faceInFile));
    if (hb_face_get_glyph_count(shapingFace.get()) == 0)
        return nullptr;
    auto under = std::make_unique<UnderCairoFace>();
    under->face.reset(freeType().openFace(bytes, index));
    FT_Face ftFace = under->face.get();
    if (!ftFace || !FT_IS_SCALABLE(ftFace))
        return nullptr;
    under->file.reset(hb_blob_reference(blob.get()));

    auto face = std::make_unique<FontFace>(Key());
    face->shaper_.reset(hb_font_create(shapingFace.get()));
    if (namedInstance > 0)
        hb_font_set_var_named_instance(face->shaper(), namedInstance - 1);
    hb_font_make_immutable(face->shaper());
    face->cairoFace_.reset(cairo_ft_font_face_create_for_ft_face(ftFace, FT_LOAD_NO_HINTING));
    if (cairo_font_face_status(face->cairoFace()) != CAIRO_STATUS_SUCCESS
        || cairo_font_face_set_user_data(face->cairoFace(), &underCairoFaceKey, under.get(), &releaseUnderCairoFace) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    under.release();

    hb_position_t ascender = 0, descender = 0, lineGap = 0;
    hb_ot_metrics_get_position_with_fallback(face->shaper(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
    hb_ot_metrics_get_position_with_fallback(face->shaper(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
    hb_ot_metrics_get_position_with_fallback(face->shaper(), HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &lineGap);
    face->unitsPerEm_ = hb_face_get_upem(shapingFace.get());
    face->ascender_ = ascender;
    face->descender_ = descender;
    face->lineGap_ = lineGap;
    return face;
}

std::shared_ptr<const FontFace> FontFace::load(const std::string& file, unsigned index)
{
    struct Loaded {
        std::mutex mutex;
        std::map<std::pair<std::string, unsigned>, std::shared_ptr<const FontFace>> faces;
    };
    static Immortal<Loaded> instance;
    auto& loaded = *instance;

    std::lock_guard lock(loaded.mutex);
    auto key = std::make_pair(file, index);
    if (auto found = loaded.faces.find(key); found != loaded.faces.end())
        return found->second;
    // A file that fails is tried again next time: it may have been repaired
    // or finished copying meanwhile, and failing is cheap.
    std::shared_ptr<const FontFace> face = open(file, index);
    if (face)
        loaded.faces.emplace(std::move(key), face);
    return face;
}

bool FontFace::hasGlyph(char32_t character) const
{
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(shaper(), character, &glyph);
}
