#pragma once
// Reads a string from front to back. Before each scan the scanner passes
// over its characters to be skipped; a scan that takes nothing consumes
// nothing, skipped characters included. Characters outside the Basic
// Multilingual Plane are tested whole, not as two surrogate units.

#include "foundation/NSCharacterSet.h"
#include "foundation/NSObject.h"
#include "foundation/NSString.h"

class NSScanner : public NSObject {
public:
    explicit NSScanner(Ref<NSString> string);
    static Ref<NSScanner> scannerWithString(const Ref<NSString>& string) { return std::make_shared<NSScanner>(string); }

    const Ref<NSString>& string() const { return string_; }
    NSUInteger scanLocation() const { return location_; }
    // Raises NSRangeException past the end of the string.
    void setScanLocation(NSUInteger location);
    // White space and newlines unless set otherwise; nil skips nothing.
    const Ref<NSCharacterSet>& charactersToBeSkipped() const { return skipped_; }
    void setCharactersToBeSkipped(Ref<NSCharacterSet> set) { skipped_ = std::move(set); }

    // Takes every character up to, not including, the first member of
    // `set`, or to the end. NO, and `intoString` untouched, when it takes
    // nothing.
    bool scanUpToCharactersFromSet(const Ref<NSCharacterSet>& set, Ref<NSString>* intoString);
    // YES when nothing but characters to be skipped remains.
    bool isAtEnd() const;

private:
    // The index after the run of characters from `location` on whose
    // membership in `set` equals `members`.
    NSUInteger endOfRun(NSUInteger location, const NSCharacterSet& set, bool members) const;
    NSUInteger afterSkipped(NSUInteger location) const;

    Ref<NSString> string_;
    NSUInteger location_ = 0;
    Ref<NSCharacterSet> skipped_;
};
