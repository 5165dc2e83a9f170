#include "imaging/Jpeg2000Footprint.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Bytes OpenJPEG 2.5 takes, measured with heaptrack on crafted and encoded
// streams (one thread) and rounded up: a code-block (its structure, ten
// segment records, its share of the two tag trees: about 385 bytes with 4 x 4
// blocks); a precinct of one band (about 100 beyond its code-blocks: its
// structure and tag trees); the coding parameters every tile gets at the main
// header, and those of each of its components (about 8.9 to 9.2 KB, and 1.05
// to 1.4 KB: encoded streams of 1,024 to 16,384 tiles, one and three
// components);
// a resolution of a tile-component; the codec, its stream and scratch.
constexpr uint64_t kCodeBlockBytes = 400;
constexpr uint64_t kPrecinctBytes = 160;
constexpr uint64_t kTileBytes = 10 * 1024;
constexpr uint64_t kTileComponentBytes = 1536;
constexpr uint64_t kResolutionBytes = 256;
constexpr uint64_t kBaseBytes = 1 << 20;
// The packet iterator keeps a 16-bit flag for each layer (and one more),
// resolution, component and precinct of the resolution with the most.
constexpr uint64_t kPacketStepBytes = 2;

// Coding structures up to this many bytes a sample, and packet steps up to a
// quarter of the samples, are what encoders write (4 x 4 code-blocks, the
// smallest there are, take about 25 bytes a sample; 64 x 64 ones well under
// one); past them a stream costs more than its frame. The constant part lets
// small frames have the structures every frame has.
constexpr uint64_t kStructureBytesPerSample = 32;
constexpr uint64_t kStructureSlack = uint64_t(16) << 20;
constexpr uint64_t kSamplesPerPacketStep = 4;
constexpr uint64_t kPacketStepSlack = uint64_t(1) << 18;

constexpr unsigned kMaxResolutions = 33; // 32 decomposition levels

// What OpenJPEG 2.5 keeps for the marker segments themselves (read in its
// source, measured on floods of each kind). Its codestream index holds an
// entry of 24 bytes for every segment of the main header and of every
// tile-part header (SOT and SOD too); the main header's starts with room for
// 100, every tile's has room for 100 from the start (counted with the tile's
// parameters), and each grows by 100 at a time. A tile's index of tile-parts
// (24 bytes a tile-part) starts with room for 10 or the tile-parts its first
// SOT declares.
constexpr uint64_t kIndexEntryBytes = 24;
constexpr uint64_t kIndexStep = 100;
constexpr uint64_t kTilePartsAtFirst = 10;
// An index that grows by realloc is copied while it is below the C library's
// threshold for blocks of their own (at most 32 MB: it rises to the largest
// such block freed); beyond it the block grows in place in the address
// space. At the copy the old block and the new one are both held.
constexpr uint64_t kLargestCopiedBlock = uint64_t(32) << 20;
// The main header's component transformation records (MCT, MCC) are copied
// into every tile's parameters: an array of 32 bytes a record (room for 10
// from the start, grown by 10) and, for each MCT record, its data; an MCO
// gives every tile a matrix of 4 bytes for each pair of components, when a
// record holds one (2 bytes an element at the least in at most 65,527 bytes:
// up to 181 components). Records of a tile-part header stay with their tile:
// a record and its share of the array (its data is a copy of the stream's).
constexpr uint64_t kRecordBytes = 32;
constexpr uint64_t kRecordsAtFirst = 10;
constexpr uint64_t kMaxMatrixComponents = 181;
constexpr uint64_t kTilePartRecordBytes = 64;

uint32_t Be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t Be32(const uint8_t* p)
{
    return Be16(p) << 16 | Be16(p + 2);
}

