#pragma once
// The cell of a radio matrix or a check box.

#include "appkit/NSCell.h"

class NSButtonCell : public NSCell {
public:
    using NSCell::NSCell;
};
