#pragma once

// The iso-surface of the 3D window, built on the processor by marching
// tetrahedra: a fixed grid of 256 x 256 x 64 cells over the unit cube of
// volume coordinates, each cell split into five tetrahedra (two orientations
// alternating with the parity of the cell), each tetrahedron cut where the
// volume equals the iso value. Corners sample the volume at the nearest voxel.
//
// Workers first sample the grid points (reading whole rows of the volume), then
// build the slabs of one x plane of cells each, skipping cells whose corners
// all lie on one side. The slabs, in x order, are the result (three vertices
// per triangle, in volume coordinates 0..1), the same whatever the number of
// workers. Plain C++: no OpenGL; the window uploads the vertices.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

// The read-only volume the surface is cut from: x fastest, then y, then z.
struct MCIsoVolume {
    const float* pVoxels = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nDepth = 0;
};

// One worker's share of the grid: x cells [nFirstX, nEndX).
struct IsoThreadParam {
    int32_t nWorker = 0;
    int32_t nFirstX = 0;
    int32_t nEndX = 0;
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
    // The grid and the workers' arrays keep their memory for the next build.
    bool Build(const MCIsoVolume& volume, float isoValue, int nWorkers = kIsoWorkerCount);

    // The surface in pieces, in order: joined, they are its vertices.
    std::vector<std::span<const MFloat3>> GetParts() const;
    size_t GetVertexCount() const { return m_nVertexCount; }
    // The surface as one array (the parts joined).
    std::vector<MFloat3> GetVertices() const;
    const std::string& GetError() const { return m_strError; }
    // Lets the surface and all memory go.
    void Clear();

    // The voxel index along one axis of n samples for a volume coordinate p:
    // trunc((n - 1) x p + 0.5), in single precision.
    static int32_t NearestSample(float p, int32_t n);
    // The triangles of one tetrahedron (corners P with values f) appended to out.
    static void ProcessTetrahedron(
        const MFloat3 P[4], const float f[4], float isoValue, std::vector<MFloat3>& out);

private:
    struct Grid;
    class Workers;
    // Where one plane's slab lies: in the array of the worker that built it.
    struct Piece {
        int32_t nWorker = 0;
        size_t nFirst = 0;
        size_t nCount = 0;
    };

    // The grid (when missing), the workers' arrays and the pieces; false when
    // memory runs out.
    bool AllocateGrid(size_t nWorkers);
    // The grid points with y in [nFirstY, nEndY), and on which side of the iso
    // value they lie.
    static void SampleBlocks(
        const MCIsoVolume& volume, float isoValue, Grid& grid, size_t nFirstY, size_t nEndY);
    // One slab appended to out; false when memory ran out.
    static bool BuildIsoSlab(
        const Grid& grid, float isoValue, const IsoThreadParam& param, std::vector<MFloat3>& out);

    std::unique_ptr<Grid> m_pGrid;
    std::unique_ptr<Workers> m_pWorkers;
    std::vector<std::vector<MFloat3>> m_arrays; // one per worker
    std::vector<Piece> m_pieces; // one per x plane of cells
    size_t m_nVertexCount = 0;
    std::string m_strError;
};
