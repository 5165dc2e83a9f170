#pragma once

// The iso-surface of the 3D window, built on the processor by marching
// tetrahedra: a fixed grid of 256 x 256 x 64 cells over the unit cube of
// volume coordinates, each cell split into five tetrahedra (two orientations
// alternating with the parity of the cell), each tetrahedron cut where the
// volume equals the iso value. Corners sample the volume at the nearest voxel.
//
// The grid's points are sampled first, one plane of z at a time from one
// slice of the volume each (a later build of the same volume finds them
// kept). Then workers take bands of a few rows of y cells in turn and build
// their cells plane by plane into the worker's own arrays, skipping cells whose corners all lie on
// one side. Each plane's cells in a band are a piece: its distinct vertices (in
// volume coordinates 0..1; a vertex several triangles share is kept once) and
// its triangles as indices into them. The pieces, plane by plane and band by
// band within a plane, are the surface: written out, the triangle list (three
// vertices per triangle) is the same whatever the number of workers. Plain
// C++: no OpenGL; the window uploads the pieces.

#include "study/MCVolumeSource.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class MCWorkerPool;

struct MFloat3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const MFloat3&) const = default;
};

inline constexpr int kIsoWorkerCount = 8;
inline constexpr int kIsoGridX = 256;
inline constexpr int kIsoGridY = 256;
inline constexpr int kIsoGridZ = 64;

// Corner offsets of a cell and the five tetrahedra of each orientation.
extern const int aiCubeVert[8][3];
extern const int aiCubeTets[2][5][4];

// What a tetrahedron emits for the sides of its four corners, 2 bits each
// (corner k at bit 2k: 0 below the iso value, 1 above, 2 on it or not
// comparable): nCount vertices, vertex i being corner from[i] itself when
// to[i] equals it, otherwise the point where the surface cuts the edge from
// corner from[i] (below) to corner to[i] (above), at (iso - f) / (f' - f) of
// the way. The build emits every tetrahedron it cuts by this table.
struct MCTetEmission {
    uint8_t nCount = 0;
    uint8_t from[6] = {};
    uint8_t to[6] = {};
};
extern const std::array<MCTetEmission, 256> kTetEmissions;

// A read-only float volume in memory: x fastest, then y, then z.
struct MCIsoVolume {
    const float* pVoxels = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nDepth = 0;
};

// A piece of a worker's work: the cells x in [nFirstX, nEndX), y in
// [nFirstY, nEndY), all z.
struct IsoThreadParam {
    int32_t nWorker = 0;
    int32_t nFirstX = 0;
    int32_t nEndX = 0;
    int32_t nFirstY = 0;
    int32_t nEndY = 0;
};

// A piece of the surface: its own distinct vertices, and its triangles as
// three indices each into them.
struct MCIsoPiece {
    std::span<const MFloat3> vertices;
    std::span<const uint32_t> indices;
};

// A worker's output: the distinct vertices and the indices of its pieces.
struct MCIsoArrays {
    std::vector<MFloat3> vertices;
    std::vector<uint32_t> indices;
};

// A surface taken out of its builder (TakeSurface): the pieces, in order,
// over arrays it owns; the builder keeps its grid for the next build.
class MCIsoSurface {
public:
    const std::vector<MCIsoPiece>& GetPieces() const { return m_pieces; }
    // Vertices of the triangle list (three per triangle), and the distinct
    // vertices of all pieces.
    size_t GetVertexCount() const { return m_nVertexCount; }
    size_t GetDistinctVertexCount() const { return m_nDistinctVertexCount; }

private:
    friend class MCIsoSurfaceBuilder;
    std::vector<MCIsoArrays> m_arrays;
    std::vector<MCIsoPiece> m_pieces;
    size_t m_nVertexCount = 0;
    size_t m_nDistinctVertexCount = 0;
};

class MCIsoSurfaceBuilder {
public:
    MCIsoSurfaceBuilder();
    ~MCIsoSurfaceBuilder();
    MCIsoSurfaceBuilder(const MCIsoSurfaceBuilder&) = delete;
    MCIsoSurfaceBuilder& operator=(const MCIsoSurfaceBuilder&) = delete;

