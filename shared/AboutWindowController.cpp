// The plug-in's About and Preferences window: its class is
// AboutWindowController, its preview sheet GlyphwisePreviewer, and the text
// that tells how to turn the plug-in on again stays in the window.

#include "shared/AboutWinCon-core.h"

void AboutWindowController::afterAwakeFromNib() {}

Ref<NSClass> AboutWindowController::fontPreviewClass() const { return NSClassFromString(previewerName); }
