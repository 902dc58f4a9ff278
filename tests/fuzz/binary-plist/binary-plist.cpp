// Binary property lists: what the reader makes of them is written out again
// in both text forms.
#include "foundation/OpenStepPropertyList.h"
#include "foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8 || std::memcmp(data, "bplist00", 8) != 0)
        return -1;
    auto root = PropertyList::fromData({data, size});
    PropertyList::XMLData(root);
    OpenStepPropertyList::describe(root);
    return 0;
}
