/*
 * Keeps one current drawing context per thread and gives up a context's cairo object when the
 * context dies.
 */
#include "appkit/NSGraphicsContext.h"

#include <cairo.h>

namespace {
const auto graphicsContextRegistration = registerClass<NSGraphicsContext>("NSGraphicsContext", "");
// A strong reference: a context lives at least as long as it is current here.
thread_local Ref<NSGraphicsContext> currentOnThisThread;
} // namespace

NSGraphicsContext::NSGraphicsContext(cairo_t* cairo, NSSize size) : cairo_(cairo), size_(size) {}

NSGraphicsContext::~NSGraphicsContext()
{
    if (cairo_)
        cairo_destroy(cairo_);
}

Ref<NSGraphicsContext> NSGraphicsContext::currentContext() { return currentOnThisThread; }

void NSGraphicsContext::setCurrentContext(const Ref<NSGraphicsContext>& context) { currentOnThisThread = context; }
