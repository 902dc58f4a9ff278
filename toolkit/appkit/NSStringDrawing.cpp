// NSAttributedString's measuring and drawing.

#include "appkit/NSAttributedString.h"

#include "appkit/NSGraphicsContext.h"
#include "appkit/TextLine.h"

#include <memory>

namespace {

// Whoever sizes a picture to its text measures the text and then draws the
// same text: the line last laid out on this thread is kept, with a copy of
// its text, so that the drawing does not shape it a second time. A text
// that differs in any character or attribute is laid out afresh.
const TextLine& lineFor(const NSAttributedString& text)
{
    struct Last {
        std::unique_ptr<NSAttributedString> text;
        std::unique_ptr<TextLine> line;
    };
    thread_local Last last;
    if (!last.text || !last.text->isEqualToAttributedString(text)) {
        last.line = std::make_unique<TextLine>(text);
        last.text = std::make_unique<NSAttributedString>(text);
    }
    return *last.line;
}

} // namespace

NSSize NSAttributedString::size() const
{
    const TextLine& line = lineFor(*this);
    return NSMakeSize(line.width(), line.height());
}

void NSAttributedString::drawInRect(NSRect rect) const
{
    // Without a context there is nowhere to draw, as on the platform.
    auto context = NSGraphicsContext::currentContext();
    if (!context)
        return;
    const TextLine& line = lineFor(*this);
    auto device = context->deviceRect(rect);
    line.draw(context->cairo(), device.origin.x, device.origin.y);
}
