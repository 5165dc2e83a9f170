// The iso-surface builder: the emission table's cases of one tetrahedron with
// their vertex order, nearest sampling on the fixed grid, a sphere whose mesh
// must be closed, of the right area and the same for any number of workers,
// and builds equal to the plain tetrahedron-by-tetrahedron surface.
#include <gtest/gtest.h>

#include "render3d/MCIsoSurfaceBuilder.h"
#include "support/IsoTriangleList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

using halvora::test::TriangleList;

namespace {

// The triangles of one tetrahedron (corners P with values f) appended to out,
// as the emission table gives them: a corner itself, or the point where the
// surface cuts an edge, at (t - f) / (f' - f) of the way from its corner
// below to its corner above.
void ProcessTetrahedron(const MFloat3 P[4], const float f[4], float t, std::vector<MFloat3>& out)
{
    unsigned nSides = 0;
    for (int k = 0; k < 4; ++k)
        nSides |= unsigned(f[k] < t ? 0 : f[k] > t ? 1 : 2) << (2 * k);
    const MCTetEmission& e = kTetEmissions[nSides];
    for (int i = 0; i < e.nCount; ++i) {
        const MFloat3& a = P[e.from[i]];
        const MFloat3& b = P[e.to[i]];
        if (e.from[i] == e.to[i]) {
            out.push_back(a);
            continue;
        }
        const float u = (t - f[e.from[i]]) / (f[e.to[i]] - f[e.from[i]]);
        out.push_back({(b.x - a.x) * u + a.x, (b.y - a.y) * u + a.y, (b.z - a.z) * u + a.z});
    }
}

// A tetrahedron with corners on the axes, so every interpolated point is easy to name.
const MFloat3 kCorners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

MFloat3 Mid(int a, int b)
{
    return {(kCorners[a].x + kCorners[b].x) / 2, (kCorners[a].y + kCorners[b].y) / 2,
        (kCorners[a].z + kCorners[b].z) / 2};
}

struct TetCase {
    const char* name;
    float f[4];
    std::vector<MFloat3> expected; // with iso value 0.5: every cut lies at an edge's middle
};

class TetrahedronCases : public ::testing::TestWithParam<TetCase> { };

TEST_P(TetrahedronCases, EmitTheTableVerticesInOrder)
{
    const TetCase& c = GetParam();
    std::vector<MFloat3> out;
    ProcessTetrahedron(kCorners, c.f, 0.5f, out);
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], c.expected[i]) << "vertex " << i;
}

