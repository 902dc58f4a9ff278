#pragma once
// Small steps that the parts of the plug-in's class share.

#include "appkit/NSImage.h"
#include "appkit/NSMenu.h"
#include "foundation/NSString.h"
#include "foundation/NSUserDefaults.h"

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

} // namespace Lettora