// Saturating arithmetic: a footprint past 2^64 is just too big.
uint64_t Add(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t Mul(uint64_t a, uint64_t b)
{
    return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max()
                                                                  : a * b;
}

int64_t CeilDivPow2(int64_t a, unsigned b)
{
    return (a + (int64_t(1) << b) - 1) >> b;
}

int64_t FloorDivPow2(int64_t a, unsigned b)
{
    return a >> b;
}

// Cells of a grid of 2^e that the span [a0, a1) touches.
uint64_t Cells(int64_t a0, int64_t a1, unsigned e)
{
    return a1 > a0 ? uint64_t(CeilDivPow2(a1, e) - FloorDivPow2(a0, e)) : 0;
}

// A coding style (COD or COC): resolutions, code-block and precinct exponents.
struct MStyle {
    unsigned nResolutions = 6;
    unsigned nBlockWidth = 6;
    unsigned nBlockHeight = 6;
    uint8_t precinctWidth[kMaxResolutions];
    uint8_t precinctHeight[kMaxResolutions];
    bool operator==(const MStyle& o) const
    {
        return nResolutions == o.nResolutions && nBlockWidth == o.nBlockWidth
            && nBlockHeight == o.nBlockHeight
            && std::equal(std::begin(precinctWidth), std::end(precinctWidth), std::begin(o.precinctWidth))
            && std::equal(std::begin(precinctHeight), std::end(precinctHeight), std::begin(o.precinctHeight));
    }
    MStyle()
    {
        std::fill(std::begin(precinctWidth), std::end(precinctWidth), uint8_t(15));
        std::fill(std::begin(precinctHeight), std::end(precinctHeight), uint8_t(15));
    }
};

// SPcod or SPcoc at p (nLength bytes left), with precincts when bPrecincts.
bool ReadStyle(const uint8_t* p, size_t nLength, bool bPrecincts, MStyle* pStyle)
{
    if (nLength < 5)
        return false;
    MStyle style;
    style.nResolutions = unsigned(p[0]) + 1;
    style.nBlockWidth = unsigned(p[1]) + 2;
    style.nBlockHeight = unsigned(p[2]) + 2;
    if (style.nResolutions > kMaxResolutions || style.nBlockWidth > 10 || style.nBlockHeight > 10)
        return false;
    if (bPrecincts) {
        if (nLength < 5 + size_t(style.nResolutions))
            return false;
        for (unsigned r = 0; r < style.nResolutions; ++r) {
            style.precinctWidth[r] = p[5 + r] & 0x0F;
            style.precinctHeight[r] = p[5 + r] >> 4;
        }
    }
    *pStyle = style;
    return true;
}

// The markers OpenJPEG 2.5 knows, and where it reads their segments: in the
// main header, in a tile-part header, or where a tile-part starts. SIZ is read
// right after SOC, nowhere else; SOP is never read as a header segment. A
// marker not in the table is unknown to it.
constexpr uint32_t kSot = 0xFF90, kSod = 0xFF93, kCod = 0xFF52, kCoc = 0xFF53;
enum : uint8_t { kInMain = 1, kInTilePart = 2, kAtTilePart = 4 };
struct MKnownMarker {
    uint32_t marker;
    uint8_t places;
};
constexpr MKnownMarker kKnownMarkers[] = {
    {kSot, kInMain | kAtTilePart}, {kCod, kInMain | kInTilePart}, {kCoc, kInMain | kInTilePart},
    {0xFF5E, kInMain | kInTilePart}, // RGN
    {0xFF5C, kInMain | kInTilePart}, // QCD
    {0xFF5D, kInMain | kInTilePart}, // QCC
    {0xFF5F, kInMain | kInTilePart}, // POC
    {0xFF51, 0}, // SIZ
    {0xFF55, kInMain}, // TLM
    {0xFF57, kInMain}, // PLM
    {0xFF58, kInTilePart}, // PLT
    {0xFF60, kInMain}, // PPM
    {0xFF61, kInTilePart}, // PPT
    {0xFF91, 0}, // SOP
    {0xFF63, kInMain}, // CRG
    {0xFF64, kInMain | kInTilePart}, // COM
    {0xFF74, kInMain | kInTilePart}, // MCT
    {0xFF78, kInMain}, // CBD
    {0xFF50, kInMain}, // CAP
    {0xFF59, kInMain}, // CPF
    {0xFF75, kInMain | kInTilePart}, // MCC
    {0xFF77, kInMain | kInTilePart}, // MCO
};

constexpr uint32_t kMct = 0xFF74, kMcc = 0xFF75, kMco = 0xFF77;

// The table by the marker's second byte (every marker starts with 0xFF): a
// header flood of millions of segments is read at memory speed.
constexpr uint8_t kUnknownPlaces = 0x80;
constexpr std::array<uint8_t, 256> PlacesBySecondByte()
{
    std::array<uint8_t, 256> places{};
    places.fill(kUnknownPlaces);
    for (const MKnownMarker& known : kKnownMarkers)
        places[known.marker & 0xFF] = known.places;
    return places;
}
constexpr std::array<uint8_t, 256> kPlacesBySecondByte = PlacesBySecondByte();

// Where a marker OpenJPEG knows is read; nothing for one it does not know.
std::optional<uint8_t> PlacesOf(uint32_t marker)
{
    const uint8_t places = kPlacesBySecondByte[marker & 0xFF];
    if ((marker & 0xFF00) != 0xFF00 || places == kUnknownPlaces)
        return std::nullopt;
    return places;
}

// The COD and COC segments of one header (main or tile-part).
struct MHeaderStyles {
    bool bCod = false;
    MStyle cod;
    unsigned nLayers = 0;
    std::vector<std::pair<uint32_t, MStyle>> coc; // component, style
};

bool ReadCodingSegment(
    uint32_t marker, const uint8_t* p, size_t nSegment, uint32_t nComponents, MHeaderStyles* pStyles)
{
    if (marker == kCod) { // Scod, order, layers, MCT, SPcod
        if (nSegment < 5 + 5)
            return false;
        pStyles->bCod = true;
        pStyles->nLayers = std::max(pStyles->nLayers, unsigned(Be16(p + 2)));
        // OpenJPEG gives every component the style of a COD, also those a
        // COC of the same header has set before it.
        pStyles->coc.clear();
        return ReadStyle(p + 5, nSegment - 5, (p[0] & 1) != 0, &pStyles->cod);
    }
    // COC: Ccoc (two bytes past 256 components), Scoc, SPcoc
    const size_t nIndex = nComponents < 257 ? 1 : 2;
    if (nSegment < nIndex + 1 + 5)
        return false;
    const uint32_t nComponent = nIndex == 1 ? p[0] : Be16(p);
    MStyle style;
    if (!ReadStyle(p + nIndex + 1, nSegment - nIndex - 1, (p[nIndex] & 1) != 0, &style))
        return false;
    if (nComponent < nComponents)
        pStyles->coc.emplace_back(nComponent, style);
    return true;
}

// A marker segment at pos: its marker and its length (marker excluded); false
// when the stream ends inside it or its length is less than its own two bytes.
bool SegmentAt(const uint8_t* pStream, size_t nLength, size_t pos, uint32_t* pMarker, size_t* pnSegment)
{
    if (pos + 4 > nLength)
        return false;
    *pMarker = Be16(pStream + pos);
    *pnSegment = Be16(pStream + pos + 2);
    return *pnSegment >= 2 && pos + 2 + *pnSegment <= nLength;
}

// What OpenJPEG keeps of the marker segments it reads: the entries of its
// codestream index, and the component transformation records.
struct MMarkerRecords {
    uint64_t nMainEntries = 2; // SOC, SIZ, then every segment of the main header
    std::vector<uint64_t> tileEntries; // by tile: SOT, its header's segments, SOD
    std::vector<uint64_t> tileParts; // by tile: room in its index of tile-parts
    std::vector<bool> carried; // by tile: a tile-part of it is read
    uint64_t nTilePartRecords = 0; // MCT and MCC segments of tile-part headers
    // The main header's MCT records by index: the bytes of their data (the
    // last segment of an index replaces what the ones before it gave).
    std::array<uint32_t, 256> mctData{};
    std::bitset<256> mct; // indices of MCT records
    std::bitset<256> mcc; // indices of MCC records
    bool bMco = false;
};

// An MCT or MCC segment of the main header (p its body, nSegment bytes), as
// OpenJPEG keeps it: a record for each index (the first two bytes, Zmct or
// Zmcc, must be 0, else it is passed over), the data of an MCT record past
// its three fields unless its Ymct says more segments follow.
void ReadRecordSegment(uint32_t marker, const uint8_t* p, size_t nSegment, MMarkerRecords* pRecords)
{
    if (marker == kMco) {
        pRecords->bMco = true;
        return;
    }
    if (nSegment < 7 || Be16(p) != 0)
        return;
    if (marker == kMcc) {
        pRecords->mcc.set(p[2]);
        return;
    }
    const uint8_t index = p[3]; // Imct: its low byte
    pRecords->mct.set(index);
    pRecords->mctData[index] = Be16(p + 4) == 0 ? uint32_t(nSegment - 6) : 0;
}

// The coding styles of the main header from pos (after SIZ) and of every
// tile-part header after it, read as OpenJPEG 2.5 reads them, so that every
// style it applies is seen: in the main header it passes over a segment whose
// marker it does not know two bytes at a time, from that marker's length
// field on, to the next marker it knows, wherever that lies (inside the
// unknown segment or not); it stops, failing, at a marker it knows in the wrong
// place. In a tile-part header it fails on an unknown marker. A tile-part's
// data ends where its SOT's length says, counted as OpenJPEG counts it. What
// OpenJPEG does not read is not read here. Tile-parts with styles of their own
// are kept with their tile; what OpenJPEG keeps of every segment it reads goes
// to pRecords. False when a coding style cannot be read.
bool ReadHeaders(const uint8_t* pStream, size_t nLength, size_t pos, uint32_t nComponents, uint64_t nTiles,
    MHeaderStyles* pMain, std::vector<std::pair<uint32_t, MHeaderStyles>>* pTileStyles,
    MMarkerRecords* pRecords)
{
    pRecords->tileEntries.assign(nTiles, 0);
    pRecords->tileParts.assign(nTiles, 0);
    pRecords->carried.assign(nTiles, false);
    uint32_t marker = 0;
    size_t nSegment = 0;
    for (;;) {
        if (pos + 2 > nLength)
            return true;
        marker = Be16(pStream + pos);
        if (marker < 0xFF00)
            return true;
        if (!PlacesOf(marker)) {
            size_t next = pos + 2;
            while (next + 2 <= nLength && !(Be16(pStream + next) >= 0xFF00 && PlacesOf(Be16(pStream + next))))
                next += 2;
            if (next + 2 > nLength)
                return true;
            pos = next;
            marker = Be16(pStream + pos);
            ++pRecords->nMainEntries; // the unknown bytes, as one entry
        }
        if (marker == kSot)
            break;
        if ((*PlacesOf(marker) & kInMain) == 0 || !SegmentAt(pStream, nLength, pos, &marker, &nSegment))
            return true;
        if ((marker == kCod || marker == kCoc)
            && !ReadCodingSegment(marker, pStream + pos + 4, nSegment - 2, nComponents, pMain))
            return false;
        if (marker == kMct || marker == kMcc || marker == kMco)
            ReadRecordSegment(marker, pStream + pos + 4, nSegment - 2, pRecords);
        ++pRecords->nMainEntries;
        pos += 2 + nSegment;
    }
    // Tile-parts: SOT (tile, length Psot, part, parts), the header, SOD, the data.
    for (;;) {
        if (!SegmentAt(pStream, nLength, pos, &marker, &nSegment) || marker != kSot || nSegment != 10)
            return true;
        const uint32_t nTile = Be16(pStream + pos + 4);
        const uint32_t nPart = Be32(pStream + pos + 6);
        if (nTile >= nTiles || (nPart != 0 && nPart < 14 && nPart != 12))
            return true;
        // Psot 0: the last tile-part, its data runs to the end. OpenJPEG keeps
        // the bytes left after SOT in 32 bits and takes every header segment
        // from them (a header longer than Psot leaves a count the stream
        // cannot hold: it stops there).
        const bool bLast = nPart == 0;
        uint32_t nLeft = bLast ? 0 : nPart - 12;
        pRecords->carried[nTile] = true;
        pRecords->tileParts[nTile] = std::max({pRecords->tileParts[nTile], kTilePartsAtFirst,
            uint64_t(pStream[pos + 10]) + 1, uint64_t(pStream[pos + 11])});
        uint64_t& nEntries = pRecords->tileEntries[nTile];
        ++nEntries;
        if (pTileStyles->empty() || pTileStyles->back().second.bCod
            || !pTileStyles->back().second.coc.empty())
            pTileStyles->emplace_back();
        pTileStyles->back() = {nTile, MHeaderStyles()};
        MHeaderStyles* pHeader = &pTileStyles->back().second;
        pos += 12;
        for (;;) {
            if (pos + 2 > nLength)
                return true;
            if (Be16(pStream + pos) == kSod)
                break;
            if (!SegmentAt(pStream, nLength, pos, &marker, &nSegment))
                return true;
            const std::optional<uint8_t> places = PlacesOf(marker);
            if (!places || (*places & kInTilePart) == 0)
                return true;
            if ((marker == kCod || marker == kCoc)
                && !ReadCodingSegment(marker, pStream + pos + 4, nSegment - 2, nComponents, pHeader))
                return false;
            if (marker == kMct || marker == kMcc)
                ++pRecords->nTilePartRecords;
            ++nEntries;
            nLeft -= uint32_t(nSegment + 2);
            pos += 2 + nSegment;
        }
        ++nEntries; // SOD
        if (bLast)
            return true;
        if (nLeft >= 2)
            nLeft -= 2; // SOD
        pos += 2;
        if (nLeft > nLength - pos)
            return true;
        pos += nLeft;
    }
}

// The bytes the C library gives a block of n bytes (its size field, in steps
// of 16, 32 at the least).
uint64_t BlockBytes(uint64_t n)
{
    return std::max<uint64_t>(32, (n + 8 + 15) & ~uint64_t(15));
}

uint64_t RoundUp(uint64_t n, uint64_t step)
{
    return (n + step - 1) / step * step;
}

// What each tile's parameters hold of the main header's component
// transformation records beyond what every tile has (the default tile's own
// copy is one more).
uint64_t RecordBytesPerTile(const MMarkerRecords& records, uint32_t nComponents)
{
    const auto arrayBytes = [](size_t nRecords, size_t nMore) {
        const uint64_t nRoom = std::max(kRecordsAtFirst, RoundUp(nRecords + nMore, kRecordsAtFirst));
        return (nRoom - kRecordsAtFirst) * kRecordBytes;
    };
    // An MCC index new to OpenJPEG grows its array before the record is
    // found valid: room for one more.
    uint64_t nBytes = arrayBytes(records.mct.count(), 0) + arrayBytes(records.mcc.count(), 1);
    for (size_t index = 0; index < records.mctData.size(); ++index)
        if (records.mct.test(index) && records.mctData[index] > 0)
            nBytes += BlockBytes(records.mctData[index]);
    if (records.bMco && nComponents <= kMaxMatrixComponents)
        nBytes += BlockBytes(uint64_t(nComponents) * nComponents * 4);
    return nBytes;
}

// The codestream index beyond the room every tile's has from the start: the
// main header's entries, the tiles' entries past their first 100, the tiles'
// tile-parts past their first 10; and the largest of them once more while it
// is copied to grow.
uint64_t IndexBytes(const MMarkerRecords& records)
{
    const uint64_t nMain = RoundUp(records.nMainEntries, kIndexStep);
    uint64_t nEntries = nMain, nLargest = nMain;
    for (size_t t = 0; t < records.tileEntries.size(); ++t) {
        const uint64_t nTile = RoundUp(records.tileEntries[t], kIndexStep);
        nEntries = Add(nEntries, nTile - std::min(nTile, kIndexStep));
        const uint64_t nParts = records.tileParts[t] > kTilePartsAtFirst ? records.tileParts[t] : 0;
        nEntries = Add(nEntries, nParts);
        nLargest = std::max({nLargest, nTile, nParts});
    }
    return Add(
        Mul(nEntries, kIndexEntryBytes), std::min(Mul(nLargest, kIndexEntryBytes), kLargestCopiedBlock));
}

// What one tile-component's structures hold.
struct MTileComponentCost {
    uint64_t nCodeBlocks = 0;
    uint64_t nPrecincts = 0;
    uint64_t nMostPrecincts = 0; // of one resolution
    unsigned nResolutions = 0;
    uint64_t Bytes() const
    {
        return Add(Add(Mul(nCodeBlocks, kCodeBlockBytes), Mul(nPrecincts, kPrecinctBytes)),
            uint64_t(nResolutions) * kResolutionBytes);
    }
};

// As OpenJPEG lays out a tile-component of [x0, x1) x [y0, y1) (component
// coordinates): each resolution's precinct grid, and its bands' code-blocks,
// which start on the precinct grid.
MTileComponentCost CostOf(const MStyle& style, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    MTileComponentCost cost;
    cost.nResolutions = style.nResolutions;
    for (unsigned r = 0; r < style.nResolutions; ++r) {
        const unsigned level = style.nResolutions - 1 - r;
        const int64_t rx0 = CeilDivPow2(x0, level), rx1 = CeilDivPow2(x1, level);
        const int64_t ry0 = CeilDivPow2(y0, level), ry1 = CeilDivPow2(y1, level);
        const unsigned px = style.precinctWidth[r], py = style.precinctHeight[r];
        const uint64_t nPrecincts = Mul(Cells(rx0, rx1, px), Cells(ry0, ry1, py));
        cost.nMostPrecincts = std::max(cost.nMostPrecincts, nPrecincts);
        // Code-blocks no larger than a precinct's share of a band.
        const unsigned gx = r == 0 ? px : (px > 0 ? px - 1 : 0);
        const unsigned gy = r == 0 ? py : (py > 0 ? py - 1 : 0);
        const unsigned bx = std::min(style.nBlockWidth, gx), by = std::min(style.nBlockHeight, gy);
        if (r == 0) {
            cost.nPrecincts = Add(cost.nPrecincts, nPrecincts);
            cost.nCodeBlocks = Add(cost.nCodeBlocks, Mul(Cells(rx0, rx1, bx), Cells(ry0, ry1, by)));
            continue;
        }
        cost.nPrecincts = Add(cost.nPrecincts, Mul(nPrecincts, 3));
        for (unsigned band = 1; band <= 3; ++band) {
            const int64_t ox = int64_t(band & 1) << level, oy = int64_t(band >> 1) << level;
            const int64_t bx0 = CeilDivPow2(x0 - ox, level + 1), bx1 = CeilDivPow2(x1 - ox, level + 1);
            const int64_t by0 = CeilDivPow2(y0 - oy, level + 1), by1 = CeilDivPow2(y1 - oy, level + 1);
            cost.nCodeBlocks = Add(cost.nCodeBlocks, Mul(Cells(bx0, bx1, bx), Cells(by0, by1, by)));
        }
    }
    return cost;
}

bool Fail(std::string* pReason, std::string text)
{
    if (pReason != nullptr)
        *pReason = std::move(text);
    return false;
}

std::string Megabytes(uint64_t nBytes)
{
    return std::to_string((nBytes + (1 << 19)) >> 20) + " MB";
}

} // namespace

