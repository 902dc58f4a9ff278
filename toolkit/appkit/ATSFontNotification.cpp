#include "appkit/ATSFontNotification.h"

#include "appkit/Fontconfig.h"
#include "appkit/NSFontManager.h"
#include "foundation/FolderWatcher.h"
#include "foundation/Immortal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ATSFontNotificationSubscription {
    ATSNotificationCallback callback;
    void* refCon;
};

namespace {

using namespace std::chrono_literals;

// Long enough to cover an editor's save or a font installer's copy, short
// enough that a new font shows up in the menu without a noticeable wait.
constexpr auto quietTime = 200ms;

// One watcher serves every subscription; it goes with the last one, so that
// a later subscription watches the font source of its own time.
struct Subscriptions {
    std::mutex mutex;
    std::vector<std::unique_ptr<ATSFontNotificationSubscription>> list;
    std::unique_ptr<FolderWatcher> watcher;

    bool contains(const ATSFontNotificationSubscription* subscription) const
    {
        return std::any_of(list.begin(), list.end(), [subscription](const auto& held) { return held.get() == subscription; });
    }
};

Subscriptions& subscriptions()
{
    static Immortal<Subscriptions> instance;
    return *instance;
}

std::vector<FolderWatcher::Folder> fontFolders()
{
    if (const char* catalog = std::getenv("TOOLKIT_FONT_CATALOG"); catalog && *catalog) {
        // The catalog is a Linux path, as the font list reads it.
        const std::string path = catalog;
        const auto slash = path.rfind('/');
        if (slash == std::string::npos)
            return {{".", false, path}};
        return {{slash == 0 ? "/" : path.substr(0, slash), false, path.substr(slash + 1)}};
    }
    std::vector<FolderWatcher::Folder> folders;
    for (auto& folder : Fontconfig::fontFolders())
        folders.push_back({std::move(folder), true, ""});
    // The user's own font folders, as fontconfig expands "~": with the
    // host's HOME. Those made later are not seen until the next subscription.
    if (const char* home = std::getenv("HOME"); home && *home) {
        folders.push_back({std::string(home) + "/.fonts", true, ""});
        folders.push_back({std::string(home) + "/.local/share/fonts", true, ""});
    }
    return folders;
}

void fontsChanged()
{
    NSFontManager::sharedFontManager()->reloadFonts();

    auto& held = subscriptions();
    std::vector<ATSFontNotificationSubscription*> toCall;
    {
        std::lock_guard lock(held.mutex);
        for (const auto& subscription : held.list)
            toCall.push_back(subscription.get());
    }
    for (auto* subscription : toCall) {
        ATSFontNotificationSubscription current{};
        {
            // An earlier callback may have cancelled this one.
            std::lock_guard lock(held.mutex);
            if (!held.contains(subscription))
                continue;
            current = *subscription;
        }
        current.callback(nullptr, current.refCon);
    }
}

} // namespace

OSStatus ATSFontNotificationSubscribe(ATSNotificationCallback callback, ATSFontNotifyOption, void* refCon, ATSFontNotificationRef* notificationRef)
{
    if (!callback)
        return paramErr;
    auto& held = subscriptions();
    std::lock_guard lock(held.mutex);
    if (!held.watcher)
        held.watcher = std::make_unique<FolderWatcher>(fontFolders(), quietTime, fontsChanged);
    held.list.push_back(std::make_unique<ATSFontNotificationSubscription>(ATSFontNotificationSubscription{callback, refCon}));
    if (notificationRef)
        *notificationRef = held.list.back().get();
    return noErr;
}

OSStatus ATSFontNotificationUnsubscribe(ATSFontNotificationRef notificationRef)
{
    auto& held = subscriptions();
    std::unique_ptr<FolderWatcher> lastWatcher;
    {
        std::lock_guard lock(held.mutex);
        auto found = std::find_if(held.list.begin(), held.list.end(), [notificationRef](const auto& subscription) { return subscription.get() == notificationRef; });
        if (!notificationRef || found == held.list.end())
            return paramErr;
        held.list.erase(found);
        if (held.list.empty())
            lastWatcher = std::move(held.watcher);
    }
    return noErr;
}
