// The font manager's part in changing fonts: the font of the user's
// selection, the font panel, and the conversion that carries a choice made
// in the panel to the text.

#include "appkit/NSApplication.h"
#include "appkit/NSFont.h"
#include "appkit/NSFontManager.h"
#include "appkit/NSFontPanel.h"

namespace {

// Registration lets these methods be reached by selector name; senders pass plain objects, so
// convertFont: casts its argument to a font first.
const auto selectionRegistration = registerClass<NSFontManager>("NSFontManager", "")
    .instanceMethod<NSFontManager>("orderFrontFontPanel:", [](NSFontManager& manager, const id& sender) { manager.orderFrontFontPanel(sender); })
    .instanceMethod<NSFontManager>("modifyFontViaPanel:", [](NSFontManager& manager, const id& sender) { manager.modifyFontViaPanel(sender); })
    .instanceMethod<NSFontManager>("convertFont:", [](NSFontManager& manager, const id& font) -> id { return manager.convertFont(cast<NSFont>(font)); });

} // namespace

Ref<NSFont> NSFontManager::selectedFont() const
{
    std::lock_guard lock(mutex_);
    return selectedFont_;
}

bool NSFontManager::isMultiple() const
{
    std::lock_guard lock(mutex_);
    return selectionIsMultiple_;
}

// The font and the flag change under one lock, so no reader sees one of them half written.
void NSFontManager::setSelectedFont(const Ref<NSFont>& font, bool isMultiple)
{
    std::lock_guard lock(mutex_);
    selectedFont_ = font;
    selectionIsMultiple_ = isMultiple;
}

Ref<NSFontPanel> NSFontManager::fontPanel(bool create) const
{
    // The condition is (create || exists): without `create` this returns nil rather than bring a
    // panel into being.
    return create || NSFontPanel::sharedFontPanelExists() ? NSFontPanel::sharedFontPanel() : nullptr;
}

void NSFontManager::orderFrontFontPanel(const id& sender) { fontPanel(true)->orderFront(sender); }

void NSFontManager::modifyFontViaPanel(const id&)
{
    {
        // The lock ends with this block, before the action goes out: a receiver of changeFont:
        // that calls convertFont: back takes the same mutex.
        std::lock_guard lock(mutex_);
        lastActionWasPanel_ = true;
    }
    NSApplication::sharedApplication()->sendAction("changeFont:", nullptr, self());
}

Ref<NSFont> NSFontManager::convertFont(const Ref<NSFont>& font) const
{
    Ref<NSFont> chosen;
    {
        std::lock_guard lock(mutex_);
        // Until the panel has been used once there is no choice to carry over, and the font comes
        // back as it was.
        if (!lastActionWasPanel_)
            return font;
        chosen = selectedFont_;
    }
    if (!font || !chosen)
        return font;
    // Only the name comes from the chosen font; the size stays the text's own. With a 12-point
    // choice, 18-point text gets the new face at 18 points. A name that yields no font leaves the
    // text's font in place.
    auto converted = NSFont::fontWithName(chosen->fontName(), font->pointSize());
    return converted ? converted : font;
}
