// Glyphwise_Installer: the main interface file named by the application's
// Info.plist makes InstallerAppDelegate and the installer window.

#include "appkit/NSApplication.h"

int main(int argc, const char* argv[])
{
    return NSApplicationMain(argc, argv);
}
