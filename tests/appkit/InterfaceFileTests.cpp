/*
 * Writes small interface files, in OpenStep text or XML, reads them through NSNib and checks the
 * menus that instantiation gives the application. Good files are compared by flattening the
 * resulting menu tree into one line, damaged ones by the reason that comes back with a null nib.
 * Reading and instantiating are separate steps: a file is refused in the first, and the
 * application's menus change only in the second. The tests share one application object, so the
 * fixture clears its menus before and after each of them.
 */
#include "appkit/NSApplication.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSFontPanel.h"
#include "appkit/NSMenu.h"
#include "appkit/NSNib.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The menu tree on one line: titles, [action], {key}, "-" for a separator,
// a submenu in parentheses.
std::string outline(const Ref<NSMenu>& menu)
{
    // A File menu holding Quit with key q and a separator reads "File(Quit[terminate:]{q} -)". An
    // empty submenu still gives "()", which tells it from an item with no submenu at all.
    std::string text;
    for (const auto& item : menu->items()) {
        if (!text.empty())
            text += " ";
        if (item->isSeparatorItem()) {
            text += "-";
            continue;
        }
        text += item->title()->UTF8String();
        if (!item->action().empty())
            text += "[" + item->action() + "]";
        if (item->keyEquivalent()->length())
            text += "{" + item->keyEquivalent()->UTF8String() + "}";
        if (item->hasSubmenu()) {
            // Not part of the text: an item that opens a submenu must have that submenu as its
            // target, and the two must share a title. These are checked at every level, since the
            // function calls itself for each submenu.
            EXPECT_EQ(item->target(), item->submenu());
            EXPECT_EQ(item->submenu()->title()->UTF8String(), item->title()->UTF8String());
            text += "(" + outline(item->submenu()) + ")";
        }
    }
    return text;
}

class InterfaceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's final name over the X's, so the pattern must be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/interface-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        // The application outlives each test, so menus left by an earlier one could otherwise pass
        // for the result of this one.
        application->setMainMenu(nullptr);
        application->setWindowsMenu(nullptr);
        application->setServicesMenu(nullptr);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        application->setMainMenu(nullptr);
        application->setWindowsMenu(nullptr);
        application->setServicesMenu(nullptr);
    }

    // Each call takes a new number, so several files in one test never overwrite each other:
    // file0.plist, file1.plist and so on.
    Ref<NSString> write(const std::string& text)
    {
        auto path = folder / ("file" + std::to_string(files++) + ".plist");
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is handed out.
        std::ofstream(path) << text;
        return NSString::fromUTF8(path.string());
    }

    std::filesystem::path folder;
    int files = 0;
    // Taken when the fixture is constructed, so the application exists before SetUp clears its
    // menus.
    Ref<NSApplication> application = NSApplication::sharedApplication();
};

TEST_F(InterfaceFile, GoodFilesBuildTheMenuTree)
{
    struct Case {
        const char* name;
        std::string text;
        std::string outline;
    };
    // The expected line also fixes what is absent. "File" without parentheses shows that an item
    // with no Items gets no submenu, while "Window()" shows that an empty list does give one.
    // Unknown keys, such as Tag and Windows, must change nothing.
    const Case cases[] = {
        {"OpenStep text",
         R"({ MainMenu = (
                { Title = TextEdit; Items = (
                    { Title = "About TextEdit"; Action = "orderFrontStandardAboutPanel:"; },
                    { Separator = YES; },
                    { Title = "Quit TextEdit"; Action = "terminate:"; KeyEquivalent = q; }
                ); },
                { Title = Format; Items = ( { Title = Font; Items = ( { Title = Bold; } ); } ); }
            ); })",
         "TextEdit(About TextEdit[orderFrontStandardAboutPanel:] - Quit TextEdit[terminate:]{q}) Format(Font(Bold))"},
        {"XML",
         R"(<?xml version="1.0" encoding="UTF-8"?>
            <plist version="1.0"><dict><key>MainMenu</key><array>
              <dict><key>Title</key><string>Edit</string><key>Items</key><array>
                <dict><key>Title</key><string>Copy</string><key>Action</key><string>copy:</string></dict>
                <dict><key>Separator</key><true/></dict>
              </array></dict>
              <dict><key>Title</key><string>Help</string></dict>
            </array></dict></plist>)",
         "Edit(Copy[copy:] -) Help"},
        {"an empty list of items opens an empty submenu", R"({ MainMenu = ( { Title = Window; Items = (); } ); })", "Window()"},
        {"keys of later versions are left alone", R"({ MainMenu = ( { Title = File; Tag = 3; } ); Windows = ( { Title = Untitled; } ); })", "File"},
        {"separator NO is an ordinary item", R"({ MainMenu = ( { Title = Help; Separator = NO; } ); })", "Help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto nib = NSNib::nibWithContentsOfFile(write(c.text), &error);
        ASSERT_NE(nib, nullptr) << error;
        // Replaces the menu of the previous case, so the loop needs no clearing in between.
        nib->instantiateWithOwner(application);
        ASSERT_NE(application->mainMenu(), nullptr);
        EXPECT_EQ(outline(application->mainMenu()), c.outline);
    }
}

