/*
 * Registers NSPanel as a subclass of NSWindow, with a factory.
 */
#include "appkit/NSPanel.h"

namespace {

const auto panelRegistration = registerClass<NSPanel>("NSPanel", "NSWindow").factory<NSPanel>();

} // namespace
