#pragma once
// The standard modal alert panel. NSRunAlertPanel returns once a button is
// pressed: NSAlertDefaultReturn for the default button, NSAlertAlternateReturn
// and NSAlertOtherReturn for the others. Meanwhile the main loop runs in
// NSModalPanelRunLoopMode, so the default mode's timers and delayed performs
// wait while blocks from other threads and the automation channel are
// served. It always runs on the main thread; a worker's call runs there and
// waits for the answer.
//
// An alert is a modal session (ModalSession.h) of the kind "alert":
// {"kind": "alert", "title", "message", "buttons": [default, alternate,
// other, those present]}, answered by {"button": title}. A headless
// application has no one to press a button unless the automation channel is
// open: without it the alert logs its title and message and takes its
// default button at once.

#include "foundation/NSString.h"

#include <string_view>

inline constexpr NSInteger NSAlertDefaultReturn = 1;
inline constexpr NSInteger NSAlertAlternateReturn = 0;
inline constexpr NSInteger NSAlertOtherReturn = -1;

// A nil or empty default button is "OK"; a nil or empty alternate or other
// button is left out. The message is shown as it is.
NSInteger NSRunAlertPanelWithMessage(const Ref<NSString>& title, const Ref<NSString>& message, const Ref<NSString>& defaultButton, const Ref<NSString>& alternateButton, const Ref<NSString>& otherButton);

// The message is a format with its arguments, as NSString::format takes them.
template <class... A>
NSInteger NSRunAlertPanel(const Ref<NSString>& title, std::string_view messageFormat, const Ref<NSString>& defaultButton, const Ref<NSString>& alternateButton, const Ref<NSString>& otherButton, const A&... arguments)
{
    return NSRunAlertPanelWithMessage(title, NSString::format(messageFormat, arguments...), defaultButton, alternateButton, otherButton);
}
