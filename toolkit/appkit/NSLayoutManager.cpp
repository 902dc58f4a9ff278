/*
 * Hands a new text storage straight on to the text view this manager serves.
 */
#include "appkit/NSLayoutManager.h"

#include "appkit/NSTextView.h"

namespace {

const auto layoutManagerRegistration = registerClass<NSLayoutManager>("NSLayoutManager", "");

} // namespace

void NSLayoutManager::replaceTextStorage(const Ref<NSTextStorage>& storage) { textView_.setTextStorage(storage); }
