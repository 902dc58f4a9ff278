#include "foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

// compare: orders by UTF-16 code units, and equal strings keep their order.
TEST(NSArray, SortingByCompareOrdersStringsByTheirUnitsAndKeepsEqualOnesInPlace)
{
    auto firstZeta = "Zeta"_ns;
    auto secondZeta = NSString::fromUTF8("Zeta");
    auto array = NSArray::arrayWithObjects({firstZeta, "alpha"_ns, "Alpha"_ns, secondZeta, "\u00c9clair"_ns, ""_ns});
    auto sorted = array->sortedArrayUsingCompare();
    std::vector<std::string> names;
    for (const auto& object : *sorted)
        names.push_back(cast<NSString>(object)->UTF8String());
    EXPECT_EQ(names, (std::vector<std::string>{"", "Alpha", "Zeta", "Zeta", "alpha", "\u00c9clair"}));
    EXPECT_EQ(sorted->objectAtIndex(2), firstZeta);
    EXPECT_EQ(sorted->objectAtIndex(3), secondZeta);
}

// An element that is not a string cannot take compare:, which raises; a
// single element is never compared.
TEST(NSArray, SortingByCompareRaisesForAnythingButStringsOnceThereIsAComparison)
{
    auto number = NSNumber::numberWithInteger(3);
    EXPECT_THROW(NSArray::arrayWithObjects({"b"_ns, number, "a"_ns})->sortedArrayUsingCompare(), NSException);
    EXPECT_EQ(NSArray::arrayWithObjects({number})->sortedArrayUsingCompare()->objectAtIndex(0), number);
    EXPECT_EQ(NSArray::array()->sortedArrayUsingCompare()->count(), 0u);
}

} // namespace
