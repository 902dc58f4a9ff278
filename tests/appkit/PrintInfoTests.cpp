/*
 * Checks where NSPrintInfo gets its paper, margins and orientation from and how these change
 * together. A new object takes its paper from PAPERSIZE or, when that is unset or blank, from the
 * file PAPERCONF names; an unknown name or no setting gives A4. The setting is read when the
 * object is made, so the tests set the variables first. The shared object outlives a test, which
 * is why the fixture drops it before and after each one.
 */
#include "appkit/NSPrintInfo.h"
#include "TemporaryRoot.h"
#include "foundation/EnvironmentVariable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Each test sets the paper setting it means, so that the machine's own
// /etc/papersize never decides a result.
class PrintInfoTest : public TemporaryRoot {
protected:
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        NSPrintInfo::setSharedPrintInfo(nullptr);
    }
    void TearDown() override
    {
        NSPrintInfo::setSharedPrintInfo(nullptr);
        TemporaryRoot::TearDown();
    }

    std::string paperFile(const std::string& text) const
    {
        const auto path = root / "papersize";
        writeText(path, text);
        return path.string();
    }
    std::string missingFile() const { return (root / "none").string(); }

    // Null leaves both variables unset from before SetUp until after TearDown; a test's own
    // objects lie on top of these.
    EnvironmentVariable paperSize {"PAPERSIZE", nullptr};
    EnvironmentVariable paperConfiguration {"PAPERCONF", nullptr};
};

// An empty optional unsets the variable, while "" sets it to a blank value. name and size are what
// is expected.
struct PaperSetting {
    const char* label;
    std::optional<const char*> environment; // PAPERSIZE
    std::optional<const char*> file;        // what PAPERCONF names; nullopt: a file that is not there
    const char* name;
    NSSize size;
};

TEST_F(PrintInfoTest, PaperComesFromTheSystemSettingAndIsA4WithoutOne)
{
    // Sizes are whole points, upright, width first: A4 is 210 by 297 mm, and 210 / 25.4 * 72 =
    // 595.3 gives 595. In the case with comments, four lines are passed over, B5 is trimmed of its
    // blanks and carriage return, and a3 no longer counts. quarto gives A4 although the file says
    // letter: an unknown name is not passed over in favour of the file.
    const PaperSetting settings[] = {
        {"environment", "letter", "a5\n", "Letter", {612, 792}},
        {"environment in capitals", "LEGAL", std::nullopt, "Legal", {612, 1008}},
        {"environment blank, so the file", "", "a3\n", "A3", {842, 1191}},
        {"file", std::nullopt, "executive\n", "Executive", {522, 756}},
        {"file after comments and blank lines", std::nullopt, "# the system's paper\n\n   \n  # letter\n  B5  \r\na3\n", "B5", {499, 709}},
        {"file without a final newline", std::nullopt, "letter", "Letter", {612, 792}},
        {"file of comments only", std::nullopt, "# letter\n", "A4", {595, 842}},
        {"empty file", std::nullopt, "", "A4", {595, 842}},
        {"no file", std::nullopt, std::nullopt, "A4", {595, 842}},
        {"unknown name in the environment", "quarto", "letter\n", "A4", {595, 842}},
        {"unknown name in the file", std::nullopt, "folio\n", "A4", {595, 842}},
        {"a4 named", "a4", std::nullopt, "A4", {595, 842}},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.label);
        const auto file = setting.file ? paperFile(*setting.file) : missingFile();
        EnvironmentVariable conf("PAPERCONF", file.c_str());
        EnvironmentVariable size("PAPERSIZE", setting.environment.value_or(nullptr));
        const auto info = std::make_shared<NSPrintInfo>();
        ASSERT_TRUE(info->paperName());
        EXPECT_EQ(info->paperName()->UTF8String(), setting.name);
        EXPECT_EQ(info->paperSize(), setting.size);
        EXPECT_EQ(info->orientation(), NSPortraitOrientation);
        // The imageable bounds are the whole sheet from the origin; the default margins do not
        // reduce them.
        EXPECT_EQ(info->imageablePageBounds(), NSMakeRect(0, 0, setting.size.width, setting.size.height));
    }
}

TEST_F(PrintInfoTest, APaperSettingThatIsNoRegularFileOrTooLargeIsNoSetting)
{
    EnvironmentVariable asFolder("PAPERCONF", root.c_str());
    EXPECT_EQ(std::make_shared<NSPrintInfo>()->paperName()->UTF8String(), "A4");

    // The first line alone would give Letter; the 1,048,576 filler characters make the size the
    // reason for A4.
    const auto large = paperFile("letter\n" + std::string(1 << 20, '#'));
    EnvironmentVariable asLargeFile("PAPERCONF", large.c_str());
    EXPECT_EQ(std::make_shared<NSPrintInfo>()->paperName()->UTF8String(), "A4");
}

TEST_F(PrintInfoTest, DefaultsAreThePlatformsMarginsAndCentring)
{
    EnvironmentVariable size("PAPERSIZE", "a4");
    const auto info = std::make_shared<NSPrintInfo>();
    // Margins are in points: 72 is one inch, 90 is one and a quarter.
    EXPECT_EQ(info->leftMargin(), 72);
    EXPECT_EQ(info->rightMargin(), 72);
    EXPECT_EQ(info->topMargin(), 90);
    EXPECT_EQ(info->bottomMargin(), 90);
    EXPECT_TRUE(info->isHorizontallyCentered());
    EXPECT_TRUE(info->isVerticallyCentered());
}

