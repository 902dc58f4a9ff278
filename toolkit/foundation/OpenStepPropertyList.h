#pragma once
// The OpenStep text form of property lists: ( a, b ), { k = v; }, quoted
// strings with escapes, <hex data>. Strings tables and the defaults tool
// speak it, and descriptions of collections are printed in it.

#include "foundation/NSObject.h"

#include <string_view>

namespace OpenStepPropertyList {

// The object in its multi-line text form, indented by `level` steps;
// dictionary keys in ascending order so that the output is stable.
Ref<NSString> describe(const id& object, int level = 0);
// The string in double quotes, with escapes wherever the parser needs them,
// even when it would read back unquoted as well.
Ref<NSString> quotedString(const Ref<NSString>& string);

// Parses one value (strings, arrays, dictionaries, <hex> data) followed by
// nothing but white space and comments; nil on any error. A strings table
// is a dictionary whose braces are left out: `topLevelDictionary` reads
// `"key" = "value";` pairs up to the end.
id parse(std::u16string_view text, bool topLevelDictionary = false);

} // namespace OpenStepPropertyList
