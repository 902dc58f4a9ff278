#include "appkit/NSImage.h"

#include "appkit/NSGraphicsContext.h"
#include "appkit/TIFFImageCodec.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSArray.h"
#include "foundation/NSData.h"
#include "foundation/NSException.h"
#include "foundation/NSString.h"

#include <cairo.h>

#include <cmath>

namespace {

const auto imageRegistration = registerClass<NSImage>("NSImage", "");

// Pixels for a length in points; nothing for lengths that are not positive
// numbers, and -1 beyond anything an image can hold.
std::int64_t pixelsFor(double points)
{
    if (!(points > 0))
        return 0;
    const double pixels = std::ceil(points);
    return pixels > double(NSBitmapImageRep::kMaximumPixelsPerSide) ? -1 : static_cast<std::int64_t>(pixels);
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

} // namespace

struct NSImage::Focus {
    Surface surface;
    Ref<NSGraphicsContext> previous;
};

NSImage::NSImage(NSSize size) : size_(size) {}

NSImage::~NSImage() = default;

Ref<NSImage> NSImage::imageWithBitmap(Ref<NSBitmapImageRep> bitmap)
{
    if (!bitmap)
        return nullptr;
    auto image = std::make_shared<NSImage>(bitmap->size());
    image->bitmap_ = std::move(bitmap);
    image->valid_.store(true, std::memory_order_release);
    return image;
}

Ref<NSImage> NSImage::initWithContentsOfFile(const Ref<NSString>& path)
{
    if (!path)
        return nullptr;
    auto bytes = HostFileSystem::readFile(HostFileSystem::hostPath(*path), HostFileSystem::ReadLimit::image);
    if (!bytes)
        return nullptr;
    return imageWithFileContents(HostFileSystem::HeldContents::holding(std::move(*bytes)));
}

Ref<NSImage> NSImage::initWithContentsOfFile(const HostFileSystem::Folder& folder, const std::string& name, HostFileSystem::ContentsArena& arena)
{
    return imageWithFileContents(folder.readFile(name, HostFileSystem::ReadLimit::image, arena));
}

Ref<NSImage> NSImage::imageWithFileContents(std::optional<HostFileSystem::HeldContents> contents)
{
    if (!contents)
        return nullptr;
    if (auto pixels = TIFFImageCodec::checkOwnLayout(contents->bytes())) {
        auto image = std::make_shared<NSImage>(NSMakeSize(pixels->wide, pixels->high));
        image->file_ = std::move(*contents);
        image->valid_.store(true, std::memory_order_release);
        return image;
    }
    return imageWithBitmap(TIFFImageCodec::decodeWithLibtiff(contents->bytes()));
}

const Ref<NSBitmapImageRep>& NSImage::bitmap() const
{
    std::call_once(decoded_, [this] {
        if (file_.empty())
            return;
        // Checked when read: decoding does not fail.
        bitmap_ = TIFFImageCodec::decodeOwnLayout(file_.bytes());
        file_ = {};
    });
    return bitmap_;
}

Ref<NSImage> NSImage::initWithData(const Ref<NSData>& data) { return imageWithBitmap(NSBitmapImageRep::imageRepWithData(data)); }

Ref<NSArray> NSImage::representations() const
{
    const auto& pixels = bitmap();
    return pixels ? NSArray::arrayWithObjects({pixels}) : NSArray::array();
}

void NSImage::lockFocus()
{
    if (focus_)
        throw NSException(NSInternalInconsistencyException, "lockFocus on an image that has the focus already");
    const std::int64_t wide = pixelsFor(size_.width);
    const std::int64_t high = pixelsFor(size_.height);
    if (wide < 0 || high < 0 || !NSBitmapImageRep::canHold(wide, high))
        throw NSException(NSImageCacheException, "Cannot lock focus on an image of " + std::to_string(size_.width) + " x " + std::to_string(size_.height) + " points: it would be more pixels than an image can hold");

    // Drawing always gets full colour; unlockFocus keeps the result as
    // coverage when nothing but black was drawn, so callers need not say
    // beforehand what they will draw.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(wide), static_cast<int>(high)), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw NSException(NSImageCacheException, "Cannot lock focus on an image: no memory for its pixels");
    if (const auto& pixels = bitmap(); pixels && pixels->pixelsWide() == wide && pixels->pixelsHigh() == high) {
        cairo_surface_flush(surface.get());
        pixels->getPremultipliedARGB(cairo_image_surface_get_data(surface.get()), static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())));
        cairo_surface_mark_dirty(surface.get());
    }

    cairo_t* cairo = cairo_create(surface.get());
    // Subpixel antialiasing colours the edges of glyphs for one background
    // and one screen; on a transparent image that may be shown anywhere it is
    // wrong, and it would also make black text colour.
    auto fontOptions = std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)>(cairo_font_options_create(), &cairo_font_options_destroy);
    cairo_font_options_set_antialias(fontOptions.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cairo, fontOptions.get());
    auto context = std::make_shared<NSGraphicsContext>(cairo, NSMakeSize(double(wide), double(high)));

    focus_ = std::make_unique<Focus>(Focus{std::move(surface), NSGraphicsContext::currentContext()});
    NSGraphicsContext::setCurrentContext(context);
}

void NSImage::unlockFocus()
{
    if (!focus_)
        throw NSException(NSInternalInconsistencyException, "unlockFocus on an image without the focus");
    auto focus = std::move(focus_);
    cairo_surface_t* surface = focus->surface.get();
    cairo_surface_flush(surface);
    // The pixels are copied out rather than kept with the surface: a context
    // that somebody still holds may go on drawing into it without harm, and
    // the image keeps only the compact form.
    bitmap_ = NSBitmapImageRep::imageRepWithPremultipliedARGB(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), cairo_image_surface_get_data(surface),
        static_cast<std::size_t>(cairo_image_surface_get_stride(surface)));
    valid_.store(true, std::memory_order_release);
    NSGraphicsContext::setCurrentContext(focus->previous);
}

Ref<NSData> NSImage::TIFFRepresentation() const
{
    const auto& pixels = bitmap();
    return pixels ? pixels->TIFFRepresentation() : nullptr;
}

Ref<NSData> NSImage::TIFFRepresentationUsingCompression(NSTIFFCompression compression, float factor) const
{
    const auto& pixels = bitmap();
    return pixels ? pixels->TIFFRepresentationUsingCompression(compression, factor) : nullptr;
}
