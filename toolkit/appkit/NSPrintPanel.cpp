/*
 * Asks where a document's pages go by running a modal session that describes itself as JSON and
 * turns one JSON answer into a destination and a target. runModal gathers the printers and the
 * paper's name; takeAnswer then either records a choice and ends the wait or returns the reason
 * for a refusal. While the session waits, waitingPages finds it through ModalSession::current()
 * and lends out the pages it refers to.
 */
#include "appkit/NSPrintPanel.h"

#include "appkit/ModalSession.h"
#include "appkit/NSPrintInfo.h"
#include "appkit/PrintSpooler.h"
#include "appkit/TextPagination.h"
#include "foundation/NSLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using json = nlohmann::json;

// The server names its queues; a name that is not UTF-8 is shown with
// replacement characters rather than stop the panel.
constexpr auto textErrors = json::error_handler_t::replace;

constexpr const char* usage = "the print panel takes {\"pdf\": path}, {\"printer\": name}, {\"printed\": true} or {\"cancel\": true}";

class PrintPanelSession final : public ModalSession {
public:
    // The pages are held by reference, not copied, so they must outlive the session.
    PrintPanelSession(PrintSpooler::Printers printers, std::optional<std::string> paper, const TextPagination& pages)
        : printers_(std::move(printers)), paper_(std::move(paper)), pages_(pages) {}

    const TextPagination& pages() const { return pages_; }

    // A run that ends without success gives the default choice, destination none, whatever choice_
    // holds.
    NSPrintPanel::Choice runUntilChosen() { return run() ? choice_ : NSPrintPanel::Choice{}; }

    std::string description() const override
    {
        auto optional = [](const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); };
        return json{{"kind", "print"}, {"printers", printers_.names}, {"defaultPrinter", optional(printers_.defaultName)}, {"paper", optional(paper_)}, {"pages", pages_.pages().size()}}.dump(-1, ' ', false, textErrors);
    }

protected:
    // No value accepts the answer, a string refuses it. choice_ is written only just before an
    // acceptance, so a refused answer leaves it as it was.
    std::optional<std::string> takeAnswer(const std::string& text) override
    {
        // With exceptions off, malformed text parses to a discarded value, which is no object and
        // so gets the usage line. Exactly one key is taken: a "pdf" together with a "printer" is
        // refused rather than ranked.
        const auto answer = json::parse(text, nullptr, false);
        if (!answer.is_object() || answer.size() != 1)
            return usage;
        if (answer.contains("cancel")) {
            if (answer["cancel"] != true)
                return "the print panel is cancelled by {\"cancel\": true}";
            choice_ = {};
            return std::nullopt;
        }
        if (answer.contains("printed")) {
            if (answer["printed"] != true)
                return "a print panel whose pages were printed is told {\"printed\": true}";
            choice_ = {NSPrintPanel::Destination::printedByPresenter, {}};
            return std::nullopt;
        }
        if (answer.contains("pdf")) {
            const auto& path = answer["pdf"];
            // "/tmp/out.pdf" passes; "out.pdf", "/tmp/" and "/" do not.
            if (!path.is_string() || !path.get<std::string>().starts_with('/') || path.get<std::string>().ends_with('/'))
                return "a PDF file is named by the absolute platform path of a file";
            choice_ = {NSPrintPanel::Destination::pdfFile, path.get<std::string>()};
            return std::nullopt;
        }
        if (answer.contains("printer")) {
            const auto& name = answer["printer"];
            if (!name.is_string())
                return "a printer is named by a string";
            const auto& names = printers_.names;
            // The names are dumped with textErrors because the strict default throws on a name
            // that is not UTF-8.
            if (std::find(names.begin(), names.end(), name.get<std::string>()) == names.end())
                return "no printer " + name.dump() + (names.empty() ? " (CUPS lists none)" : " among " + json(names).dump(-1, ' ', false, textErrors));
            choice_ = {NSPrintPanel::Destination::printer, name.get<std::string>()};
            return std::nullopt;
        }
        return usage;
    }

private:
    PrintSpooler::Printers printers_;
    std::optional<std::string> paper_;
    const TextPagination& pages_;
    NSPrintPanel::Choice choice_;
};

} // namespace

NSPrintPanel::Choice NSPrintPanel::runModal(const NSPrintInfo& printInfo, const TextPagination& pages)
{
    if (!ModalSession::isAnswerable()) {
        NSLog("Print: nothing can answer the print panel; nothing is printed");
        return {};
    }
    std::optional<std::string> paper;
    if (auto name = printInfo.paperName())
        paper = name->UTF8String();
    // The printers are listed once, here: the description and the check of the answer both use
    // this list.
    PrintPanelSession session(PrintSpooler::printers(), std::move(paper), pages);
    return session.runUntilChosen();
}

const TextPagination* NSPrintPanel::waitingPages()
{
    // The cast gives null for a session of another kind as well as for none.
    const auto session = dynamic_cast<const PrintPanelSession*>(ModalSession::current());
    return session ? &session->pages() : nullptr;
}
