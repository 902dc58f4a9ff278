/*
 * Drives buttons, matrices, text fields and drawers from code and checks their state, their text
 * and the actions they send. Tests that count actions wire a control to an ActionTarget, whose
 * registered handler appends the sender to a list; the length of the list tells how many actions
 * were sent and its entries tell by whom. The responder chain test sets no target and looks at the
 * effect on the window instead. Drawer tests also turn the main loop by hand, since opening and
 * closing finish only in a later pass.
 */
#include "appkit/NSApplication.h"
#include "appkit/NSButton.h"
#include "appkit/NSButtonCell.h"
#include "appkit/NSDrawer.h"
#include "appkit/NSMatrix.h"
#include "appkit/NSTextField.h"
#include "appkit/NSWindow.h"
#include "foundation/Foundation.h"
#include "foundation/MainLoop.h"

#include <gtest/gtest.h>

namespace {

// The list is never cleared, so the counts that a test expects add up over all its steps; each
// test makes a target of its own.
class ActionTarget : public NSObject {
public:
    std::vector<id> senders;
};

// A null string becomes "(nil)", which keeps it apart from an empty one in a comparison.
std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

// The initialiser registers the handler under its name before a test can send it; nothing reads
// the constant afterwards.
const auto targetRegistration = registerClass<ActionTarget>("ControlTestTarget", "")
    .instanceMethod<ActionTarget>("changeAction:", [](ActionTarget& target, const id& sender) { target.senders.push_back(sender); });

// The action is found by name, so the text here must match the registered one, colon included.
template <class Control> Ref<Control> wired(const Ref<ActionTarget>& target)
{
    auto control = std::make_shared<Control>();
    control->setTarget(target);
    control->setAction("changeAction:");
    return control;
}

// Gives cells 10, 20 and 30, with 10 on and 30 disabled, so states() starts as {1, 0, 0}.
Ref<NSMatrix> radioMatrix(const Ref<ActionTarget>& target)
{
    auto matrix = wired<NSMatrix>(target);
    for (NSInteger tag : {10, 20, 30}) {
        auto cell = std::make_shared<NSButtonCell>();
        cell->setTag(tag);
        cell->setTitle(NSString::fromUTF8("cell " + std::to_string(tag)));
        // The cell is already on when it is added, and the matrix is expected to report it as
        // selected without any select call.
        cell->setState(tag == 10 ? NSOnState : NSOffState);
        matrix->addCell(cell);
    }
    matrix->cellWithTag(30)->setEnabled(false);
    return matrix;
}

std::vector<NSInteger> states(const NSMatrix& matrix)
{
    std::vector<NSInteger> result;
    for (const auto& cell : matrix.cells())
        result.push_back(cell->state());
    return result;
}

TEST(Matrix, SelectingACellTurnsTheOthersOffAndAClickSendsTheAction)
{
    auto target = std::make_shared<ActionTarget>();
    auto matrix = radioMatrix(target);
    EXPECT_EQ(matrix->selectedTag(), 10);

    EXPECT_TRUE(matrix->selectCellWithTag(20));
    EXPECT_EQ(matrix->selectedTag(), 20);
    EXPECT_EQ(text(matrix->stringValue()), "cell 20");
    EXPECT_EQ(states(*matrix), (std::vector<NSInteger>{0, 1, 0}));
    EXPECT_TRUE(target->senders.empty()) << "selecting in code sends nothing";

    // An unknown tag is refused and leaves the earlier selection as it was.
    EXPECT_FALSE(matrix->selectCellWithTag(99));
    EXPECT_EQ(matrix->selectedTag(), 20);
    EXPECT_EQ(matrix->cellWithTag(99), nullptr);

    // Unlike a selection in code, a click also sends the action, once, and the sender is the
    // matrix rather than the cell.
    matrix->performClickOnCellWithTag(10);
    EXPECT_EQ(matrix->selectedTag(), 10);
    ASSERT_EQ(target->senders.size(), 1u);
    EXPECT_EQ(target->senders[0], matrix);
}

TEST(Matrix, DisabledCellsAndMatricesTakeNoClick)
{
    auto target = std::make_shared<ActionTarget>();
    auto matrix = radioMatrix(target);
    matrix->performClickOnCellWithTag(30);
    matrix->performClickOnCellWithTag(99);
    EXPECT_EQ(matrix->selectedTag(), 10);
    EXPECT_EQ(states(*matrix), (std::vector<NSInteger>{1, 0, 0}));

    // Cell 20 is itself enabled, so only the matrix's own flag can stop this click.
    matrix->setEnabled(false);
    matrix->performClickOnCellWithTag(20);
    EXPECT_EQ(matrix->selectedTag(), 10);
    // Covers all three clicks above: the disabled cell, the unknown tag and the disabled matrix.
    EXPECT_TRUE(target->senders.empty());

    // Code may still select a disabled cell, as on the platform.
    EXPECT_TRUE(matrix->selectCellWithTag(30));
    EXPECT_EQ(matrix->selectedTag(), 30);
}

TEST(Button, ACheckBoxTogglesBeforeItsActionAndADisabledOneDoesNothing)
{
    auto target = std::make_shared<ActionTarget>();
    auto box = wired<NSButton>(target);
    box->setButtonType(NSSwitchButton);
    std::vector<NSInteger> seen;
    box->performClick(nullptr);
    seen.push_back(box->state());
    box->performClick(nullptr);
    seen.push_back(box->state());
    EXPECT_EQ(seen, (std::vector<NSInteger>{NSOnState, NSOffState}));
    EXPECT_EQ(target->senders.size(), 2u);

    box->setEnabled(false);
    box->performClick(nullptr);
    EXPECT_EQ(box->state(), NSOffState);
    EXPECT_EQ(target->senders.size(), 2u);

    // A button whose type is left alone sends its action but stays off. It shares the target with
    // the check box, so the count goes from 2 to 3.
    auto push = wired<NSButton>(target);
    push->performClick(nullptr);
    EXPECT_EQ(push->state(), NSOffState);
    EXPECT_EQ(target->senders.size(), 3u);
}

TEST(Control, WithoutATargetTheActionGoesAlongTheResponderChain)
{
    auto application = NSApplication::sharedApplication();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 100, 100));
    window->setContentView(std::make_shared<NSView>());
    auto button = std::make_shared<NSButton>();
    window->contentView()->addSubview(button);
    // With no target set, the action has to travel from the button up to the window, which answers
    // it by hiding.
    button->setAction("orderOut:");
    window->makeKeyAndOrderFront(nullptr);
    // Stops the test here if the window never showed, as the last check would then pass without
    // the action having arrived.
    ASSERT_TRUE(window->isVisible());
    button->performClick(nullptr);
    EXPECT_FALSE(window->isVisible());
}