    // Rebuilds the surface of volume at isoValue with nWorkers threads (1 to
    // kIsoGridX, the calling thread one of them; the program uses
    // kIsoWorkerCount; threads that cannot be started leave their share to the
    // others). False, with the reason in GetError() and no vertices, when
    // memory runs out. A null or empty volume builds an empty surface (true).
    // The workers (threads), their arrays and their bands are kept for the
    // next build, and so are the grid's samples: a build of the same volume
    // (GetIdentity and sizes) at another iso value does not read the volume
    // again, so its samples must not change in between (Clear() first
    // otherwise). The float volume is read through MCFloatVolume.
    bool Build(const MCVolumeSource& volume, float isoValue, int nWorkers = kIsoWorkerCount);
    bool Build(const MCIsoVolume& volume, float isoValue, int nWorkers = kIsoWorkerCount);
    // A flag that stops a build from another thread (checked between planes
    // and bands): Build then fails with "stopped". Null for none.
    void SetCancelFlag(const std::atomic<bool>* pCancel) { m_pCancel = pCancel; }

    // The surface in pieces, in order: one after the other, their triangles
    // are the surface's.
    std::vector<MCIsoPiece> GetPieces() const;
    // Vertices of the triangle list (three per triangle), and the distinct
    // vertices of all pieces.
    size_t GetVertexCount() const { return m_nVertexCount; }
    size_t GetDistinctVertexCount() const { return m_nDistinctVertexCount; }
    const std::string& GetError() const { return m_strError; }
    // The surface built, moved out: the builder is left with none (a failed
    // build gives an empty one). The next build makes its arrays anew.
    std::unique_ptr<MCIsoSurface> TakeSurface();
    // Bytes a build holds besides its surface: the grid's samples and the
    // workers' bands.
    static size_t GetWorkingMemory();
    // Lets the surface go, and the memory kept for the next build.
    void Clear();

    // The voxel index along one axis of n samples for a volume coordinate p:
    // trunc((n - 1) x p + 0.5), in single precision.
    static int32_t NearestSample(float p, int32_t n);

private:
    struct Axes;
    struct Band;
    using Arrays = MCIsoArrays;
    // Where the cells of one plane in one band lie: in the arrays of the
    // worker that built them.
    struct Piece {
        int32_t nWorker = 0;
        size_t nFirstVertex = 0;
        size_t nVertexCount = 0;
        size_t nFirstIndex = 0;
        size_t nIndexCount = 0;
    };

    // Samples every grid point into m_pGrid, plane by plane; false when it
    // was stopped.
    bool SampleGrid(const MCVolumeSource& volume, const Axes& axes);
    // On which side of the iso value the band's grid points lie.
    static void MarkBandSides(float isoValue, const IsoThreadParam& param, Band& band);
    // The cells of param appended to out, plane by plane, each plane's piece
    // noted in pieces; false when memory ran out.
    static bool BuildIsoSlab(const Axes& axes, Band& band, float isoValue, const IsoThreadParam& param,
        Arrays& out, std::vector<Piece>& pieces);

    std::unique_ptr<MCWorkerPool> m_pPool;
    int m_nPoolThreads = 0; // the threads asked of the pool when it was made
    // The samples of all grid points, y block by y block, and the volume they
    // were taken from (none while they are not complete).
    std::unique_ptr<float[]> m_pGrid;
    struct Sampled {
        const void* pIdentity = nullptr;
        int32_t nWidth = 0, nHeight = 0, nDepth = 0;
        bool operator==(const Sampled&) const = default;
    } m_sampled;
    const std::atomic<bool>* m_pCancel = nullptr;
    std::vector<Arrays> m_arrays; // one per worker
    std::vector<std::unique_ptr<Band>> m_bands; // one per worker
    std::vector<Piece> m_pieces;
    size_t m_nVertexCount = 0;
    size_t m_nDistinctVertexCount = 0;
    std::string m_strError;
};
