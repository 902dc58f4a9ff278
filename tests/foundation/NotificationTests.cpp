/*
 * Tests the notification center by registering observers, posting, and comparing a shared log or
 * per-observer counters with what should have arrived. Each fixture test gets its own center,
 * while the log is global and is emptied before each of them. Objects are called through selectors
 * registered by name at start-up, and blocks are called directly and removed by the token they
 * return. Delivery runs on the posting thread, so results can be read as soon as a post returns,
 * except where other threads post.
 */
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Observers record, in one shared log, the tag they were made with.
std::mutex logMutex;
// Built on first use, so it does not depend on the order of static initialisation. The reference
// is handed out without the lock: read or clear the log only while no other thread posts.
std::vector<std::string>& deliveries()
{
    static std::vector<std::string> log;
    return log;
}
// Observers may be called from several threads at once, so appending goes through the mutex.
void deliver(const std::string& entry)
{
    std::lock_guard lock(logMutex);
    deliveries().push_back(entry);
}

// Counts and logs what it receives, and can run an extra action in the middle of a delivery.
class Observer : public NSObject {
public:
    explicit Observer(std::string tag = "observer") : tag(std::move(tag)) {}
    std::string tag;
    // Called after the count and the log entry, so anything it does to the center comes after this
    // observer's own record.
    std::function<void(const Ref<NSNotification>&)> during;
    // Atomic because several threads can deliver to one observer at the same time.
    std::atomic<int> count{0};
};

// Runs during static initialisation, before any test looks the class up. The selector strings
// passed to addObserver must match the ones given here, for both the instance and the class
// method.
const auto observerRegistration = registerClass<Observer>("NotificationTestObserver", "")
    .instanceMethod<Observer>("observe:", [](Observer& observer, const id& argument) {
        // The cast gives null for an argument of another class, and the log then says so instead
        // of the test crashing.
        auto notification = cast<NSNotification>(argument);
        ++observer.count;
        deliver(observer.tag + " " + (notification ? notification->name()->UTF8String() : "(not a notification)"));
        // Calling an empty std::function throws, and most observers here have no action set.
        if (observer.during)
            observer.during(notification);
    })
    .classMethod("classObserve:", [](const id& argument) { deliver("class " + cast<NSNotification>(argument)->name()->UTF8String()); });

// The framework makes a new fixture for each test, so registrations never carry over from one to
// the next.
class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override { deliveries().clear(); }
    Ref<NSNotificationCenter> center = std::make_shared<NSNotificationCenter>();
};

TEST_F(NotificationCenterTest, DeliversToEveryKindOfObserverInRegistrationOrder)
{
    auto first = std::make_shared<Observer>("first");
    auto last = std::make_shared<Observer>("last");
    auto sender = "sender"_ns;
    auto info = NSDictionary::dictionaryWithObjectsAndKeys({{"key"_ns, "value"_ns}});
    Ref<NSNotification> seen;

    center->addObserver(first, "observe:", "Changed"_ns, nullptr);
    center->addObserver(NSClassFromString("NotificationTestObserver"), "classObserve:", "Changed"_ns, nullptr);
    // The block stays registered when the test body ends but refers to a local variable, so
    // nothing may be posted to this center after that.
    center->addObserverForName("Changed"_ns, nullptr, [&seen](const Ref<NSNotification>& notification) {
        deliver("block");
        seen = notification;
    });
    // A null name matches any name and a null object any sender, so this observer also hears
    // "Other" below.
    center->addObserver(last, "observe:", nullptr, nullptr);

    center->postNotificationName("Changed"_ns, sender, info);
    EXPECT_EQ(deliveries(), (std::vector<std::string>{"first Changed", "class Changed", "block", "last Changed"}));
    ASSERT_TRUE(seen);
    // Comparing the references compares addresses: the observer must receive the very objects that
    // were posted, not equal copies.
    EXPECT_EQ(seen->object(), sender);
    EXPECT_EQ(seen->userInfo(), info);

    deliveries().clear();
    center->postNotification(NSNotification::notificationWithName("Other"_ns, nullptr));
    EXPECT_EQ(deliveries(), std::vector<std::string>{"last Other"});
}

