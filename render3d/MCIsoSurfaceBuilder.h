#pragma once

// The iso-surface of the 3D window, built on the processor by marching
// tetrahedra: a fixed grid of 256 x 256 x 64 cells over the unit cube of
// volume coordinates, each cell split into five tetrahedra (two orientations
// alternating with the parity of the cell), each tetrahedron cut where the
// volume equals the iso value. Corners sample the volume at the nearest voxel.
//
// Workers each build one slab of x cells into their own array; the arrays are
// joined in worker order, so the result (three vertices per triangle, in volume
// coordinates 0..1) is the same whatever the number of workers. Plain C++: no
// OpenGL; the window uploads the vertices.

#include <cstddef>
#include <cstdint>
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
    // Rebuilds the surface of volume at isoValue with nWorkers threads (1 to
    // kIsoGridX; the program uses kIsoWorkerCount). False, with the reason in
    // GetError() and no vertices, when memory runs out or a thread cannot be
    // started. A null or empty volume builds an empty surface (true).
    bool Build(const MCIsoVolume& volume, float isoValue, int nWorkers = kIsoWorkerCount);

    const std::vector<MFloat3>& GetVertices() const { return m_vertices; }
    size_t GetVertexCount() const { return m_vertices.size(); }
    const std::string& GetError() const { return m_strError; }
    void Clear();

    // The voxel index along one axis of n samples for a volume coordinate p:
    // trunc((n - 1) x p + 0.5), in single precision.
    static int32_t NearestSample(float p, int32_t n);
    // The triangles of one tetrahedron (corners P with values f) appended to out.
    static void ProcessTetrahedron(
        const MFloat3 P[4], const float f[4], float isoValue, std::vector<MFloat3>& out);

private:
    // One slab into out; false when memory ran out.
    static bool BuildIsoSlab(
        const MCIsoVolume& volume, float isoValue, const IsoThreadParam& param, std::vector<MFloat3>& out);

    std::vector<MFloat3> m_vertices;
    std::string m_strError;
};
