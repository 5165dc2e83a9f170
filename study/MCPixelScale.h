#pragma once

// The size of one pixel of the axial frames, across (dColumn) and down (dRow),
// in units of the finer of the two pixel spacings: the unit reformatted images
// are built in and the pixels the paraxial lines' length and distance count.
// {1, 1} for square pixels; otherwise one of them is 1 and the other the
// coarser spacing over the finer one.
struct MCPixelScale {
    double dColumn = 1.0;
    double dRow = 1.0;
    bool IsSquare() const { return dColumn == dRow; }
};
