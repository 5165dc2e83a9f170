// The memory worked out for OpenJPEG against OpenJPEG itself: each stream is
// decoded by a child whose memory may grow by the footprint and the frame,
// and must decode there as it does without a limit; where the coding
// structures (or what OpenJPEG keeps for the marker segments) dominate, a
// third of the footprint is not enough.

#include <gtest/gtest.h>

#include <QString>

#include <openjpeg.h>

#include <array>
#include <csignal>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "CodecCases.h"
#include "CraftedJpeg2000.h"
#include "imaging/Jpeg2000Decoder.h"
#include "imaging/Jpeg2000Footprint.h"
#include "imaging/Jpeg2000MemoryStream.h"
#include "support/MemoryLimit.h"

using namespace halvora::test;

namespace {

using Bytes = std::vector<uint8_t>;

struct MDecodeCase {
    std::string name;
    Bytes stream;
    MJ2kFrameLayout layout;
    bool tight = false; // the structures dominate: a third of the footprint fails
    // Its main header's records are copied into every tile: OpenJPEG 2.5.0,
    // run out of memory while it copies them, frees a tile's copies twice,
    // and the C library ends the process.
    bool recordsInTiles = false;
};

// The code-block and precinct layout of the streams below: 4 x 4 code-blocks
// in 2 x 2 precincts, the costliest, and the defaults.
const MJ2kCoding kDense{256, 256, 5, 1, 1, 0, 0, 16, 2};
const MJ2kCoding kPlain{256, 256};

// n copies of a piece, one after the other.
MJ2kBytes Repeated(const MJ2kBytes& piece, size_t n)
{
    MJ2kBytes out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// The stream of the coding given with more segments in its main header, its
// one tile-part holding an empty packet after the header given.
MJ2kBytes WithHeaders(const MJ2kCoding& c, const MJ2kBytes& main, const MJ2kBytes& tilePartHeader = {})
{
    return Jpeg2000Codestream(c, Jpeg2000Bytes({Jpeg2000Cod(c), Jpeg2000Qcd(c), main}),
        Jpeg2000TilePart(tilePartHeader, {0}, 0, 1));
}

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
    // Structures OpenJPEG finds past an unknown marker and in a later tile-part.
    cases.push_back({"COD behind an unknown marker",
        Jpeg2000Codestream(kDense,
            Jpeg2000Bytes({{0xFF, 0x7A, 0x00, 0x06}, Jpeg2000Cod(kDense), Jpeg2000Qcd(kDense)}),
            Jpeg2000TilePart({}, {0}, 0, 1)),
        {256, 256, 1, 2, 16}, true});
    cases.push_back({"COD in a tile-part after an empty one",
        Jpeg2000Codestream(kPlain, Jpeg2000Bytes({Jpeg2000Cod(kPlain), Jpeg2000Qcd(kPlain)}),
            Jpeg2000Bytes(
                {Jpeg2000TilePart({}, {}, 0, 0, 12), Jpeg2000TilePart(Jpeg2000Cod(kDense), {0}, 1, 0)})),
        {256, 256, 1, 2, 16}, true});
    // What OpenJPEG keeps for marker segments: the main header's component
    // transformation records in every tile (an index written again replaces
    // its record), an entry of its index for every segment it reads, in the
    // main header, in a tile-part header, and for every tile-part.
    const MJ2kCoding tiles256{1024, 1024, 4, 15, 1, 64, 64};
    const MJ2kCoding tiles4096{1024, 1024, 4, 15, 1, 16, 16};
    MJ2kBytes mcts, mccs;
    for (int i = 0; i < 16; ++i)
        mcts = Jpeg2000Bytes({mcts, Jpeg2000Mct(uint8_t(i), 16384)});
    for (int i = 0; i < 256; ++i)
        mccs = Jpeg2000Bytes({mccs, Jpeg2000Mcc(uint8_t(i))});
    const MJ2kBytes comments = Repeated({0xFF, 0x64, 0x00, 0x02}, 1000000);
    for (const auto& [name, stream, layout, tight, records] : {
             std::tuple{"16 MCT records of 16 KB in 256 tiles", WithHeaders(tiles256, mcts),
                 MJ2kFrameLayout{1024, 1024, 1, 2, 16}, true, true},
             {"one MCT record written 16 times in 256 tiles",
                 WithHeaders(tiles256, Repeated(Jpeg2000Mct(7, 16384), 16)), {1024, 1024, 1, 2, 16}, true,
                 true},
             {"256 MCC records in 4096 tiles", WithHeaders(tiles4096, mccs), {1024, 1024, 1, 2, 16}, true,
                 true},
             {"a million COM segments in the main header", WithHeaders(kPlain, comments),
                 {256, 256, 1, 2, 16}, true, false},
             {"a million COM segments in a tile-part header", WithHeaders(kPlain, {}, comments),
                 {256, 256, 1, 2, 16}, true, false},
             {"4096 tiles in 64 tile-parts each", Jpeg2000TiledStream(tiles4096, {}, 63),
                 {1024, 1024, 1, 2, 16}, false, false},
         })
        cases.push_back({name, stream, layout, tight, records});
    // opj_compress's own 4 x 4 code-blocks and small tiles, 2048 x 2048: the
    // code-blocks' structures, each tile's coding parameters.
    for (const auto& [name, layout, tight] :
        {std::tuple{"blocks4", MJ2kFrameLayout{2048, 2048, 1, 2, 16}, true},
            {"tiles16", {2048, 2048, 1, 2, 16}, false}, {"tiles16-b4-16", {2048, 2048, 1, 2, 16}, false},
            {"tiles32-rgb", {2048, 2048, 3, 1, 8}, false}}) {
        const QByteArray stream = ReadAll(FixtureFile(QStringLiteral("j2kseries/%1.j2k").arg(name)));
        cases.push_back({name,
            Bytes(reinterpret_cast<const uint8_t*>(stream.constData()),
                reinterpret_cast<const uint8_t*>(stream.constData()) + stream.size()),
            layout, tight});
    }
    for (const MCodecCase& c : CodecCases("j2k")) {
        const QByteArray stream = c.FrameStream(0);
        cases.push_back({c.strName.toStdString(),
            Bytes(reinterpret_cast<const uint8_t*>(stream.constData()),
                reinterpret_cast<const uint8_t*>(stream.constData()) + stream.size()),
            {c.nColumns, c.nRows, c.nSamples, c.nSamples == 1 ? int(c.BytesPerSample()) : 1,
                c.nBitsAllocated}});
    }
    ASSERT_GE(cases.size(), 19u);
    for (const MDecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MJ2kFootprint footprint;
        std::string reason;
        ASSERT_TRUE(EstimateJpeg2000Footprint(c.stream.data(), c.stream.size(), &footprint, &reason))
            << reason;
        // Decoded in a child of its own too: memory freed in this process would
        // let the limited children decode in it without growing.
        const MLimitedRun free = RunUnderMemoryLimit(uint64_t(8) << 30, [&] { return Decode(c) ? 1 : 0; });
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
            // Not decoded: it ends with the decoder's failure (or, copying the
            // records into the tiles, with the C library's abort).
            const bool abortedCopying = c.recordsInTiles && starved.nSignal == SIGABRT;
            EXPECT_TRUE(abortedCopying || starved.nExitCode == 0)
                << "footprint " << footprint.GetBytes() << ", exit " << starved.nExitCode << ", signal "
                << starved.nSignal;
        }
    }
}

