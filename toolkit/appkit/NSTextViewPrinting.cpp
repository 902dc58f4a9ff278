// The text view's print:.

#include "appkit/NSTextView.h"

#include "appkit/NSAttributedString.h"
#include "appkit/NSPrintInfo.h"
#include "appkit/NSPrintPanel.h"
#include "appkit/NSTextStorage.h"
#include "appkit/NSWindow.h"
#include "appkit/PrintSpooler.h"
#include "appkit/TextLayout.h"
#include "appkit/TextPagination.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSLog.h"

// The pages are set out once, before the panel runs, and the same pagination serves the panel and
// the output, so what is drawn matches what the panel was given.
void NSTextView::print(const id&)
{
    // The text as it is now: the panel's modal loop may let it change.
    const NSAttributedString text(*textStorage_);
    const auto printInfo = NSPrintInfo::sharedPrintInfo();
    const TextLayout layout(text, layoutWidth());
    const TextPagination pagination(text, layout, *printInfo);
    const auto choice = NSPrintPanel::runModal(*printInfo, pagination);
    if (choice.destination == NSPrintPanel::Destination::none || choice.destination == NSPrintPanel::Destination::printedByPresenter)
        return;
    // Drawn only once a destination needs it. An empty result means failure, and returning there
    // keeps an empty file or job from going out.
    const auto pdf = pagination.pdf();
    if (pdf.empty()) {
        NSLog("Print: the pages could not be drawn on a sheet of %.1f by %.1f points", printInfo->paperSize().width, printInfo->paperSize().height);
        return;
    }
    // The target is a path in this case and the printer's name in the one below.
    if (choice.destination == NSPrintPanel::Destination::pdfFile) {
        if (!HostFileSystem::writeFileAtomically(HostFileSystem::hostPath(choice.target), pdf))
            NSLog("Print: the PDF file %@ could not be written", NSString::fromUTF8(choice.target));
        return;
    }
    // A view outside any window has no title to lend the job, which then goes out as "Untitled".
    const auto window = this->window();
    const auto title = window && window->title() ? window->title()->UTF8String() : std::string("Untitled");
    // A value here is the reason for a refusal; no value means the printer took the document.
    if (auto refusal = PrintSpooler::print(choice.target, pdf, title))
        NSLog("Print: the printer %@ did not take the document: %@", NSString::fromUTF8(choice.target), NSString::fromUTF8(*refusal));
}
