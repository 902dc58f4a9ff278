/*
 * Turns a property list that describes menus, windows, drawers, views and other objects into live,
 * connected instances. The work has two stages: nibWithDictionary reads the dictionary through
 * Reader and ObjectReader into a Contents tree of plain descriptions, and instantiateWithOwner has
 * a Builder make objects from that tree. Whatever can be judged from the file alone, such as
 * types, known classes and references by Id, is refused in the first stage; whatever needs the
 * made objects or the owner is refused in the second, before anything is connected. Both stages
 * signal a refusal by throwing Damage, which the entry points catch and turn into an error text.
 */
#include "appkit/NSNib.h"

#include "appkit/NSApplication.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSMenu.h"
#include "appkit/NSControl.h"
#include "appkit/NSScrollView.h"
#include "appkit/NSWindow.h"
#include "appkit/NSWindowController.h"
#include "appkit/NibValue.h"
#include "foundation/Foundation.h"
#include "foundation/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace {

const auto nibRegistration = registerClass<NSNib>("NSNib", "");

// Marks the item whose submenu instantiateWithOwner hands to the application as its Windows or
// Services menu. Reader::claim lets each of the two be taken once per file.
enum class Role { None, Windows, Services };

} // namespace

// One menu item as read, with its submenu's items nested in it. For a separator the other fields
// keep their defaults.
struct NSNib::Item {
    Ref<NSString> title;
    SEL action;
    Ref<NSString> keyEquivalent;
    bool separator = false;
    bool targetsFontManager = false;
    Role role = Role::None;
    // Kept apart from items being non-empty: an item with a Role, or with an empty Items list,
    // still gets a submenu, just an empty one.
    bool opensSubmenu = false;
    std::vector<Item> items;
};

namespace {

// Decides which keys an entry may carry: Views are refused for Other, and ParentWindow for all but
// Drawer.
enum class Kind { Window, Drawer, View, Other };

} // namespace

// One object as read; nothing is instantiated until Builder::make gets it. Builder keeps pointers
// to these descriptions, so the vectors that hold them must not change while a file is being
// instantiated.
struct NSNib::Object {
    // The path of the entry in the file, such as Objects[0].Views[2], which starts the message of
    // an error found later, when the dictionary is no longer at hand.
    std::string where;
    Ref<NSClass> cls;
    Kind kind = Kind::Other;
    std::string id;
    // The keys the class declares, in the order of their names.
    std::vector<std::pair<std::string, ::id>> properties;
    std::vector<Object> views;
    std::string parentWindow;
    // Tells a missing Target from one that was given. An empty Target counts as given and is then
    // refused by checkReferences, since no object can have an empty Id.
    bool hasTarget = false;
    std::string target;
    SEL action;
    // The object's own outlets, each to an Id, in the order of their names.
    std::vector<std::pair<std::string, std::string>> outlets;
};

// The outcome of the first stage. Instantiating only reads it, so one NSNib can be instantiated
// several times, each time with new objects.
struct NSNib::Contents {
    bool hasMainMenu = false;
    std::vector<Item> mainMenu;
    std::vector<Object> objects;
    std::vector<std::pair<std::string, std::string>> outlets;
    // Empty means the file gave no Window, and likewise for delegate. A given but empty name
    // cannot get here, because no Id is empty and the lookup fails.
    std::string window;
    std::string delegate;
};

