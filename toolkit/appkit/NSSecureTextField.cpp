/*
 * Registers the secure field as a kind of NSTextField with its own factory.
 */
#include "appkit/NSSecureTextField.h"

namespace {

const auto secureTextFieldRegistration = registerClass<NSSecureTextField>("NSSecureTextField", "NSTextField").factory<NSSecureTextField>();

} // namespace
