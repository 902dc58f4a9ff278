// Interface files in any property-list form: what the loader accepts
// becomes the application's menus, and a window controller's window.
#include "appkit/NSApplication.h"
#include "appkit/NSNib.h"
#include "appkit/NSWindowController.h"
#include "foundation/NSDictionary.h"
#include "foundation/PropertyList.h"

#include "FuzzRoot.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The application loads the Input Managers of the root as it is made.
    static FuzzRoot root;
    auto nib = NSNib::nibWithDictionary(cast<NSDictionary>(PropertyList::fromData({data, size})));
    if (nib) {
        nib->instantiateWithOwner(NSApplication::sharedApplication());
        nib->instantiateWithOwner(std::make_shared<NSWindowController>());
    }
    return 0;
}
