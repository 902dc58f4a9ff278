#pragma once
// Our own reader of the bplist00 form: it makes the same objects as the
// other readers of property lists, from untrusted bytes, in time linear in
// their size.

#include "foundation/NSObject.h"

#include <cstdint>
#include <span>

namespace BinaryPropertyList {

// The bytes begin as a bplist00 file does.
bool isBinary(std::span<const std::uint8_t> bytes);

// Nil unless the bytes are a whole, well-formed bplist00 file of objects a
// property list can hold. Containers come out mutable, each one made anew
// wherever it is referred to; strings, numbers, data and dates are made once
// per object and shared.
id read(std::span<const std::uint8_t> bytes);

} // namespace BinaryPropertyList
