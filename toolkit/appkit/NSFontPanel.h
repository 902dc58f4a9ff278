#pragma once
// The shared font panel. It shows the font manager's selected font; the
// font manager's fontPanel: makes it.

#include "appkit/NSPanel.h"

class NSFontPanel : public NSPanel {
public:
    using NSPanel::NSPanel;
    // Made on first use and kept until the process ends.
    static Ref<NSFontPanel> sharedFontPanel();
    static bool sharedFontPanelExists();
};
