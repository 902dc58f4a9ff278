/*
 * Registers NSResponder by name, with no superclass named and no factory.
 */
#include "appkit/NSResponder.h"

namespace {

const auto responderRegistration = registerClass<NSResponder>("NSResponder", "");

} // namespace