namespace {

// Thrown from any depth of the reading or building recursion. It must not leave this file:
// nibWithDictionary and instantiateWithOwner catch it and copy the reason to the caller's error
// string, if there is one.
struct Damage {
    std::string reason;
};

// A name of letters, digits, underscores and colons that starts with a
// letter or an underscore: "terminate:", "setFont:range:", "copy".
bool isSelector(const std::string& text)
{
    // The casts matter because the character functions are undefined for negative values, which a
    // plain char can hold for bytes outside ASCII. With these tests "_x1:" passes, while "1x", "a
    // b" and the empty string fail.
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
        return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'))
            return false;
    return true;
}

// A missing key gives nullptr, so the caller decides whether it was required; a key that is
// present with another type is an error rather than being ignored.
Ref<NSString> stringIn(const Ref<NSDictionary>& entry, const char* key, const std::string& where)
{
    auto value = entry->objectForKey(NSString::fromUTF8(key));
    if (!value)
        return nullptr;
    auto text = cast<NSString>(value);
    if (!text)
        throw Damage{where + "." + key + " is not a string"};
    return text;
}

// One Reader serves a whole main menu, because the two saw flags must span all its levels for a
// repeated Role to be found.
class Reader {
public:
    // Reads one list and, through item(), the lists below it. The main menu has depth 0 and each
    // Items list one more, so depths 0 to 32 pass and 33 throws. The path grows along the way: the
    // first item in the submenu of the third menu is MainMenu[2].Items[0].
    std::vector<NSNib::Item> items(const id& value, const std::string& where, int depth)
    {
        // Deep enough for any real menu; a deeper list is a damaged file, not
        // a reason to exhaust the stack.
        if (depth > 32)
            throw Damage{where + " nests menus too deeply"};
        auto list = cast<NSArray>(value);
        if (!list)
            throw Damage{where + " is not a list"};
        std::vector<NSNib::Item> result;
        for (NSUInteger i = 0; i < list->count(); ++i)
            result.push_back(item(list->objectAtIndex(i), where + "[" + std::to_string(i) + "]", depth));
        return result;
    }

    bool sawWindows = false;
    bool sawServices = false;

private:
    NSNib::Item item(const id& value, const std::string& where, int depth)
    {
        auto entry = cast<NSDictionary>(value);
        if (!entry)
            throw Damage{where + " is not a dictionary"};
        NSNib::Item item;
        item.separator = flag(entry, "Separator", where);
        // The other keys of a separator are not even looked at, so a bad value among them does not
        // refuse the file.
        if (item.separator)
            return item;
        item.title = stringIn(entry, "Title", where);
        // The Title has to be present but may be empty.
        if (!item.title)
            throw Damage{where + " has no Title"};
        if (auto action = stringIn(entry, "Action", where)) {
            item.action = action->UTF8String();
            if (!isSelector(item.action))
                throw Damage{where + ".Action \"" + item.action + "\" is not a selector"};
        }
        item.keyEquivalent = stringIn(entry, "KeyEquivalent", where);
        if (auto target = stringIn(entry, "Target", where)) {
            if (!target->isEqualToString(u"FontManager"))
                throw Damage{where + ".Target \"" + target->UTF8String() + "\" is not FontManager"};
            item.targetsFontManager = true;
        }
        if (auto role = stringIn(entry, "Role", where)) {
            if (role->isEqualToString(u"Windows"))
                item.role = claim(sawWindows, Role::Windows, where);
            else if (role->isEqualToString(u"Services"))
                item.role = claim(sawServices, Role::Services, where);
            else
                throw Damage{where + ".Role \"" + role->UTF8String() + "\" is neither Windows nor Services"};
            // A Role alone is enough for a submenu, so that there is a menu to hand to the
            // application even when the file lists no items for it.
            item.opensSubmenu = true;
        }
        // Items can accompany a Role and then fill that menu. The Role was claimed before
        // descending, so a nested item that repeats it is the one reported.
        if (auto submenu = entry->objectForKey("Items"_ns)) {
            item.items = items(submenu, where + ".Items", depth + 1);
            item.opensSubmenu = true;
        }
        return item;
    }

    static Role claim(bool& seen, Role role, const std::string& where)
    {
        if (seen)
            throw Damage{where + " claims a Role that an earlier item has"};
        seen = true;
        return role;
    }

