// Applying the chosen font: straight to the text the host is editing, or
// through the host's own font-changing path.

#include "plugin/Lettora.h"

#include "appkit/NSApplication.h"
#include "appkit/NSAttributedString.h"
#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSFontPanel.h"
#include "appkit/NSMenu.h"
#include "appkit/NSText.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"
#include "foundation/NSUserDefaults.h"

namespace {

// Every font item's action.
const auto applyRegistration = registerClass<Glyphwise>("Glyphwise", "").classMethod("loadFontAction:", [](const id& sender) { Glyphwise::loadFontAction(sender); });

// Asks for the main window and not the key one, so a panel in front, such as the font panel, does
// not take the place of the document. Without an application or a main window the result is null.
id mainWindowFirstResponder()
{
    auto application = NSApp();
    auto window = application ? application->mainWindow() : nullptr;
    return window ? window->firstResponder() : nullptr;
}

} // namespace

Ref<NSText> Glyphwise::textObjectToChangeFontIn() { return cast<NSText>(mainWindowFirstResponder()); }

void Glyphwise::loadFontAction(const id& sender)
{
    auto item = cast<NSMenuItem>(sender);
    auto text = textObjectToChangeFontIn();
    auto manager = NSFontManager::sharedFontManager();
    auto selected = manager->selectedFont();
    auto name = item ? cast<NSString>(item->representedObject()) : nullptr;
    // Keeps the size of the current selection, for example 18 points; only without a selected font
    // does the stored default size apply.
    const double size = selected ? selected->pointSize() : NSUserDefaults::standardUserDefaults()->floatForKey("VelmoGlyphwiseSize"_ns);
    auto font = name ? NSFont::fontWithName(name, size) : nullptr;
    if (!font) {
        // The font went away since the menu was built: nothing to apply.
        NSBeep();
        return;
    }

    if (text) {
        const NSRange range = text->selectedRange();
        // Starts from the present typing attributes, so that replacing the font keeps the others,
        // such as colour. Without this step newly typed text would not take the chosen font.
        auto typing = NSMutableDictionary::dictionaryWithDictionary(text->typingAttributes());
        if (range.location != NSNotFound)
            text->setFont(font, range);
        typing->setObject(font, NSFontAttributeName);
        text->setTypingAttributes(typing);
        manager->setSelectedFont(font, false);
        return;
    }

    auto responder = mainWindowFirstResponder();
    auto panel = manager->fontPanel(true);
    // Has to come before the messages below, because a responder that handles changeFont: asks the
    // manager for the new font. The more specific changeFontToFace: is preferred and gets the
    // font's name instead of the manager.
    manager->setSelectedFont(font, false);
    if (respondsToSelector(responder, "changeFontToFace:"))
        sendMessage(responder, "changeFontToFace:", item->representedObject());
    else if (respondsToSelector(responder, "changeFont:"))
        sendMessage(responder, "changeFont:", manager);
    manager->modifyFontViaPanel(panel);
}
