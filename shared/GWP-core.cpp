/*
 * Builds a styled text of the installed fonts, puts it behind the window's text view, and sends
 * that view to the printer. The show action drives the rest: it loads the window, reads the size,
 * has the list built and given its tab stops, then swaps it in. Printing builds nothing, so it
 * puts out whatever list the view last received.
 */
#include "shared/GWP-core.h"

#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSLayoutManager.h"
#include "appkit/NSParagraphStyle.h"
#include "appkit/NSPrintInfo.h"
#include "appkit/NSTextField.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSTextTab.h"
#include "appkit/NSTextView.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"

// The # operator takes its argument unexpanded, so the second macro is needed to expand it first.
// With GLYPHWISE_PREVIEWER defined as GlyphwisePreviewer the result is "GlyphwisePreviewer"; used
// directly, this one would give "GLYPHWISE_PREVIEWER".
#define GLYPHWISE_STRING(name) #name
#define GLYPHWISE_NAME(name) GLYPHWISE_STRING(name)

ClassRegistration GLYPHWISE_PREVIEWER::registerPreviewerClass()
{
    using Previewer = GLYPHWISE_PREVIEWER;
    auto registration = registerClass<Previewer>(GLYPHWISE_NAME(GLYPHWISE_PREVIEWER), "NSWindowController")
        .outlet<Previewer>("previewSizeField", &Previewer::previewSizeField_)
        .outlet<Previewer>("previewText", &Previewer::previewText_)
        .instanceMethod<Previewer>("showPreviewWindowAction:", [](Previewer& previewer, const id& sender) { previewer.showPreviewWindowAction(sender); })
        .instanceMethod<Previewer>("print:", [](Previewer& previewer, const id& sender) { previewer.print(sender); });
    registration.cls().setFactory([]() -> id {
        auto previewer = std::make_shared<Previewer>();
        return previewer->init() ? previewer : nullptr;
    });
    return registration;
}

bool GLYPHWISE_PREVIEWER::init()
{
    const auto name = NSString::fromUTF8(interfaceName);
    if (!initWithWindowNibName(name))
        return false;
    setWindowFrameAutosaveName(name);
    return true;
}

void GLYPHWISE_PREVIEWER::showPreviewWindowAction(const id&)
{
    // Must come before the outlets are read: on first use they are null until the interface file
    // is loaded.
    showWindow(self());
    // A file without the field reads as size 0, the user's default size.
    const float size = previewSizeField_ ? previewSizeField_->floatValue() : 0;
    auto text = previewFontsAtSize(size);
    if (text && previewText_)
        previewText_->layoutManager()->replaceTextStorage(text);
}

Ref<NSTextStorage> GLYPHWISE_PREVIEWER::previewFontsAtSize(float size) const
{
    auto text = std::make_shared<NSTextStorage>();
    const auto names = NSFontManager::sharedFontManager()->availableFonts()->sortedArrayUsingCompare();
    for (const auto& object : *names) {
        auto name = cast<NSString>(object);
        if (!name || name->hasPrefix(u".") || name->length() == 0 || name->hasPrefix(u"--"))
            continue;
        auto font = NSFont::fontWithName(name, size);
        // A font that cannot be made keeps its place in the list, under its
        // name in the user's font, so that the list still accounts for it.
        auto entry = NSString::stringWithFormat("\t%@", {font ? font->displayName() : name});
        auto attributes = NSDictionary::dictionaryWithObjectsAndKeys({{NSFontAttributeName, font ? font : NSFont::userFontOfSize(size)}});
        text->appendAttributedString(NSAttributedString(entry, attributes));
    }
    // Comes after the loop because the style is laid over the length the text has now; entries
    // appended later would not be covered.
    addTabStopsTo(*text);
    return text;
}

void GLYPHWISE_PREVIEWER::addTabStopsTo(NSMutableAttributedString& text) const
{
    auto style = defaultParagraphStyle();
    // The entries are joined by tabs, not newlines. The first tab on a row goes to 24 and the
    // second to 296; a third finds no stop left and relies on line wrapping to start the next row.
    style->setTabStops(NSArray::arrayWithObjects({
        std::make_shared<NSTextTab>(NSLeftTabStopType, firstColumn),
        std::make_shared<NSTextTab>(NSLeftTabStopType, secondColumn),
    }));
    // Wrapped rows start at the left edge, so their tabs reach the same two stops.
    style->setHeadIndent(0);
    text.addAttribute(NSParagraphStyleAttributeName, style, NSMakeRange(0, text.length()));
}

Ref<NSMutableParagraphStyle> GLYPHWISE_PREVIEWER::defaultParagraphStyle() const
{
    // A separate mutable style takes over the default's values, so setting tab stops leaves the
    // shared default untouched.
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->setParagraphStyle(NSParagraphStyle::defaultParagraphStyle());
    return style;
}

void GLYPHWISE_PREVIEWER::print(const id&)
{
    auto printInfo = NSPrintInfo::sharedPrintInfo();
    printInfo->setVerticallyCentered(false);
    printInfo->setHorizontallyCentered(true);
    printInfo->setTopMargin(36);
    printInfo->setLeftMargin(0);
    printInfo->setBottomMargin(36);
    printInfo->setRightMargin(0);
    // Stored before printing, since a view's print takes its settings from the shared print info.
    NSPrintInfo::setSharedPrintInfo(printInfo);
    if (previewText_)
        previewText_->print(self());
}