TEST(TextField, EditingEndsBySendingTheActionWithTheTypedValue)
{
    auto target = std::make_shared<ActionTarget>();
    auto field = wired<NSTextField>(target);
    field->setIntValue(14);
    field->typeTextAndEndEditing("6.5"_ns);
    EXPECT_EQ(text(field->stringValue()), "6.5");
    ASSERT_EQ(target->senders.size(), 1u);
    EXPECT_FLOAT_EQ(cast<NSTextField>(target->senders[0])->floatValue(), 6.5f);

    // Each flag must block typing by itself, so the field is made editable again before it is
    // disabled. Neither attempt may change the text or send an action.
    field->setEditable(false);
    field->typeTextAndEndEditing("20"_ns);
    field->setEditable(true);
    field->setEnabled(false);
    field->typeTextAndEndEditing("21"_ns);
    EXPECT_EQ(text(field->stringValue()), "6.5");
    EXPECT_EQ(target->senders.size(), 1u);
}

TEST(Control, NumbersReadTheLeadingNumberAndWriteTheShortestText)
{
    struct Case {
        const char* text;
        float floatValue;
        int intValue;
    };
    // Leading spaces are skipped and trailing text is ignored: "  6.5 pt" reads as 6.5, cut to 6
    // as an integer. Text without a leading number reads as 0.
    const Case cases[] = {
        {"14", 14, 14}, {"  6.5 pt", 6.5f, 6}, {"-3", -3, -3}, {"", 0, 0}, {"large", 0, 0},
    };
    auto field = std::make_shared<NSTextField>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        field->setStringValue(NSString::fromUTF8(c.text));
        EXPECT_FLOAT_EQ(field->floatValue(), c.floatValue);
        EXPECT_EQ(field->intValue(), c.intValue);
    }
    field->setFloatValue(6.5f);
    EXPECT_EQ(text(field->stringValue()), "6.5");
    // A whole number is written without a decimal part, and 0.1f as "0.1", although the nearest
    // float is slightly larger.
    field->setFloatValue(14.0f);
    EXPECT_EQ(text(field->stringValue()), "14");
    field->setFloatValue(0.1f);
    EXPECT_EQ(text(field->stringValue()), "0.1");
    EXPECT_FLOAT_EQ(field->floatValue(), 0.1f);
    // Null is stored as an empty string; text() would show "(nil)" if it came back as null.
    field->setStringValue(nullptr);
    EXPECT_EQ(text(field->stringValue()), "");
}

