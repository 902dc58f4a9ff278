#pragma once
// A cairo image surface made current as the thread's graphics context, for
// tests that draw text and look at the pixels.

#include "appkit/NSGraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>

class TextCanvas {
public:
    TextCanvas(int width, int height, cairo_format_t format = CAIRO_FORMAT_A8)
        : surface_(cairo_image_surface_create(format, width, height), &cairo_surface_destroy), width_(width), height_(height), format_(format)
    {
        previous_ = NSGraphicsContext::currentContext();
        NSGraphicsContext::setCurrentContext(std::make_shared<NSGraphicsContext>(cairo_create(surface_.get()), NSMakeSize(width, height)));
    }
    ~TextCanvas() { NSGraphicsContext::setCurrentContext(previous_); }
    TextCanvas(const TextCanvas&) = delete;
    TextCanvas& operator=(const TextCanvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // The coverage of a pixel, 0 to 255, at (x, y) from the top left.
    int coverage(int x, int y) const
    {
        cairo_surface_flush(surface_.get());
        const unsigned char* row = cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
        if (format_ == CAIRO_FORMAT_A8)
            return row[x];
        auto pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
        return int(pixel >> 24);
    }
    // The pixel as the surface holds it (ARGB32: premultiplied, alpha in
    // the top byte).
    std::uint32_t pixel(int x, int y) const
    {
        cairo_surface_flush(surface_.get());
        const unsigned char* row = cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
        return format_ == CAIRO_FORMAT_A8 ? row[x] : reinterpret_cast<const std::uint32_t*>(row)[x];
    }
    // For ARGB32: whether the pixel is black where it is covered.
    bool isBlack(int x, int y) const
    {
        cairo_surface_flush(surface_.get());
        const unsigned char* row = cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
        return format_ == CAIRO_FORMAT_A8 || (reinterpret_cast<const std::uint32_t*>(row)[x] & 0xffffff) == 0;
    }

    struct Ink {
        int count = 0;
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // inclusive
        bool allBlack = true;
    };
    // Pixels covered more than half.
    Ink ink() const
    {
        Ink result;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (coverage(x, y) > 128) {
                    ++result.count;
                    result.left = std::min(result.left, x);
                    result.right = std::max(result.right, x);
                    result.top = std::min(result.top, y);
                    result.bottom = std::max(result.bottom, y);
                    result.allBlack = result.allBlack && isBlack(x, y);
                }
        return result;
    }

private:
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
    Ref<NSGraphicsContext> previous_;
    int width_;
    int height_;
    cairo_format_t format_;
};
