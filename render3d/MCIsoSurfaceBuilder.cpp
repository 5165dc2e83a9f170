#include "render3d/MCIsoSurfaceBuilder.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

const int aiCubeVert[8][3]
    = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

const int aiCubeTets[2][5][4] = {
    {{4, 0, 5, 7}, {0, 1, 5, 2}, {7, 3, 2, 0}, {7, 2, 6, 5}, {0, 5, 2, 7}},
    {{4, 6, 7, 3}, {1, 3, 6, 2}, {4, 0, 1, 3}, {4, 1, 5, 6}, {4, 1, 3, 6}},
};

namespace {

constexpr size_t kGridPointsY = kIsoGridY + 1;
constexpr size_t kGridPointsZ = kIsoGridZ + 1;
// x cells sampled and marched together.
constexpr size_t kChunkX = 8;
// A worker's array starts small and doubles as it fills.
constexpr size_t kInitialVertices = size_t(1) << 16;

// The point where the surface crosses the edge from a (below) to b (above).
MFloat3 Interpolate(const MFloat3& a, float fa, const MFloat3& b, float fb, float t)
{
    const float u = (t - fa) / (fb - fa);
    return {(b.x - a.x) * u + a.x, (b.y - a.y) * u + a.y, (b.z - a.z) * u + a.z};
}

} // namespace

int32_t MCIsoSurfaceBuilder::NearestSample(float p, int32_t n)
{
    const float scaled = float(n - 1) * p;
    return int32_t(scaled + 0.5f);
}

void MCIsoSurfaceBuilder::ProcessTetrahedron(
    const MFloat3 P[4], const float f[4], float t, std::vector<MFloat3>& out)
{
    int below[4], above[4], on[4];
    int nB = 0, nA = 0, nE = 0;
    for (int k = 0; k < 4; ++k) {
        if (f[k] < t)
            below[nB++] = k;
        else if (f[k] > t)
            above[nA++] = k;
        else // equal, or not comparable
            on[nE++] = k;
    }
    auto cut = [&](int i, int j) {
        out.push_back(Interpolate(P[below[i]], f[below[i]], P[above[j]], f[above[j]], t));
    };
    auto crossAll = [&] {
        for (int i = 0; i < nB; ++i)
            for (int j = 0; j < nA; ++j)
                cut(i, j);
    };
    // Four corners on the surface: a plateau at the iso value, which has no
    // surface inside it; emitting its faces would fill a flat region with
    // degenerate triangles.
    if (nB == 4 || nA == 4 || nE == 4)
        return;
    switch (nE) {
    case 3:
        out.push_back(P[on[0]]);
        out.push_back(P[on[1]]);
        out.push_back(P[on[2]]);
        return;
    case 2:
        if (nB == 1 && nA == 1) {
            out.push_back(P[on[0]]);
            out.push_back(P[on[1]]);
            cut(0, 0);
        }
        return;
    case 1:
        if (nB == 3 || nA == 3)
            return;
        out.push_back(P[on[0]]);
        crossAll();
        return;
    default:
        if (nB == 3 || nA == 3) {
            crossAll();
        } else { // two below, two above: a quad as two triangles
            cut(0, 0);
            cut(0, 1);
            cut(1, 0);
            cut(0, 1);
            cut(1, 0);
            cut(1, 1);
        }
        return;
    }
}