TEST(Drawer, OpeningAndClosingTakeOnePassOfTheRunLoop)
{
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 300, 200));
    auto drawer = std::make_shared<NSDrawer>();
    drawer->setParentWindow(window);
    EXPECT_EQ(drawer->edge(), NSMinYEdge);

    // Collects the state after each step. A call only starts the movement and the next pass
    // completes it; opening a drawer that is already open changes nothing.
    std::vector<NSDrawerState> seen{drawer->state()};
    drawer->open(nullptr);
    seen.push_back(drawer->state());
    runMainLoopPass();
    seen.push_back(drawer->state());
    drawer->open(nullptr);
    seen.push_back(drawer->state());
    drawer->close(nullptr);
    seen.push_back(drawer->state());
    runMainLoopPass();
    seen.push_back(drawer->state());
    EXPECT_EQ(seen, (std::vector<NSDrawerState>{NSDrawerClosedState, NSDrawerOpeningState, NSDrawerOpenState, NSDrawerOpenState, NSDrawerClosingState, NSDrawerClosedState}));

    drawer->openOnEdge(NSMaxXEdge);
    EXPECT_EQ(drawer->edge(), NSMaxXEdge);
    // Toggled back before the pass: the close that follows wins.
    drawer->toggle(nullptr);
    EXPECT_EQ(drawer->state(), NSDrawerClosingState);
    runMainLoopPass();
    EXPECT_EQ(drawer->state(), NSDrawerClosedState);
    // The edge given to openOnEdge does not carry over: this opening is back on the edge that the
    // new drawer reported.
    drawer->toggle(nullptr);
    runMainLoopPass();
    EXPECT_EQ(drawer->state(), NSDrawerOpenState);
    EXPECT_EQ(drawer->edge(), NSMinYEdge);
}

TEST(Drawer, WithoutAParentWindowItStaysClosed)
{
    auto drawer = std::make_shared<NSDrawer>(NSMakeSize(200, 100), NSMaxYEdge);
    // Neither the call nor the pass after it may move the drawer, and the edge from the
    // constructor stays.
    drawer->open(nullptr);
    runMainLoopPass();
    EXPECT_EQ(drawer->state(), NSDrawerClosedState);
    EXPECT_EQ(drawer->edge(), NSMaxYEdge);

    // A drawer's controls reach the window's responder chain.
    auto window = std::make_shared<NSWindow>();
    drawer->setParentWindow(window);
    auto content = std::make_shared<NSView>();
    drawer->setContentView(content);
    auto button = std::make_shared<NSButton>();
    content->addSubview(button);
    EXPECT_EQ(button->window(), window);
    EXPECT_EQ(content->nextResponder(), drawer);
    EXPECT_EQ(drawer->nextResponder(), window);
}

} // namespace
