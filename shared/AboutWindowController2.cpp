// The installer's About and Preferences window: its class is
// AboutWindowController2, its preview sheet GlyphwisePreviewer2. The text
// that tells how to turn the plug-in on again by reinstalling means nothing
// inside the installer, so it leaves the window.

#include "shared/AboutWinCon-core.h"

#include "appkit/NSView.h"

void AboutWindowController2::afterAwakeFromNib()
{
    if (turnOnInPrefsText_)
        turnOnInPrefsText_->removeFromSuperview();
}

Ref<NSClass> AboutWindowController2::fontPreviewClass() const { return NSClassFromString(previewerName); }