    // A real Boolean, or YES and NO as the OpenStep text form writes them.
    static bool flag(const Ref<NSDictionary>& entry, const char* key, const std::string& where)
    {
        auto value = entry->objectForKey(NSString::fromUTF8(key));
        if (!value)
            return false;
        // Only a missing key counts as NO; a value that nibFlag cannot read is refused.
        if (auto flag = nibFlag(value))
            return *flag;
        throw Damage{where + "." + key + " is neither YES nor NO"};
    }
};

// The base class is looked up by name at run time; when no class of that name is registered, the
// answer is false rather than an error.
bool isKind(const NSClass& cls, const char* name)
{
    auto base = NSClassFromString(name);
    return base && cls.isSubclassOf(*base);
}

// The keys the loader itself reads; every other one is a property of the
// object's class, or left alone.
bool isStructuralKey(const std::string& key)
{
    static const std::set<std::string> keys{"Class", "Id", "Views", "ParentWindow", "Target", "Action", "Outlets"};
    return keys.contains(key);
}

// An Outlets dictionary: outlet names and the Ids they are connected to,
// in the order of the names.
std::vector<std::pair<std::string, std::string>> outletsIn(const id& value, const std::string& where)
{
    auto outlets = cast<NSDictionary>(value);
    if (!outlets)
        throw Damage{where + " is not a dictionary"};
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& [key, target] : *outlets) {
        auto name = cast<NSString>(key);
        auto object = cast<NSString>(target);
        if (!name || !object)
            throw Damage{where + " holds an entry that is not a name and an Id"};
        result.emplace_back(name->UTF8String(), object->UTF8String());
    }
    // Sorting makes the later checks and connections run in the order of the names, whatever order
    // the dictionary yields.
    std::ranges::sort(result);
    return result;
}

// Tests only that each Id exists. Whether the object fits the outlet is left to checkOutlets,
// which has the made objects.
void checkOutletTargets(const std::vector<std::pair<std::string, std::string>>& outlets, const std::map<std::string, const NSClass*>& ids, const std::string& where)
{
    for (const auto& [name, object] : outlets)
        if (!ids.contains(object))
            throw Damage{where + "." + name + " " + object + " is no Id of the file"};
}

// Collects ids while it reads. An entry may refer to one that comes later in the file, so
// references are not checked here but by checkReferences and checkOutletTargets once everything is
// read.
class ObjectReader {
public:
    // The top-level list is read with viewsOnly off and may hold any known class; every Views list
    // is read with it on.
    std::vector<NSNib::Object> objects(const id& value, const std::string& where, int depth, bool viewsOnly)
    {
        // Deeper than any real window; a deeper file is damaged, not a
        // reason to exhaust the stack.
        if (depth > 32)
            throw Damage{where + " nests views too deeply"};
        auto list = cast<NSArray>(value);
        if (!list)
            throw Damage{where + " is not a list"};
        std::vector<NSNib::Object> result;
        for (NSUInteger i = 0; i < list->count(); ++i)
            result.push_back(object(list->objectAtIndex(i), where + "[" + std::to_string(i) + "]", depth, viewsOnly));
        return result;
    }

