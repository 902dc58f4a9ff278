#pragma once
// Interface files: property lists (XML, binary or OpenStep text) that
// describe an application's menus. The root dictionary's `MainMenu` is the
// list of menu-bar items; an item is a dictionary with
//
//   Title          the item's title (a separator needs none)
//   Action         a selector, "terminate:"
//   KeyEquivalent  a string
//   Items          a list of items: the item opens a submenu holding them
//   Separator      YES: a separator item
//   Role           Windows or Services: the item's submenu is the
//                  application's windows or services menu
//   Target         FontManager: the shared font manager is the item's
//                  target (the font menu's items), instead of the
//                  responder chain
//
// Keys the loader does not know are left alone, so that files written for
// later versions still load. A file that breaks these rules is refused as a
// whole: nothing of it is built.

#include "foundation/NSObject.h"

#include <memory>
#include <string>

class NSBundle;
class NSDictionary;
class NSString;

class NSNib : public NSObject {
public:
    struct Item;
    struct Contents;

    // nil when the file cannot be read, is no property list with a
    // dictionary root, or breaks the rules above; `error`, when given,
    // then tells why.
    static Ref<NSNib> nibWithContentsOfFile(const Ref<NSString>& path, std::string* error = nullptr);
    static Ref<NSNib> nibWithDictionary(const Ref<NSDictionary>& root, std::string* error = nullptr);

    explicit NSNib(std::shared_ptr<const Contents> contents) : contents_(std::move(contents)) {}

    // Makes the file's objects anew at each call. With the application as
    // owner, the main menu becomes its main menu and the menus with a role
    // its windows and services menus (nil when the file gives none).
    // Objects are made, then connected to each other and to the owner's
    // outlets, then sent awakeFromNib, the owner last. false, with the
    // reason in `error`, when the owner lacks an outlet the file connects or
    // a value does not fit: then no outlet or target is connected and no
    // object is awoken.
    bool instantiateWithOwner(const id& owner, std::string* error = nullptr) const;

    // Loads `<name>.plist` from the bundle's resources with `owner` as the
    // file's owner.
    static bool loadNibNamed(const Ref<NSString>& name, const Ref<NSBundle>& bundle, const id& owner, std::string* error = nullptr);

private:
    std::shared_ptr<const Contents> contents_;
};
