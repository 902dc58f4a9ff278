/*
 * Checks how changes to the font catalog reach subscribers: a burst of writes ends in one call
 * each, a neighbouring file causes none, and a cancelled subscription stays silent. Each test
 * subscribes record with a Notices as its refCon, changes files and then runs the main loop, on
 * which the calls are expected to arrive.
 */
#include "FontCatalogFixture.h"
#include "foundation/MainLoop.h"

#include "appkit/ATSFontNotification.h"
#include "appkit/NSFontManager.h"
#include "foundation/Foundation.h"
#include "foundation/HostFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace {

using namespace std::chrono_literals;

// What one subscriber saw: how often it was called, whether always on the
// main thread, and the fonts the font manager listed at the last call.
struct Notices {
    int calls = 0;
    bool allOnMainThread = true;
    std::vector<std::string> fonts;
};

// The refCon is the Notices passed at subscription, so that object must outlive the subscription.
// The fonts are replaced on each call, while allOnMainThread stays false once a single call came
// from another thread.
void record(ATSFontNotificationInfoRef, void* refCon)
{
    auto& notices = *static_cast<Notices*>(refCon);
    ++notices.calls;
    notices.allOnMainThread = notices.allOnMainThread && NSThread::isMainThread();
    notices.fonts.clear();
    for (const auto& name : *NSFontManager::sharedFontManager()->availableFonts())
        notices.fonts.push_back(cast<NSString>(name)->UTF8String());
}

bool lists(const Notices& notices, const std::string& font) { return std::find(notices.fonts.begin(), notices.fonts.end(), font) != notices.fonts.end(); }

class ATSFontNotifications : public FontCatalogTest {
protected:
    void TearDown() override
    {
        // The Notices were locals of the test body and are gone by now, so the subscriptions that
        // point at them must end before anything else happens.
        for (auto subscription : subscriptions_)
            ATSFontNotificationUnsubscribe(subscription);
        FontCatalogTest::TearDown();
    }
    void subscribe(Notices& notices)
    {
        ATSFontNotificationRef subscription = nullptr;
        ASSERT_EQ(ATSFontNotificationSubscribe(record, kATSFontNotifyOptionDefault, &notices, &subscription), noErr);
        subscriptions_.push_back(subscription);
    }
    void writeCatalogAtomically(const std::vector<CatalogFont>& fonts)
    {
        const auto text = catalogXML(entries(fonts));
        ASSERT_TRUE(HostFileSystem::writeFileAtomically(catalogPath().string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    }

    std::vector<ATSFontNotificationRef> subscriptions_;
};

TEST_F(ATSFontNotifications, ABurstOfCatalogWritesCallsEverySubscriberOnceOnTheMainThreadWithTheFontsReloaded)
{
    const auto fonts = dejaVuFonts();
    useFonts({fonts[0]});
    Notices first, second;
    subscribe(first);
    subscribe(second);

    // Written in place twice, as an editor saves, then replaced by a rename.
    writeText(catalogPath(), catalogXML(entries({fonts[0], fonts[1]})));
    // Running the loop between the writes gives it a chance to notice each one separately, so the
    // single call expected below has to come from merging them.
    runMainLoopFor(30ms);
    writeText(catalogPath(), catalogXML(entries({fonts[0], fonts[1]})));
    runMainLoopFor(30ms);
    writeCatalogAtomically({fonts[0], fonts[1], fonts[2]});

    ASSERT_TRUE(runMainLoopUntil([&] { return first.calls > 0 && second.calls > 0; }));
    // Leaves time for a surplus call to arrive; stopping at the first call would let a count of 2
    // pass as 1.
    runMainLoopFor(500ms);
    for (const auto* notices : {&first, &second}) {
        EXPECT_EQ(notices->calls, 1);
        EXPECT_TRUE(notices->allOnMainThread);
        EXPECT_TRUE(lists(*notices, "DejaVuSerif"));
        EXPECT_TRUE(lists(*notices, "DejaVuSans-Bold"));
    }
}

TEST_F(ATSFontNotifications, OtherFilesBesideTheCatalogAndCancelledSubscriptionsAreNotCalled)
{
    const auto fonts = dejaVuFonts();
    useFonts({fonts[0]});
    Notices kept, cancelled;
    subscribe(kept);
    ATSFontNotificationRef subscription = nullptr;
    // Kept out of subscriptions_, because the test cancels it itself and a second cancel is an
    // error, as the last of these lines shows.
    ASSERT_EQ(ATSFontNotificationSubscribe(record, 0, &cancelled, &subscription), noErr);
    ASSERT_EQ(ATSFontNotificationUnsubscribe(subscription), noErr);
    EXPECT_EQ(ATSFontNotificationUnsubscribe(subscription), paramErr);

    writeText(root / "Other.plist", catalogXML(entries({fonts[1]})));
    runMainLoopFor(500ms);
    EXPECT_EQ(kept.calls, 0);

    // Removing the catalog is a change too: kept is called once more fonts are reloaded, and finds
    // none listed.
    std::filesystem::remove(catalogPath());
    ASSERT_TRUE(runMainLoopUntil([&] { return kept.calls > 0; }));
    EXPECT_TRUE(kept.fonts.empty());
    EXPECT_EQ(cancelled.calls, 0);
}

TEST(ATSFontNotificationSubscribe, ANilCallbackIsAParameterError)
{
    ATSFontNotificationRef subscription = nullptr;
    EXPECT_EQ(ATSFontNotificationSubscribe(nullptr, 0, nullptr, &subscription), paramErr);
    EXPECT_EQ(subscription, nullptr);
}

} // namespace
