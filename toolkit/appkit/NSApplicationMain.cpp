/*
 * Starts an application in a fixed order: the shared application, the presenter connection, the
 * main interface file, then the run loop.
 */
#include "appkit/NSApplication.h"

#include "appkit/NSNib.h"
#include "appkit/Presenter.h"
#include "foundation/NSBundle.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSLog.h"

int NSApplicationMain(int, const char*[])
{
    auto application = NSApplication::sharedApplication();
    // GTK connects while the interface loads and the application launches.
    connectPresenter();
    auto bundle = NSBundle::mainBundle();
    auto info = bundle ? bundle->infoDictionary() : nullptr;
    // Without a bundle, an info dictionary or a non-empty name, loading is skipped and nothing is
    // logged.
    if (auto name = info ? cast<NSString>(info->objectForKey("NSMainNibFile"_ns)) : nullptr; name && name->length()) {
        // Stays the logged reason when no path is found, because the loader that takes `error` is
        // then never called.
        std::string error = "no such file in the application's resources";
        auto path = bundle->pathForResource(name, "plist"_ns);
        if (auto nib = path ? NSNib::nibWithContentsOfFile(path, &error) : nullptr)
            nib->instantiateWithOwner(application);
        else
            NSLog("Could not load the main interface file %@: %@", name, NSString::fromUTF8(error));
    }
    application->run();
}
