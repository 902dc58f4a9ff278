#include "appkit/NSPanel.h"

namespace {

// Ancestors first: static initialisers of different sources run in no fixed
// order, and a class can only be registered below a registered superclass.
const auto responderRegistration = registerClass<NSResponder>("NSResponder", "");
const auto windowRegistration = registerClass<NSWindow>("NSWindow", "NSResponder");
const auto panelRegistration = registerClass<NSPanel>("NSPanel", "NSWindow");

} // namespace