    // The Ids of the file and the kind of object each names.
    std::map<std::string, const NSClass*> ids;

private:
    NSNib::Object object(const id& value, const std::string& where, int depth, bool viewsOnly)
    {
        auto entry = cast<NSDictionary>(value);
        if (!entry)
            throw Damage{where + " is not a dictionary"};
        NSNib::Object object;
        object.where = where;
        auto className = stringIn(entry, "Class", where);
        if (!className)
            throw Damage{where + " has no Class"};
        // The description keeps this reference to the class, which also covers the bare class
        // pointer that ids holds for the same object.
        object.cls = NSClassFromString(className);
        if (!object.cls)
            throw Damage{where + ".Class " + className->UTF8String() + " is no known class"};
        const auto& cls = *object.cls;
        object.kind = isKind(cls, "NSWindow") ? Kind::Window : isKind(cls, "NSDrawer") ? Kind::Drawer : isKind(cls, "NSView") ? Kind::View : Kind::Other;
        if (viewsOnly && object.kind != Kind::View)
            throw Damage{where + ".Class " + cls.name() + " is no view"};
        if (auto name = stringIn(entry, "Id", where)) {
            object.id = name->UTF8String();
            // Owner and FirstResponder have a fixed meaning as a Target, so a control could not be
            // pointed at an object with such an Id.
            if (object.id.empty() || isReservedTarget(object.id))
                throw Damage{where + ".Id \"" + object.id + "\" cannot name an object"};
            // Ids are unique across the whole file, nested views included: emplace leaves an
            // existing entry alone and reports false, which refuses the second object.
            if (!ids.emplace(object.id, &cls).second)
                throw Damage{where + ".Id " + object.id + " names an earlier object too"};
        }
        for (const auto& [key, field] : *entry) {
            auto name = cast<NSString>(key);
            // A key the class does not declare is skipped silently. Whether a declared property's
            // value is acceptable shows only when Builder::make applies it.
            if (!name || isStructuralKey(name->UTF8String()) || !cls.property(name->UTF8String()))
                continue;
            object.properties.emplace_back(name->UTF8String(), field);
        }
        // Compares the keys alone, as the values have no useful order. Builder::make applies the
        // properties in this order, so it is the same on each load.
        std::ranges::sort(object.properties, {}, &std::pair<std::string, id>::first);
        if (auto views = entry->objectForKey("Views"_ns)) {
            if (object.kind == Kind::Other)
                throw Damage{where + ".Views: a " + cls.name() + " holds no views"};
            object.views = objects(views, where + ".Views", depth + 1, true);
            // Builder::make passes a scroll view's child to setDocumentView, which takes a single
            // view, instead of adding subviews.
            if (isKind(cls, "NSScrollView") && object.views.size() > 1)
                throw Damage{where + ".Views: a scroll view holds one document view"};
        }
        if (auto parent = stringIn(entry, "ParentWindow", where)) {
            if (object.kind != Kind::Drawer)
                throw Damage{where + ".ParentWindow: a " + cls.name() + " has no parent window"};
            object.parentWindow = parent->UTF8String();
        }
        auto target = stringIn(entry, "Target", where);
        auto action = stringIn(entry, "Action", where);
        // Either key alone is accepted for a control: with just an Action its target is left as it
        // is.
        if ((target || action) && !isKind(cls, "NSControl"))
            throw Damage{where + ": a " + cls.name() + " is no control and takes no Target or Action"};
        if (target) {
            object.hasTarget = true;
            object.target = target->UTF8String();
        }
        if (action) {
            object.action = action->UTF8String();
            if (!isSelector(object.action))
                throw Damage{where + ".Action \"" + object.action + "\" is not a selector"};
        }
        if (auto value = entry->objectForKey("Outlets"_ns))
            object.outlets = outletsIn(value, where + ".Outlets");
        return object;
    }

    static bool isReservedTarget(const std::string& name) { return name == "Owner" || name == "FirstResponder"; }
};

// What the file refers to by Id must be there, and of the right kind.
void checkReferences(const std::vector<NSNib::Object>& objects, const std::map<std::string, const NSClass*>& ids)
{
    // Runs after all objects are read, so that ids is complete, and descends into the views. The
    // lookups by Id in instantiateWithOwner rely on what is established here.
    for (const auto& object : objects) {
        if (!object.parentWindow.empty()) {
            auto found = ids.find(object.parentWindow);
            if (found == ids.end())
                throw Damage{object.where + ".ParentWindow " + object.parentWindow + " is no Id of the file"};
            if (!isKind(*found->second, "NSWindow"))
                throw Damage{object.where + ".ParentWindow " + object.parentWindow + " is no window"};
        }
        if (object.hasTarget && object.target != "Owner" && object.target != "FirstResponder" && !ids.contains(object.target))
            throw Damage{object.where + ".Target " + object.target + " is neither Owner, FirstResponder nor an Id of the file"};
        checkOutletTargets(object.outlets, ids, object.where + ".Outlets");
        checkReferences(object.views, ids);
    }
}

// Builds one menu and, by recursion, its submenus. The two reference parameters are shared by all
// levels and receive the menu whose item has the Role; they stay nil when no item has it.
Ref<NSMenu> makeMenu(const Ref<NSString>& title, const std::vector<NSNib::Item>& items, Ref<NSMenu>& windowsMenu, Ref<NSMenu>& servicesMenu)
{
    auto menu = NSMenu::menuWithTitle(title);
    for (const auto& description : items) {
        if (description.separator) {
            menu->addItem(NSMenuItem::separatorItem());
            continue;
        }
        auto item = menu->addItemWithTitle(description.title, description.action, description.keyEquivalent);
        if (description.targetsFontManager)
            item->setTarget(NSFontManager::sharedFontManager());
        // Asks the flag and not the list, so that an empty submenu is made as well.
        if (!description.opensSubmenu)
            continue;
        auto submenu = makeMenu(description.title, description.items, windowsMenu, servicesMenu);
        menu->setSubmenu(submenu, item);
        if (description.role == Role::Windows)
            windowsMenu = submenu;
        else if (description.role == Role::Services)
            servicesMenu = submenu;
    }
    return menu;
}

