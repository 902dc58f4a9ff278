// The folders the installer computes from a root, and the product folder
// list, with and without a network install folder in its own defaults.

#include "TemporaryRoot.h"

#include "foundation/NSArray.h"
#include "foundation/NSString.h"
#include "foundation/NSUserDefaults.h"
#include "installer/InstallerAppDelegate.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to TemporaryRoot; it gives these tests their suite name.
class InstallFolders : public TemporaryRoot {};

// Copies the list's strings in order, so that a comparison covers order and length as well as
// content. The entries must be strings.
std::vector<std::string> texts(const Ref<NSArray>& list)
{
    std::vector<std::string> result;
    for (NSUInteger i = 0; i < list->count(); ++i)
        result.push_back(cast<NSString>(list->objectAtIndex(i))->UTF8String());
    return result;
}

TEST_F(InstallFolders, FolderLayoutBelowARoot)
{
    // The root "/" must not lead to a doubled slash, while a root without a trailing slash needs
    // one added.
    const std::pair<const char*, std::string> cases[] = {
        {"/", "/Library/InputManagers/Glyphwise"},
        {"/Users/ann", "/Users/ann/Library/InputManagers/Glyphwise"},
    };
    for (const auto& [root, expected] : cases)
        EXPECT_EQ(InstallerAppDelegate::installDirectory(NSString::fromUTF8(root))->UTF8String(), expected) << root;
    EXPECT_EQ(InstallerAppDelegate::supportDirectory("/"_ns)->UTF8String(), "/Library/Application Support/Velmo/Glyphwise");
    EXPECT_EQ(InstallerAppDelegate::supportDirectory()->UTF8String(), "/Users/ann/Library/Application Support/Velmo/Glyphwise");
}

TEST_F(InstallFolders, TheNetworkInstallFolderComesFirstWhenOneIsSet)
{
    // The order is part of what is checked: for the input managers the computer's folder precedes
    // the user's, for the support folders it is the other way round.
    const std::vector<std::string> computerAndUser = {
        "/Library/InputManagers/Glyphwise",
        "/Users/ann/Library/InputManagers/Glyphwise",
        "/Users/ann/Library/Application Support/Velmo/Glyphwise",
        "/Library/Application Support/Velmo/Glyphwise",
    };
    EXPECT_EQ(texts(InstallerAppDelegate::allFolders()), computerAndUser);

    auto defaults = NSUserDefaults::standardUserDefaults();
    // Set only after the first check, which needs the default to be absent.
    defaults->setObject("/Network/Library/InputManagers/Glyphwise"_ns, NetworkInstallPath);
    auto withNetwork = computerAndUser;
    // The network folder goes in front, and the other four keep their order behind it.
    withNetwork.insert(withNetwork.begin(), "/Network/Library/InputManagers/Glyphwise");
    EXPECT_EQ(texts(InstallerAppDelegate::allFolders()), withNetwork);
    // A new list on every call: a caller's changes stay its own.
    EXPECT_NE(InstallerAppDelegate::allFolders(), InstallerAppDelegate::allFolders());
}

} // namespace
