#include "render3d/MCIsoSurfaceBuilder.h"

#include "platform/MCWorkerPool.h"
#include "render3d/MCRenderThread.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <new>
#include <system_error>

const int aiCubeVert[8][3]
    = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

const int aiCubeTets[2][5][4] = {
    {{4, 0, 5, 7}, {0, 1, 5, 2}, {7, 3, 2, 0}, {7, 2, 6, 5}, {0, 5, 2, 7}},
    {{4, 6, 7, 3}, {1, 3, 6, 2}, {4, 0, 1, 3}, {4, 1, 5, 6}, {4, 1, 3, 6}},
};

namespace {

constexpr size_t kPointsX = kIsoGridX + 1;
constexpr size_t kPointsY = kIsoGridY + 1;
constexpr size_t kPointsZ = kIsoGridZ + 1;
// A grid row holds the x samples of one (y, z), padded to whole groups of
// eight so that rows are compared many columns at a time. The rows of one y
// (z = 0..64) form its block.
constexpr size_t kRowStride = (kPointsX + 7) / 8 * 8;
constexpr size_t kBlockY = kPointsZ * kRowStride;
// A piece of work: the cells of kBandRows rows of y (all x and z).
constexpr int32_t kBandRows = 8;
constexpr int32_t kBandCount = (kIsoGridY + kBandRows - 1) / kBandRows;
// What a worker's array reserves at first: only the pages it fills are ever
// touched. It keeps its memory from one build to the next.
constexpr size_t kInitialVertices = 2000000;
// The most vertices one cell can emit: five tetrahedra of at most six each.
constexpr size_t kMaxCellVertices = 30;

static_assert(kIsoGridZ == 64, "the cells of a grid column are the bits of one 64-bit word");

// The piece of the cells of plane x in the band from row nFirstY: the pieces
// of plane x, band by band, then those of plane x + 1: in emission order.
size_t PieceIndex(int32_t x, int32_t nFirstY)
{
    return size_t(x) * size_t(kBandCount) + size_t(nFirstY / kBandRows);
}

// The point where the surface crosses the edge from a (below) to b (above).
MFloat3 Interpolate(const MFloat3& a, float fa, const MFloat3& b, float fb, float t)
{
    const float u = (t - fa) / (fb - fa);
    return {(b.x - a.x) * u + a.x, (b.y - a.y) * u + a.y, (b.z - a.z) * u + a.z};
}

// The side of a corner value: below, above, or on the surface (equal, or not
// comparable).
enum : uint8_t { kBelow = 0, kAbove = 1, kOn = 2 };

uint8_t SideOf(float f, float t)
{
    return f < t ? kBelow : f > t ? kAbove : kOn;
}

// The row of kTetEmissions for the sides of a tetrahedron's corners.
constexpr MCTetEmission EmissionOf(unsigned nSides)
{
    // The corners of each side, in corner order.
    uint8_t below[4] = {}, above[4] = {}, on[4] = {};
    int nB = 0, nA = 0, nE = 0;
    for (uint8_t k = 0; k < 4; ++k) {
        const unsigned side = (nSides >> (2 * k)) & 3;
        if (side == kBelow)
            below[nB++] = k;
        else if (side == kAbove)
            above[nA++] = k;
        else
            on[nE++] = k;
    }
    MCTetEmission e;
    auto corner = [&](int i) {
        e.from[e.nCount] = e.to[e.nCount] = on[i];
        ++e.nCount;
    };
    auto cut = [&](int i, int j) {
        e.from[e.nCount] = below[i];
        e.to[e.nCount] = above[j];
        ++e.nCount;
    };
    // Four corners on the surface: a plateau at the iso value, which has no
    // surface inside it; emitting its faces would fill a flat region with
    // degenerate triangles. Two on with the others on one side, or one on
    // with the others on one side, touch the surface without crossing it.
    if (nB == 4 || nA == 4 || nE == 4 || (nE == 2 && nB != 1) || (nE == 1 && (nB == 3 || nA == 3)))
        return e;
    if (nE == 3) {
        corner(0);
        corner(1);
        corner(2);
    } else if (nE == 2) {
        corner(0);
        corner(1);
        cut(0, 0);
    } else if (nB == 2 && nA == 2) { // a quad as two triangles
        cut(0, 0);
        cut(0, 1);
        cut(1, 0);
        cut(0, 1);
        cut(1, 0);
        cut(1, 1);
    } else { // the corner on the surface first, then every below (outer) with every above (inner)
        if (nE == 1)
            corner(0);
        for (int i = 0; i < nB; ++i)
            for (int j = 0; j < nA; ++j)
                cut(i, j);
    }
    return e;
}

constexpr std::array<MCTetEmission, 256> EmissionTable()
{
    std::array<MCTetEmission, 256> table;
    for (unsigned n = 0; n < 256; ++n)
        table[n] = EmissionOf(n);
    return table;
}

// Every vertex a cell emits is one of its corners or a point on an edge
// between two of its corners; the same corner or edge always gives the same
// point. A piece numbers its grid points (dx, dy, z) as ((dx x (rows + 1) +
// dy) x 65 + z); a point's slots are 13 for the edges to points numbered
// higher, by direction, and one for the point itself.
constexpr int kSlotsPerPoint = 14;
constexpr int kPointSlot = 13;

struct CellEdges {
    // For corners k and l: which of them is numbered lower, and the slot of
    // the edge at that corner. For k == l: k, and the point's own slot.
    uint8_t lower[8][8] = {};
    uint8_t slot[8][8] = {};
    constexpr CellEdges()
    {
        for (int k = 0; k < 8; ++k)
            for (int l = 0; l < 8; ++l) {
                const int* a = aiCubeVert[k];
                const int* b = aiCubeVert[l];
                // Numbered by x, then y, then z.
                const bool bKLower = a[0] != b[0] ? a[0] < b[0] : a[1] != b[1] ? a[1] < b[1] : a[2] <= b[2];
                const int* lo = bKLower ? a : b;
                const int* hi = bKLower ? b : a;
                lower[k][l] = uint8_t(bKLower ? k : l);
                slot[k][l] = uint8_t(k == l
                        ? kPointSlot
                        : (hi[0] - lo[0] + 1) * 9 + (hi[1] - lo[1] + 1) * 3 + (hi[2] - lo[2] + 1) - 14);
            }
    }
};
constexpr CellEdges kCellEdges;

// The cells z = 0..63 of a column whose lower and upper corners all lie on the
// side given by nPoints (bit z: point z; bLast: point 64).
uint64_t CellsOnOneSide(uint64_t nPoints, bool bLast)
{
    return nPoints & ((nPoints >> 1) | (uint64_t(bLast) << 63));
}

// Sets bit nBit of below[x] (above[x]) for the samples of row below (above) t.
[[gnu::noinline]] void MarkRowSides(const float* __restrict row, float t, uint32_t nBit,
    uint32_t* __restrict below, uint32_t* __restrict above)
{
    for (size_t gx = 0; gx < kRowStride; ++gx) {
        below[gx] |= row[gx] < t ? nBit : 0u;
        above[gx] |= row[gx] > t ? nBit : 0u;
    }
}

} // namespace

