#pragma once
// Notifications and the center that delivers them. Delivery is synchronous,
// on the posting thread, to the observers in the order they were added; any
// thread may post, add and remove, also from inside a delivery.

#include "foundation/NSObject.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class NSDictionary;
class NSString;

class NSNotification : public NSObject {
public:
    NSNotification(Ref<NSString> name, id object, Ref<NSDictionary> userInfo);
    static Ref<NSNotification> notificationWithName(const Ref<NSString>& name, const id& object, const Ref<NSDictionary>& userInfo = nullptr);

    const Ref<NSString>& name() const { return name_; }
    const id& object() const { return object_; }
    const Ref<NSDictionary>& userInfo() const { return userInfo_; }

private:
    Ref<NSString> name_;
    id object_;
    Ref<NSDictionary> userInfo_;
};

class NSNotificationCenter : public NSObject {
public:
    using Block = std::function<void(const Ref<NSNotification>& notification)>;

    static Ref<NSNotificationCenter> defaultCenter();

    // `observer` (an object or a class object) gets `selector` with the
    // notification. A nil name observes every name; a nil object every
    // sender, otherwise only that very object (identity, not isEqual). The
    // center holds the observer until it is removed, and does not keep the
    // watched sender alive. A nil observer or an empty selector raises
    // NSInvalidArgumentException.
    void addObserver(const id& observer, const SEL& selector, const Ref<NSString>& name, const id& object);
    // The block form; the result is the observer to remove again.
    id addObserverForName(const Ref<NSString>& name, const id& object, Block block);
    // Ends every observation of `observer`. Once it returns, the posts that
    // start afterwards do not reach it, and neither does the rest of a
    // delivery under way on this thread.
    void removeObserver(const id& observer);

    // An observer added during a delivery gets the next notifications, not
    // the one being delivered. A nil name raises NSInvalidArgumentException.
    void postNotification(const Ref<NSNotification>& notification);
    void postNotificationName(const Ref<NSString>& name, const id& object, const Ref<NSDictionary>& userInfo = nullptr);
    // Posts on the main thread: at once when called there, otherwise from
    // the main run loop's next pass. The model's objects post their changes
    // this way, so that a presenter hears of them on the thread that owns
    // its widgets, whichever thread made the change.
    void postNotificationNameOnMainThread(const Ref<NSString>& name, const id& object, const Ref<NSDictionary>& userInfo = nullptr);

private:
    struct Observation;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Observation>> observations_;
};
