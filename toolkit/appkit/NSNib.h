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
// The root's `Objects` is the list of the file's top-level objects; an
// object is a dictionary with
//
//   Class          a registered class that can be made: a window or panel,
//                  a drawer, a view, or any other
//   Id             a name unique in the file, by which the file's other
//                  entries refer to the object; a view keeps it as its
//                  identifier
//   Views          a window's or drawer's content view's subviews, a
//                  view's subviews (a scroll view's one view is its
//                  document view): a list of objects
//   ParentWindow   a drawer's window, an Id
//   Target         a control's: Owner (the file's owner), FirstResponder
//                  (the responder chain), or an Id
//   Action         a control's selector
//   Outlets        the object's own outlets: names mapped to Ids
//
// and the properties its class declares (ClassRegistration::property):
// windows Title and Frame ("{{x, y}, {w, h}}"); views Frame and Hidden;
// controls Tag, Enabled and StringValue; buttons Title, State and
// ButtonType (MomentaryPushIn, Switch or Radio); text fields Editable;
// matrices Mode (Radio or Track) and Cells (a list of { Title, Tag,
// Enabled, State }). The root's `Outlets` maps outlet names of the owner to
// Ids; its `Window` is the Id of the window that the owner, a window
// controller, takes; its `Delegate` the Id of the object that the owner,
// the application, takes as its delegate and keeps with the file's other
// objects.
//
// Keys the loader does not know are left alone, so that files written for
// later versions still load. A file that breaks these rules is refused as a
// whole: nothing of it is built, or nothing of it is connected.

#include "foundation/NSObject.h"

#include <memory>
#include <string>

class NSBundle;
class NSDictionary;
class NSString;

class NSNib : public NSObject {
public:
    struct Item;
    struct Object;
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
    // Every object is made, then every outlet and target is connected, then
    // every object that answers awakeFromNib gets it, the owner last. The
    // owner holds what it needs through its outlets; a window controller
    // holds every top-level object. false, with the reason in `error`, when
    // an object cannot be made or a property value is wrong, or the owner
    // lacks an outlet the file names or an object does not fit it: then no
    // outlet or target is connected and no object is awoken.
    bool instantiateWithOwner(const id& owner, std::string* error = nullptr) const;

    // Loads `<name>.plist` from the bundle's resources with `owner` as the
    // file's owner.
    static bool loadNibNamed(const Ref<NSString>& name, const Ref<NSBundle>& bundle, const id& owner, std::string* error = nullptr);

private:
    std::shared_ptr<const Contents> contents_;
};
