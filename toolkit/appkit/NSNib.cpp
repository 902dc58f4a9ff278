#include "appkit/NSNib.h"

#include "appkit/NSApplication.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"
#include "foundation/PropertyList.h"

#include <cctype>
#include <vector>

namespace {

const auto nibRegistration = registerClass<NSNib>("NSNib", "");

enum class Role { None, Windows, Services };

} // namespace

struct NSNib::Item {
    Ref<NSString> title;
    SEL action;
    Ref<NSString> keyEquivalent;
    bool separator = false;
    bool targetsFontManager = false;
    Role role = Role::None;
    bool opensSubmenu = false;
    std::vector<Item> items;
};

struct NSNib::Contents {
    bool hasMainMenu = false;
    std::vector<Item> mainMenu;
};

namespace {

struct Damage {
    std::string reason;
};

class Reader {
public:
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
        if (item.separator)
            return item;
        item.title = string(entry, "Title", where);
        if (!item.title)
            throw Damage{where + " has no Title"};
        if (auto action = string(entry, "Action", where)) {
            item.action = action->UTF8String();
            if (!isSelector(item.action))
                throw Damage{where + ".Action \"" + item.action + "\" is not a selector"};
        }
        item.keyEquivalent = string(entry, "KeyEquivalent", where);
        if (auto target = string(entry, "Target", where)) {
            if (!target->isEqualToString(u"FontManager"))
                throw Damage{where + ".Target \"" + target->UTF8String() + "\" is not FontManager"};
            item.targetsFontManager = true;
        }
        if (auto role = string(entry, "Role", where)) {
            if (role->isEqualToString(u"Windows"))
                item.role = claim(sawWindows, Role::Windows, where);
            else if (role->isEqualToString(u"Services"))
                item.role = claim(sawServices, Role::Services, where);
            else
                throw Damage{where + ".Role \"" + role->UTF8String() + "\" is neither Windows nor Services"};
            item.opensSubmenu = true;
        }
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

    static Ref<NSString> string(const Ref<NSDictionary>& entry, const char* key, const std::string& where)
    {
        auto value = entry->objectForKey(NSString::fromUTF8(key));
        if (!value)
            return nullptr;
        auto text = cast<NSString>(value);
        if (!text)
            throw Damage{where + "." + key + " is not a string"};
        return text;
    }

    // A real Boolean, or YES and NO as the OpenStep text form writes them.
    static bool flag(const Ref<NSDictionary>& entry, const char* key, const std::string& where)
    {
        auto value = entry->objectForKey(NSString::fromUTF8(key));
        if (!value)
            return false;
        if (auto number = cast<NSNumber>(value); number && number->isBoolean())
            return number->boolValue();
        if (auto text = cast<NSString>(value)) {
            if (text->isEqualToString(u"YES"))
                return true;
            if (text->isEqualToString(u"NO"))
                return false;
        }
        throw Damage{where + "." + key + " is neither YES nor NO"};
    }

    // A name of letters, digits, underscores and colons that starts with a
    // letter or an underscore: "terminate:", "setFont:range:", "copy".
    static bool isSelector(const std::string& text)
    {
        if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
            return false;
        for (char c : text)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'))
                return false;
        return true;
    }
};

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

Ref<NSNib> NSNib::nibWithDictionary(const Ref<NSDictionary>& root, std::string* error)
{
    auto contents = std::make_shared<Contents>();
    try {
        if (!root)
            throw Damage{"no dictionary"};
        if (auto mainMenu = root->objectForKey("MainMenu"_ns)) {
            Reader reader;
            contents->mainMenu = reader.items(mainMenu, "MainMenu", 0);
            contents->hasMainMenu = true;
        }
    } catch (const Damage& damage) {
        if (error)
            *error = damage.reason;
        return nullptr;
    }
    return std::make_shared<NSNib>(std::move(contents));
}

bool NSNib::instantiateWithOwner(const id& owner, std::string*) const
{
    auto application = cast<NSApplication>(owner);
    if (!application || !contents_->hasMainMenu)
        return true;
    Ref<NSMenu> windowsMenu;
    Ref<NSMenu> servicesMenu;
    auto mainMenu = makeMenu("MainMenu"_ns, contents_->mainMenu, windowsMenu, servicesMenu);
    application->setMainMenu(mainMenu);
    application->setWindowsMenu(windowsMenu);
    application->setServicesMenu(servicesMenu);
    return true;
}

bool NSNib::loadNibNamed(const Ref<NSString>& name, const Ref<NSBundle>& bundle, const id& owner, std::string* error)
{
    auto path = bundle && name ? bundle->pathForResource(name, "plist"_ns) : nullptr;
    if (!path) {
        if (error)
            *error = "no such resource";
        return false;
    }
    auto nib = nibWithContentsOfFile(path, error);
    return nib && nib->instantiateWithOwner(owner, error);
}

bool NSBundle::loadNibNamed(const Ref<NSString>& name, const id& owner)
{
    auto* cls = owner ? owner->classObject() : nullptr;
    auto bundle = cls ? bundleForClass(cls) : mainBundle();
    std::string error;
    if (NSNib::loadNibNamed(name, bundle, owner, &error))
        return true;
    NSLog("cannot load the interface file %@: %@", name, NSString::fromUTF8(error));
    return false;
}
