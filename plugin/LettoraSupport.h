#pragma once
// Small steps that the parts of the plug-in's class share.

#include "appkit/NSImage.h"
#include "appkit/NSMenu.h"
#include "foundation/NSString.h"
#include "foundation/NSUserDefaults.h"

#include <memory>

namespace Lettora {

// A Boolean setting, read afresh at every use.
inline bool setting(const Ref<NSString>& key) { return NSUserDefaults::standardUserDefaults()->boolForKey(key); }

// Appends an item that opens a new, untitled submenu, attached after the
// item (and its picture) and before anything goes into it.
inline Ref<NSMenu> appendSubmenuItem(const Ref<NSMenu>& menu, const Ref<NSString>& title, const Ref<NSImage>& image = nullptr)
{
    auto item = menu->addItemWithTitle(title, "", NSString::string());
    if (image)
        item->setImage(image);
    auto submenu = NSMenu::menuWithTitle(NSString::string());
    menu->setSubmenu(submenu, item);
    return submenu;
}

class SampleCache;

// While it lives, the samples that this thread asks for are found in the
// cache folder through one making of its path and one open folder: a build
// asks for hundreds of them. A scope within another uses the outer one's
// folder; without a scope every request finds the folder afresh.
class SampleCacheScope {
public:
    SampleCacheScope();
    ~SampleCacheScope();
    SampleCacheScope(const SampleCacheScope&) = delete;
    SampleCacheScope& operator=(const SampleCacheScope&) = delete;

private:
    std::unique_ptr<SampleCache> cache_;
};

} // namespace Lettora
