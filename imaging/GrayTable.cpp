/*
 * Fills the table in R, G, B nesting order, so each entry's position matches GrayOfRgb's index.
 * call_once runs the fill a single time, and an atomic flag answers IsGrayTableBuilt.
 */
#include "imaging/GrayTable.h"

#include <atomic>
#include <mutex>

uint8_t g_rgbToGray[kGrayTableSize];

namespace {

std::atomic<bool> g_bGrayTableBuilt{false};

void FillGrayTable()
{
    uint8_t* out = g_rgbToGray;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            const double rg = 0.587 * g + 0.299 * r;
            for (int b = 0; b < 256; ++b) {
                // Adding 0.5 before truncating rounds to the nearest level.
                const double grey = (rg + 0.114 * b) + 0.5;
                *out++ = grey >= 255.0 ? 255 : grey <= 0.0 ? 0 : static_cast<uint8_t>(grey);
            }
        }
    }
    // Set only after the last entry is written, so true means the whole table is filled.
    g_bGrayTableBuilt = true;
}

} // namespace

void BuildGrayTable()
{
    static std::once_flag filled;
    std::call_once(filled, FillGrayTable);
}

bool IsGrayTableBuilt()
{
    return g_bGrayTableBuilt;
}
