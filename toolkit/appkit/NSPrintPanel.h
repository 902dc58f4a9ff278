#pragma once
// The print panel: where a document goes, asked as a modal session
// (ModalSession.h) of the kind "print":
//
//   {"kind": "print", "printers": [name, ...], "defaultPrinter": name or
//    null, "paper": the print info's paper name or null, "pages": N}
//
// answered by {"pdf": "/platform/path.pdf"} (a file, its path mapped
// through the root as every platform path is), {"printer": name} (one of
// the printers listed), {"printed": true} (a presenter drew the pages on
// a printer of its own, see waitingPages) or {"cancel": true}. An answer
// it cannot take is refused and the panel goes on waiting.
//
// A headless application without the automation channel has no one to
// ask: the panel logs one line, "Print: nothing can answer the print panel;
// nothing is printed", and the document is not printed.

#include <cstddef>
#include <string>

class NSPrintInfo;
class TextPagination;

class NSPrintPanel {
public:
    enum class Destination { none, pdfFile, printer, printedByPresenter };
    struct Choice {
        Destination destination = Destination::none;
        // The platform path of the PDF file, or the printer's name.
        std::string target;
    };

    // Asks where `pages` go. Main thread only.
    static Choice runModal(const NSPrintInfo& printInfo, const TextPagination& pages);

    // The pages of the print panel that waits now (ModalSession::current()),
    // for a presenter whose own print dialog draws them; nil when no print
    // panel waits. They live until the panel is answered.
    static const TextPagination* waitingPages();
};