constexpr std::array<MCTetEmission, 256> kTetEmissions = EmissionTable();

// The positions of the grid points along each axis (k / cells, exact in single
// precision, equal to cell origin plus scaled corner) and their nearest voxels.
struct MCIsoSurfaceBuilder::Axes {
    float px[kPointsX], py[kPointsY], pz[kPointsZ];
    size_t xi[kPointsX], yi[kPointsY], zi[kPointsZ];
};

// A worker's grid points for one band of cell rows (rows y of points nFirstY
// .. nEndY, all x and z), one block per y, and per grid column (x, y) which
// of its points lie below and above the iso value: bit z for z = 0..63, the
// point z = 64 apart. Kept from one band and one build to the next.
struct MCIsoSurfaceBuilder::Band {
    static constexpr size_t kBlocks = kBandRows + 1;
    uint64_t below[kBlocks * kRowStride];
    uint64_t above[kBlocks * kRowStride];
    uint8_t lastBelow[kBlocks * kRowStride];
    uint8_t lastAbove[kBlocks * kRowStride];
    // Per slot of the piece's grid points (see CellEdges): the piece that
    // last gave it a vertex, and that vertex's number in the piece.
    static constexpr size_t kSlots = 2 * kBlocks * kPointsZ * kSlotsPerPoint;
    uint32_t slotPiece[kSlots];
    uint32_t slotVertex[kSlots];
    uint32_t nPiece = 0;

