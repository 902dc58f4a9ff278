#include "appkit/NSMatrix.h"

#include "foundation/NSString.h"

#include <algorithm>

namespace {

const auto matrixRegistration = registerClass<NSMatrix>("NSMatrix", "NSControl").factory<NSMatrix>();

} // namespace

void NSMatrix::addCell(const Ref<NSCell>& cell)
{
    if (!cell)
        return;
    cells_.push_back(cell);
    if (mode_ == NSRadioModeMatrix && cell->state() == NSOnState)
        select(cell);
}

Ref<NSCell> NSMatrix::cellWithTag(NSInteger tag) const
{
    auto found = std::ranges::find_if(cells_, [tag](const Ref<NSCell>& cell) { return cell->tag() == tag; });
    return found == cells_.end() ? nullptr : *found;
}

bool NSMatrix::selectCellWithTag(NSInteger tag)
{
    auto cell = cellWithTag(tag);
    if (!cell)
        return false;
    select(cell);
    return true;
}

NSInteger NSMatrix::selectedTag() const
{
    auto cell = selectedCell();
    return cell ? cell->tag() : -1;
}

Ref<NSString> NSMatrix::stringValue() const
{
    auto cell = selectedCell();
    return cell ? cell->title() : NSString::string();
}

void NSMatrix::performClickOnCellWithTag(NSInteger tag)
{
    auto cell = cellWithTag(tag);
    if (!cell || !cell->isEnabled() || !isEnabled())
        return;
    select(cell);
    sendAction(action(), target());
}

void NSMatrix::select(const Ref<NSCell>& cell)
{
    // In radio mode the selection is the one cell that is on.
    if (mode_ == NSRadioModeMatrix)
        for (const auto& other : cells_)
            other->setState(other == cell ? NSOnState : NSOffState);
    selectedCell_ = cell;
}