// f values: 0 below, 1 above, 0.5 on the surface.
INSTANTIATE_TEST_SUITE_P(IsoSurface, TetrahedronCases,
    ::testing::Values(TetCase{"AllBelow", {0, 0, 0, 0}, {}}, TetCase{"AllAbove", {1, 1, 1, 1}, {}},
        // One above, three below: the edges from the below corners 0, 1, 3 to corner 2.
        TetCase{"OneAbove", {0, 0, 1, 0}, {Mid(0, 2), Mid(1, 2), Mid(3, 2)}},
        TetCase{"OneBelow", {1, 0, 1, 1}, {Mid(1, 0), Mid(1, 2), Mid(1, 3)}},
        TetCase{
            "TwoAndTwo", {0, 1, 0, 1}, {Mid(0, 1), Mid(0, 3), Mid(2, 1), Mid(0, 3), Mid(2, 1), Mid(2, 3)}},
        TetCase{"ThreeOn", {0.5f, 1, 0.5f, 0.5f}, {kCorners[0], kCorners[2], kCorners[3]}},
        TetCase{"TwoOnBelowAbove", {1, 0.5f, 0, 0.5f}, {kCorners[1], kCorners[3], Mid(2, 0)}},
        TetCase{"TwoOnBothAbove", {1, 0.5f, 1, 0.5f}, {}}, TetCase{"TwoOnBothBelow", {0.5f, 0, 0.5f, 0}, {}},
        TetCase{"OneOnBelowTwoAbove", {1, 0, 0.5f, 1}, {kCorners[2], Mid(1, 0), Mid(1, 3)}},
        TetCase{"OneOnThreeBelow", {0, 0, 0.5f, 0}, {}},
        // Four corners on the surface: a plateau, nothing (not its four faces).
        TetCase{"Plateau", {0.5f, 0.5f, 0.5f, 0.5f}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsoSurface, NearestSampleRoundsInSinglePrecision)
{
    // The corner x of cell 1 on a 512-wide volume: trunc(511 / 256 + 0.5) = 2.
    EXPECT_EQ(MCIsoSurfaceBuilder::NearestSample(1.0f / 256.0f, 512), 2);
    EXPECT_EQ(MCIsoSurfaceBuilder::NearestSample(0.0f, 512), 0);
    EXPECT_EQ(MCIsoSurfaceBuilder::NearestSample(1.0f, 512), 511);
    EXPECT_EQ(MCIsoSurfaceBuilder::NearestSample(1.0f / 64.0f, 300), 5);
    EXPECT_EQ(MCIsoSurfaceBuilder::NearestSample(0.5f, 1), 0);
}

TEST(IsoSurface, GridCornersSampleTheNearestColumn)
{
    // Only column 2 of a 512-wide volume is bright: grid x 1 (= 1/256) samples
    // it, so every triangle lies between grid x 0 and 2.
    const int32_t W = 512, H = 4, D = 4;
    std::vector<float> voxels(size_t(W) * H * D, 0.0f);
    for (int32_t z = 0; z < D; ++z)
        for (int32_t y = 0; y < H; ++y)
            voxels[size_t(W) * (size_t(H) * z + y) + 2] = 1.0f;
    MCIsoSurfaceBuilder builder;
    ASSERT_TRUE(builder.Build({voxels.data(), W, H, D}, 0.5f));
    ASSERT_GT(builder.GetVertexCount(), 0u);
    EXPECT_EQ(builder.GetVertexCount() % 3, 0u);
    for (const MFloat3& v : TriangleList(builder)) {
        EXPECT_GT(v.x, 0.0f);
        EXPECT_LT(v.x, 2.0f / 256.0f);
    }
}

TEST(IsoSurface, VolumeBelowTheIsoValueHasNoSurface)
{
    std::vector<float> voxels(size_t(16) * 16 * 16, 0.25f);
    MCIsoSurfaceBuilder builder;
    ASSERT_TRUE(builder.Build({voxels.data(), 16, 16, 16}, 0.5f));
    EXPECT_EQ(builder.GetVertexCount(), 0u);
    // No volume at all: an empty surface too.
    ASSERT_TRUE(builder.Build({}, 0.5f));
    EXPECT_EQ(builder.GetVertexCount(), 0u);
}

// A sphere of radius R in volume coordinates, sampled on the grid points
// themselves (257 x 257 x 65 voxels): value 0.5 + (R - distance).
class SphereSurface : public ::testing::Test {
protected:
    static constexpr double kRadius = 0.3517;
    static constexpr int32_t W = kIsoGridX + 1, H = kIsoGridY + 1, D = kIsoGridZ + 1;

    void SetUp() override
    {
        voxels.resize(size_t(W) * H * D);
        for (int32_t z = 0; z < D; ++z)
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const double dx = x / 256.0 - 0.5, dy = y / 256.0 - 0.5, dz = z / 64.0 - 0.5;
                    voxels[size_t(W) * (size_t(H) * z + y) + x]
                        = float(0.5 + kRadius - std::sqrt(dx * dx + dy * dy + dz * dz));
                }
    }
    MCIsoVolume Volume() const { return {voxels.data(), W, H, D}; }

    std::vector<float> voxels;
};

TEST_F(SphereSurface, IsAClosedMeshOfTheSphereArea)
{
    MCIsoSurfaceBuilder builder;
    ASSERT_TRUE(builder.Build(Volume(), 0.5f));
    const std::vector<MFloat3>& v = TriangleList(builder);
    ASSERT_GT(v.size(), 3000u);
    ASSERT_EQ(v.size() % 3, 0u);

    // Weld equal positions; every edge must belong to exactly two triangles.
    std::map<std::tuple<float, float, float>, int> ids;
    std::vector<int> index(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        index[i] = ids.try_emplace({v[i].x, v[i].y, v[i].z}, int(ids.size())).first->second;
    std::map<std::pair<int, int>, int> edges;
    double area = 0.0;
    for (size_t t = 0; t < v.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const int a = index[t + size_t(k)], b = index[t + size_t((k + 1) % 3)];
            ASSERT_NE(a, b) << "degenerate triangle " << t / 3;
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
        const double ax = v[t + 1].x - v[t].x, ay = v[t + 1].y - v[t].y, az = v[t + 1].z - v[t].z;
        const double bx = v[t + 2].x - v[t].x, by = v[t + 2].y - v[t].y, bz = v[t + 2].z - v[t].z;
        const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
        area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    int boundary = 0;
    for (const auto& [edge, uses] : edges)
        boundary += uses != 2;
    EXPECT_EQ(boundary, 0);
    const long long faces = (long long)(v.size() / 3);
    EXPECT_EQ((long long)ids.size() - (long long)edges.size() + faces, 2);
    const double sphere = 4.0 * std::numbers::pi * kRadius * kRadius;
    EXPECT_NEAR(area, sphere, 0.03 * sphere);
}

TEST_F(SphereSurface, WorkerCountDoesNotChangeTheTriangles)
{
    MCIsoSurfaceBuilder one, eight, three;
    ASSERT_TRUE(one.Build(Volume(), 0.5f, 1));
    ASSERT_TRUE(eight.Build(Volume(), 0.5f, 8));
    ASSERT_TRUE(three.Build(Volume(), 0.5f, 3));
    EXPECT_TRUE(TriangleList(one) == TriangleList(eight));
    EXPECT_TRUE(TriangleList(one) == TriangleList(three));
}

// The surface built the plain way, one tetrahedron after the other: every
// corner is the cell origin plus the scaled corner, sampled on its own at the
// nearest voxel (single precision, index in unsigned 32-bit arithmetic).
std::vector<MFloat3> ReferenceSurface(const MCIsoVolume& volume, float t)
{
    MFloat3 scaled[8];
    for (int c = 0; c < 8; ++c)
        scaled[c] = {float(aiCubeVert[c][0]) / 256.0f, float(aiCubeVert[c][1]) / 256.0f,
            float(aiCubeVert[c][2]) / 64.0f};
    const uint32_t W = uint32_t(volume.nWidth), H = uint32_t(volume.nHeight), D = uint32_t(volume.nDepth);
    auto sample = [&](const MFloat3& p) {
        const uint32_t xi = uint32_t(int32_t(float(W - 1) * p.x + 0.5f));
        const uint32_t yi = uint32_t(int32_t(float(H - 1) * p.y + 0.5f));
        const uint32_t zi = uint32_t(int32_t(float(D - 1) * p.z + 0.5f));
        return volume.pVoxels[W * (H * zi + yi) + xi];
    };
    std::vector<MFloat3> out;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            for (int z = 0; z < 64; ++z) {
                const MFloat3 o{float(x) / 256.0f, float(y) / 256.0f, float(z) / 64.0f};
                for (const auto& tet : aiCubeTets[(x + y + z) % 2]) {
                    MFloat3 P[4];
                    float f[4];
                    for (int k = 0; k < 4; ++k) {
                        const MFloat3& d = scaled[tet[k]];
                        P[k] = {o.x + d.x, o.y + d.y, o.z + d.z};
                        f[k] = sample(P[k]);
                    }
                    ProcessTetrahedron(P, f, t, out);
                }
            }
    return out;
}

bool SameBytes(const std::vector<MFloat3>& a, const std::vector<MFloat3>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(MFloat3)) == 0;
}

struct VolumeCase {
    const char* name;
    int32_t w, h, d;
    float t;
    // The voxel at (x, y, z); random draws come from one seeded generator, in
    // storage order.
    float (*value)(int32_t x, int32_t y, int32_t z, std::mt19937& random);
};

float Steps(int32_t, int32_t, int32_t, std::mt19937& random)
{
    // Five levels, one of them the iso value itself: corners on the surface,
    // plateaus and every case of the emit table.
    return float(std::uniform_int_distribution<int>(0, 4)(random)) * 0.25f;
}

float StepsWithNaN(int32_t x, int32_t y, int32_t z, std::mt19937& random)
{
    const float v = Steps(x, y, z, random);
    return (x + 2 * y + 3 * z) % 11 == 0 ? std::numeric_limits<float>::quiet_NaN() : v;
}

float Ball(int32_t x, int32_t y, int32_t z, std::mt19937&)
{
    const double dx = x - 300.0, dy = y - 140.0, dz = z - 40.0;
    return float(std::exp(-(dx * dx / 40000.0 + dy * dy / 9000.0 + dz * dz / 700.0)));
}

class WorkerSurfaces : public ::testing::TestWithParam<VolumeCase> { };

// The workers sample the grid once and skip cells wholly on one side; whatever
// their number, the bytes equal those of the plain build.
TEST_P(WorkerSurfaces, EqualThePlainBuildForAnyNumberOfThreads)
{
    const VolumeCase& c = GetParam();
    std::vector<float> voxels(size_t(c.w) * size_t(c.h) * size_t(c.d));
    std::mt19937 random(20240611);
    size_t i = 0;
    for (int32_t z = 0; z < c.d; ++z)
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                voxels[i++] = c.value(x, y, z, random);
    const MCIsoVolume volume{voxels.data(), c.w, c.h, c.d};
    const std::vector<MFloat3> expected = ReferenceSurface(volume, c.t);
    ASSERT_FALSE(expected.empty());
    for (int nWorkers : {1, 2, 3, 8, 256}) {
        MCIsoSurfaceBuilder builder;
        ASSERT_TRUE(builder.Build(volume, c.t, nWorkers)) << builder.GetError();
        EXPECT_TRUE(SameBytes(TriangleList(builder), expected))
            << nWorkers << " workers: " << builder.GetVertexCount() << " vertices, " << expected.size()
            << " expected";
        // Again after a build at another iso value: from the samples kept.
        ASSERT_TRUE(builder.Build(volume, c.t + 0.125f, nWorkers));
        ASSERT_TRUE(builder.Build(volume, c.t, nWorkers));
        EXPECT_TRUE(SameBytes(TriangleList(builder), expected)) << nWorkers << " workers, samples kept";
    }
}

// The samples are kept for the same voxels only: another volume, or the same
// one changed after Clear(), is sampled again.
TEST(IsoSurface, SamplesAreKeptForTheSameVoxelsOnly)
{
    std::vector<float> a(size_t(20) * 18 * 16), b;
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = float((i * 7919) % 101) / 100.0f;
    b = a;
    std::reverse(b.begin(), b.end());
    auto fresh = [](const std::vector<float>& voxels) {
        MCIsoSurfaceBuilder builder;
        EXPECT_TRUE(builder.Build({voxels.data(), 20, 18, 16}, 0.5f, 4));
        return TriangleList(builder);
    };
    MCIsoSurfaceBuilder builder;
    ASSERT_TRUE(builder.Build({a.data(), 20, 18, 16}, 0.5f, 4));
    ASSERT_TRUE(builder.Build({b.data(), 20, 18, 16}, 0.5f, 4));
    EXPECT_TRUE(SameBytes(TriangleList(builder), fresh(b)));
    ASSERT_FALSE(SameBytes(TriangleList(builder), fresh(a)));
    // The same voxels at other sizes are another volume.
    ASSERT_TRUE(builder.Build({b.data(), 16, 18, 20}, 0.5f, 4));
    MCIsoSurfaceBuilder other;
    ASSERT_TRUE(other.Build({b.data(), 16, 18, 20}, 0.5f, 4));
    EXPECT_TRUE(SameBytes(TriangleList(builder), TriangleList(other)));
    b = a;
    builder.Clear();
    ASSERT_TRUE(builder.Build({b.data(), 20, 18, 16}, 0.5f, 4));
    EXPECT_TRUE(SameBytes(TriangleList(builder), fresh(a)));
}

INSTANTIATE_TEST_SUITE_P(IsoSurfaceThreads, WorkerSurfaces,
    ::testing::Values(VolumeCase{"OddSteps", 9, 7, 5, 0.5f, Steps},
        VolumeCase{"StepsWithNaN", 6, 11, 4, 0.5f, StepsWithNaN},
        VolumeCase{"SingleColumn", 1, 5, 3, 0.25f, Steps},
        VolumeCase{"WiderThanTheGrid", 601, 263, 77, 0.3f, Ball}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