    // The blocks the band's cells are built from: the builder's grid from the
    // band's first row on. Block b is the grid row y = nFirstY + b.
    const float* pBlocks = nullptr;
    float Sample(size_t gx, size_t b, size_t gz) const { return pBlocks[b * kBlockY + gz * kRowStride + gx]; }
    static size_t Column(size_t gx, size_t b) { return b * kRowStride + gx; }
};

int32_t MCIsoSurfaceBuilder::NearestSample(float p, int32_t n)
{
    const float scaled = float(n - 1) * p;
    return int32_t(scaled + 0.5f);
}

bool MCIsoSurfaceBuilder::SampleGrid(const MCVolumeSource& volume, const Axes& axes)
{
    // One job a plane of grid points: it reads the slice of its z and takes
    // the nearest sample of every point from it. Each grid row (y, z) is one
    // row of the block of its y, padded with zeros.
    const size_t W = size_t(volume.GetWidth());
    const size_t nSlice = volume.GetSliceSize();
    float* pGrid = m_pGrid.get();
    std::atomic<bool> bStopped{false};
    m_pPool->Run(kPointsZ, [&](size_t gz) {
        if (m_pCancel && m_pCancel->load(std::memory_order_relaxed)) {
            bStopped = true;
            return false;
        }
        std::unique_ptr<float[]> pSlice(new (std::nothrow) float[nSlice]);
        if (pSlice)
            volume.ReadSamples(int32_t(axes.zi[gz]), pSlice.get());
        for (size_t gy = 0; gy < kPointsY; ++gy) {
            float* out = pGrid + gy * kBlockY + gz * kRowStride;
            const float* row = pSlice ? pSlice.get() + W * axes.yi[gy] : nullptr;
            for (size_t gx = 0; gx < kPointsX; ++gx)
                out[gx] = row ? row[axes.xi[gx]] : 0.0f;
            std::fill(out + kPointsX, out + kRowStride, 0.0f);
        }
        if (!pSlice)
            bStopped = true; // out of memory
        return pSlice != nullptr;
    });
    return !bStopped;
}

void MCIsoSurfaceBuilder::MarkBandSides(float t, const IsoThreadParam& param, Band& band)
{
    for (size_t b = 0; b <= size_t(param.nEndY - param.nFirstY); ++b) {
        // Bits z = 0..31 and 32..63 in two words per column.
        const float* block = band.pBlocks + b * kBlockY;
        uint32_t below[2][kRowStride] = {}, above[2][kRowStride] = {};
        for (size_t gz = 0; gz < kIsoGridZ; ++gz)
            MarkRowSides(block + gz * kRowStride, t, 1u << (gz % 32), below[gz / 32], above[gz / 32]);
        const float* last = block + kIsoGridZ * kRowStride;
        for (size_t gx = 0; gx < kPointsX; ++gx) {
            const size_t c = Band::Column(gx, b);
            band.below[c] = uint64_t(below[1][gx]) << 32 | below[0][gx];
            band.above[c] = uint64_t(above[1][gx]) << 32 | above[0][gx];
            band.lastBelow[c] = last[gx] < t;
            band.lastAbove[c] = last[gx] > t;
        }
    }
}

