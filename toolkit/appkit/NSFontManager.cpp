/*
 * Owns the current snapshot of the installed fonts and answers questions about fonts and families
 * from it. Readers copy the shared pointer under the mutex and then work without the lock; a
 * reload replaces the pointer and leaves old snapshots to those still using them. The class also
 * decides which collection calls it admits to, by platform version.
 */
#include "appkit/NSFontManager.h"

#include "appkit/FontFallback.h"
#include "appkit/FontList.h"
#include "appkit/NSAppKitVersion.h"
#include "foundation/Immortal.h"
#include "foundation/NSArray.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"

namespace {

const auto fontManagerRegistration = registerClass<NSFontManager>("NSFontManager", "")
    .instanceMethod<NSFontManager>("collectionNames", [](NSFontManager& manager, const id&) -> id { return manager.collectionNames(); })
    .instanceMethod<NSFontManager>("fontDescriptorsInCollection:", [](NSFontManager& manager, const id& name) -> id { return manager.fontDescriptorsInCollection(cast<NSString>(name)); })
    .instanceMethod<NSFontManager>("_availableFontSetNames", [](NSFontManager& manager, const id&) -> id { return manager._availableFontSetNames(); })
    .instanceMethod<NSFontManager>("_fontSetWithName:", [](NSFontManager& manager, const id& name) -> id { return manager._fontSetWithName(cast<NSString>(name)); });

bool offersCollectionCalls() { return NSAppKitVersionNumber() >= NSAppKitVersionNumber10_3; }

} // namespace

NSFontManager::NSFontManager() : fonts_(FontList::load(false)) {}

Ref<NSFontManager> NSFontManager::sharedFontManager()
{
    // A function-local static is built once even when several threads arrive together; the first
    // call therefore pays for reading the fonts.
    static Immortal<Ref<NSFontManager>> shared(std::make_shared<NSFontManager>());
    return *shared;
}

std::shared_ptr<const FontList> NSFontManager::installedFonts() const
{
    // The lock covers only the copy of the pointer. Two separate calls may straddle a reload, so
    // work that needs a consistent view should keep one snapshot throughout.
    std::lock_guard lock(mutex_);
    return fonts_;
}

void NSFontManager::reloadFonts()
{
    // Read outside the lock: readers go on with the old list meanwhile.
    auto fresh = FontList::load(true);
    // Drops the remembered fallback choices, which were made before this reload.
    FontFallback::forgetChoices();
    std::lock_guard lock(mutex_);
    fonts_ = std::move(fresh);
}

Ref<NSArray> NSFontManager::availableFonts() const { return installedFonts()->fontNames(); }

Ref<NSArray> NSFontManager::availableFontFamilies() const { return installedFonts()->familyNames(); }

Ref<NSArray> NSFontManager::availableMembersOfFontFamily(const Ref<NSString>& family) const
{
    return family ? installedFonts()->membersOfFamily(*family) : nullptr;
}

bool NSFontManager::respondsToSelector(const SEL& selector) const
{
    // All four selectors are registered whatever the version, so this override has to hide the
    // pair that does not apply. At version 743 the first pair answers true and the second false;
    // at 742 it is the other way round.
    if (selector == "collectionNames" || selector == "fontDescriptorsInCollection:")
        return offersCollectionCalls();
    if (selector == "_availableFontSetNames" || selector == "_fontSetWithName:")
        return !offersCollectionCalls();
    return NSObject::respondsToSelector(selector);
}
