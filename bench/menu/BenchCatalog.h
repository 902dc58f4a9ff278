#pragma once
// The benchmarks' font catalog: N fonts with names of their own spread over
// the DejaVu font files, as menu-bench measures the menu with.

#include "foundation/Foundation.h"
#include "foundation/PropertyList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace BenchCatalog {

namespace fs = std::filesystem;

inline std::vector<std::string> dejaVuFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator("/usr/share/fonts/truetype/dejavu"))
        if (entry.path().extension() == ".ttf" && entry.path().filename().string().find("Math") == std::string::npos)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The file for font `index` of the catalog: one of the DejaVu files, or a
// link to it of its own in `folder`. A hard link is a file of its own to the
// face cache and reads the same pages; a symbolic link stands in where the
// folder is on another file system.
inline std::string fontFile(const std::vector<std::string>& files, int index, const fs::path& folder, const char* fontName, const char* program)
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
        std::fprintf(stderr, "%s: cannot link %s to %s: %s\n", program, own.c_str(), original.c_str(), error.message().c_str());
        std::exit(1);
    }
    return own.string();
}

// N fonts in families of four, each a distinct PostScript and display name,
// with files of their own in `fontFolder` unless it is empty. `program`
// names the benchmark in its messages; a failure ends it.
inline void write(const fs::path& path, int count, const fs::path& fontFolder, const char* program)
{
    const auto files = dejaVuFiles();
    if (files.empty()) {
        std::fprintf(stderr, "%s: no DejaVu fonts in /usr/share/fonts/truetype/dejavu\n", program);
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
        font->setObject(NSString::fromUTF8(fontFile(files, i, fontFolder, fontName, program)), "File"_ns);
        fonts->addObject(font);
    }
    auto catalog = NSMutableDictionary::dictionary();
    catalog->setObject(fonts, "Fonts"_ns);
    auto xml = PropertyList::XMLData(catalog);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(xml->data()), static_cast<std::streamsize>(xml->size()));
}

} // namespace BenchCatalog
