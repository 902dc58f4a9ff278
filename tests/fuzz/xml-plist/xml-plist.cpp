// XML property lists: what the reader makes of them is written out again
// in both text forms.
#include "foundation/OpenStepPropertyList.h"
#include "foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Other leading bytes take the binary or the OpenStep reader, which
    // have targets of their own.
    if (size == 0 || data[0] != '<')
        return -1;
    auto root = PropertyList::fromData({data, size});
    PropertyList::XMLData(root);
    OpenStepPropertyList::describe(root);
    return 0;
}
