#pragma once
// A column of cells of which, in radio mode, exactly one is selected (or
// none, before the first selection). The matrix sends its action when the
// user picks a cell.

#include "appkit/NSCell.h"
#include "appkit/NSControl.h"

#include <vector>

enum NSMatrixMode { NSRadioModeMatrix = 0, NSTrackModeMatrix = 2 };

class NSMatrix : public NSControl {
public:
    using NSControl::NSControl;

    NSMatrixMode mode() const { return mode_; }
    void setMode(NSMatrixMode mode) { mode_ = mode; }

    const std::vector<Ref<NSCell>>& cells() const { return cells_; }
    // A cell that is on in a radio matrix becomes the selection.
    void addCell(const Ref<NSCell>& cell);
    // The first cell with the tag; nil when none has it.
    Ref<NSCell> cellWithTag(NSInteger tag) const;
    // false, and nothing changes, when no cell has the tag. A disabled cell
    // can be selected in code, as on the platform.
    bool selectCellWithTag(NSInteger tag);
    Ref<NSCell> selectedCell() const { return selectedCell_.lock(); }
    // -1 when none is selected.
    NSInteger selectedTag() const;

    // The selected cell's title; the empty string when none is selected.
    Ref<NSString> stringValue() const override;

    // Selects the cell with the tag as a click does and sends the action;
    // nothing for a disabled cell or matrix or an unknown tag.
    void performClickOnCellWithTag(NSInteger tag);

private:
    void select(const Ref<NSCell>& cell);

    NSMatrixMode mode_ = NSRadioModeMatrix;
    std::vector<Ref<NSCell>> cells_;
    std::weak_ptr<NSCell> selectedCell_;
};