TEST_F(InterfaceFile, DamagedFilesAreRefusedWithTheReason)
{
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each reason is only a part of the full message. Places are counted from zero along the path
    // to the bad entry, so the faulty action in the first item of the first menu is
    // MainMenu[0].Items[0].Action. A second claim to the same Role is reported at the later entry,
    // MainMenu[1].
    const Case cases[] = {
        {"", "not a readable property list"},
        {"{ MainMenu = ( { Title = File; ); }", "not a readable property list"},
        {"( { Title = File; } )", "dictionary at its root"},
        {"{ MainMenu = { Title = File; }; }", "MainMenu is not a list"},
        {"{ MainMenu = ( File ); }", "MainMenu[0] is not a dictionary"},
        {"{ MainMenu = ( { Action = \"terminate:\"; } ); }", "MainMenu[0] has no Title"},
        {"{ MainMenu = ( { Title = ( a ); } ); }", "MainMenu[0].Title is not a string"},
        {"{ MainMenu = ( { Title = File; Items = ( { Title = Quit; Action = \"rm -rf\"; } ); } ); }", "MainMenu[0].Items[0].Action \"rm -rf\" is not a selector"},
        {"{ MainMenu = ( { Title = File; Items = ( { Title = Quit; Action = \":x\"; } ); } ); }", "is not a selector"},
        {"{ MainMenu = ( { Title = File; Items = File; } ); }", "MainMenu[0].Items is not a list"},
        {"{ MainMenu = ( { Title = File; Separator = maybe; } ); }", "MainMenu[0].Separator is neither YES nor NO"},
        {"{ MainMenu = ( { Title = Window; Role = Dock; } ); }", "MainMenu[0].Role \"Dock\" is neither Windows nor Services"},
        {"{ MainMenu = ( { Title = Window; Role = Windows; }, { Title = Other; Role = Windows; } ); }", "MainMenu[1] claims a Role"},
        {"{ MainMenu = ( { Title = A; KeyEquivalent = <00>; } ); }", "MainMenu[0].KeyEquivalent is not a string"},
        {"{ MainMenu = ( { Title = A; Target = NSApp; } ); }", "MainMenu[0].Target \"NSApp\" is not FontManager"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new string for every case, so a reason left from the one before cannot satisfy the
        // check.
        std::string error;
        EXPECT_EQ(NSNib::nibWithContentsOfFile(write(c.text), &error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A file that is not there also gives null, and the error string may be left out.
    EXPECT_EQ(NSNib::nibWithContentsOfFile(NSString::fromUTF8((folder / "missing.plist").string())), nullptr);
}

TEST_F(InterfaceFile, DeeplyNestedMenusAreRefusedWithoutExhaustingTheStack)
{
    // Opens 200 menus inside one another and closes every one, so the text is a well-formed
    // property list. The refusal must therefore come from the depth of the menus and not from a
    // syntax error, and it must come as an ordinary error rather than a crash.
    std::string text = "{ MainMenu = (";
    for (int i = 0; i < 200; ++i)
        text += "{ Title = x; Items = (";
    for (int i = 0; i < 200; ++i)
        text += "); }";
    text += "); }";
    std::string error;
    EXPECT_EQ(NSNib::nibWithContentsOfFile(write(text), &error), nullptr);
    EXPECT_NE(error.find("nests menus too deeply"), std::string::npos) << error;
}

TEST_F(InterfaceFile, RolesNameTheApplicationsWindowsAndServicesMenus)
{
    auto nib = NSNib::nibWithContentsOfFile(write(R"({ MainMenu = (
        { Title = TextEdit; Items = ( { Title = Services; Role = Services; } ); },
        { Title = Window; Role = Windows; Items = ( { Title = Minimize; Action = "performMiniaturize:"; } ); }
    ); })"));
    ASSERT_NE(nib, nullptr);
    nib->instantiateWithOwner(application);
    auto bar = application->mainMenu();
    ASSERT_NE(bar, nullptr);
    auto services = bar->itemWithTitle("TextEdit"_ns)->submenu()->itemWithTitle("Services"_ns);
    // The Services entry has a Role but no Items, so the role alone must have given it a submenu,
    // and an empty one.
    EXPECT_EQ(application->servicesMenu(), services->submenu());
    EXPECT_EQ(application->servicesMenu()->numberOfItems(), 0);
    EXPECT_EQ(application->windowsMenu(), bar->itemWithTitle("Window"_ns)->submenu());
    // The windows menu hangs on the second title in the bar, which has index 1.
    EXPECT_EQ(bar->indexOfItemWithSubmenu(application->windowsMenu()), 1);

    // Each instantiation makes new menus; a file without roles leaves none.
    auto first = application->mainMenu();
    nib->instantiateWithOwner(application);
    // Menus are built anew on each instantiation and not kept in the nib, so changes made to one
    // set do not show up in the next.
    EXPECT_NE(application->mainMenu(), first);
    // The roles set by the previous file must be cleared here; otherwise the application would go
    // on using menus that no longer hang in its menu bar.
    NSNib::nibWithContentsOfFile(write("{ MainMenu = ( { Title = File; } ); }"))->instantiateWithOwner(application);
    EXPECT_EQ(application->windowsMenu(), nullptr);
    EXPECT_EQ(application->servicesMenu(), nullptr);
}

TEST_F(InterfaceFile, TheFontMenuCanTargetTheFontManager)
{
    NSNib::nibWithContentsOfFile(write(R"({ MainMenu = ( { Title = Font; Items = (
        { Title = "Show Fonts"; Action = "orderFrontFontPanel:"; Target = FontManager; },
        { Title = Other; Action = "orderFrontFontPanel:"; }
    ); } ); })"))->instantiateWithOwner(application);
    auto font = application->mainMenu()->itemAtIndex(0)->submenu();
    EXPECT_EQ(font->itemAtIndex(0)->target(), NSFontManager::sharedFontManager());
    // The same action without a Target stays without one, so only the key makes the difference,
    // not the name of the action.
    EXPECT_EQ(font->itemAtIndex(1)->target(), nullptr);
    // Goes through the menu item rather than calling the manager, so it proves that the target and
    // the action work together.
    font->performActionForItemAtIndex(0);
    // With false, fontPanel() does not make a panel, so a result other than null means that the
    // action created it.
    ASSERT_NE(NSFontManager::sharedFontManager()->fontPanel(false), nullptr);
    EXPECT_TRUE(NSFontManager::sharedFontManager()->fontPanel(false)->isVisible());
    // The panel is to come to the front without taking the keyboard from the window being edited.
    EXPECT_FALSE(NSFontManager::sharedFontManager()->fontPanel(false)->isKeyWindow());
    // The manager is shared, so an open panel would stay visible for the tests that follow.
    NSFontManager::sharedFontManager()->fontPanel(false)->close();
}

TEST_F(InterfaceFile, AFileWithoutAMainMenuLeavesTheApplicationsMenusAlone)
{
    // This menu stands in for one that was set before the file was read, and must survive as the
    // same object.
    auto existing = NSMenu::menuWithTitle("MainMenu"_ns);
    application->setMainMenu(existing);
    auto nib = NSNib::nibWithContentsOfFile(write("{ Windows = (); }"));
    // A file without MainMenu is valid and gives a nib; it simply has no menus to put in place.
    ASSERT_NE(nib, nullptr);
    nib->instantiateWithOwner(application);
    EXPECT_EQ(application->mainMenu(), existing);
}

} // namespace
