#pragma once
// Builds bplist00 files object by object, for the tests of hostile files
// that are too large, or too oddly linked, to keep as fixtures.

#include <cstdint>
#include <string>
#include <vector>

namespace BinaryPropertyListBuilder {

inline void appendBigEndian(std::string& out, std::uint64_t value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// An array object whose references are four bytes wide, as `file` lays
// them out.
inline std::string array(const std::vector<std::uint32_t>& references)
{
    std::string object;
    if (references.size() < 15) {
        object += static_cast<char>(0xA0 | references.size());
    } else {
        object += "\xAF\x12";
        appendBigEndian(object, references.size(), 4);
    }
    for (auto reference : references)
        appendBigEndian(object, reference, 4);
    return object;
}

// A file of objects already encoded; the first is the root.
inline std::string file(const std::vector<std::string>& objects)
{
    std::string file = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(file.size());
        file += object;
    }
    std::uint64_t table = file.size();
    for (auto offset : offsets)
        appendBigEndian(file, offset, 4);
    file += std::string(6, '\0');
    file += "\x04\x04";
    appendBigEndian(file, objects.size(), 8);
    appendBigEndian(file, 0, 8);
    appendBigEndian(file, table, 8);
    return file;
}

// `levels` arrays, each the only element of the one before.
inline std::string nestedArrays(int levels)
{
    std::vector<std::string> objects;
    for (int level = 0; level + 1 < levels; ++level)
        objects.push_back(array({static_cast<std::uint32_t>(level + 1)}));
    objects.push_back(array({}));
    return file(objects);
}

} // namespace BinaryPropertyListBuilder
