#include "appkit/TIFFLZW.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

std::vector<std::uint8_t> noise(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

struct RoundTripCase {
    const char* name;
    std::vector<std::uint8_t> input;
};

class LZWRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LZWRoundTrip, DecodesToTheInput)
{
    const auto& input = GetParam().input;
    std::vector<std::uint8_t> stream;
    TIFFLZW::encode(input, stream);
    TIFFLZW::Decoded output(input.size());
    ASSERT_TRUE(TIFFLZW::decode(stream, output));
    EXPECT_TRUE(std::ranges::equal(output.bytes(), input));
    EXPECT_LE(output.size(), TIFFLZW::largestDecodedSize(stream.size()));
}

// Runs of zeros of every length up to a few hundred between single other
// bytes, as transparency lies between the strokes of drawn text; long
// enough to fill the table several times.
std::vector<std::uint8_t> zeroRuns(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < length) {
        bytes.insert(bytes.end(), random() % 600, 0);
        bytes.push_back(static_cast<std::uint8_t>(1 + random() % 255));
    }
    bytes.resize(length);
    return bytes;
}

// Grey and alpha pairs with the grey always zero, the alpha mostly zero.
std::vector<std::uint8_t> blackCoverage(std::size_t pixels, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < pixels; ++i) {
        bytes.push_back(0);
        bytes.push_back(random() % 5 == 0 ? static_cast<std::uint8_t>(random()) : 0);
    }
    return bytes;
}

