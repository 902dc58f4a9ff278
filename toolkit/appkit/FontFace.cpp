#include "appkit/FontFace.h"

#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <span>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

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

// How many faces stay loaded after their last user lets go.
constexpr std::size_t recentlyUsed = 32;

// No font comes near this; a file that large is no font, and mapping it
// would only spend address space.
constexpr off_t largestFontFile = off_t(1) << 30;

struct Mapping {
    void* address;
    std::size_t length;
};

void unmap(void* mapping)
{
    std::unique_ptr<Mapping> owned(static_cast<Mapping*>(mapping));
    ::munmap(owned->address, owned->length);
}

// The file mapped into memory, or nullptr. Only a regular file is a font:
// opening a FIFO for reading would wait for a writer for ever, and a device
// has no end. Opening without blocking and then asking the descriptor what
// it is leaves no moment in which the path may turn into something else.
Blob mapFile(const std::string& file)
{
    HostFileSystem::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!descriptor || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 || status.st_size > largestFontFile)
        return nullptr;
    const auto length = static_cast<std::size_t>(status.st_size);
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor.get(), 0);
    if (address == MAP_FAILED)
        return nullptr;
    auto mapping = std::make_unique<Mapping>(Mapping{address, length});
    // HarfBuzz calls `unmap` even when it fails to make the blob.
    return Blob(hb_blob_create_or_fail(static_cast<const char*>(address), static_cast<unsigned>(length), HB_MEMORY_MODE_READONLY_MAY_MAKE_WRITABLE,
        mapping.release(), &unmap));
}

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
    Blob blob = mapFile(file);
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
    // Every face in use is found again while anyone holds it, so that the
    // fonts of one face share it. Beyond those, the faces loaded last are
    // kept ready, as a menu's samples and a text's fonts come back to a few
    // faces again and again; the rest are let go, since a process may go
    // through many thousands of font files and each face holds its file's
    // tables and the engine's state for it.
    struct Loaded {
        std::mutex mutex;
        std::map<std::pair<std::string, unsigned>, std::weak_ptr<const FontFace>> faces;
        std::size_t sweepAt = recentlyUsed * 2;
        std::list<std::shared_ptr<const FontFace>> recent;
    };
    static Immortal<Loaded> instance;
    auto& loaded = *instance;

    // Released after the lock: a face's end reaches into FreeType and cairo,
    // which have locks of their own.
    std::shared_ptr<const FontFace> leaving;
    std::lock_guard lock(loaded.mutex);
    auto key = std::make_pair(file, index);
    auto found = loaded.faces.find(key);
    std::shared_ptr<const FontFace> face = found != loaded.faces.end() ? found->second.lock() : nullptr;
    if (!face) {
        // A file that fails is tried again next time: it may have been
        // repaired or finished copying meanwhile, and failing is cheap.
        face = open(file, index);
        if (!face)
            return nullptr;
        if (found != loaded.faces.end())
            found->second = face;
        else
            loaded.faces.emplace(std::move(key), face);
    }

    if (auto at = std::find(loaded.recent.begin(), loaded.recent.end(), face); at != loaded.recent.end())
        loaded.recent.splice(loaded.recent.begin(), loaded.recent, at);
    else {
        loaded.recent.push_front(face);
        if (loaded.recent.size() > recentlyUsed) {
            leaving = std::move(loaded.recent.back());
            loaded.recent.pop_back();
        }
    }

    // Entries of faces that nobody holds any longer are swept out now and
    // then, at sizes that double with what is in use, so that the sweeps
    // cost a constant per load.
    if (loaded.faces.size() >= loaded.sweepAt) {
        std::erase_if(loaded.faces, [](const auto& entry) { return entry.second.expired(); });
        loaded.sweepAt = std::max(recentlyUsed, loaded.faces.size()) * 2;
    }
    return face;
}

bool FontFace::hasGlyph(char32_t character) const
{
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(shaper(), character, &glyph);
}