TEST_F(PrintInfoTest, SettersKeepEachSettingApart)
{
    EnvironmentVariable size("PAPERSIZE", "a4");
    const auto info = std::make_shared<NSPrintInfo>();
    // Four different values, so that a setter writing the wrong margin shows. 0 must not be taken
    // for a default, and 18.5 must keep its fraction.
    info->setTopMargin(36);
    info->setLeftMargin(0);
    info->setBottomMargin(18.5);
    info->setRightMargin(7);
    info->setVerticallyCentered(false);
    info->setHorizontallyCentered(true);
    EXPECT_EQ(info->topMargin(), 36);
    EXPECT_EQ(info->leftMargin(), 0);
    EXPECT_EQ(info->bottomMargin(), 18.5);
    EXPECT_EQ(info->rightMargin(), 7);
    EXPECT_FALSE(info->isVerticallyCentered());
    EXPECT_TRUE(info->isHorizontallyCentered());
    // Turning one flag off leaves the other as it was.
    info->setHorizontallyCentered(false);
    EXPECT_FALSE(info->isHorizontallyCentered());
    EXPECT_FALSE(info->isVerticallyCentered());
}

TEST_F(PrintInfoTest, OrientationTurnsTheSheetAndTheSheetsShapeSetsTheOrientation)
{
    EnvironmentVariable size("PAPERSIZE", "letter");
    const auto info = std::make_shared<NSPrintInfo>();
    info->setOrientation(NSLandscapeOrientation);
    EXPECT_EQ(info->paperSize(), NSMakeSize(792, 612));
    // Setting the same orientation again must not swap the sides back to 612 by 792.
    info->setOrientation(NSLandscapeOrientation);
    EXPECT_EQ(info->paperSize(), NSMakeSize(792, 612));
    EXPECT_EQ(info->imageablePageBounds(), NSMakeRect(0, 0, 792, 612));
    EXPECT_EQ(info->paperName()->UTF8String(), "Letter");
    info->setOrientation(NSPortraitOrientation);
    EXPECT_EQ(info->paperSize(), NSMakeSize(612, 792));

    // 842 by 595 is wider than high, so it is landscape, and its turned sides still match A4.
    info->setPaperSize(NSMakeSize(842, 595));
    EXPECT_EQ(info->orientation(), NSLandscapeOrientation);
    ASSERT_TRUE(info->paperName());
    EXPECT_EQ(info->paperName()->UTF8String(), "A4");
    // A square has no shape to decide by and keeps the landscape set before; 300 by 300 matches no
    // known paper, so the name is nil.
    info->setPaperSize(NSMakeSize(300, 300));
    EXPECT_EQ(info->orientation(), NSLandscapeOrientation);
    EXPECT_FALSE(info->paperName());
    info->setPaperSize(NSMakeSize(612, 1008));
    EXPECT_EQ(info->orientation(), NSPortraitOrientation);
    EXPECT_EQ(info->paperName()->UTF8String(), "Legal");
}

TEST_F(PrintInfoTest, ACopyIsIndependentOfItsOriginal)
{
    EnvironmentVariable size("PAPERSIZE", "a4");
    const auto original = std::make_shared<NSPrintInfo>();
    original->setTopMargin(36);
    original->setLeftMargin(0);
    original->setVerticallyCentered(false);
    original->setOrientation(NSLandscapeOrientation);

    // The copy carries what the original had, not what a new one would.
    EnvironmentVariable laterSetting("PAPERSIZE", "letter");
    const auto copy = original->copy();
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->topMargin(), 36);
    EXPECT_EQ(copy->leftMargin(), 0);
    EXPECT_EQ(copy->bottomMargin(), 90);
    EXPECT_FALSE(copy->isVerticallyCentered());
    EXPECT_EQ(copy->orientation(), NSLandscapeOrientation);
    EXPECT_EQ(copy->paperSize(), NSMakeSize(842, 595));
    EXPECT_EQ(copy->paperName()->UTF8String(), "A4");

    copy->setTopMargin(10);
    copy->setHorizontallyCentered(false);
    copy->setPaperSize(NSMakeSize(612, 792));
    EXPECT_EQ(original->topMargin(), 36);
    EXPECT_TRUE(original->isHorizontallyCentered());
    EXPECT_EQ(original->paperSize(), NSMakeSize(842, 595));
    EXPECT_EQ(original->orientation(), NSLandscapeOrientation);
    EXPECT_EQ(original->paperName()->UTF8String(), "A4");
}

TEST_F(PrintInfoTest, TheSharedPrintInfoIsMadeOnceAndCanBeReplaced)
{
    EnvironmentVariable size("PAPERSIZE", "legal");
    const auto shared = NSPrintInfo::sharedPrintInfo();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->paperName()->UTF8String(), "Legal");
    shared->setTopMargin(36);
    // The same object, not an equal one: a margin set through one pointer is seen through the
    // other.
    EXPECT_EQ(NSPrintInfo::sharedPrintInfo(), shared);
    EXPECT_EQ(NSPrintInfo::sharedPrintInfo()->topMargin(), 36);

    const auto mine = shared->copy();
    mine->setLeftMargin(0);
    NSPrintInfo::setSharedPrintInfo(mine);
    EXPECT_EQ(NSPrintInfo::sharedPrintInfo(), mine);
    EXPECT_EQ(NSPrintInfo::sharedPrintInfo()->leftMargin(), 0);
    EXPECT_EQ(shared->leftMargin(), 72);

    // Null drops the shared object, and the next request builds a new one from the settings. mine
    // still holds the old one, so the new one cannot have its address and pass for it.
    NSPrintInfo::setSharedPrintInfo(nullptr);
    const auto fresh = NSPrintInfo::sharedPrintInfo();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, mine);
    EXPECT_EQ(fresh->leftMargin(), 72);
    EXPECT_EQ(fresh->topMargin(), 90);
}

} // namespace
