#pragma once
// A message from a strings table with its values put in. A translation
// whose placeholders do not fit the values is the table's fault: the English
// text, the table's key, which fits them, is formatted instead, rather than
// letting the formatting end the application.

#include "foundation/NSException.h"
#include "foundation/NSString.h"

template <class... A> Ref<NSString> formatTranslation(const Ref<NSString>& translation, const Ref<NSString>& english, const A&... values)
{
    try {
        return NSString::format(translation->UTF8String(), values...);
    } catch (const NSException&) {
        return NSString::format(english->UTF8String(), values...);
    }
}
