#pragma once
// An image of a size in points, one pixel per point: a size with fractions
// is backed by the next whole number of pixels each way, and `size` reports
// the size as given. The pixels come from a file or from drawing between
// lockFocus and unlockFocus; an image that was never drawn has none.
//
// An image read from a file in the toolkit's own layout is checked through
// and through when it is read, but its pixels are decoded only when they
// are first asked for: a menu reads hundreds of samples at a time and shows
// a screenful. The first request may come on any thread.
//
// lockFocus and unlockFocus are sent on one thread; the image is not
// meant to be drawn on two threads at once.

#include "appkit/NSBitmapImageRep.h"
#include "appkit/NSGeometry.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSArray;
class NSData;
class NSGraphicsContext;
class NSString;

// Raised when an image cannot be given pixels to draw on.
inline constexpr const char* NSImageCacheException = "NSImageCacheException";

class NSImage : public NSObject {
public:
    explicit NSImage(NSSize size);
    ~NSImage() override;

    // alloc + init in one call. The two readers give nil for anything that
    // is not a TIFF image the toolkit can hold; a path is a platform path.
    static Ref<NSImage> initWithSize(NSSize size) { return std::make_shared<NSImage>(size); }
    static Ref<NSImage> initWithContentsOfFile(const Ref<NSString>& path);
    // The same for the file `name` of a folder held open, for a caller that
    // reads many files of one folder and keeps their images: the contents
    // are held in room from `arena` until the image is decoded.
    static Ref<NSImage> initWithContentsOfFile(const HostFileSystem::Folder& folder, const std::string& name, HostFileSystem::ContentsArena& arena);
    static Ref<NSImage> initWithData(const Ref<NSData>& data);

    NSSize size() const { return size_; }
    // Whether the image has pixels to draw, read from a file (and decoded
    // or not) or drawn into; asking decodes nothing.
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    // The image's one bitmap, or none before it has been drawn.
    Ref<NSArray> representations() const;

    // Makes a context over the image's pixels the current graphics context
    // of this thread, holding whatever the image showed before, until
    // unlockFocus puts back the context that was current. Raises
    // NSInternalInconsistencyException when the image has the focus
    // already, and NSImageCacheException when its pixels would be more
    // than an image can hold (see NSBitmapImageRep::canHold).
    void lockFocus();
    // Raises NSInternalInconsistencyException without lockFocus.
    void unlockFocus();

    // nil for an image without pixels.
    Ref<NSData> TIFFRepresentation() const;
    Ref<NSData> TIFFRepresentationUsingCompression(NSTIFFCompression compression, float factor) const;

private:
    static Ref<NSImage> imageWithBitmap(Ref<NSBitmapImageRep> bitmap);
    // An image of a file's contents, holding them until it is decoded.
    static Ref<NSImage> imageWithFileContents(std::optional<HostFileSystem::HeldContents> contents);
    // The pixels, decoded from the file now if they have not been yet.
    const Ref<NSBitmapImageRep>& bitmap() const;

    struct Focus;
    NSSize size_;
    // The file's bytes until the pixels are decoded from them.
    mutable HostFileSystem::HeldContents file_;
    mutable std::once_flag decoded_;
    mutable Ref<NSBitmapImageRep> bitmap_;
    std::unique_ptr<Focus> focus_;
    std::atomic<bool> valid_ {false};
};
