#include "appkit/ChannelChild.h"

#include "appkit/AutomationChannel.h"
#include "appkit/NSApplication.h"
#include "appkit/NSMenu.h"
#include "foundation/Foundation.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Each action performed writes {"performed": the item's title} to standard
// output, where the channel writes its answers: before the answer of the
// choose that performed it.
void report(const id& sender)
{
    const auto line = json{{"performed", cast<NSMenuItem>(sender)->title()->UTF8String()}}.dump() + "\n";
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, line.data(), line.size());
}

// Refuses the items whose action is refusedAction: until allowAction: has
// been performed. It reads the action from the item it is asked about.
class Validator : public NSObject {
public:
    bool allows = false;
};

const auto validatorRegistration = registerClass<Validator>("MenuValidationTestValidator", "")
    .instanceMethod<Validator>("allowedAction:", [](Validator&, const id& sender) { report(sender); })
    .instanceMethod<Validator>("refusedAction:", [](Validator&, const id& sender) { report(sender); })
    .instanceMethod<Validator>("allowAction:", [](Validator& validator, const id& sender) {
        validator.allows = true;
        report(sender);
    })
    .instanceMethod<Validator>("validateMenuItem:", [](Validator& validator, const id& argument) {
        auto item = cast<NSMenuItem>(argument);
        return NSNumber::numberWithBool(item && (item->action() != "refusedAction:" || validator.allows));
    });

// A target that does not validate.
class PlainTarget : public NSObject {};

const auto plainRegistration = registerClass<PlainTarget>("MenuValidationTestPlainTarget", "")
    .instanceMethod<PlainTarget>("refusedAction:", [](PlainTarget&, const id& sender) { report(sender); });

// The menu bar's one menu, "Items": titles and how each item is aimed.
struct Scene {
    Ref<Validator> validator = std::make_shared<Validator>();
    Ref<PlainTarget> plain = std::make_shared<PlainTarget>();

    Scene()
    {
        auto bar = NSMenu::menuWithTitle("MainMenu"_ns);
        auto items = NSMenu::menuWithTitle("Items"_ns);
        bar->setSubmenu(items, bar->addItemWithTitle("Items"_ns, "", ""_ns));
        auto add = [&](const char* title, const SEL& action, const id& target) {
            auto item = items->addItemWithTitle(NSString::fromUTF8(title), action, ""_ns);
            item->setTarget(target);
            return item;
        };
        add("Allowed", "allowedAction:", validator);
        add("Refused", "refusedAction:", validator);
        // No target: the delegate is the one that answers the action.
        add("Refused along the chain", "refusedAction:", nullptr);
        add("Switched off", "allowedAction:", validator)->setEnabled(false);
        add("Not validated", "refusedAction:", plain);
        add("Answered by nobody", "nobodysAction:", nullptr);
        add("Allow", "allowAction:", validator);
        items->addItem(NSMenuItem::separatorItem());
        NSApplication::sharedApplication()->setMainMenu(bar);
        NSApplication::sharedApplication()->setDelegate(validator);
    }
};

// Runs the commands through the channel in a child that holds the scene,
// until the end of the commands ends it; every line it wrote.
std::vector<json> run(const std::vector<std::string>& commands)
{
    const auto child = runInChild([&](int output) {
        Scene scene;
        int input[2];
        if (::pipe(input) != 0)
            ::_exit(97);
        std::string lines;
        for (const auto& line : commands)
            lines += line + "\n";
        if (::write(input[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
            ::_exit(96);
        ::close(input[1]);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        AutomationChannel::open();
        NSRunLoop::mainRunLoop()->run();
        ::_exit(95);
    });
    EXPECT_TRUE(child.finished);
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    return jsonLines(child.output);
}

std::vector<std::pair<std::string, bool>> enabledItems(const json& menus)
{
    std::vector<std::pair<std::string, bool>> items;
    for (const auto& item : menus["menus"][0]["submenu"])
        items.emplace_back(item["title"], item["enabled"]);
    return items;
}

std::string choose(const char* title) { return "choose " + json::array({"Items", title}).dump(); }

TEST(MenuValidation, TheReceiverOfAnItemsActionDecidesAfreshWhetherItIsShownEnabledAndCanBeChosen)
{
    const auto lines = run({
        "menus",
        choose("Refused"),
        choose("Refused along the chain"),
        choose("Switched off"),
        choose("Allowed"),
        choose("Not validated"),
        choose("Answered by nobody"),
        choose("Allow"),
        "menus",
        choose("Refused"),
        choose("Refused along the chain"),
        choose("Switched off"),
    });
    ASSERT_EQ(lines.size(), 17u) << json(lines).dump();
    using Items = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(enabledItems(lines[0]), (Items{{"Allowed", true}, {"Refused", false}, {"Refused along the chain", false}, {"Switched off", false},
                                          {"Not validated", true}, {"Answered by nobody", true}, {"Allow", true}, {"", false}}));
    EXPECT_EQ(lines[0]["menus"][0]["enabled"], true);
    for (std::size_t index : {1, 2, 3}) {
        ASSERT_TRUE(lines[index].contains("error")) << index << ": " << lines[index];
        EXPECT_NE(lines[index]["error"].get<std::string>().find("is disabled"), std::string::npos) << lines[index];
    }
    const json ok = {{"ok", true}};
    const std::vector<json> performed = {
        {{"performed", "Allowed"}}, ok,
        {{"performed", "Not validated"}}, ok,
        // Nobody answers its action: it is enabled, and does nothing.
        ok,
        {{"performed", "Allow"}}, ok,
    };
    EXPECT_EQ(std::vector<json>(lines.begin() + 4, lines.begin() + 11), performed);
    EXPECT_EQ(enabledItems(lines[11]), (Items{{"Allowed", true}, {"Refused", true}, {"Refused along the chain", true}, {"Switched off", false},
                                           {"Not validated", true}, {"Answered by nobody", true}, {"Allow", true}, {"", false}}));
    EXPECT_EQ(std::vector<json>(lines.begin() + 12, lines.begin() + 16), (std::vector<json>{
        {{"performed", "Refused"}}, ok, {{"performed", "Refused along the chain"}}, ok}));
    // Its receiver would allow it now, but an item switched off stays off.
    EXPECT_TRUE(lines[16].contains("error")) << lines[16];
}

} // namespace
