#pragma once

// JPEG 2000 codestreams of a chosen coding structure, built byte by byte.

#include <cstdint>
#include <initializer_list>
#include <vector>

// A codestream of one grey component in the coding structure given, whose
// only tile-part (of tile 0) holds one empty packet: a few hundred bytes
// whatever the frame. OpenJPEG decodes it to zeros.
struct MJ2kCoding {
    int width, height;
    int levels = 5; // decomposition levels
    int precinct = 15; // exponent of every resolution's precincts
    int layers = 1;
    int tileWidth = 0, tileHeight = 0; // 0: one tile
    int bits = 16; // of the component
    int block = 6; // exponent of the code-blocks' width and height
};

using MJ2kBytes = std::vector<uint8_t>;

inline void AppendBe16(MJ2kBytes& out, uint32_t v)
{
    out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
}

inline void AppendBe32(MJ2kBytes& out, uint32_t v)
{
    AppendBe16(out, v >> 16);
    AppendBe16(out, v & 0xFFFF);
}

// The pieces one after the other.
inline MJ2kBytes Jpeg2000Bytes(std::initializer_list<MJ2kBytes> pieces)
{
    MJ2kBytes out;
    for (const MJ2kBytes& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// A marker segment: the marker, the length, the body.
inline MJ2kBytes Jpeg2000Segment(uint32_t marker, const MJ2kBytes& body)
{
    MJ2kBytes out;
    AppendBe16(out, marker);
    AppendBe16(out, uint32_t(body.size() + 2));
    return Jpeg2000Bytes({out, body});
}

// SIZ of one component.
inline MJ2kBytes Jpeg2000Siz(const MJ2kCoding& c)
{
    MJ2kBytes body;
    AppendBe16(body, 0);
    for (uint32_t v :
        {uint32_t(c.width), uint32_t(c.height), 0u, 0u, uint32_t(c.tileWidth ? c.tileWidth : c.width),
            uint32_t(c.tileHeight ? c.tileHeight : c.height), 0u, 0u})
        AppendBe32(body, v);
    AppendBe16(body, 1);
    body.insert(body.end(), {uint8_t(c.bits - 1), 1, 1});
    return Jpeg2000Segment(0xFF51, body);
}

// COD: precincts given, LRCP, the 5/3 wavelet.
inline MJ2kBytes Jpeg2000Cod(const MJ2kCoding& c)
{
    MJ2kBytes body{1, 0};
    AppendBe16(body, uint32_t(c.layers));
    body.insert(body.end(), {0, uint8_t(c.levels), uint8_t(c.block - 2), uint8_t(c.block - 2), 0, 1});
    body.insert(body.end(), size_t(c.levels + 1), uint8_t(c.precinct << 4 | c.precinct));
    return Jpeg2000Segment(0xFF52, body);
}

// COC of component 0 in the style of c (its layers aside).
inline MJ2kBytes Jpeg2000Coc(const MJ2kCoding& c)
{
    MJ2kBytes body{0, 1, uint8_t(c.levels), uint8_t(c.block - 2), uint8_t(c.block - 2), 0, 1};
    body.insert(body.end(), size_t(c.levels + 1), uint8_t(c.precinct << 4 | c.precinct));
    return Jpeg2000Segment(0xFF53, body);
}

// QCD: no quantisation.
inline MJ2kBytes Jpeg2000Qcd(const MJ2kCoding& c)
{
    MJ2kBytes body{0x40};
    body.insert(body.end(), size_t(3 * c.levels + 1), uint8_t(18 << 3));
    return Jpeg2000Segment(0xFF5C, body);
}

// MCT: a decorrelation record of 16-bit elements, its data n bytes of zeros.
inline MJ2kBytes Jpeg2000Mct(uint8_t index, size_t n)
{
    MJ2kBytes body{0, 0, 0x01, index, 0, 0};
    body.resize(body.size() + n);
    return Jpeg2000Segment(0xFF74, body);
}

// MCC: a record of no collection.
inline MJ2kBytes Jpeg2000Mcc(uint8_t index)
{
    return Jpeg2000Segment(0xFF75, {0, 0, index, 0, 0, 0, 0});
}

// A tile-part of a tile (0 unless given): SOT, the header segments, SOD, the
// data. Its length Psot is counted unless given.
inline MJ2kBytes Jpeg2000TilePart(const MJ2kBytes& header, const MJ2kBytes& data, uint8_t part, uint8_t parts,
    uint32_t psot = 0xFFFFFFFF, uint16_t tile = 0)
{
    MJ2kBytes out;
    AppendBe16(out, 0xFF90);
    AppendBe16(out, 10);
    AppendBe16(out, tile);
    AppendBe32(out, psot != 0xFFFFFFFF ? psot : uint32_t(12 + header.size() + 2 + data.size()));
    out.insert(out.end(), {part, parts});
    return Jpeg2000Bytes({out, header, {0xFF, 0x93}, data});
}

// SOC, SIZ, the main header's segments, the tile-parts, EOC.
inline MJ2kBytes Jpeg2000Codestream(
    const MJ2kCoding& c, const MJ2kBytes& mainHeader, const MJ2kBytes& tileParts)
{
    return Jpeg2000Bytes({{0xFF, 0x4F}, Jpeg2000Siz(c), mainHeader, tileParts, {0xFF, 0xD9}});
}

// The codestream of one tile-part holding an empty packet.
inline MJ2kBytes Jpeg2000Stream(const MJ2kCoding& c)
{
    return Jpeg2000Codestream(
        c, Jpeg2000Bytes({Jpeg2000Cod(c), Jpeg2000Qcd(c)}), Jpeg2000TilePart({}, {0}, 0, 1));
}

// The codestream with the main header's segments given after COD and QCD, in
// which every tile has a tile-part holding an empty packet and then
// emptyParts tile-parts of nothing, as an encoder writes every tile.
inline MJ2kBytes Jpeg2000TiledStream(const MJ2kCoding& c, const MJ2kBytes& moreMainHeader, int emptyParts = 0)
{
    const int tileWidth = c.tileWidth ? c.tileWidth : c.width;
    const int tileHeight = c.tileHeight ? c.tileHeight : c.height;
    const int tiles = (c.width + tileWidth - 1) / tileWidth * ((c.height + tileHeight - 1) / tileHeight);
    MJ2kBytes tileParts;
    for (int t = 0; t < tiles; ++t) {
        const MJ2kBytes first = Jpeg2000TilePart({}, {0}, 0, 0, 0xFFFFFFFF, uint16_t(t));
        tileParts.insert(tileParts.end(), first.begin(), first.end());
        for (int k = 1; k <= emptyParts; ++k) {
            const MJ2kBytes empty = Jpeg2000TilePart({}, {}, uint8_t(k), 0, 0xFFFFFFFF, uint16_t(t));
            tileParts.insert(tileParts.end(), empty.begin(), empty.end());
        }
    }
    return Jpeg2000Codestream(c, Jpeg2000Bytes({Jpeg2000Cod(c), Jpeg2000Qcd(c), moreMainHeader}), tileParts);
}
