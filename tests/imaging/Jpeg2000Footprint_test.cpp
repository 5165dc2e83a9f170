// The memory worked out for OpenJPEG against OpenJPEG itself: each stream is
// decoded by a child whose memory may grow by the footprint and the frame,
// and must decode there as it does without a limit; where the coding
// structures dominate, a third of the footprint is not enough.

#include <gtest/gtest.h>

#include <QString>

#include <vector>

#include "CodecCases.h"
#include "CraftedJpeg2000.h"
#include "imaging/Jpeg2000Decoder.h"
#include "imaging/Jpeg2000Footprint.h"
#include "support/MemoryLimit.h"

using namespace halvora::test;

namespace {

using Bytes = std::vector<uint8_t>;

struct MDecodeCase {
    std::string name;
    Bytes stream;
    MJ2kFrameLayout layout;
    bool tight = false; // the structures dominate: a third of the footprint fails
};

bool Decode(const MDecodeCase& c)
{
    const size_t samples = c.layout.nSamples == 1 ? size_t(c.layout.nBytesPerSample) : 3;
    std::vector<uint8_t> out(size_t(c.layout.nWidth) * size_t(c.layout.nHeight) * samples);
    return DecodeJpeg2000Frame(c.stream.data(), c.stream.size(), out.data(), out.size(), c.layout);
}

} // namespace

TEST(Jpeg2000Footprint, OpenJpegDecodesWithinTheFootprint)
{
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "a sanitizer's allocator takes memory of its own for every block";
#endif
    std::vector<MDecodeCase> cases;
    const auto crafted = [&](const char* name, const MJ2kCoding& coding, bool tight) {
        cases.push_back({name, Jpeg2000Stream(coding), {coding.width, coding.height, 1, 2, 16}, tight});
    };
    crafted("2 x 2 precincts, 256 x 256", {256, 256, 7, 1}, true);
    crafted("4096 tiles of 16 x 16", {1024, 1024, 4, 15, 1, 16, 16}, true);
    crafted("4095 layers of 64 x 64 precincts", {1024, 1024, 5, 6, 4095}, true);
    crafted("ordinary, 2048 x 2048", {2048, 2048}, false);
    for (const MCodecCase& c : CodecCases("j2k")) {
        const QByteArray stream = c.FrameStream(0);
        cases.push_back({c.strName.toStdString(),
            Bytes(reinterpret_cast<const uint8_t*>(stream.constData()),
                reinterpret_cast<const uint8_t*>(stream.constData()) + stream.size()),
            {c.nColumns, c.nRows, c.nSamples, c.nSamples == 1 ? int(c.BytesPerSample()) : 1,
                c.nBitsAllocated}});
    }
    ASSERT_GE(cases.size(), 7u);
    for (const MDecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MJ2kFootprint footprint;
        std::string reason;
        ASSERT_TRUE(EstimateJpeg2000Footprint(c.stream.data(), c.stream.size(), &footprint, &reason))
            << reason;
        // Decoded in a child of its own too: memory freed in this process would
        // let the limited children decode in it without growing.
        const MLimitedRun free
            = RunUnderMemoryLimit(uint64_t(8) << 30, [&] { return Decode(c) ? 1 : 0; });
        ASSERT_TRUE(free.Ended()) << "signal " << free.nSignal;
        const bool decodes = free.nExitCode == 1;
        const uint64_t frame = uint64_t(c.layout.nWidth) * uint64_t(c.layout.nHeight) * 3;
        const MLimitedRun run
            = RunUnderMemoryLimit(footprint.GetBytes() + frame, [&] { return Decode(c) ? 1 : 0; });
        EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
        EXPECT_EQ(run.nExitCode, decodes ? 1 : 0) << "footprint " << footprint.GetBytes();
        if (c.tight) {
            const MLimitedRun starved
                = RunUnderMemoryLimit(footprint.GetBytes() / 3, [&] { return Decode(c) ? 1 : 0; });
            EXPECT_EQ(starved.nExitCode, 0) << "footprint " << footprint.GetBytes();
        }
    }
}

// The figures that decide a stream's proportion, against counts worked out
// by hand: code-blocks of each band, precincts of each resolution, tiles.
TEST(Jpeg2000Footprint, CountsFollowTheCodingStructure)
{
    const struct {
        const char* name;
        MJ2kCoding coding;
        uint64_t tiles, codeBlocks, precincts;
        bool inProportion;
    } rows[] = {
        // 64 x 64 blocks: 2 x 2 in each band of level 1, one in each band of
        // levels 2 to 5 and in the LL band; a precinct per band.
        {"ordinary 256 x 256", {256, 256}, 1, 12 + 3 * 4 + 1, 16, true},
        // 2 x 2 precincts: a code-block and a precinct for each coefficient
        // (the LL band of the last level is one); small frames have slack.
        {"2 x 2 precincts 64 x 64", {64, 64, 6, 1}, 1, 64 * 64, 64 * 64, true},
        {"2 x 2 precincts 512 x 512", {512, 512, 9, 1}, 1, 512 * 512, 512 * 512, false},
        // Four levels: 13 bands of one code-block and one precinct in a tile.
        {"16 x 16 tiles of 1024 x 1024", {1024, 1024, 4, 15, 1, 16, 16}, 4096, 13, 13, false},
        {"64 x 64 tiles of 1024 x 1024", {1024, 1024, 4, 15, 1, 64, 64}, 256, 13, 13, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes stream = Jpeg2000Stream(row.coding);
        MJ2kFootprint footprint;
        ASSERT_TRUE(EstimateJpeg2000Footprint(stream.data(), stream.size(), &footprint, nullptr));
        EXPECT_EQ(footprint.nTiles, row.tiles);
        EXPECT_EQ(footprint.nCodeBlocks, row.codeBlocks);
        EXPECT_EQ(footprint.nPrecincts, row.precincts);
        EXPECT_EQ(footprint.nSamples, uint64_t(row.coding.width) * uint64_t(row.coding.height));
        EXPECT_EQ(IsJpeg2000FootprintInProportion(footprint, nullptr), row.inProportion);
    }
}
