// Strings tables: "key" = "value"; pairs without the outer braces, in
// UTF-8 or UTF-16, read as a bundle reads its .strings files.
#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"
#include "foundation/OpenStepPropertyList.h"
#include "foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto table = cast<NSDictionary>(OpenStepPropertyList::parse(PropertyList::textFromData({data, size}), true));
    if (table)
        table->objectForKey("OK"_ns);
    return 0;
}
