#pragma once

// JPEG 2000 codestreams of a chosen coding structure, built byte by byte.

#include <cstdint>
#include <vector>

// A codestream of one 16-bit grey component in the coding structure given,
// whose only tile-part (of tile 0) holds one empty packet: a few hundred bytes
// whatever the frame. OpenJPEG decodes it to zeros.
struct MJ2kCoding {
    int width, height;
    int levels = 5; // decomposition levels
    int precinct = 15; // exponent of every resolution's precincts
    int layers = 1;
    int tileWidth = 0, tileHeight = 0; // 0: one tile
};

inline std::vector<uint8_t> Jpeg2000Stream(const MJ2kCoding& c)
{
    std::vector<uint8_t> out{0xFF, 0x4F};
    const auto be16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    const auto be32 = [&](uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    };
    be16(0xFF51); // SIZ of one 16-bit component
    be16(41);
    be16(0);
    for (uint32_t v :
        {uint32_t(c.width), uint32_t(c.height), 0u, 0u, uint32_t(c.tileWidth ? c.tileWidth : c.width),
            uint32_t(c.tileHeight ? c.tileHeight : c.height), 0u, 0u})
        be32(v);
    be16(1);
    out.insert(out.end(), {15, 1, 1});
    be16(0xFF52); // COD: precincts given, LRCP, 64 x 64 code-blocks, 5/3
    be16(uint32_t(12 + c.levels + 1));
    out.insert(out.end(), {1, 0});
    be16(uint32_t(c.layers));
    out.insert(out.end(), {0, uint8_t(c.levels), 4, 4, 0, 1});
    out.insert(out.end(), size_t(c.levels + 1), uint8_t(c.precinct << 4 | c.precinct));
    be16(0xFF5C); // QCD: no quantisation
    be16(uint32_t(3 + 3 * c.levels + 1));
    out.push_back(0x40);
    out.insert(out.end(), size_t(3 * c.levels + 1), uint8_t(18 << 3));
    be16(0xFF90); // SOT of tile 0, then SOD and an empty packet
    be16(10);
    be16(0);
    be32(15);
    out.insert(out.end(), {0, 1, 0xFF, 0x93, 0x00});
    be16(0xFFD9);
    return out;
}
