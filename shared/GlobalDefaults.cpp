#include "shared/GlobalDefaults.h"

#include "foundation/NSDictionary.h"
#include "foundation/NSUserDefaults.h"

void writeToGlobalDomain(const id& value, const Ref<NSString>& forKey)
{
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->synchronize();
    // Reading the domain, copying it and storing the copy happen as one step
    // under the domain's lock, so that another program's write cannot land
    // in between and be lost. A global domain that was never stored is
    // edited as an empty one rather than left alone.
    defaults->updatePersistentDomain(NSGlobalDomain, [&](NSMutableDictionary& domain) {
        domain.setObject(value, forKey);
        return true;
    });
    defaults->synchronize();
}
