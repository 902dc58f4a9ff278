/*
 * Builds each shared set on first use as a test on ICU's character properties, then hands out the
 * same object.
 */
#include "foundation/NSCharacterSet.h"

#include "foundation/Immortal.h"

#include <unicode/uchar.h>

Ref<NSCharacterSet> NSCharacterSet::decimalDigitCharacterSet()
{
    static Immortal<Ref<NSCharacterSet>> set(std::make_shared<NSCharacterSet>([](char32_t c) { return u_isdigit(static_cast<UChar32>(c)) != 0; }));
    return *set;
}

Ref<NSCharacterSet> NSCharacterSet::whitespaceAndNewlineCharacterSet()
{
    static Immortal<Ref<NSCharacterSet>> set(std::make_shared<NSCharacterSet>([](char32_t c) {
        // ICU classes these as control characters, so the category test below would miss tab and
        // newline.
        if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
            return true;
        auto category = u_charType(static_cast<UChar32>(c));
        return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
    }));
    return *set;
}
