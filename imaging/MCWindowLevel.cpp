#include "imaging/MCWindowLevel.h"

#include "imaging/RawImage.h"

MCWindowLevel MCWindowLevel::FromImage(const _MRAWIMAGE* block)
{
    MCWindowLevel window;
    if (!block)
        return window;
    window.m_nCenter = window.m_nDefaultCenter = block->nWindowCenter;
    window.m_nWidth = window.m_nDefaultWidth = block->nWindowWidth;
    window.m_nLowestCenter = block->nMinValue;
    window.m_nHighestCenter = block->nMaxValue;
    window.m_nLowestWidth = 1;
    // Computed wide: a block with a wild range must not wrap the bound around.
    const int64_t highest = 2 * (int64_t(block->nMaxValue) - block->nMinValue) + 1;
    window.m_nHighestWidth
        = static_cast<int32_t>(highest > INT32_MAX ? INT32_MAX : (highest < INT32_MIN ? INT32_MIN : highest));
    return window;
}
