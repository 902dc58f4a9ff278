/*
 * Keeps a list of observations and delivers each posted notification to those that match its name
 * and sender. Adding, removing and matching take the center's mutex, while delivery runs on a
 * snapshot with the mutex released, so observers can call back into the center. Removal also
 * clears a flag on the observation, which a delivery already under way checks before each call.
 */
#include "foundation/NSNotification.h"

#include "foundation/Immortal.h"
#include "foundation/NSDictionary.h"
#include "foundation/NSException.h"
#include "foundation/NSString.h"
#include "foundation/NSThread.h"

#include <atomic>

namespace {

const auto notificationRegistration = registerClass<NSNotification>("NSNotification", "");
const auto centerRegistration = registerClass<NSNotificationCenter>("NSNotificationCenter", "");

// What addObserverForName: hands back: the block observation's handle.
class BlockObserver final : public NSObject {};

} // namespace

// Carries either a selector for the observer or a block. Shared ownership lets a delivery's
// snapshot outlive removal from the list.
struct NSNotificationCenter::Observation {
    id observer;
    SEL selector;
    Block block;
    Ref<NSString> name;
    // Weak, so that watching a sender does not keep it alive; a sender that
    // is gone is matched by nothing.
    std::weak_ptr<NSObject> object;
    // Stored apart from the weak pointer, since an expired sender and a nil one both lock to null;
    // without it, an observation of a dead sender would start matching every sender.
    bool anyObject;
    // Atomic because deliveries read it without the mutex.
    std::atomic<bool> active{true};

    bool matches(const NSNotification& notification) const
    {
        if (name && !name->isEqualToString(notification.name()))
            return false;
        // The null test matters: a notification without a sender would otherwise equal an expired
        // pointer.
        return anyObject || (notification.object() && object.lock() == notification.object());
    }
};

NSNotification::NSNotification(Ref<NSString> name, id object, Ref<NSDictionary> userInfo)
    : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo))
{
}

Ref<NSNotification> NSNotification::notificationWithName(const Ref<NSString>& name, const id& object, const Ref<NSDictionary>& userInfo)
{
    return std::make_shared<NSNotification>(name, object, userInfo);
}

Ref<NSNotificationCenter> NSNotificationCenter::defaultCenter()
{
    static Immortal<Ref<NSNotificationCenter>> center(std::make_shared<NSNotificationCenter>());
    return *center;
}

void NSNotificationCenter::addObserver(const id& observer, const SEL& selector, const Ref<NSString>& name, const id& object)
{
    if (!observer || selector.empty())
        throw NSException(NSInvalidArgumentException, "-[NSNotificationCenter addObserver:selector:name:object:]: an observer and a selector are required");
    auto observation = std::make_shared<Observation>();
    observation->observer = observer;
    observation->selector = selector;
    observation->name = name;
    observation->object = object;
    observation->anyObject = !object;
    // Duplicates are not filtered: an observer added twice is called twice, and one removeObserver
    // ends both.
    std::lock_guard lock(mutex_);
    observations_.push_back(std::move(observation));
}

id NSNotificationCenter::addObserverForName(const Ref<NSString>& name, const id& object, Block block)
{
    // A fresh handle per call, so removing it ends this block's observation alone.
    auto observer = std::make_shared<BlockObserver>();
    auto observation = std::make_shared<Observation>();
    observation->observer = observer;
    observation->block = std::move(block);
    observation->name = name;
    observation->object = object;
    observation->anyObject = !object;
    std::lock_guard lock(mutex_);
    observations_.push_back(std::move(observation));
    return observer;
}

void NSNotificationCenter::removeObserver(const id& observer)
{
    // Declared before the lock, hence destroyed after it, once the mutex is free.
    std::vector<std::shared_ptr<Observation>> removed;
    std::lock_guard lock(mutex_);
    std::erase_if(observations_, [&](const std::shared_ptr<Observation>& observation) {
        if (observation->observer != observer)
            return false;
        observation->active = false;
        // Released outside the lock: an observer's destructor may post.
        removed.push_back(observation);
        return true;
    });
}

void NSNotificationCenter::postNotification(const Ref<NSNotification>& notification)
{
    if (!notification || !notification->name())
        throw NSException(NSInvalidArgumentException, "-[NSNotificationCenter postNotification:]: a notification needs a name");
    // Fixes the recipients and their order before the first call. With A, B and C listed, if A
    // removes C and adds D, B still runs, C is skipped and D waits for the next post.
    std::vector<std::shared_ptr<Observation>> recipients;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observation : observations_)
            if (observation->matches(*notification))
                recipients.push_back(observation);
    }
    for (const auto& observation : recipients) {
        if (!observation->active)
            continue;
        if (observation->block)
            observation->block(notification);
        else
            sendMessage(observation->observer, observation->selector, notification);
    }
}

void NSNotificationCenter::postNotificationName(const Ref<NSString>& name, const id& object, const Ref<NSDictionary>& userInfo)
{
    postNotification(NSNotification::notificationWithName(name, object, userInfo));
}

void NSNotificationCenter::postNotificationNameOnMainThread(const Ref<NSString>& name, const id& object, const Ref<NSDictionary>& userInfo)
{
    auto notification = NSNotification::notificationWithName(name, object, userInfo);
    if (NSThread::isMainThread()) {
        postNotification(notification);
        return;
    }
    // The task holds the center and the notification, and through it the sender, until it runs.
    // Observers are matched then, not when the task is queued.
    performOnMainThread([center = std::static_pointer_cast<NSNotificationCenter>(shared_from_this()), notification] { center->postNotification(notification); });
}
