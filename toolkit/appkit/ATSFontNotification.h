#pragma once
// The font system's notice that the installed fonts changed, in the
// platform's C shape.
//
// The fonts come from the font catalog when TOOLKIT_FONT_CATALOG is set,
// from fontconfig's font folders otherwise; that choice is made when the
// first subscription is taken, and the subscriptions taken while one is
// held share it. A burst of changes (an editor's save, a font installer's
// copy) is one notice, given once the files have been quiet for a moment.
//
// Threads: subscribe and unsubscribe on any thread. Callbacks run on the
// main thread, from its run loop, after the font manager has read the fonts
// again, so that a callback sees the new ones. Every subscription is called,
// in the order they were taken.

#include <cstdint>

using OSStatus = std::int32_t;
using ATSFontNotifyOption = std::uint32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;

enum : ATSFontNotifyOption {
    kATSFontNotifyOptionDefault = 0,
    // Only the default behaviour exists here: an application is never
    // suspended, so notices are always delivered.
    kATSFontNotifyOptionReceiveWhileSuspended = 1u << 0,
};

struct ATSFontNotificationInfo;
struct ATSFontNotificationSubscription;
// The notice itself carries nothing a callback could ask of it; it is nil.
using ATSFontNotificationInfoRef = ATSFontNotificationInfo*;
using ATSFontNotificationRef = ATSFontNotificationSubscription*;

typedef void (*ATSNotificationCallback)(ATSFontNotificationInfoRef info, void* refCon);

// `notificationRef` may be nil when the caller never unsubscribes. A nil
// callback is paramErr.
OSStatus ATSFontNotificationSubscribe(ATSNotificationCallback callback, ATSFontNotifyOption options, void* refCon, ATSFontNotificationRef* notificationRef);
// After it returns on the main thread the callback is not called again.
// An unknown or already cancelled subscription is paramErr.
OSStatus ATSFontNotificationUnsubscribe(ATSFontNotificationRef notificationRef);
