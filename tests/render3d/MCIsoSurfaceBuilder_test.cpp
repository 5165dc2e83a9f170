// The iso-surface builder: the cases of one tetrahedron with their vertex
// order, nearest sampling on the fixed grid, and a sphere whose mesh must be
// closed, of the right area and the same for any number of workers.
#include <gtest/gtest.h>

#include "render3d/MCIsoSurfaceBuilder.h"

#include <cmath>
#include <map>
#include <numbers>
#include <tuple>
#include <vector>

namespace {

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
    MCIsoSurfaceBuilder::ProcessTetrahedron(kCorners, c.f, 0.5f, out);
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
    for (const MFloat3& v : builder.GetVertices()) {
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
    const std::vector<MFloat3>& v = builder.GetVertices();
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
    EXPECT_TRUE(one.GetVertices() == eight.GetVertices());
    EXPECT_TRUE(one.GetVertices() == three.GetVertices());
}

} // namespace