// The figures that decide a stream's proportion, against counts worked out
// by hand: code-blocks of each band, precincts of each resolution, tiles.
// The parameters of tiles the stream writes are the encoder's choice; those
// of tiles it only declares count against the frame.
TEST(Jpeg2000Footprint, CountsFollowTheCodingStructure)
{
    const struct {
        const char* name;
        MJ2kCoding coding;
        uint64_t tiles, codeBlocks, precincts;
        bool inProportion;
        bool everyTileWritten = false;
    } rows[] = {
        // 64 x 64 blocks: 2 x 2 in each band of level 1, one in each band of
        // levels 2 to 5 and in the LL band; a precinct per band.
        {"ordinary 256 x 256", {256, 256}, 1, 12 + 3 * 4 + 1, 16, true},
        // 2 x 2 precincts: a code-block and a precinct for each coefficient
        // (the LL band of the last level is one); small frames have slack.
        {"2 x 2 precincts 64 x 64", {64, 64, 6, 1}, 1, 64 * 64, 64 * 64, true},
        {"2 x 2 precincts 512 x 512", {512, 512, 9, 1}, 1, 512 * 512, 512 * 512, false},
        // Four levels: 13 bands of one code-block and one precinct in a tile;
        // three: 10. Tiles of 16 x 16 take some 11 KB each, within the slack
        // of a frame of 1024 x 1024; tiles of 8 x 8 four times as much.
        {"16 x 16 tiles of 1024 x 1024", {1024, 1024, 4, 15, 1, 16, 16}, 4096, 13, 13, true},
        {"8 x 8 tiles of 1024 x 1024", {1024, 1024, 3, 15, 1, 8, 8}, 16384, 10, 10, false},
        {"8 x 8 tiles of 1024 x 1024, every one written", {1024, 1024, 3, 15, 1, 8, 8}, 16384, 10, 10, true,
            true},
        {"64 x 64 tiles of 1024 x 1024", {1024, 1024, 4, 15, 1, 64, 64}, 256, 13, 13, true},
        // 16,384 tiles of 16 x 16 take 184 MB, past 32 bytes a sample.
        {"16 x 16 tiles of 2048 x 2048", {2048, 2048, 4, 15, 1, 16, 16}, 16384, 13, 13, false},
        {"16 x 16 tiles of 2048 x 2048, every one written", {2048, 2048, 4, 15, 1, 16, 16}, 16384, 13, 13,
            true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes stream
            = row.everyTileWritten ? Jpeg2000TiledStream(row.coding, {}) : Jpeg2000Stream(row.coding);
        MJ2kFootprint footprint;
        ASSERT_TRUE(EstimateJpeg2000Footprint(stream.data(), stream.size(), &footprint, nullptr));
        EXPECT_EQ(footprint.nTiles, row.tiles);
        EXPECT_EQ(footprint.nCodeBlocks, row.codeBlocks);
        EXPECT_EQ(footprint.nPrecincts, row.precincts);
        EXPECT_EQ(footprint.nSamples, uint64_t(row.coding.width) * uint64_t(row.coding.height));
        EXPECT_EQ(IsJpeg2000FootprintInProportion(footprint, nullptr), row.inProportion);
    }
}

namespace {

void Quiet(const char*, void*)
{
}

// The coding style of component 0 that OpenJPEG takes from the main header:
// resolutions, the code-blocks' width exponent, the first resolution's
// precinct width exponent. Empty when it cannot read the header.
std::optional<std::array<int, 3>> OpenJpegMainStyle(const Bytes& stream)
{
    MJ2kMemorySource source{stream.data(), stream.size()};
    const MJ2kStreamPtr pStream = NewJpeg2000MemoryStream(&source, 1 << 16);
    const std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> pCodec(
        opj_create_decompress(OPJ_CODEC_J2K), opj_destroy_codec);
    opj_set_error_handler(pCodec.get(), Quiet, nullptr);
    opj_set_warning_handler(pCodec.get(), Quiet, nullptr);
    opj_set_info_handler(pCodec.get(), Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* pImage = nullptr;
    if (!opj_setup_decoder(pCodec.get(), &parameters)
        || !opj_read_header(pStream.get(), pCodec.get(), &pImage)) {
        opj_image_destroy(pImage);
        return std::nullopt;
    }
    opj_image_destroy(pImage);
    opj_codestream_info_v2_t* pInfo = opj_get_cstr_info(pCodec.get());
    if (pInfo == nullptr || pInfo->m_default_tile_info.tccp_info == nullptr) {
        opj_destroy_cstr_info(&pInfo);
        return std::nullopt;
    }
    const opj_tccp_info_t& tccp = pInfo->m_default_tile_info.tccp_info[0];
    const std::array<int, 3> style{int(tccp.numresolutions), int(tccp.cblkw), int(tccp.prcw[0])};
    opj_destroy_cstr_info(&pInfo);
    return style;
}

std::array<int, 3> StyleOf(const MJ2kCoding& c)
{
    return {c.levels + 1, c.block, c.precinct};
}

} // namespace

// Marker segments placed where the estimate once lost its way: each stream is
// counted with the coding style OpenJPEG applies to it, which OpenJPEG itself
// reports for the main header. It reads past a segment whose marker it does
// not know two bytes at a time to the next marker it knows (EOC and SOD are
// unknown to it in a header), takes the last COD over any COC before it, reads
// the tile-part that follows an empty one (Psot 12) and stops at an unknown
// marker in a tile-part header.
TEST(Jpeg2000Footprint, MarkersAreReadAsOpenJpegReadsThem)
{
    const MJ2kBytes qcd = Jpeg2000Qcd(kPlain);
    const MJ2kBytes tilePart = Jpeg2000TilePart({}, {0}, 0, 1);
    const auto mainHeader = [&](std::initializer_list<MJ2kBytes> segments) {
        return Jpeg2000Codestream(kPlain, Jpeg2000Bytes(segments), tilePart);
    };
    const MJ2kBytes cod = Jpeg2000Cod(kDense);
    const struct {
        const char* name;
        MJ2kBytes stream;
        MJ2kCoding counted; // the style the estimate counts
        MJ2kCoding main; // the style of OpenJPEG's main header
    } rows[] = {
        {"plain", mainHeader({Jpeg2000Cod(kPlain), qcd}), kPlain, kPlain},
        {"dense", mainHeader({cod, qcd}), kDense, kDense},
        {"unknown segment declaring more than it holds", mainHeader({{0xFF, 0x7A, 0x00, 0x06}, cod, qcd}),
            kDense, kDense},
        {"two unknown markers", mainHeader({{0xFF, 0x7A, 0x00, 0x06, 0xFF, 0x7B, 0x00, 0x02}, cod, qcd}),
            kDense, kDense},
        {"COD inside an unknown segment", mainHeader({Jpeg2000Segment(0xFF7A, cod), qcd}), kDense, kDense},
        {"COD at an odd place inside an unknown segment, then another",
            mainHeader({Jpeg2000Segment(0xFF7A, Jpeg2000Bytes({{0}, cod, {0}})), Jpeg2000Cod(kPlain), qcd}),
            kPlain, kPlain},
        {"EOC before the COD", mainHeader({{0xFF, 0xD9}, cod, qcd}), kDense, kDense},
        {"SOD before the COD", mainHeader({{0xFF, 0x93}, cod, qcd}), kDense, kDense},
        {"COC before the COD", mainHeader({Jpeg2000Coc(kPlain), cod, qcd}), kDense, kDense},
        {"COC after the COD", mainHeader({cod, Jpeg2000Coc(kPlain), qcd}), kPlain, kPlain},
        {"COD in a tile-part after an empty one",
            Jpeg2000Codestream(kPlain, Jpeg2000Bytes({Jpeg2000Cod(kPlain), qcd}),
                Jpeg2000Bytes({Jpeg2000TilePart({}, {}, 0, 0, 12), Jpeg2000TilePart(cod, {0}, 1, 0)})),
            kDense, kPlain},
        {"COD behind an unknown marker in a tile-part header",
            Jpeg2000Codestream(kPlain, Jpeg2000Bytes({Jpeg2000Cod(kPlain), qcd}),
                Jpeg2000TilePart(Jpeg2000Bytes({Jpeg2000Segment(0xFF7A, {0, 0}), cod}), {0}, 0, 1)),
            kPlain, kPlain},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OpenJpegMainStyle(row.stream), StyleOf(row.main));
        MJ2kFootprint footprint, expected;
        ASSERT_TRUE(EstimateJpeg2000Footprint(row.stream.data(), row.stream.size(), &footprint, nullptr));
        const Bytes reference = Jpeg2000Stream(row.counted);
        ASSERT_TRUE(EstimateJpeg2000Footprint(reference.data(), reference.size(), &expected, nullptr));
        EXPECT_EQ(footprint.nCodeBlocks, expected.nCodeBlocks);
        EXPECT_EQ(footprint.nPrecincts, expected.nPrecincts);
        EXPECT_EQ(footprint.nPacketSteps, expected.nPacketSteps);
    }
}
