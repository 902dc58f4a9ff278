#pragma once
// The system's printers, through CUPS: the queues that the CUPS server
// lists (CUPS_SERVER and the client files choose the server, as for every
// CUPS client), its default queue, and handing a PDF document to a queue.
// Where no CUPS server runs there are no printers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace PrintSpooler {

struct Printers {
    // In the server's order; an instance of a queue (its own saved
    // options) is the queue itself here.
    std::vector<std::string> names;
    std::optional<std::string> defaultName;
};

Printers printers();

// Queues the document on the printer from a temporary file of the host,
// removed again once the server has it. The server's reason when it
// refused the job.
std::optional<std::string> print(const std::string& printer, std::span<const std::uint8_t> pdf, const std::string& title);

} // namespace PrintSpooler
