/*
 * Wraps a private dictionary of font attributes, and bases equality, hash and description on that
 * dictionary alone.
 */
#include "appkit/NSFontDescriptor.h"

#include "foundation/NSDictionary.h"
#include "foundation/NSString.h"

namespace {
const auto fontDescriptorRegistration = registerClass<NSFontDescriptor>("NSFontDescriptor", "");
} // namespace

// A new dictionary is built even for nil, so attributes_ is never null and the methods below use
// it without a test.
NSFontDescriptor::NSFontDescriptor(const Ref<NSDictionary>& attributes)
    : attributes_(std::make_shared<NSDictionary>(attributes ? attributes->entries() : NSDictionary::Storage()))
{
}

Ref<NSFontDescriptor> NSFontDescriptor::fontDescriptorWithFontAttributes(const Ref<NSDictionary>& attributes)
{
    return std::make_shared<NSFontDescriptor>(attributes);
}

bool NSFontDescriptor::isEqual(const NSObject& other) const
{
    auto* descriptor = dynamic_cast<const NSFontDescriptor*>(&other);
    // Compares contents, so two descriptors made separately from equal attributes are equal, in
    // step with hash.
    return descriptor && attributes_->isEqual(*descriptor->attributes_);
}

std::size_t NSFontDescriptor::hash() const { return attributes_->hash(); }

Ref<NSString> NSFontDescriptor::description() const
{
    return NSString::format("NSFontDescriptor %@", attributes_);
}
