#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// An RLE fragment built in memory: the 64-byte segment table (count, then the
// offset of each segment), then the segments one after another.
inline std::vector<uint8_t> RleFragment(const std::vector<std::vector<uint8_t>>& segments)
{
    std::vector<uint8_t> out(64, 0);
    const uint32_t count = uint32_t(segments.size());
    std::memcpy(out.data(), &count, 4);
    for (size_t s = 0; s < segments.size(); ++s) {
        const uint32_t offset = uint32_t(out.size());
        std::memcpy(out.data() + 4 + 4 * s, &offset, 4);
        out.insert(out.end(), segments[s].begin(), segments[s].end());
    }
    return out;
}
