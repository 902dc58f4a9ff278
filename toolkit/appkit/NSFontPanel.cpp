/*
 * Makes the one shared font panel on first request and records that it exists, so that asking
 * about it does not make it.
 */
#include "appkit/NSFontPanel.h"

#include "foundation/Immortal.h"
#include "foundation/NSString.h"

#include <atomic>

namespace {

const auto fontPanelRegistration = registerClass<NSFontPanel>("NSFontPanel", "NSPanel");

std::atomic<bool> made{false};

} // namespace

Ref<NSFontPanel> NSFontPanel::sharedFontPanel()
{
    static Immortal<Ref<NSFontPanel>> panel([] {
        auto shared = std::make_shared<NSFontPanel>(NSMakeRect(0, 0, 300, 250));
        shared->setTitle("Fonts"_ns);
        return shared;
    }());
    // Set after construction, so true means the panel is ready.
    made = true;
    return *panel;
}

bool NSFontPanel::sharedFontPanelExists() { return made; }