TEST_F(NotificationCenterTest, AnObjectFilterMatchesThatVerySenderOnly)
{
    // Equal strings, distinct objects: the filter is by identity.
    auto sender = "sender"_ns;
    auto twin = "sender"_ns;
    ASSERT_TRUE(sender->isEqual(*twin));

    struct Case {
        const char* tag;
        Ref<NSString> name;
        id object;
        int expected; // of the three posts below
    };
    // The posts come from `sender`, from `twin` and from nobody. A filter on one object therefore
    // matches once, no filter matches all three, and a different name matches none.
    const Case cases[] = {
        {"from sender", "Changed"_ns, sender, 1},
        {"from twin", "Changed"_ns, twin, 1},
        {"from anyone", "Changed"_ns, nullptr, 3},
        {"any name from sender", nullptr, sender, 1},
        {"other name", "Other"_ns, nullptr, 0},
    };
    std::vector<Ref<Observer>> observers;
    for (const auto& c : cases) {
        observers.push_back(std::make_shared<Observer>(c.tag));
        center->addObserver(observers.back(), "observe:", c.name, c.object);
    }
    center->postNotificationName("Changed"_ns, sender);
    center->postNotificationName("Changed"_ns, twin);
    center->postNotificationName("Changed"_ns, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(observers[i]->count, cases[i].expected) << cases[i].tag;
}

TEST_F(NotificationCenterTest, ObserversMayBeAddedAndRemovedDuringDelivery)
{
    auto remover = std::make_shared<Observer>("remover");
    auto removed = std::make_shared<Observer>("removed");
    auto latecomer = std::make_shared<Observer>("latecomer");
    auto leaver = std::make_shared<Observer>("leaver");
    bool added = false;
    // Runs in the middle of a post. `removed` has not had its turn yet and must be passed over,
    // while `latecomer` joins only from the next post on.
    remover->during = [&](const Ref<NSNotification>&) {
        center->removeObserver(removed);
        // The exchange returns the old value, so `latecomer` is registered in the first post
        // alone; a second registration would deliver twice.
        if (!std::exchange(added, true))
            center->addObserver(latecomer, "observe:", "Changed"_ns, nullptr);
    };
    // Capturing by reference keeps the observer from owning itself through its own action, which
    // would be a cycle that never frees it.
    leaver->during = [&](const Ref<NSNotification>&) { center->removeObserver(leaver); };
    center->addObserver(remover, "observe:", "Changed"_ns, nullptr);
    center->addObserver(leaver, "observe:", "Changed"_ns, nullptr);
    center->addObserver(removed, "observe:", "Changed"_ns, nullptr);

    center->postNotificationName("Changed"_ns, nullptr);
    EXPECT_EQ(deliveries(), (std::vector<std::string>{"remover Changed", "leaver Changed"}));

    deliveries().clear();
    center->postNotificationName("Changed"_ns, nullptr);
    // `leaver` and `removed` are gone for good, and `latecomer` now takes part after `remover`,
    // which was registered before it.
    EXPECT_EQ(deliveries(), (std::vector<std::string>{"remover Changed", "latecomer Changed"}));
}

TEST_F(NotificationCenterTest, RemovedObserversGetNothing)
{
    auto observer = std::make_shared<Observer>();
    center->addObserver(observer, "observe:", "A"_ns, nullptr);
    center->addObserver(observer, "observe:", "B"_ns, nullptr);
    int blockCalls = 0;
    // The returned token is the only handle by which a block can be removed.
    auto token = center->addObserverForName(nullptr, nullptr, [&blockCalls](const Ref<NSNotification>&) { ++blockCalls; });

    // One call drops both registrations of this observer, "A" and "B".
    center->removeObserver(observer);
    center->removeObserver(token);
    center->postNotificationName("A"_ns, nullptr);
    center->postNotificationName("B"_ns, nullptr);
    EXPECT_EQ(observer->count, 0);
    EXPECT_EQ(blockCalls, 0);
}

TEST_F(NotificationCenterTest, HoldsTheObserverButNotTheWatchedSender)
{
    auto observer = std::make_shared<Observer>();
    // Weak pointers show who keeps an object alive without keeping it alive themselves.
    std::weak_ptr<Observer> watchedObserver = observer;
    auto sender = std::make_shared<NSObject>();
    std::weak_ptr<NSObject> watchedSender = sender;
    center->addObserver(observer, "observe:", "Changed"_ns, sender);
    // With the local reference gone, only the center can still own the observer.
    observer.reset();
    ASSERT_FALSE(watchedObserver.expired());

    center->postNotificationName("Changed"_ns, sender);
    EXPECT_EQ(watchedObserver.lock()->count, 1);
    sender.reset();
    // Expired at once: neither the registration nor the finished post has kept the sender.
    EXPECT_TRUE(watchedSender.expired());
    // A sender that is gone matches nothing, not everything.
    center->postNotificationName("Changed"_ns, std::make_shared<NSObject>());
    EXPECT_EQ(watchedObserver.lock()->count, 1);
}

TEST_F(NotificationCenterTest, PostingFromManyThreadsWhileObserversChange)
{
    auto steady = std::make_shared<Observer>("steady");
    center->addObserver(steady, "observe:", "Tick"_ns, nullptr);
    // Constants of this kind can be used in the lambda without being captured. Six threads with
    // 300 posts each make 1800 deliveries to `steady`.
    constexpr int threads = 6, posts = 300;
    // Counted from the posting threads, hence atomic. The total is not checked, because it depends
    // on how many posts meet a registered block.
    std::atomic<int> blockCalls{0};
    for (int t = 0; t < threads; ++t)
        NSThread::detachNewThread([this] {
            for (int i = 0; i < posts; ++i)
                center->postNotificationName("Tick"_ns, nullptr);
        });
    // Observers come and go on this thread while the posts run.
    while (ToolkitWorkers::runningCount() > 0) {
        auto passing = std::make_shared<Observer>("passing");
        center->addObserver(passing, "observe:", "Tick"_ns, nullptr);
        auto token = center->addObserverForName("Tick"_ns, nullptr, [&blockCalls](const Ref<NSNotification>&) { ++blockCalls; });
        center->removeObserver(passing);
        center->removeObserver(token);
    }
    // The count is final only when the posting threads are done; they also use the fixture's
    // center, which must outlive them.
    ToolkitWorkers::waitUntilIdle();
    EXPECT_EQ(steady->count, threads * posts);
}

TEST_F(NotificationCenterTest, MisuseRaises)
{
    // A missing name, a missing observer and an empty selector are each refused with an exception.
    EXPECT_THROW(center->postNotificationName(nullptr, nullptr), NSException);
    EXPECT_THROW(center->addObserver(nullptr, "observe:", "A"_ns, nullptr), NSException);
    EXPECT_THROW(center->addObserver(std::make_shared<Observer>(), "", "A"_ns, nullptr), NSException);
}

TEST(NSNotificationCenter, DefaultCenterIsOneObject)
{
    EXPECT_EQ(NSNotificationCenter::defaultCenter(), NSNotificationCenter::defaultCenter());
    int calls = 0;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName("NotificationTestPing"_ns, nullptr, [&calls](const Ref<NSNotification>&) { ++calls; });
    NSNotificationCenter::defaultCenter()->postNotificationName("NotificationTestPing"_ns, nullptr);
    // The default center outlives this test and the block refers to a local variable, so the block
    // has to be removed before returning.
    NSNotificationCenter::defaultCenter()->removeObserver(token);
    EXPECT_EQ(calls, 1);
}

} // namespace
