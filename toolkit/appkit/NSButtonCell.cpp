/*
 * Registers the button cell by name; its behaviour is all NSCell's.
 */
#include "appkit/NSButtonCell.h"

namespace {

const auto buttonCellRegistration = registerClass<NSButtonCell>("NSButtonCell", "NSCell").factory<NSButtonCell>();

} // namespace
