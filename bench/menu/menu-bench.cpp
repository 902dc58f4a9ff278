// menu-bench --fonts N --root DIR [--distinct-files]
//
// Times the plug-in's listing of all fonts into a fresh menu over a catalog
// of N distinct font names spread over the DejaVu font files: once with an
// empty sample cache (every sample drawn and stored), once with every sample
// cached, and against the floor of a plain loop that tests, opens and reads
// the same cache files without decoding them. With --distinct-files every
// font has a file of its own (a link in DIR to a DejaVu file), as on a
// system with that many fonts installed. Prints one JSON object, with the
// warm build's time over the floor's and the process's peak resident
// memory.
//
// DIR is made afresh for each run. A folder that the benchmark did not make
// (one that exists, is not empty and lacks the marker of an earlier run) is
// refused and left as it is.

#include "appkit/NSImage.h"
#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"
#include "foundation/HostFileSystem.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/PropertyList.h"
#include "plugin/Lettora.h"

#include "menu/BenchCatalog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const usage = "usage: menu-bench --fonts N --root DIR [--distinct-files]\n";

// Written into the root that a run makes: only a folder that has it may be
// emptied by a later run.
const char* const rootMarker = ".menu-bench-root";

struct Options {
    int fonts = 2000;
    fs::path root;
    bool distinctFiles = false;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--fonts" && i + 1 < argc)
            options.fonts = std::atoi(argv[++i]);
        else if (argument == "--root" && i + 1 < argc)
            options.root = argv[++i];
        else if (argument == "--distinct-files")
            options.distinctFiles = true;
        else {
            std::fputs(usage, stderr);
            std::exit(2);
        }
    }
    if (options.fonts <= 0 || options.root.empty()) {
        std::fputs(usage, stderr);
        std::exit(2);
    }
    return options;
}

// Makes `root` ready for a run: a new folder, an empty one, or one that an
// earlier run made, emptied. Anything else is refused, with nothing in it
// touched.
bool prepareRoot(const fs::path& root)
{
    std::error_code error;
    const auto type = fs::status(root, error).type();
    if (type == fs::file_type::not_found) {
        if (!fs::create_directories(root, error)) {
            std::fprintf(stderr, "menu-bench: cannot make the folder %s: %s\n", root.c_str(), error.message().c_str());
            return false;
        }
    } else if (type != fs::file_type::directory) {
        std::fprintf(stderr, "menu-bench: %s is not a folder; give --root a new or empty folder\n", root.c_str());
        return false;
    } else if (const bool empty = fs::is_empty(root, error); error || !empty) {
        if (error || fs::symlink_status(root / rootMarker, error).type() != fs::file_type::regular) {
            std::fprintf(stderr,
                "menu-bench: refusing to use %s: it is not empty and no earlier run of menu-bench made it (it has no %s); give --root a new or empty "
                "folder\n",
                root.c_str(), rootMarker);
            return false;
        }
        for (const auto& entry : fs::directory_iterator(root))
            fs::remove_all(entry.path(), error);
    }
    std::ofstream(root / rootMarker) << "Made by menu-bench, which empties this folder at its next run with this folder as its root.\n";
    return true;
}

double microsecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::micro>(Clock::now() - start).count(); }

std::vector<Ref<NSMenuItem>> fontItems(const Ref<NSMenu>& menu)
{
    std::vector<Ref<NSMenuItem>> items;
    for (const auto& item : menu->items())
        if (cast<NSString>(item->representedObject()))
            items.push_back(item);
    return items;
}

// The floor: what any cache costs at least, a test, an open and a read,
// leaving the access times as they are (the menu's own reads do, and the
// floor reads the samples right after them).
double readFloor(const std::vector<std::string>& paths)
{
    std::vector<char> buffer(1 << 16);
    auto start = Clock::now();
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    return microsecondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    if (!prepareRoot(options.root))
        return 1;
    fs::create_directories(options.root / "Users" / "bench");
    const fs::path catalog = fs::absolute(options.root) / "catalog.plist";
    fs::path fonts;
    if (options.distinctFiles) {
        fonts = fs::absolute(options.root) / "Fonts";
        fs::create_directories(fonts);
    }
    BenchCatalog::write(catalog, options.fonts, fonts, "menu-bench");

    ::setenv("TOOLKIT_ROOT", fs::absolute(options.root).c_str(), 1);
    ::setenv("HOME", "/Users/bench", 1);
    ::setenv("TOOLKIT_FONT_CATALOG", catalog.c_str(), 1);
    // One flat list: every item is one font item with one sample.
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys({{"VelmoMenuAppearsAsOneList"_ns, "YES"_ns}, {"VelmoGlyphwiseSize"_ns, "14"_ns}}));

    auto coldMenu = NSMenu::menuWithTitle(NSString::string());
    auto start = Clock::now();
    Glyphwise::addTheFontsToMenu(coldMenu);
    const double cold = microsecondsSince(start);

    auto warmMenu = NSMenu::menuWithTitle(NSString::string());
    start = Clock::now();
    Glyphwise::addTheFontsToMenu(warmMenu);
    const double warm = microsecondsSince(start);

    const auto items = fontItems(warmMenu);
    std::vector<std::string> paths;
    std::vector<Ref<NSString>> keys;
    for (const auto& item : items) {
        keys.push_back(cast<NSString>(item->representedObject()));
        paths.push_back(HostFileSystem::hostPath(*Glyphwise::pathForFontName(keys.back())));
    }
    const double floor = readFloor(paths);

    // What the images hold: the heap that loading every sample once more
    // takes, allocator overhead and the objects included.
    std::vector<Ref<NSImage>> images;
    images.reserve(keys.size());
    const std::size_t heapBefore = ::mallinfo2().uordblks;
    double pixels = 0;
    for (const auto& key : keys) {
        images.push_back(Glyphwise::existingImageForName(key));
        if (images.back())
            pixels += std::ceil(images.back()->size().width) * std::ceil(images.back()->size().height);
    }
    const double heldBytes = static_cast<double>(::mallinfo2().uordblks - heapBefore);
    const double count = static_cast<double>(items.size());

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const long long peakResident = static_cast<long long>(usage.ru_maxrss) * 1024;

    // The ratio from the unrounded times: a few microseconds an item,
    // rounded, would move it by hundredths.
    std::printf("{\"items\": %zu, \"distinct_files\": %s, \"cold_us_per_item\": %.2f, \"warm_us_per_item\": %.2f, \"read_floor_us_per_item\": %.2f, "
                "\"warm_to_floor\": %.3f, \"held_bytes_per_pixel\": %.3f, \"peak_rss_bytes\": %lld}\n",
        items.size(), options.distinctFiles ? "true" : "false", cold / count, warm / count, floor / count, floor > 0 ? warm / floor : 0.0,
        pixels > 0 ? heldBytes / pixels : 0.0, peakResident);
    return items.size() == static_cast<std::size_t>(options.fonts) ? 0 : 1;
}
