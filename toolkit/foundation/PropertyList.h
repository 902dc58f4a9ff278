#pragma once
// Reading and writing property lists: XML through libplist, the binary form
// and the OpenStep text form through the toolkit's own readers. Everything
// read from outside is untrusted: any failure reads as nil.

#include "foundation/NSObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

class NSString;

namespace PropertyList {

// XML, binary or OpenStep text; nil when the bytes are none of them.
id fromData(std::span<const std::uint8_t> bytes);
id contentsOfFile(const Ref<NSString>& path);
// The text of a file in a text form: UTF-16 after a byte-order mark,
// otherwise UTF-8.
std::u16string textFromData(std::span<const std::uint8_t> bytes);

// The XML form; nothing when the tree holds an object that a property
// list cannot (only strings, numbers, data, dates, arrays and dictionaries
// with string keys can).
std::optional<std::vector<std::uint8_t>> XMLData(const id& root);
// `durable` flushes the file to the disk before it replaces the old one.
bool writeToFile(const id& root, const Ref<NSString>& path, bool atomically, bool durable = false);

} // namespace PropertyList