bool MCIsoSurfaceBuilder::BuildIsoSlab(
    const MCIsoVolume& volume, float t, const IsoThreadParam& param, std::vector<MFloat3>& out)
{
    try {
        // Every corner of the slab's cells lies on the grid: position
        // (gx / 256, gy / 256, gz / 64) exactly (cell origin plus scaled corner,
        // both exact in single precision). Each grid point is sampled once, a
        // few x planes at a time so that the samples stay in the cache.
        std::vector<float> py(kGridPointsY), pz(kGridPointsZ);
        std::vector<size_t> yi(kGridPointsY), zi(kGridPointsZ);
        for (size_t i = 0; i < kGridPointsY; ++i) {
            py[i] = float(i) / float(kIsoGridY);
            yi[i] = size_t(NearestSample(py[i], volume.nHeight));
        }
        for (size_t i = 0; i < kGridPointsZ; ++i) {
            pz[i] = float(i) / float(kIsoGridZ);
            zi[i] = size_t(NearestSample(pz[i], volume.nDepth));
        }
        const size_t nPlane = kGridPointsY * kGridPointsZ;
        std::vector<float> grid((kChunkX + 1) * nPlane);
        float px[kChunkX + 1];
        size_t xi[kChunkX + 1];
        const size_t W = size_t(volume.nWidth);
        const size_t H = size_t(volume.nHeight);

        out.reserve(kInitialVertices);
        MFloat3 P[4];
        float f[4];
        float cellValues[8];
        bool bBelow[kGridPointsZ], bAbove[kGridPointsZ];
        for (int32_t x0 = param.nFirstX; x0 < param.nEndX; x0 += int32_t(kChunkX)) {
            const size_t nCells = std::min(kChunkX, size_t(param.nEndX - x0));
            for (size_t i = 0; i <= nCells; ++i) {
                px[i] = float(x0 + int32_t(i)) / float(kIsoGridX);
                xi[i] = size_t(NearestSample(px[i], volume.nWidth));
            }
            for (size_t gz = 0; gz < kGridPointsZ; ++gz)
                for (size_t gy = 0; gy < kGridPointsY; ++gy) {
                    const float* row = volume.pVoxels + W * (H * zi[gz] + yi[gy]);
                    for (size_t gx = 0; gx <= nCells; ++gx)
                        grid[gx * nPlane + gy * kGridPointsZ + gz] = row[xi[gx]];
                }
            for (size_t lx = 0; lx < nCells; ++lx) {
                const int32_t x = x0 + int32_t(lx);
                const float* plane0 = grid.data() + lx * nPlane;
                const float* plane1 = plane0 + nPlane;
                for (int32_t y = 0; y < kIsoGridY; ++y) {
                    // The four grid columns around the cells (x, y, 0..63), in
                    // corner order 0 (0, 0), 1 (1, 0), 2 (1, 1), 3 (0, 1).
                    const float* column[4]
                        = {plane0 + size_t(y) * kGridPointsZ, plane1 + size_t(y) * kGridPointsZ,
                            plane1 + size_t(y + 1) * kGridPointsZ, plane0 + size_t(y + 1) * kGridPointsZ};
                    for (size_t gz = 0; gz < kGridPointsZ; ++gz) {
                        const float a = column[0][gz], b = column[1][gz], c = column[2][gz],
                                    d = column[3][gz];
                        bBelow[gz] = a < t && b < t && c < t && d < t;
                        bAbove[gz] = a > t && b > t && c > t && d > t;
                    }
                    for (int32_t z = 0; z < kIsoGridZ; ++z) {
                        // Every tetrahedron of such a cell is wholly below or above.
                        if ((bBelow[z] && bBelow[z + 1]) || (bAbove[z] && bAbove[z + 1]))
                            continue;
                        for (int c = 0; c < 8; ++c)
                            cellValues[c] = column[c & 3][size_t(z + (c >> 2))];
                        const int(*tets)[4] = aiCubeTets[(x + y + z) % 2];
                        for (int k = 0; k < 5; ++k) {
                            for (int j = 0; j < 4; ++j) {
                                const int c = tets[k][j];
                                P[j] = {px[lx + size_t(aiCubeVert[c][0])], py[size_t(y + aiCubeVert[c][1])],
                                    pz[size_t(z + aiCubeVert[c][2])]};
                                f[j] = cellValues[c];
                            }
                            ProcessTetrahedron(P, f, t, out);
                        }
                    }
                }
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
}

void MCIsoSurfaceBuilder::Clear()
{
    m_vertices.clear();
    m_vertices.shrink_to_fit();
    m_strError.clear();
}

bool MCIsoSurfaceBuilder::Build(const MCIsoVolume& volume, float isoValue, int nWorkers)
{
    Clear();
    if (volume.pVoxels == nullptr || volume.nWidth <= 0 || volume.nHeight <= 0 || volume.nDepth <= 0)
        return true;
    nWorkers = std::clamp(nWorkers, 1, kIsoGridX);

    const size_t nCount = static_cast<size_t>(nWorkers);
    std::vector<IsoThreadParam> params(nCount);
    std::vector<std::vector<MFloat3>> arrays(nCount);
    // One flag per worker, written by that worker only (no vector<bool>).
    std::vector<char> ok(nCount, 0);
    for (int i = 0; i < nWorkers; ++i)
        params[size_t(i)] = {i, kIsoGridX * i / nWorkers, kIsoGridX * (i + 1) / nWorkers};

    std::vector<std::thread> threads;
    threads.reserve(nCount);
    bool bStarted = true;
    for (int i = 0; i < nWorkers && bStarted; ++i) {
        try {
            threads.emplace_back([&, i] {
                ok[size_t(i)] = BuildIsoSlab(volume, isoValue, params[size_t(i)], arrays[size_t(i)]) ? 1 : 0;
            });
        } catch (const std::system_error&) {
            bStarted = false;
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    if (!bStarted) {
        m_strError = "a worker thread could not be started";
        return false;
    }
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        m_strError = "out of memory while building the iso-surface";
        return false;
    }

    // Joined in worker order: worker 0's triangles first.
    size_t nTotal = 0;
    for (const std::vector<MFloat3>& array : arrays)
        nTotal += array.size();
    try {
        m_vertices.reserve(nTotal);
    } catch (const std::bad_alloc&) {
        m_strError = "out of memory while joining the iso-surface";
        return false;
    }
    for (std::vector<MFloat3>& array : arrays) {
        m_vertices.insert(m_vertices.end(), array.begin(), array.end());
        std::vector<MFloat3>().swap(array);
    }
    return true;
}
