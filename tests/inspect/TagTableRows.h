#pragma once

// Finding an element's row in the header viewer's list, for tests.

#include "inspect/MCTagTable.h"

#include <cstdint>

// The row of (nGroup, nElement), or -1 when the list does not show it.
inline int FindRow(const MCTagTable& list, uint16_t nGroup, uint16_t nElement)
{
    for (int i = 0; i < list.rowCount(); ++i) {
        uint16_t g = 0;
        uint16_t e = 0;
        if (list.RowTag(i, &g, &e) && g == nGroup && e == nElement)
            return i;
    }
    return -1;
}