// Makes a file's objects, and notes what connects them to each other.
class Builder {
public:
    // Makes one object and, by recursion, the views inside it. Parent windows, targets and outlets
    // are only noted, because the objects they name may not have been made yet;
    // instantiateWithOwner connects them when byId is complete.
    id make(const NSNib::Object& description)
    {
        auto object = description.cls->makeInstance();
        if (!object)
            throw Damage{description.where + ".Class " + description.cls->name() + " cannot be made from a file"};
        // Recorded before the children are made, so a window or view comes before the views it
        // holds, and awakes before them.
        made.push_back(object);
        if (!description.id.empty())
            byId[description.id] = object;
        // A setter returns an empty string when it accepted the value. Otherwise its text
        // continues the path: "[2] is bad" for Key gives Objects[0].Key[2] is bad, and "is bad"
        // gives Objects[0].Key is bad, with a space put in.
        for (const auto& [key, value] : description.properties)
            if (auto problem = (*description.cls->property(key))(*object, value); !problem.empty())
                throw Damage{description.where + "." + key + (problem.front() == '[' ? "" : " ") + problem};
        auto view = cast<NSView>(object);
        if (view && !description.id.empty())
            view->setIdentifier(NSString::fromUTF8(description.id));
        // The view that receives the children: the object itself when it is a view, or a new
        // content view for a window or drawer. It stays nil for other objects, which the reader
        // allows no Views.
        Ref<NSView> holder = view;
        if (auto window = cast<NSWindow>(object)) {
            // The properties have been applied by now, so the content view takes its size from the
            // frame as the file leaves it.
            holder = std::make_shared<NSView>(NSMakeRect(0, 0, window->frame().size.width, window->frame().size.height));
            window->setContentView(holder);
        } else if (auto drawer = cast<NSDrawer>(object)) {
            holder = std::make_shared<NSView>();
            drawer->setContentView(holder);
            if (!description.parentWindow.empty())
                drawers.emplace_back(drawer, description.parentWindow);
        }
        for (const auto& subview : description.views) {
            auto child = cast<NSView>(make(subview));
            // The reader judged the declared classes; this judges the instances that were actually
            // made.
            if (!child || !holder)
                throw Damage{subview.where + " is no view"};
            if (auto scroll = cast<NSScrollView>(holder))
                scroll->setDocumentView(child);
            else
                holder->addSubview(child);
        }
        // A control with neither key is not noted, so instantiateWithOwner leaves its target and
        // action untouched.
        if (auto control = cast<NSControl>(object); control && (description.hasTarget || !description.action.empty()))
            controls.emplace_back(control, &description);
        if (!description.outlets.empty())
            withOutlets.emplace_back(object, &description);
        return object;
    }

    std::map<std::string, id> byId;
    // Every object, in the order made: the order they awake in.
    std::vector<id> made;
    std::vector<std::pair<Ref<NSDrawer>, std::string>> drawers;
    // The pointers lead into the NSNib's Contents, which outlives the Builder.
    std::vector<std::pair<Ref<NSControl>, const NSNib::Object*>> controls;
    std::vector<std::pair<id, const NSNib::Object*>> withOutlets;
};

// Whether `holder` (the owner, when `isOwner`; it may be nil) has each
// outlet and each object fits it.
void checkOutlets(const id& holder, bool isOwner, const std::vector<std::pair<std::string, std::string>>& outlets, const std::map<std::string, id>& byId, const std::string& where)
{
    // A nil owner has no class and so no outlets: it passes when the list is empty and is refused
    // at the first entry otherwise. The connecting code depends on this when it uses the owner
    // without a test.
    const auto* cls = holder ? holder->classObject() : nullptr;
    const auto holderName = holder ? holder->className()->UTF8String() : std::string("nil");
    const auto holderPhrase = isOwner ? "the owner, a " + holderName + "," : "a " + holderName;
    for (const auto& [name, target] : outlets) {
        const auto* outlet = cls ? cls->outlet(name) : nullptr;
        if (!outlet)
            throw Damage{where + "." + name + ": " + holderPhrase + " has no outlet " + name};
        // Cannot miss: checkOutletTargets has required the Id to exist in the file, and
        // Builder::make registers every object that has one.
        const auto& value = byId.at(target);
        if (!outlet->accepts(*value))
            throw Damage{where + "." + name + ": a " + value->className()->UTF8String() + " does not fit the outlet " + name + " of " + holderName};
    }
}

} // namespace

