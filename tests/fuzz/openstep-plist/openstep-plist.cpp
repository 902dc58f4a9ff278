// OpenStep text property lists, in UTF-8 or UTF-16: what the parser makes of
// them is printed again, as the defaults tool prints it.
#include "foundation/OpenStepPropertyList.h"
#include "foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto root = OpenStepPropertyList::parse(PropertyList::textFromData({data, size}));
    OpenStepPropertyList::describe(root);
    return 0;
}
