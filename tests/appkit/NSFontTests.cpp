#include "FontCatalogFixture.h"

#include "appkit/NSFont.h"
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FontTest = FontCatalogTest;

TEST_F(FontTest, FindsInstalledFontsByTheirPostScriptNames)
{
    useFonts(dejaVuFonts());
    auto mono = NSFont::fontWithName("DejaVuSansMono"_ns, 14.5);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->fontName()->UTF8String(), "DejaVuSansMono");
    EXPECT_EQ(mono->familyName()->UTF8String(), "DejaVu Sans Mono");
    EXPECT_EQ(mono->displayName()->UTF8String(), "DejaVu Sans Mono");
    EXPECT_EQ(mono->pointSize(), 14.5);
    EXPECT_TRUE(mono->isFixedPitch());
    auto bold = NSFont::fontWithName("DejaVuSans-Bold"_ns, 12);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->displayName()->UTF8String(), "DejaVu Sans Bold");
    EXPECT_FALSE(bold->isFixedPitch());

    for (auto name : {"Helvetica", "dejavusans", "DejaVu Sans", ""})
        EXPECT_FALSE(NSFont::fontWithName(NSString::fromUTF8(name), 12)) << name;
    EXPECT_FALSE(NSFont::fontWithName(nullptr, 12));
}

