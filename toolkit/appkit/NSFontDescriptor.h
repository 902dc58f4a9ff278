#pragma once
// A font described by its attributes rather than made: what a collection
// lists. Of the attributes, the font's name and its family are what the
// toolkit itself reads.

#include "foundation/NSString.h"

class NSDictionary;

inline const Ref<NSString> NSFontNameAttribute = NSString::fromUTF8("NSFontNameAttribute");
inline const Ref<NSString> NSFontFamilyAttribute = NSString::fromUTF8("NSFontFamilyAttribute");

class NSFontDescriptor : public NSObject {
public:
    // Keeps its own copy of `attributes`; nil stands for none.
    explicit NSFontDescriptor(const Ref<NSDictionary>& attributes);
    static Ref<NSFontDescriptor> fontDescriptorWithFontAttributes(const Ref<NSDictionary>& attributes);

    // Never nil.
    Ref<NSDictionary> fontAttributes() const { return attributes_; }

    bool isEqual(const NSObject& other) const override;
    std::size_t hash() const override;
    Ref<NSString> description() const override;

private:
    Ref<NSDictionary> attributes_;
};
