/*
 * Holds the page setup for printing, starting from the paper the system names and falling back to
 * A4. The paper name is looked up in the environment first, then in a settings file, and matched
 * against a fixed table. The setters for size and orientation keep the two consistent with each
 * other. One shared instance is made on demand behind a mutex.
 */
#include "appkit/NSPrintInfo.h"

#include "foundation/HostFileSystem.h"
#include "foundation/Immortal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

const auto printInfoRegistration = registerClass<NSPrintInfo>("NSPrintInfo", "");

// systemName must be lowercase, because the name looked up is lowercased before it is compared.
struct Paper {
    std::string_view systemName; // libpaper's
    std::string_view name;       // the platform's
    NSSize size;                 // portrait, in whole points as the printers' descriptions give them
};

constexpr std::array papers {
    Paper {"a3", "A3", {842, 1191}},
    Paper {"a4", "A4", {595, 842}},
    Paper {"a5", "A5", {420, 595}},
    Paper {"b5", "B5", {499, 709}},
    Paper {"letter", "Letter", {612, 792}},
    Paper {"legal", "Legal", {612, 1008}},
    Paper {"executive", "Executive", {522, 756}},
};
// Tied to the position in the table: reordering papers would change the fallback.
constexpr const Paper& a4 = papers[1];

// A paper setting is one word; a page of text is no such file.
constexpr std::size_t paperSettingLimit = 4096;

std::string lowercase(std::string_view text)
{
    std::string result(text);
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

std::string_view trimmed(std::string_view text)
{
    // Includes "\r", so lines ending in "\r\n" work: " a4\r" has its first kept character at 1 and
    // its last at 2, giving "a4".
    constexpr std::string_view space = " \t\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The first line that is neither blank nor a comment, as libpaper reads it.
std::optional<std::string> paperNameInFile(const std::string& path)
{
    const auto bytes = HostFileSystem::readFile(path, paperSettingLimit);
    if (!bytes)
        return std::nullopt;
    std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = trimmed(rest.substr(0, end));
        // Without a further newline the rest becomes empty, which ends the loop after the last
        // line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.front() != '#')
            return std::string(line);
    }
    return std::nullopt;
}

std::optional<std::string> systemPaperName()
{
    // A non-empty PAPERSIZE settles the matter even when the table does not know it; the file is
    // then not read and the result is A4.
    if (const char* name = std::getenv("PAPERSIZE"); name && *name)
        return std::string(trimmed(name));
    const char* file = std::getenv("PAPERCONF");
    return paperNameInFile(file && *file ? file : "/etc/papersize");
}

const Paper& systemPaper()
{
    const auto name = systemPaperName();
    if (!name)
        return a4;
    const auto key = lowercase(*name);
    // "Letter" becomes "letter" and finds 612 by 792.
    const auto found = std::find_if(papers.begin(), papers.end(), [&](const Paper& paper) { return paper.systemName == key; });
    return found == papers.end() ? a4 : *found;
}

NSSize turned(NSSize size) { return {size.height, size.width}; }

// Guards the shared slot, not the fields of the object in it.
std::mutex sharedMutex;
Ref<NSPrintInfo>& sharedSlot()
{
    static Immortal<Ref<NSPrintInfo>> slot;
    return *slot;
}

} // namespace

NSPrintInfo::NSPrintInfo()
{
    const Paper& paper = systemPaper();
    paperSize_ = paper.size;
    paperName_ = NSString::fromUTF8(paper.name);
}

Ref<NSPrintInfo> NSPrintInfo::sharedPrintInfo()
{
    std::lock_guard lock(sharedMutex);
    auto& shared = sharedSlot();
    // Checked and filled under the lock, so threads arriving together get the same object. After
    // setSharedPrintInfo(nil) the next call makes a new one, looking up the system's paper again.
    if (!shared)
        shared = std::make_shared<NSPrintInfo>();
    return shared;
}

void NSPrintInfo::setSharedPrintInfo(const Ref<NSPrintInfo>& printInfo)
{
    std::lock_guard lock(sharedMutex);
    sharedSlot() = printInfo;
}

Ref<NSPrintInfo> NSPrintInfo::copy() const
{
    // The constructor fills in the system's paper, which the assignments below overwrite. A new
    // field must be added to this list, or copies will lose it.
    auto copy = std::make_shared<NSPrintInfo>();
    copy->paperSize_ = paperSize_;
    copy->paperName_ = paperName_;
    copy->orientation_ = orientation_;
    copy->topMargin_ = topMargin_;
    copy->bottomMargin_ = bottomMargin_;
    copy->leftMargin_ = leftMargin_;
    copy->rightMargin_ = rightMargin_;
    copy->horizontallyCentered_ = horizontallyCentered_;
    copy->verticallyCentered_ = verticallyCentered_;
    return copy;
}

void NSPrintInfo::setPaperSize(NSSize size)
{
    paperSize_ = size;
    // A square size favours neither direction and leaves the orientation alone.
    if (size.width > size.height)
        orientation_ = NSLandscapeOrientation;
    else if (size.height > size.width)
        orientation_ = NSPortraitOrientation;
    // The match is exact but works either way round: 842 by 595 is "A4", set landscape. A size
    // outside the table has a nil name.
    const auto found = std::find_if(papers.begin(), papers.end(), [&](const Paper& paper) { return paper.size == size || turned(paper.size) == size; });
    paperName_ = found == papers.end() ? nullptr : NSString::fromUTF8(found->name);
}

void NSPrintInfo::setOrientation(NSPrintingOrientation orientation)
{
    orientation_ = orientation;
    const bool wide = paperSize_.width > paperSize_.height;
    const bool tall = paperSize_.height > paperSize_.width;
    // Turns the paper only if it disagrees with the orientation: 595 by 842 becomes 842 by 595 for
    // landscape, and asking again changes nothing. The name stays valid, as it covers both ways
    // round.
    if ((orientation == NSLandscapeOrientation && tall) || (orientation == NSPortraitOrientation && wide))
        paperSize_ = turned(paperSize_);
}