Ref<NSNib> NSNib::nibWithContentsOfFile(const Ref<NSString>& path, std::string* error)
{
    auto root = cast<NSDictionary>(PropertyList::contentsOfFile(path));
    if (!root) {
        if (error)
            *error = "not a readable property list with a dictionary at its root";
        return nullptr;
    }
    return nibWithDictionary(root, error);
}

// Makes no object; it only reads and checks. Objects must come before Outlets, Window and
// Delegate, which are looked up in the ids it collects. The error string is written only on
// failure and may be null.
Ref<NSNib> NSNib::nibWithDictionary(const Ref<NSDictionary>& root, std::string* error)
{
    auto contents = std::make_shared<Contents>();
    try {
        if (!root)
            throw Damage{"no dictionary"};
        if (auto mainMenu = root->objectForKey("MainMenu"_ns)) {
            Reader reader;
            contents->mainMenu = reader.items(mainMenu, "MainMenu", 0);
            // Distinguishes an empty MainMenu list, which installs an empty menu, from a missing
            // one, which leaves the application's menus as they are.
            contents->hasMainMenu = true;
        }
        ObjectReader objects;
        if (auto list = root->objectForKey("Objects"_ns)) {
            contents->objects = objects.objects(list, "Objects", 0, false);
            checkReferences(contents->objects, objects.ids);
        }
        if (auto value = root->objectForKey("Outlets"_ns)) {
            contents->outlets = outletsIn(value, "Outlets");
            checkOutletTargets(contents->outlets, objects.ids, "Outlets");
        }
        if (auto value = root->objectForKey("Window"_ns)) {
            auto window = cast<NSString>(value);
            if (!window)
                throw Damage{"Window is not a string"};
            auto found = objects.ids.find(window->UTF8String());
            if (found == objects.ids.end())
                throw Damage{"Window " + window->UTF8String() + " is no Id of the file"};
            if (!isKind(*found->second, "NSWindow"))
                throw Damage{"Window " + window->UTF8String() + " is no window"};
            contents->window = window->UTF8String();
        }
        if (auto value = root->objectForKey("Delegate"_ns)) {
            auto delegate = cast<NSString>(value);
            if (!delegate)
                throw Damage{"Delegate is not a string"};
            if (!objects.ids.contains(delegate->UTF8String()))
                throw Damage{"Delegate " + delegate->UTF8String() + " is no Id of the file"};
            contents->delegate = delegate->UTF8String();
        }
    } catch (const Damage& damage) {
        if (error)
            *error = damage.reason;
        return nullptr;
    }
    return std::make_shared<NSNib>(std::move(contents));
}

