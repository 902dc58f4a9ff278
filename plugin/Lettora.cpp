#include "plugin/Lettora.h"

#include "foundation/NSString.h"

namespace {

// Each part of the class adds the messages that reach it by name.
const auto glyphwiseRegistration = registerClass<Glyphwise>("Glyphwise", "");

} // namespace

Ref<NSClass> Glyphwise::classObject()
{
    static const Ref<NSClass> cls = NSClassFromString("Glyphwise");
    return cls;
}

Ref<NSString> Glyphwise::menuTitle() { return NSString::format("Glyphwise%C", 0x2122); }
