// menu-bench --fonts N --root DIR [--distinct-files]
//
// Times the plug-in's listing of all fonts into a fresh menu over a catalog
// of N distinct font names spread over the DejaVu font files: once with an
// empty sample cache (every sample drawn and stored), once with every sample
// cached, and against the floor of a plain loop that tests, opens and reads
// the same cache files without decoding them. With --distinct-files every
// font has a file of its own (a link in DIR to a DejaVu file), as on a
// system with that many fonts installed. Prints one JSON object, with the
// process's peak resident memory.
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

std::vector<std::string> dejaVuFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator("/usr/share/fonts/truetype/dejavu"))
        if (entry.path().extension() == ".ttf" && entry.path().filename().string().find("Math") == std::string::npos)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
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

// The file for font `index` of the catalog: one of the DejaVu files, or a
// link to it of its own in `folder`. A hard link is a file of its own to the
// face cache and reads the same pages; a symbolic link stands in where the
// folder is on another file system.
std::string fontFile(const std::vector<std::string>& files, int index, const fs::path& folder, const char* fontName)
{
    const std::string& original = files[static_cast<std::size_t>(index) % files.size()];
    if (folder.empty())
        return original;
    const fs::path own = folder / (std::string(fontName) + ".ttf");
    std::error_code error;
    fs::create_hard_link(original, own, error);
    if (error)
        fs::create_symlink(original, own, error);
    if (error) {
        std::fprintf(stderr, "menu-bench: cannot link %s to %s: %s\n", own.c_str(), original.c_str(), error.message().c_str());
        std::exit(1);
    }
    return own.string();
}

// N fonts in families of four, each a distinct PostScript and display name,
// with files of their own in `fontFolder` unless it is empty.
void writeCatalog(const fs::path& path, int count, const fs::path& fontFolder)
{
    const auto files = dejaVuFiles();
    if (files.empty()) {
        std::fprintf(stderr, "menu-bench: no DejaVu fonts in /usr/share/fonts/truetype/dejavu\n");
        std::exit(1);
    }
    static const char* const styles[] = {"Regular", "Bold", "Italic", "Bold Italic"};
    auto fonts = NSMutableArray::array();
    for (int i = 0; i < count; ++i) {
        const int family = i / 4;
        const char* style = styles[i % 4];
        char familyName[64], fontName[64], displayName[96];
        std::snprintf(familyName, sizeof familyName, "Bench Grotesk %04d", family);
        std::snprintf(fontName, sizeof fontName, "BenchGrotesk%04d-%s", family, style);
        std::snprintf(displayName, sizeof displayName, "Bench Grotesk %04d %s", family, style);
        for (char* c = fontName; *c; ++c)
            if (*c == ' ')
                *c = '-';
        auto font = NSMutableDictionary::dictionary();
        font->setObject(NSString::fromUTF8(fontName), "FontName"_ns);
        font->setObject(NSString::fromUTF8(familyName), "FamilyName"_ns);
        font->setObject(NSString::fromUTF8(style), "StyleName"_ns);
        font->setObject(NSString::fromUTF8(displayName), "DisplayName"_ns);
        font->setObject(NSString::fromUTF8(fontFile(files, i, fontFolder, fontName)), "File"_ns);
        fonts->addObject(font);
    }
    auto catalog = NSMutableDictionary::dictionary();
    catalog->setObject(fonts, "Fonts"_ns);
    auto xml = PropertyList::XMLData(catalog);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(xml->data()), static_cast<std::streamsize>(xml->size()));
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

// The floor: what any cache costs at least, a test, an open and a read.
double readFloor(const std::vector<std::string>& paths)
{
    std::vector<char> buffer(1 << 16);
    auto start = Clock::now();
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    writeCatalog(catalog, options.fonts, fonts);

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

    std::printf("{\"items\": %zu, \"distinct_files\": %s, \"cold_us_per_item\": %.1f, \"warm_us_per_item\": %.1f, \"read_floor_us_per_item\": %.1f, "
                "\"held_bytes_per_pixel\": %.3f, \"peak_rss_bytes\": %lld}\n",
        items.size(), options.distinctFiles ? "true" : "false", cold / count, warm / count, floor / count, pixels > 0 ? heldBytes / pixels : 0.0,
        peakResident);
    return items.size() == static_cast<std::size_t>(options.fonts) ? 0 : 1;
}