// Works in a fixed order: make, check, connect, hand over to the owner, install the menus, awake.
// A refusal comes before the first connection, so the owner's outlets, window, delegate and menus
// are unchanged when this returns false, and the references to the objects made so far are
// dropped.
bool NSNib::instantiateWithOwner(const id& owner, std::string* error) const
{
    Builder builder;
    auto controller = cast<NSWindowController>(owner);
    auto application = cast<NSApplication>(owner);
    std::vector<id> topLevel;
    try {
        for (const auto& object : contents_->objects)
            topLevel.push_back(builder.make(object));
        // Everything that can refuse the file is checked before anything is
        // connected.
        checkOutlets(owner, true, contents_->outlets, builder.byId, "Outlets");
        for (const auto& [object, description] : builder.withOutlets)
            checkOutlets(object, false, description->outlets, builder.byId, description->where + ".Outlets");
        if (!contents_->window.empty() && !controller)
            throw Damage{"Window " + contents_->window + ": the owner is no window controller"};
        if (!contents_->delegate.empty() && !application)
            throw Damage{"Delegate " + contents_->delegate + ": the owner is no application"};
    } catch (const Damage& damage) {
        if (error)
            *error = damage.reason;
        return false;
    }

    // From here on nothing throws Damage, and each Id looked up was checked when the file was
    // read.
    for (const auto& [drawer, window] : builder.drawers)
        drawer->setParentWindow(cast<NSWindow>(builder.byId.at(window)));
    for (const auto& [control, description] : builder.controls) {
        // FirstResponder becomes a nil target, which leaves the receiver to be found when the
        // action is sent. Without a Target in the file the target is not touched, not even set to
        // nil.
        if (description->hasTarget)
            control->setTarget(description->target == "Owner" ? owner : description->target == "FirstResponder" ? nullptr : builder.byId.at(description->target));
        control->setAction(description->action);
    }
    // The owner is not nil when this loop has an entry, because checkOutlets refuses outlets for a
    // nil owner.
    for (const auto& [name, target] : contents_->outlets)
        owner->classObject()->setOutlet(*owner, name, builder.byId.at(target));
    for (const auto& [object, description] : builder.withOutlets)
        for (const auto& [name, target] : description->outlets)
            object->classObject()->setOutlet(*object, name, builder.byId.at(target));
    // Decides who keeps the top-level objects alive. A window controller takes the list in place
    // of its former one, with or without a Window; an application with a Delegate appends it to
    // what it already has. In other cases the list goes away on return, and an object lives on
    // only while something else holds it.
    if (controller) {
        controller->topLevelObjects_ = std::move(topLevel);
        if (!contents_->window.empty())
            controller->setWindow(cast<NSWindow>(builder.byId.at(contents_->window)));
    } else if (application && !contents_->delegate.empty()) {
        // The application does not retain its delegate: the file's objects
        // are kept with the application instead.
        application->setDelegate(builder.byId.at(contents_->delegate));
        application->topLevelObjects_.insert(application->topLevelObjects_.end(), topLevel.begin(), topLevel.end());
    }
    if (application && contents_->hasMainMenu) {
        Ref<NSMenu> windowsMenu;
        Ref<NSMenu> servicesMenu;
        auto mainMenu = makeMenu("MainMenu"_ns, contents_->mainMenu, windowsMenu, servicesMenu);
        application->setMainMenu(mainMenu);
        // Both menus are set even when no item has the Role, so a nil here replaces the menu of an
        // earlier file.
        application->setWindowsMenu(windowsMenu);
        application->setServicesMenu(servicesMenu);
    }

    // Comes last so that an awakeFromNib finds targets, outlets, window and menus in place. The
    // file's objects awake in the order made, and the owner after all of them.
    for (const auto& object : builder.made)
        if (object->respondsToSelector("awakeFromNib"))
            object->performSelector("awakeFromNib");
    if (::respondsToSelector(owner, "awakeFromNib"))
        sendMessage(owner, "awakeFromNib");
    return true;
}

bool NSNib::loadNibNamed(const Ref<NSString>& name, const Ref<NSBundle>& bundle, const id& owner, std::string* error)
{
    // A nil bundle or name ends in the same error as a resource that is not found.
    auto path = bundle && name ? bundle->pathForResource(name, "plist"_ns) : nullptr;
    if (!path) {
        if (error)
            *error = "no such resource";
        return false;
    }
    auto nib = nibWithContentsOfFile(path, error);
    // When reading failed, nibWithContentsOfFile has already filled in the error.
    return nib && nib->instantiateWithOwner(owner, error);
}

bool NSBundle::loadNibNamed(const Ref<NSString>& name, const id& owner)
{
    // Looks in the bundle of the owner's class, so that code in a loaded bundle finds its own
    // files; a nil owner means the main bundle. The caller gets only true or false, and the reason
    // goes to the log.
    auto* cls = owner ? owner->classObject() : nullptr;
    auto bundle = cls ? bundleForClass(cls) : mainBundle();
    std::string error;
    if (NSNib::loadNibNamed(name, bundle, owner, &error))
        return true;
    NSLog("cannot load the interface file %@: %@", name, NSString::fromUTF8(error));
    return false;
}