bool EstimateJpeg2000Footprint(
    const uint8_t* pStream, size_t nLength, MJ2kFootprint* pFootprint, std::string* pReason)
{
    *pFootprint = MJ2kFootprint();
    constexpr size_t kSizFixed = 38;
    if (pStream == nullptr || nLength < 6 + kSizFixed || Be16(pStream) != 0xFF4F
        || Be16(pStream + 2) != 0xFF51)
        return Fail(pReason, "the JPEG 2000 codestream has no image size");
    const uint8_t* siz = pStream + 4;
    const uint32_t nSiz = Be16(siz);
    const uint32_t nComponents = Be16(siz + 36);
    if (nComponents == 0 || nSiz != 38 + 3 * nComponents || 4 + size_t(nSiz) > nLength)
        return Fail(pReason, "the JPEG 2000 codestream has no image size");
    const int64_t xSiz = Be32(siz + 4), ySiz = Be32(siz + 8), xOff = Be32(siz + 12), yOff = Be32(siz + 16);
    const int64_t xTile = Be32(siz + 20), yTile = Be32(siz + 24), xTileOff = Be32(siz + 28),
                  yTileOff = Be32(siz + 32);
    if (xSiz <= xOff || ySiz <= yOff || xTile == 0 || yTile == 0 || xTileOff > xOff || yTileOff > yOff
        || xTileOff + xTile <= xOff || yTileOff + yTile <= yOff)
        return Fail(pReason, "the JPEG 2000 codestream has no valid tiling");
    const uint64_t nTilesX = uint64_t((xSiz - xTileOff + xTile - 1) / xTile);
    const uint64_t nTilesY = uint64_t((ySiz - yTileOff + yTile - 1) / yTile);
    // OpenJPEG numbers tiles in 16 bits as the tile-part headers do.
    if (nTilesX * nTilesY > 65535)
        return Fail(pReason,
            "the JPEG 2000 codestream has " + std::to_string(nTilesX * nTilesY)
                + " tiles, at most 65535 are read");
    std::vector<std::pair<unsigned, unsigned>> subsampling(nComponents);
    for (uint32_t c = 0; c < nComponents; ++c) {
        const uint8_t* component = siz + 38 + 3 * c;
        if (component[1] == 0 || component[2] == 0)
            return Fail(pReason, "the JPEG 2000 codestream has a component without samples");
        subsampling[c] = {component[1], component[2]};
    }

    // The main header, then the tile-parts' headers: their coding styles and
    // what OpenJPEG keeps of their segments.
    MHeaderStyles main;
    std::vector<std::pair<uint32_t, MHeaderStyles>> tileStyles; // tile, its own styles
    MMarkerRecords records;
    if (!ReadHeaders(
            pStream, nLength, 4 + nSiz, nComponents, nTilesX * nTilesY, &main, &tileStyles, &records))
        return Fail(pReason, "the JPEG 2000 codestream has an invalid coding style");

    // The components by their main-header style and subsampling.
    struct MGroup {
        MStyle style;
        std::pair<unsigned, unsigned> subsampling;
        uint64_t nComponents = 0;
    };
    std::vector<MStyle> componentStyle(nComponents, main.cod);
    for (const auto& [c, style] : main.coc)
        componentStyle[c] = style;
    std::vector<MGroup> groups;
    for (uint32_t c = 0; c < nComponents; ++c) {
        auto same = std::find_if(groups.begin(), groups.end(),
            [&](const MGroup& g) { return g.subsampling == subsampling[c] && g.style == componentStyle[c]; });
        if (same == groups.end())
            groups.push_back({componentStyle[c], subsampling[c], 1});
        else
            ++same->nComponents;
    }
    const unsigned nMainLayers = std::max(main.nLayers, 1u);

    MJ2kFootprint f;
    f.nTiles = nTilesX * nTilesY;
    uint64_t nSamples = 0;
    for (uint32_t c = 0; c < nComponents; ++c) {
        const int64_t dx = subsampling[c].first, dy = subsampling[c].second;
        nSamples = Add(nSamples,
            Mul(uint64_t((xSiz + dx - 1) / dx - (xOff + dx - 1) / dx),
                uint64_t((ySiz + dy - 1) / dy - (yOff + dy - 1) / dy)));
    }
    f.nSamples = nSamples;
    // The tile-parts with styles of their own, by tile.
    std::vector<std::vector<size_t>> ownStyles(f.nTiles);
    for (size_t k = 0; k < tileStyles.size(); ++k)
        if (tileStyles[k].first < f.nTiles
            && (tileStyles[k].second.bCod || !tileStyles[k].second.coc.empty()))
            ownStyles[tileStyles[k].first].push_back(k);
    uint64_t nLargestTile = 0, nLargestTileSamples = 0;
    for (uint64_t t = 0; t < f.nTiles; ++t) {
        const int64_t tx0 = std::max(xTileOff + int64_t(t % nTilesX) * xTile, xOff);
        const int64_t ty0 = std::max(yTileOff + int64_t(t / nTilesX) * yTile, yOff);
        const int64_t tx1 = std::min(xTileOff + int64_t(t % nTilesX + 1) * xTile, xSiz);
        const int64_t ty1 = std::min(yTileOff + int64_t(t / nTilesX + 1) * yTile, ySiz);
        // Styles of the tile's own headers replace the main header's: each of
        // its components is counted at the costliest of them.
        std::vector<const MStyle*> own;
        unsigned nLayers = nMainLayers;
        for (const size_t k : ownStyles[t]) {
            const MHeaderStyles& styles = tileStyles[k].second;
            if (styles.bCod)
                own.push_back(&styles.cod);
            for (const auto& coc : styles.coc)
                own.push_back(&coc.second);
            nLayers = std::max(nLayers, styles.nLayers);
        }
        uint64_t nBytes = 0, nCodeBlocks = 0, nPrecincts = 0, nMostPrecincts = 0, nTileSamples = 0;
        unsigned nMostResolutions = 0;
        for (const MGroup& g : groups) {
            const int64_t dx = g.subsampling.first, dy = g.subsampling.second;
            const int64_t cx0 = (tx0 + dx - 1) / dx, cx1 = (tx1 + dx - 1) / dx;
            const int64_t cy0 = (ty0 + dy - 1) / dy, cy1 = (ty1 + dy - 1) / dy;
            MTileComponentCost cost = CostOf(g.style, cx0, cy0, cx1, cy1);
            for (const MStyle* pStyle : own) {
                const MTileComponentCost other = CostOf(*pStyle, cx0, cy0, cx1, cy1);
                if (other.Bytes() > cost.Bytes() || other.nMostPrecincts > cost.nMostPrecincts)
                    cost = MTileComponentCost{std::max(cost.nCodeBlocks, other.nCodeBlocks),
                        std::max(cost.nPrecincts, other.nPrecincts),
                        std::max(cost.nMostPrecincts, other.nMostPrecincts),
                        std::max(cost.nResolutions, other.nResolutions)};
            }
            nBytes = Add(nBytes, Mul(cost.Bytes(), g.nComponents));
            nCodeBlocks = Add(nCodeBlocks, Mul(cost.nCodeBlocks, g.nComponents));
            nPrecincts = Add(nPrecincts, Mul(cost.nPrecincts, g.nComponents));
            nMostPrecincts = std::max(nMostPrecincts, cost.nMostPrecincts);
            nMostResolutions = std::max(nMostResolutions, cost.nResolutions);
            nTileSamples = Add(nTileSamples, Mul(uint64_t(cx1 - cx0), uint64_t(cy1 - cy0) * g.nComponents));
        }
        const uint64_t nSteps
            = Mul(Mul(uint64_t(nLayers) + 1, nMostResolutions), Mul(nComponents, nMostPrecincts));
        f.nPacketSteps = Add(f.nPacketSteps, nSteps);
        nBytes = Add(nBytes, Mul(nSteps, kPacketStepBytes));
        if (nBytes > nLargestTile) {
            nLargestTile = nBytes;
            f.nCodeBlocks = nCodeBlocks;
            f.nPrecincts = nPrecincts;
        }
        nLargestTileSamples = std::max(nLargestTileSamples, nTileSamples);
    }
    // Every tile's coding parameters live as long as the codec (a few blocks a
    // tile, their sizes measured with some to spare), with their copies of
    // the main header's records (and the default tile's); the codestream
    // index; the structures of one tile at a time, with a quarter more for
    // the allocator's own bytes and what the measurements did not show (the
    // packet iterator's table alone was measured to the byte).
    const uint64_t nTileBytes = kTileBytes + uint64_t(nComponents) * kTileComponentBytes;
    const uint64_t nRecordBytes = RecordBytesPerTile(records, nComponents);
    const uint64_t nCarried = uint64_t(std::count(records.carried.begin(), records.carried.end(), true));
    f.nCarriedTileBytes = Mul(nCarried, nTileBytes);
    f.nMarkerBytes = Add(Add(Mul(f.nTiles + 1, nRecordBytes), IndexBytes(records)),
        Mul(records.nTilePartRecords, kTilePartRecordBytes));
    f.nStructureBytes
        = Add(Add(Mul(f.nTiles, nTileBytes), f.nMarkerBytes), Add(nLargestTile, nLargestTile / 4));
    // The image's 32-bit samples, a tile's when there are several (one tile
    // hands its own to the image), the tile data read from the stream and
    // whatever else a tile-part keeps of it (PPM and PPT, the records of its
    // header: copies of the stream's bytes, twice over at the most).
    f.nSampleBytes = Add(Add(Mul(nSamples, 4), f.nTiles > 1 ? Mul(nLargestTileSamples, 4) : 0),
        Add(Mul(nLength, 2), kBaseBytes));
    *pFootprint = f;
    return true;
}

bool IsJpeg2000FootprintInProportion(const MJ2kFootprint& footprint, std::string* pReason)
{
    // The parameters of a tile the stream carries are what its encoder chose
    // (small tiles take more of them than their samples: 16 x 16 ones about
    // 46 bytes a sample), paid for with a tile-part of the stream; those of
    // tiles it only declares, the records copied into every tile and the
    // index of its segments are held to the frame with the rest.
    const uint64_t nHeld
        = footprint.nStructureBytes - std::min(footprint.nStructureBytes, footprint.nCarriedTileBytes);
    if (nHeld > Add(Mul(footprint.nSamples, kStructureBytesPerSample), kStructureSlack))
        return Fail(pReason,
            "the JPEG 2000 codestream needs " + Megabytes(footprint.nStructureBytes)
                + " of coding structures for " + std::to_string(footprint.nSamples) + " samples");
    if (footprint.nPacketSteps > Add(footprint.nSamples / kSamplesPerPacketStep, kPacketStepSlack))
        return Fail(pReason,
            "the JPEG 2000 codestream declares " + std::to_string(footprint.nPacketSteps)
                + " packet steps for " + std::to_string(footprint.nSamples) + " samples");
    return true;
}
