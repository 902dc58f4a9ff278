// Font catalogs: what the reader accepts becomes the list of installed
// fonts, with its families and the user's font. No font file is opened.
#include "appkit/FontCatalog.h"
#include "foundation/NSArray.h"
#include "foundation/NSString.h"

#include "FuzzRoot.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FuzzRoot root;
    const auto path = root.host("/Catalog.plist");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto contents = FontCatalog::read(path.string());
    if (!contents)
        return 0;
    FontList fonts(std::move(contents->fonts), contents->userFont);
    fonts.userFont();
    for (NSUInteger i = 0; i < fonts.familyNames()->count(); ++i)
        fonts.membersOfFamily(*cast<NSString>(fonts.familyNames()->objectAtIndex(i)));
    return 0;
}
