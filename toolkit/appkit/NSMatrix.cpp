/*
 * Keeps a list of cells with one selection, and fills both from nib values. Nib cells are built
 * first and then go through addCell, the same way as cells added in code. Selection by tag, by
 * click or by adding a cell that is on ends in select, which sets the cell states in radio mode
 * and reports a changed selection. Only the click path also sends the matrix's action.
 */
#include "appkit/NSMatrix.h"

#include "appkit/NSButtonCell.h"
#include "appkit/NibValue.h"
#include "foundation/Foundation.h"

#include <algorithm>

namespace {

// Returns the empty string on success, otherwise the end of a sentence about the value, for the
// caller to put a name in front of.
std::string withMode(const id& value, NSMatrix& matrix)
{
    auto name = nibString(value);
    if (name && (*name)->isEqualToString(u"Radio"))
        matrix.setMode(NSRadioModeMatrix);
    else if (name && (*name)->isEqualToString(u"Track"))
        matrix.setMode(NSTrackModeMatrix);
    else
        return "is neither Radio nor Track";
    return {};
}

// Cells { Title, Tag, Enabled, State }; the cells are made before any is
// added, so that a damaged one leaves the matrix as it was.
std::string withCells(const id& value, NSMatrix& matrix)
{
    auto list = cast<NSArray>(value);
    if (!list)
        return "is not a list";
    std::vector<Ref<NSCell>> cells;
    for (NSUInteger i = 0; i < list->count(); ++i) {
        auto entry = cast<NSDictionary>(list->objectAtIndex(i));
        auto where = "[" + std::to_string(i) + "]";
        if (!entry)
            return where + " is not a dictionary";
        auto cell = std::make_shared<NSButtonCell>();
        std::string wrong;
        // A missing key keeps the new cell's default. After the first problem the remaining fields
        // are skipped, so that problem is the one reported, for example "[2].Tag " followed by
        // what is wrong with the tag.
        auto take = [&](const char* key, auto apply) {
            if (auto field = entry->objectForKey(NSString::fromUTF8(key)); field && wrong.empty())
                if (auto problem = apply(field); !problem.empty())
                    wrong = where + "." + key + " " + problem;
        };
        take("Title", [&](const id& field) { return withString(field, [&](const Ref<NSString>& title) { cell->setTitle(title); }); });
        take("Tag", [&](const id& field) { return withInteger(field, [&](NSInteger tag) { cell->setTag(tag); }); });
        take("Enabled", [&](const id& field) { return withFlag(field, [&](bool enabled) { cell->setEnabled(enabled); }); });
        take("State", [&](const id& field) { return withInteger(field, [&](NSInteger state) { cell->setState(state); }); });
        if (!wrong.empty())
            return wrong;
        cells.push_back(cell);
    }
    for (const auto& cell : cells)
        matrix.addCell(cell);
    return {};
}

const auto matrixRegistration = registerClass<NSMatrix>("NSMatrix", "NSControl")
    .factory<NSMatrix>()
    .property<NSMatrix>("Mode", [](NSMatrix& matrix, const id& value) { return withMode(value, matrix); })
    .property<NSMatrix>("Cells", [](NSMatrix& matrix, const id& value) { return withCells(value, matrix); });

} // namespace

void NSMatrix::addCell(const Ref<NSCell>& cell)
{
    if (!cell)
        return;
    // The cell joins the list before select runs, because select sets states by walking the list.
    cells_.push_back(cell);
    cell->control_ = std::static_pointer_cast<NSView>(shared_from_this());
    // The mode counts at the moment of adding. If two cells that are on are added in radio mode,
    // the second takes the selection and the first is switched off.
    if (mode_ == NSRadioModeMatrix && cell->state() == NSOnState)
        select(cell);
    postDidChange();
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
    // Enabled state matters for clicks only; selectCellWithTag does not look at it.
    if (!cell || !cell->isEnabled() || !isEnabled())
        return;
    // The action follows even when the cell was selected already and select reported no change.
    select(cell);
    sendAction(action(), target());
}

void NSMatrix::select(const Ref<NSCell>& cell)
{
    // In radio mode the selection is the one cell that is on.
    if (mode_ == NSRadioModeMatrix)
        for (const auto& other : cells_)
            other->setState(other == cell ? NSOnState : NSOffState);
    // Tested after the states are set, so selecting the same cell again still puts right states
    // that were changed directly, but posts nothing.
    if (selectedCell_.lock() == cell)
        return;
    selectedCell_ = cell;
    postDidChange();
}