bool MCIsoSurfaceBuilder::BuildIsoSlab(const Axes& axes, Band& band, float t, const IsoThreadParam& param,
    Arrays& out, std::vector<Piece>& pieces)
{
    try {
        float value[8];
        uint32_t point[8];
        const uint32_t nBlocks = uint32_t(param.nEndY - param.nFirstY) + 1;
        for (int32_t x = param.nFirstX; x < param.nEndX; ++x) {
            const size_t nFirstVertex = out.vertices.size();
            const size_t nFirstIndex = out.indices.size();
            // A new piece: every slot's vertex belongs to an earlier one (or to
            // none, for a band just made).
            if (band.nPiece == 0 || ++band.nPiece == 0) {
                std::fill(std::begin(band.slotPiece), std::end(band.slotPiece), 0u);
                band.nPiece = 1;
            }
            uint32_t nPieceVertices = 0;
            for (int32_t y = param.nFirstY; y < param.nEndY; ++y) {
                // The four grid columns around the cells (x, y, 0..63), in
                // corner order 0 (0, 0), 1 (1, 0), 2 (1, 1), 3 (0, 1).
                const size_t gx = size_t(x), b = size_t(y - param.nFirstY);
                const size_t c[4] = {Band::Column(gx, b), Band::Column(gx + 1, b),
                    Band::Column(gx + 1, b + 1), Band::Column(gx, b + 1)};
                const uint64_t nBelow
                    = band.below[c[0]] & band.below[c[1]] & band.below[c[2]] & band.below[c[3]];
                const uint64_t nAbove
                    = band.above[c[0]] & band.above[c[1]] & band.above[c[2]] & band.above[c[3]];
                const bool bLastBelow = band.lastBelow[c[0]] & band.lastBelow[c[1]] & band.lastBelow[c[2]]
                    & band.lastBelow[c[3]];
                const bool bLastAbove = band.lastAbove[c[0]] & band.lastAbove[c[1]] & band.lastAbove[c[2]]
                    & band.lastAbove[c[3]];
                // A cell whose 8 corners are all below or all above has no
                // tetrahedron that emits anything.
                uint64_t nCells = ~(CellsOnOneSide(nBelow, bLastBelow) | CellsOnOneSide(nAbove, bLastAbove));
                while (nCells != 0) {
                    const int32_t z = std::countr_zero(nCells);
                    nCells &= nCells - 1;
                    // Room for the whole cell: it never grows the arrays halfway.
                    if (out.vertices.capacity() - out.vertices.size() < kMaxCellVertices)
                        out.vertices.reserve(std::max(kInitialVertices, 2 * out.vertices.capacity()));
                    if (out.indices.capacity() - out.indices.size() < kMaxCellVertices)
                        out.indices.reserve(std::max(kInitialVertices, 2 * out.indices.capacity()));
                    auto corner = [&](int k) {
                        const int* d = aiCubeVert[k];
                        return MFloat3{
                            axes.px[gx + size_t(d[0])], axes.py[size_t(y + d[1])], axes.pz[size_t(z + d[2])]};
                    };
                    unsigned nCornerSides = 0;
                    for (int k = 0; k < 8; ++k) {
                        const int* d = aiCubeVert[k];
                        value[k] = band.Sample(gx + size_t(d[0]), b + size_t(d[1]), size_t(z + d[2]));
                        nCornerSides |= unsigned(SideOf(value[k], t)) << (2 * k);
                        point[k]
                            = (uint32_t(d[0]) * nBlocks + uint32_t(b) + uint32_t(d[1])) * uint32_t(kPointsZ)
                            + uint32_t(z + d[2]);
                    }
                    for (const auto& tet : aiCubeTets[(x + y + z) % 2]) {
                        unsigned nSides = 0;
                        for (int j = 0; j < 4; ++j)
                            nSides |= ((nCornerSides >> (2 * tet[j])) & 3) << (2 * j);
                        const MCTetEmission& e = kTetEmissions[nSides];
                        for (int i = 0; i < e.nCount; ++i) {
                            // The corner or edge's vertex, made when the piece
                            // first needs it.
                            const int ca = tet[e.from[i]], cb = tet[e.to[i]];
                            const size_t nSlot = size_t(point[kCellEdges.lower[ca][cb]]) * kSlotsPerPoint
                                + kCellEdges.slot[ca][cb];
                            if (band.slotPiece[nSlot] != band.nPiece) {
                                band.slotPiece[nSlot] = band.nPiece;
                                band.slotVertex[nSlot] = nPieceVertices++;
                                out.vertices.push_back(ca == cb
                                        ? corner(ca)
                                        : Interpolate(corner(ca), value[ca], corner(cb), value[cb], t));
                            }
                            out.indices.push_back(band.slotVertex[nSlot]);
                        }
                    }
                }
            }
            pieces[PieceIndex(x, param.nFirstY)] = {param.nWorker, nFirstVertex,
                out.vertices.size() - nFirstVertex, nFirstIndex, out.indices.size() - nFirstIndex};
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

MCIsoSurfaceBuilder::MCIsoSurfaceBuilder() = default;
MCIsoSurfaceBuilder::~MCIsoSurfaceBuilder() = default;

void MCIsoSurfaceBuilder::Clear()
{
    m_pGrid.reset();
    m_sampled = {};
    std::vector<Arrays>().swap(m_arrays);
    std::vector<std::unique_ptr<Band>>().swap(m_bands);
    std::vector<Piece>().swap(m_pieces);
    m_nVertexCount = 0;
    m_nDistinctVertexCount = 0;
    m_strError.clear();
}

std::vector<MCIsoPiece> MCIsoSurfaceBuilder::GetPieces() const
{
    std::vector<MCIsoPiece> pieces;
    for (const Piece& piece : m_pieces)
        if (piece.nIndexCount > 0) {
            const Arrays& arrays = m_arrays[size_t(piece.nWorker)];
            pieces.push_back({{arrays.vertices.data() + piece.nFirstVertex, piece.nVertexCount},
                {arrays.indices.data() + piece.nFirstIndex, piece.nIndexCount}});
        }
    return pieces;
}

size_t MCIsoSurfaceBuilder::GetWorkingMemory()
{
    return kPointsY * kBlockY * sizeof(float) + size_t(kIsoWorkerCount) * sizeof(Band)
        + size_t(kIsoGridX) * size_t(kBandCount) * sizeof(Piece);
}

std::unique_ptr<MCIsoSurface> MCIsoSurfaceBuilder::TakeSurface()
{
    auto pSurface = std::make_unique<MCIsoSurface>();
    // The pieces' spans stay valid: moving a vector keeps its storage.
    pSurface->m_pieces = GetPieces();
    pSurface->m_arrays = std::move(m_arrays);
    pSurface->m_nVertexCount = m_nVertexCount;
    pSurface->m_nDistinctVertexCount = m_nDistinctVertexCount;
    m_arrays.clear();
    m_pieces.clear();
    m_nVertexCount = 0;
    m_nDistinctVertexCount = 0;
    return pSurface;
}

bool MCIsoSurfaceBuilder::Build(const MCIsoVolume& volume, float isoValue, int nWorkers)
{
    return Build(
        MCFloatVolume(volume.pVoxels, volume.nWidth, volume.nHeight, volume.nDepth), isoValue, nWorkers);
}

bool MCIsoSurfaceBuilder::Build(const MCVolumeSource& volume, float isoValue, int nWorkers)
{
    // The memory of the last build is used again; its surface is gone.
    for (Arrays& arrays : m_arrays) {
        arrays.vertices.clear();
        arrays.indices.clear();
    }
    m_pieces.clear();
    m_nVertexCount = 0;
    m_nDistinctVertexCount = 0;
    m_strError.clear();
    if (volume.GetWidth() <= 0 || volume.GetHeight() <= 0 || volume.GetDepth() <= 0)
        return true;
    nWorkers = std::clamp(nWorkers, 1, kIsoGridX);
    const size_t nCount = size_t(nWorkers);
    Axes axes;
    for (size_t i = 0; i < kPointsX; ++i) {
        axes.px[i] = float(i) / float(kIsoGridX);
        axes.xi[i] = size_t(NearestSample(axes.px[i], volume.GetWidth()));
    }
    for (size_t i = 0; i < kPointsY; ++i) {
        axes.py[i] = float(i) / float(kIsoGridY);
        axes.yi[i] = size_t(NearestSample(axes.py[i], volume.GetHeight()));
    }
    for (size_t i = 0; i < kPointsZ; ++i) {
        axes.pz[i] = float(i) / float(kIsoGridZ);
        axes.zi[i] = size_t(NearestSample(axes.pz[i], volume.GetDepth()));
    }
    auto fail = [this](const char* pszReason) {
        Clear();
        m_strError = pszReason;
        return false;
    };
    try {
        // The worker threads are started at the first build and kept, waiting:
        // waking a waiting thread is much quicker than starting one. The work
        // shares itself out (each job takes the next band from a common
        // counter), so a thread that cannot be started only leaves more bands
        // to the others.
        const int nThreads = nWorkers > 1 ? nWorkers : 0;
        if (!m_pPool || m_nPoolThreads < nThreads) {
            m_pPool.reset();
            m_pPool = std::make_unique<MCWorkerPool>(nThreads);
            m_nPoolThreads = nThreads;
        }
        MCRenderThread::Allocating(MRenderJob::kSurface);
        m_arrays.resize(nCount);
        m_bands.resize(nCount);
        m_pieces.resize(size_t(kIsoGridX) * size_t(kBandCount));
    } catch (const std::bad_alloc&) {
        return fail("out of memory while building the iso-surface");
    }
    auto stopped = [this] { return m_pCancel && m_pCancel->load(std::memory_order_relaxed); };
    // The grid's samples depend on the volume alone: a build of the same
    // samples at another iso value takes them from the last build.
    const Sampled identity{volume.GetIdentity(), volume.GetWidth(), volume.GetHeight(), volume.GetDepth()};
    if (!m_pGrid || !(m_sampled == identity)) {
        m_sampled = {};
        if (!m_pGrid)
            m_pGrid.reset(new (std::nothrow) float[kPointsY * kBlockY]);
        if (!m_pGrid)
            return fail("out of memory while building the iso-surface");
        if (!SampleGrid(volume, axes))
            return fail(stopped() ? "stopped" : "out of memory while building the iso-surface");
        m_sampled = identity;
    }

    // The workers take the bands one after the other and build their cells,
    // plane by plane, into the worker's own arrays.
    std::atomic<int32_t> nNextBand{0};
    std::atomic<bool> bOutOfMemory{false};
    m_pPool->Run(nCount, [&](size_t nJob) {
        const int nWorker = int(nJob);
        const size_t w = nJob;
        // The worker's own arrays, not shared with the others' in the cache
        // while they grow.
        Arrays out = std::move(m_arrays[w]);
        for (int32_t nBand = nNextBand++; nBand < kBandCount && !bOutOfMemory && !stopped();
             nBand = nNextBand++) {
            if (!m_bands[w]) {
                m_bands[w].reset(new (std::nothrow) Band);
                if (!m_bands[w]) {
                    bOutOfMemory = true;
                    break;
                }
            }
            const int32_t nFirstY = nBand * kBandRows;
            const IsoThreadParam param{
                nWorker, 0, kIsoGridX, nFirstY, std::min(nFirstY + kBandRows, kIsoGridY)};
            Band& band = *m_bands[w];
            band.pBlocks = m_pGrid.get() + size_t(nFirstY) * kBlockY;
            MarkBandSides(isoValue, param, band);
            if (!BuildIsoSlab(axes, band, isoValue, param, out, m_pieces)) {
                bOutOfMemory = true;
                break;
            }
        }
        m_arrays[w] = std::move(out);
        return true;
    });
    if (bOutOfMemory)
        return fail("out of memory while building the iso-surface");
    if (stopped())
        return fail("stopped");
    for (const Piece& piece : m_pieces) {
        m_nVertexCount += piece.nIndexCount;
        m_nDistinctVertexCount += piece.nVertexCount;
    }
    return true;
}
