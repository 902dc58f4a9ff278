/*
 * Scans a UTF-16 string by runs of characters that share membership in a set. Both the scan and
 * the end test first pass over the skipped characters through afterSkipped, and endOfRun does the
 * walking for each of them. They work on local indexes, and location_ moves only when a scan has
 * taken something.
 */
#include "foundation/NSScanner.h"

#include "foundation/NSException.h"

NSScanner::NSScanner(Ref<NSString> string)
    : string_(string ? std::move(string) : NSString::string())
    , skipped_(NSCharacterSet::whitespaceAndNewlineCharacterSet())
{
}

void NSScanner::setScanLocation(NSUInteger location)
{
    if (location > string_->length())
        throw NSException(NSRangeException, "setScanLocation: index " + std::to_string(location) + " beyond the end of the string");
    location_ = location;
}

NSUInteger NSScanner::endOfRun(NSUInteger location, const NSCharacterSet& set, bool members) const
{
    const std::u16string& units = string_->characters();
    while (location < units.size()) {
        char32_t c = units[location];
        NSUInteger width = 1;
        // A surrogate without its partner is tested as itself, with width 1, so the walk always
        // advances.
        if (c >= 0xD800 && c <= 0xDBFF && location + 1 < units.size() && units[location + 1] >= 0xDC00 && units[location + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[location + 1] - 0xDC00);
            width = 2;
        }
        if (set.longCharacterIsMember(c) != members)
            break;
        location += width;
    }
    return location;
}

NSUInteger NSScanner::afterSkipped(NSUInteger location) const { return skipped_ ? endOfRun(location, *skipped_, true) : location; }

bool NSScanner::scanUpToCharactersFromSet(const Ref<NSCharacterSet>& set, Ref<NSString>* intoString)
{
    if (!set)
        throw NSException(NSInvalidArgumentException, "scanUpToCharactersFromSet: needs a character set");
    NSUInteger start = afterSkipped(location_);
    // A failed scan returns before location_ is assigned, so the skipped characters stay unread:
    // on "  ;" with ";" in the set, start and end are both 2.
    NSUInteger end = endOfRun(start, *set, false);
    if (end == start)
        return false;
    location_ = end;
    if (intoString)
        *intoString = string_->substringWithRange(NSMakeRange(start, end - start));
    return true;
}

bool NSScanner::isAtEnd() const { return afterSkipped(location_) == string_->length(); }