std::vector<RoundTripCase> roundTripCases()
{
    std::vector<std::uint8_t> pattern;
    for (int i = 0; i < 50000; ++i)
        pattern.push_back(static_cast<std::uint8_t>("abracadabra"[i % 11]));
    std::vector<std::uint8_t> ramps;
    for (std::uint32_t i = 0; i < 70000; ++i)
        ramps.push_back(static_cast<std::uint8_t>((i * i) >> 7));
    return {
        {"OneByte", {0x5A}},
        {"TwoEqualBytes", {7, 7}},
        // Each code defines the string it stands for (the KwKwK case) over and over.
        {"LongRun", std::vector<std::uint8_t>(5000, 0xAB)},
        // Strings grow to thousands of bytes before the table fills.
        {"MegabyteOfZeros", std::vector<std::uint8_t>(1 << 20, 0)},
        {"RepeatedWord", pattern},
        {"Ramps", ramps},
        // Nearly one code per byte: all widths up to 12 bits and many resets.
        {"Noise", noise(200000, 3)},
        {"ZeroRuns", zeroRuns(300000, 6)},
        {"BlackCoverage", blackCoverage(100000, 7)},
        {"EndsInZeros", [] {
             auto bytes = zeroRuns(20000, 8);
             bytes.insert(bytes.end(), 3000, 0);
             return bytes;
         }()},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, LZWRoundTrip, ::testing::ValuesIn(roundTripCases()), [](const auto& info) { return std::string(info.param.name); });

// The plain greedy encoder, one table lookup per byte: whatever shortcuts
// the toolkit's encoder takes, its codes must be these.
std::vector<std::uint8_t> greedyStream(const std::vector<std::uint8_t>& input)
{
    std::vector<std::uint8_t> stream;
    std::uint64_t bits = 0;
    int pending = 0;
    int width = 9;
    auto put = [&](unsigned code) {
        bits = bits << width | code;
        pending += width;
        while (pending >= 8) {
            pending -= 8;
            stream.push_back(static_cast<std::uint8_t>(bits >> pending));
        }
    };
    std::map<std::pair<unsigned, std::uint8_t>, unsigned> table;
    unsigned next = 258;
    put(256);
    unsigned prefix = input[0];
    for (std::size_t i = 1; i < input.size(); ++i) {
        if (auto found = table.find({prefix, input[i]}); found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        table[{prefix, input[i]}] = next++;
        if (next == 4094) {
            put(256);
            table.clear();
            next = 258;
            width = 9;
        } else if (next > (1u << width) - 1) {
            ++width;
        }
        prefix = input[i];
    }
    put(prefix);
    if (next + 1 > (1u << width) - 1)
        ++width;
    put(257);
    if (pending > 0)
        stream.push_back(static_cast<std::uint8_t>(bits << (8 - pending)));
    return stream;
}

TEST(LZW, WritesTheGreedyCodes)
{
    for (const auto& input : {zeroRuns(300000, 9), blackCoverage(50000, 10), noise(20000, 11), std::vector<std::uint8_t>(70000, 0)}) {
        std::vector<std::uint8_t> stream;
        TIFFLZW::encode(input, stream);
        EXPECT_TRUE(stream == greedyStream(input));
    }
}

// Checking a stream is decoding it without the output: the two agree on
// every stream, whole, cut or with bits flipped, and for every size asked.
TEST(LZW, CheckingAgreesWithDecoding)
{
    std::mt19937 random(12);
    int good = 0, bad = 0;
    for (const auto& input : {blackCoverage(3000, 13), noise(5000, 14), zeroRuns(40000, 15), std::vector<std::uint8_t>(9000, 0)}) {
        std::vector<std::uint8_t> stream;
        TIFFLZW::encode(input, stream);
        std::vector<std::vector<std::uint8_t>> streams{stream};
        for (std::size_t cut : {std::size_t(1), stream.size() / 3, stream.size() - 1})
            streams.emplace_back(stream.begin(), stream.begin() + cut);
        for (int flips = 0; flips < 60; ++flips) {
            auto damaged = stream;
            damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            streams.push_back(damaged);
        }
        for (const auto& candidate : streams) {
            for (std::size_t size : {input.size() - 1, input.size(), input.size() + 1}) {
                TIFFLZW::Decoded output(size);
                const bool decoded = TIFFLZW::decode(candidate, output);
                EXPECT_EQ(TIFFLZW::check(candidate, size), decoded);
                ++(decoded ? good : bad);
            }
        }
    }
    EXPECT_GT(good, 0);
    EXPECT_GT(bad, 0);
}

TEST(LZW, EmptyInputIsClearAndEndOnly)
{
    std::vector<std::uint8_t> stream;
    TIFFLZW::encode({}, stream);
    // 256 and 257 in 9 bits each, most significant bit first.
    EXPECT_EQ(stream, (std::vector<std::uint8_t>{0x80, 0x40, 0x40}));
    TIFFLZW::Decoded output(0);
    EXPECT_TRUE(TIFFLZW::decode(stream, output));
}

TEST(LZW, StopsWhenTheOutputIsFull)
{
    const auto input = noise(3000, 4);
    std::vector<std::uint8_t> stream;
    TIFFLZW::encode(input, stream);
    TIFFLZW::Decoded output(1000);
    ASSERT_TRUE(TIFFLZW::decode(stream, output));
    EXPECT_TRUE(std::ranges::equal(output.bytes(), std::span(input).first(1000)));
}

// Streams that end or go wrong before the output is full.
TEST(LZW, RefusesStreamsThatCannotFillTheOutput)
{
    const auto input = noise(3000, 5);
    std::vector<std::uint8_t> stream;
    TIFFLZW::encode(input, stream);
    TIFFLZW::Decoded output(input.size());

    std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + stream.size() / 2);
    EXPECT_FALSE(TIFFLZW::decode(cut, output)) << "cut in half";

    TIFFLZW::Decoded longer(input.size() + 1);
    EXPECT_FALSE(TIFFLZW::decode(stream, longer)) << "EndOfInformation before the output is full";

    // One byte of output is enough to make either of these pass if read as
    // ordinary codes.
    TIFFLZW::Decoded oneByte(1);
    // Clear, then code 300 while only 258 could come next.
    EXPECT_FALSE(TIFFLZW::decode(std::vector<std::uint8_t>{0x80, 0x4B, 0x00, 0x00}, oneByte)) << "a code beyond the table";
    // The first byte zero with the low bit of the second set marks the old
    // bit-reversed LZW.
    EXPECT_FALSE(TIFFLZW::decode(std::vector<std::uint8_t>{0x00, 0x01, 0x20, 0x40}, oneByte)) << "old-style LZW";
}

} // namespace
