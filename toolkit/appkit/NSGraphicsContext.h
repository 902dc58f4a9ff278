#pragma once
// The drawing destination of the current thread. lockFocus on an image makes
// a context over the image's pixels current; drawing operations (text among
// them) draw into whatever context is current on their thread, so a worker
// thread that draws samples never touches the main thread's drawing.

#include "appkit/NSGeometry.h"
#include "foundation/NSObject.h"

typedef struct _cairo cairo_t;

class NSGraphicsContext : public NSObject {
public:
    // Takes ownership of `cairo`, which draws on a surface of `size` points
    // (one pixel per point) with its origin at the top left, as cairo's is.
    NSGraphicsContext(cairo_t* cairo, NSSize size);
    ~NSGraphicsContext() override;

    static Ref<NSGraphicsContext> currentContext();
    static void setCurrentContext(const Ref<NSGraphicsContext>& context);

    cairo_t* cairo() const { return cairo_; }
    NSSize size() const { return size_; }
    // A rectangle in the platform's coordinates (origin bottom left) as the
    // cairo rectangle of the same pixels (origin top left).
    NSRect deviceRect(NSRect rect) const { return NSMakeRect(rect.origin.x, size_.height - rect.origin.y - rect.size.height, rect.size.width, rect.size.height); }

private:
    cairo_t* cairo_;
    NSSize size_;
};