// A size read from the settings may be any double ("1e308" is infinite as a
// float): one that is no finite number counts as none given.
TEST_F(FontTest, SizeZeroOrLessOrNoFiniteNumberIsTheUsersDefaultSize)
{
    useFonts(dejaVuFonts());
    for (double size : {0.0, -3.0, std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_EQ(NSFont::fontWithName("DejaVuSans"_ns, size)->pointSize(), 12.0) << size;
    EXPECT_EQ(NSFont::userFontOfSize(0)->pointSize(), 12.0);
    EXPECT_EQ(NSFont::systemFontOfSize(0)->pointSize(), NSFont::systemFontSize());
    EXPECT_EQ(NSFont::userFontOfSize(9)->pointSize(), 9.0);
}

TEST_F(FontTest, FontsAreEqualByNameAndSize)
{
    useFonts(dejaVuFonts());
    auto font = NSFont::fontWithName("DejaVuSans"_ns, 14);
    EXPECT_TRUE(font->isEqual(*NSFont::fontWithName("DejaVuSans"_ns, 14)));
    EXPECT_EQ(font->hash(), NSFont::fontWithName("DejaVuSans"_ns, 14)->hash());
    EXPECT_FALSE(font->isEqual(*NSFont::fontWithName("DejaVuSans"_ns, 14.5)));
    EXPECT_FALSE(font->isEqual(*NSFont::fontWithName("DejaVuSans-Bold"_ns, 14)));
    EXPECT_FALSE(font->isEqual(*"DejaVuSans"_ns));
}

TEST_F(FontTest, FontsOfOneFaceShareTheLoadedFace)
{
    auto fonts = dejaVuFonts();
    // A second name for the same file and face, as a catalog or a font
    // installed twice may have it.
    fonts.push_back({"SameFile", "Other", "Book", "Same File", dejaVuFolder + "DejaVuSans.ttf", ""});
    useFonts(fonts);
    auto small = NSFont::fontWithName("DejaVuSans"_ns, 9);
    auto large = NSFont::fontWithName("DejaVuSans"_ns, 48);
    auto other = NSFont::fontWithName("SameFile"_ns, 12);
    ASSERT_TRUE(small && large && other);
    EXPECT_EQ(small->face(), large->face());
    EXPECT_EQ(small->face(), other->face());
    EXPECT_NE(small->face(), NSFont::fontWithName("DejaVuSans-Bold"_ns, 9)->face());
}

TEST_F(FontTest, FacesThatNobodyUsesAreLetGoAfterOthersAreLoaded)
{
    // As many font files as a system with many fonts has, each a path of
    // its own to one DejaVu file.
    constexpr int count = 200;
    std::vector<CatalogFont> fonts;
    for (int i = 0; i < count; ++i) {
        auto name = "Many" + std::to_string(i);
        auto file = root / (name + ".ttf");
        std::filesystem::create_symlink(dejaVuFolder + "DejaVuSans.ttf", file);
        fonts.push_back({name, "Many", "Book", name, file.string(), ""});
    }
    useFonts(fonts);
    auto face = [](int i) { return NSFont::fontWithName(NSString::fromUTF8("Many" + std::to_string(i)), 12)->face(); };

    std::weak_ptr<const FontFace> firstLoaded = face(0);
    auto held = NSFont::fontWithName("Many1"_ns, 12);
    ASSERT_TRUE(held);
    for (int i = 2; i < count; ++i)
        EXPECT_TRUE(face(i)) << i;
    EXPECT_TRUE(firstLoaded.expired()) << "the face of a font that nobody holds stays loaded";
    // A face in use is the one handed out again, and a face just let go is
    // still ready.
    EXPECT_EQ(face(1), held->face());
    std::weak_ptr<const FontFace> lastLoaded = face(count - 1);
    EXPECT_EQ(face(count - 1), lastLoaded.lock());
}

// Opening a FIFO for reading waits for a writer: a font whose file is one
// must be absent at once. The check runs on a thread of its own so that a
// wait shows as a failure; the pipe is then opened for writing, which ends
// every wait for a writer, and the thread can finish.
TEST_F(FontTest, AFontWhoseFileIsNotARegularFileIsAbsentAtOnce)
{
    auto pipe = root / "Pipe.ttf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto fonts = dejaVuFonts();
    fonts.push_back({"Pipe", "Special", "Book", "Pipe", pipe.string(), ""});
    useFonts(fonts);

    auto found = std::async(std::launch::async, [] { return NSFont::fontWithName("Pipe"_ns, 12) != nullptr; });
    const bool answered = found.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    while (found.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(answered) << "opening the font waited for a writer";
    EXPECT_FALSE(found.get());
    EXPECT_TRUE(NSFont::fontWithName("DejaVuSans"_ns, 12));
}

TEST_F(FontTest, UserFontIsTheCatalogsChoice)
{
    useFonts(dejaVuFonts(), "DejaVuSerif");
    EXPECT_EQ(NSFont::userFontOfSize(14)->fontName()->UTF8String(), "DejaVuSerif");
    EXPECT_EQ(NSFont::systemFontOfSize(14)->fontName()->UTF8String(), "DejaVuSerif");

    // Without a choice, or with one that names no font, the user's font is
    // still one of the installed fonts.
    for (const char* userFont : {"", "Helvetica"}) {
        useFonts(dejaVuFonts(), userFont);
        auto font = NSFont::userFontOfSize(14);
        ASSERT_TRUE(font) << userFont;
        EXPECT_TRUE(NSFontManager::sharedFontManager()->availableFonts()->containsObject(font->fontName())) << userFont;
    }
}

TEST_F(FontTest, AFontWhoseFileCannotBeLoadedIsAbsent)
{
    auto original = std::filesystem::file_size(dejaVuFolder + "DejaVuSans.ttf");
    std::ifstream in(dejaVuFolder + "DejaVuSans.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), original);

    struct Case {
        const char* name;
        std::string contents;
        unsigned faceIndex;
    };
    std::string scrambled = bytes;
    for (std::size_t at = 12; at < scrambled.size(); at += 7)
        scrambled[at] = char(scrambled[at] ^ 0x5a);
    const Case cases[] = {
        {"Empty", "", 0},
        {"NotAFont", "This is a text file, not a font.\n", 0},
        {"FirstKilobyte", bytes.substr(0, 1024), 0},
        {"Half", bytes.substr(0, bytes.size() / 2), 0},
        // The table directory is whole; only the last tables are cut.
        {"AlmostWhole", bytes.substr(0, bytes.size() - bytes.size() / 20), 0},
        {"Scrambled", scrambled, 0},
        {"NoSuchFace", bytes, 3},
    };
    std::vector<CatalogFont> fonts = dejaVuFonts();
    fonts.push_back({"Missing", "Broken", "Book", "Missing", (root / "nowhere.ttf").string(), ""});
    for (const auto& test : cases) {
        auto file = root / (std::string(test.name) + ".ttf");
        writeText(file, test.contents);
        fonts.push_back({test.name, "Broken", "Book", test.name, file.string(), "<key>FaceIndex</key><integer>" + std::to_string(test.faceIndex) + "</integer>"});
    }
    auto whole = root / "Whole.ttf";
    writeText(whole, bytes);
    fonts.push_back({"Whole", "Broken", "Book", "Whole", whole.string(), ""});
    useFonts(fonts);

    EXPECT_FALSE(NSFont::fontWithName("Missing"_ns, 12));
    for (const auto& test : cases)
        EXPECT_FALSE(NSFont::fontWithName(NSString::fromUTF8(test.name), 12)) << test.name;
    EXPECT_TRUE(NSFont::fontWithName("Whole"_ns, 12)) << "the copy itself is sound";
    EXPECT_EQ(NSFontManager::sharedFontManager()->availableMembersOfFontFamily("Broken"_ns)->count(), std::size(cases) + 2);
}

} // namespace
