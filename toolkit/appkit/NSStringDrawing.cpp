// NSAttributedString's measuring and drawing.

#include "appkit/NSAttributedString.h"

#include "appkit/NSGraphicsContext.h"
#include "appkit/TextLine.h"

NSSize NSAttributedString::size() const
{
    TextLine line(*this);
    return NSMakeSize(line.width(), line.height());
}

void NSAttributedString::drawInRect(NSRect rect) const
{
    // Without a context there is nowhere to draw, as on the platform.
    auto context = NSGraphicsContext::currentContext();
    if (!context)
        return;
    TextLine line(*this);
    auto device = context->deviceRect(rect);
    line.draw(context->cairo(), device.origin.x, device.origin.y);
}
