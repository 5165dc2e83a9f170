// The MPR lines file: its layout read back by Python's struct module, the
// round trip, crafted and truncated files, untrusted values, and the file
// operations (read-only files, saves that fail).

#include <gtest/gtest.h>

#include "platform/FileSaving.h"
#include "study/MCPanoramicLineList.h"
#include "study/MprLinesFile.h"
#include "support/MemoryLimit.h"
#include "support/TestData.h"
#include "tests/study/FailingAllocations.h"
#include "tests/study/PolylineSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <malloc.h>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace halvora::test;

namespace {

constexpr int32_t kWidth = 80;
constexpr int32_t kHeight = 60;

// Three lines on an 80 x 60 image: one drawn by clicks with generated
// paraxials and one added by hand (owner -1); one whose first segment was
// split and whose joint was moved (its segments share their joints); one
// opening with a circle. Every segment has a column scale of its own.
void MakePlan(MCPanoramicLineList& lines)
{
    MCPanoramicLine drawn;
    EXPECT_TRUE(drawn.StartLine({10, 10}, {30, 40}));
    EXPECT_TRUE(drawn.AddPoint({50, 12}));
    EXPECT_TRUE(drawn.AddPoint({70, 50}));
    drawn.CreateParaxialLines(drawn.Segments()[1].get(), kWidth, kHeight, 4, 10);
    EXPECT_TRUE(drawn.Paraxials().AddSegment({5, 55}, {20, 45}));
    ASSERT_TRUE(lines.AddCopy(drawn));

    MCPanoramicLine edited;
    EXPECT_TRUE(edited.StartLine({5, 5}, {45, 25}));
    EXPECT_TRUE(edited.AddPoint({75, 5}));
    edited.InsertPoint(edited.Segments()[0].get());
    edited.MoveSegmentEnd(edited.Segments()[1].get(), true, {48, 30});
    edited.CreateParaxialLines(edited.Segments()[2].get(), kWidth, kHeight, 8, 12);
    ASSERT_TRUE(lines.AddCopy(edited));

    MCPanoramicLine circle;
    EXPECT_TRUE(circle.SetFirstSegment(MCLineSegment({40, 20}, 12, kWidth - 1, kHeight - 1)));
    EXPECT_TRUE(circle.AddPoint({70, 55}));
    circle.CreateParaxialLines(circle.Segments()[0].get(), kWidth, kHeight, 10, 6);
    ASSERT_TRUE(lines.AddCopy(circle));

    double scale = 1.0;
    for (const auto& line : lines.Items()) {
        for (const auto& segment : line->Segments())
            segment->SetColumnScale((scale += 0.125));
    }
}

QByteArray PlanBytes()
{
    MCPanoramicLineList lines;
    MakePlan(lines);
    return EncodeMprLines(lines, kWidth, kHeight);
}

// Unbuffered, so that reading allocates nothing besides the lines.
MprLinesReadResult Read(
    const QByteArray& bytes, MCPanoramicLineList& lines, int64_t nMaxLoadBytes = kMprMaxLoadBytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return ReadMprLines(buffer, lines, nMaxLoadBytes);
}

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

// Every stored field and the raster path of two segments are equal.
void ExpectSameSegment(const MCLineSegment& a, const MCLineSegment& b)
{
    EXPECT_EQ(a.GetStart(), b.GetStart());
    EXPECT_EQ(a.GetEnd(), b.GetEnd());
    EXPECT_EQ(a.IsCircle(), b.IsCircle());
    EXPECT_EQ(a.GetRadius(), b.GetRadius());
    EXPECT_EQ(a.GetColumnScale(), b.GetColumnScale());
    EXPECT_EQ(a.GetOwnerSegment(), b.GetOwnerSegment());
    EXPECT_EQ(a.GetPath(), b.GetPath());
}

void ExpectSameLine(const MCPanoramicLine& a, const MCPanoramicLine& b)
{
    ASSERT_EQ(a.Segments().size(), b.Segments().size());
    for (size_t i = 0; i < a.Segments().size(); ++i)
        ExpectSameSegment(*a.Segments()[i], *b.Segments()[i]);
    ASSERT_EQ(a.Paraxials().GetCount(), b.Paraxials().GetCount());
    for (size_t i = 0; i < a.Paraxials().Items().size(); ++i)
        ExpectSameSegment(*a.Paraxials().Items()[i], *b.Paraxials().Items()[i]);
}

void PutInt32At(QByteArray& bytes, int offset, int32_t v)
{
    qToLittleEndian(v, bytes.data() + offset);
}

void AppendInt32(QByteArray& bytes, int32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    bytes.append(b, 4);
}

void AppendRecord(QByteArray& bytes, MPoint start, MPoint end, bool bCircle = false, int32_t radius = 0,
    double scale = 1.0, int32_t owner = -1)
{
    for (const int32_t v : {start.x, start.y, end.x, end.y})
        AppendInt32(bytes, v);
    bytes.append(bCircle ? '\1' : '\0');
    AppendInt32(bytes, radius);
    char b[8];
    qToLittleEndian(std::bit_cast<uint64_t>(scale), b);
    bytes.append(b, 8);
    AppendInt32(bytes, owner);
}

QByteArray HeaderBytes(uint32_t nLines, int32_t width, int32_t height)
{
    QByteArray bytes;
    for (const int32_t v :
        {kMprLinesMagic, kMprLinesVersion, kMprLinesFormatId, int32_t(nLines), width, height})
        AppendInt32(bytes, v);
    return bytes;
}

// File offsets of the records of a two-line file whose first line has two
// segments and one paraxial line and whose second has one segment.
constexpr int kLine1Segment0 = 28;
constexpr int kLine1Segment1 = 61;
constexpr int kLine1Paraxial = 98;
constexpr int kLine2Segment0 = 135;

QByteArray TwoLineBytes()
{
    MCPanoramicLineList lines;
    MCPanoramicLine first;
    EXPECT_TRUE(first.StartLine({10, 10}, {30, 20}));
    EXPECT_TRUE(first.AddPoint({60, 40}));
    EXPECT_TRUE(first.Paraxials().AddSegment({20, 5}, {25, 30}));
    EXPECT_TRUE(lines.AddCopy(first));
    MCPanoramicLine second;
    EXPECT_TRUE(second.StartLine({5, 50}, {70, 50}));
    EXPECT_TRUE(lines.AddCopy(second));
    const QByteArray bytes = EncodeMprLines(lines, kWidth, kHeight);
    EXPECT_EQ(bytes.size(), 24 + (8 + 33 * 3) + (8 + 33));
    return bytes;
}

// Runs the file operations of a scope as an unprivileged user when the tests
// run as root, so that file permissions are honoured: the filesystem user of
// this thread becomes nobody, which also drops root's permission overrides.
class ScopedUnprivileged {
public:
    ScopedUnprivileged()
        : m_bChanged(geteuid() == 0)
    {
        if (m_bChanged) {
            setfsgid(65534);
            setfsuid(65534);
        }
    }
    ~ScopedUnprivileged()
    {
        if (m_bChanged) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    ScopedUnprivileged(const ScopedUnprivileged&) = delete;
    ScopedUnprivileged& operator=(const ScopedUnprivileged&) = delete;

private:
    bool m_bChanged;
};

// A scratch folder the unprivileged user can reach: the build tree may lie
// in a home folder that user cannot enter (root's, for one), which would make
// every open fail whatever the file's own permissions.
class ReachableScratch {
public:
    ReachableScratch()
    {
        QFile::setPermissions(m_dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
    }
    bool IsValid() const { return m_dir.isValid(); }
    QString Path() const { return m_dir.path() + '/'; }

private:
    QTemporaryDir m_dir;
};

// Files larger than nBytes cannot be written while it lives (as on a full
// disk); the signal such a write raises is ignored, so the write just fails.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t nBytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = nBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

} // namespace

TEST(MprLinesFile, PythonReadsTheLayout)
{
    MCPanoramicLineList lines;
    MakePlan(lines);
    const QByteArray bytes = EncodeMprLines(lines, kWidth, kHeight);
    int64_t expectedSize = 24;
    for (const auto& line : lines.Items())
        expectedSize += 8 + 33 * (int64_t(line->Segments().size()) + line->Paraxials().GetCount());
    EXPECT_EQ(bytes.size(), expectedSize);

    // The script checks the size and the continuity of the segments itself.
    const QString path = WriteFile(ScratchDir("mprlines-layout") + "plan.mpr", bytes);
    int exitCode = -1;
    const QByteArray json = RunTool(Python(), {SourceFile("tests/study/mpr_lines.py"), path}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QJsonObject file = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(file["header"].toArray(), (QJsonArray{6578, 100, 1, 3, kWidth, kHeight}));
    const QJsonArray parsedLines = file["lines"].toArray();
    ASSERT_EQ(parsedLines.size(), 3);
    const auto expectRecord = [](const QJsonArray& r, const MCLineSegment& s) {
        EXPECT_EQ(r[0].toInt(), s.GetStart().x);
        EXPECT_EQ(r[1].toInt(), s.GetStart().y);
        EXPECT_EQ(r[2].toInt(), s.GetEnd().x);
        EXPECT_EQ(r[3].toInt(), s.GetEnd().y);
        EXPECT_EQ(r[4].toInt(), s.IsCircle() ? 1 : 0);
        EXPECT_EQ(r[5].toInt(), s.GetRadius());
        EXPECT_EQ(r[6].toDouble(), s.GetColumnScale());
        EXPECT_EQ(r[7].toInt(), s.GetOwnerSegment());
    };
    for (qsizetype i = 0; i < parsedLines.size(); ++i) {
        const MCPanoramicLine& line = *lines.Items()[size_t(i)];
        const QJsonArray segments = parsedLines[i].toObject()["segments"].toArray();
        const QJsonArray paraxials = parsedLines[i].toObject()["paraxials"].toArray();
        ASSERT_EQ(segments.size(), qsizetype(line.Segments().size()));
        ASSERT_EQ(paraxials.size(), line.Paraxials().GetCount());
        for (qsizetype j = 0; j < segments.size(); ++j)
            expectRecord(segments[j].toArray(), *line.Segments()[size_t(j)]);
        for (qsizetype j = 0; j < paraxials.size(); ++j)
            expectRecord(paraxials[j].toArray(), *line.Paraxials().Items()[size_t(j)]);
    }
    // The paraxial line added by hand has no owner: FF FF FF FF.
    const QJsonArray handmade = parsedLines[0].toObject()["paraxials"].toArray().last().toArray();
    EXPECT_EQ(handmade[7].toInt(), -1);
    EXPECT_EQ(handmade[8].toString(), QStringLiteral("ffffffff"));
    // The circle keeps its centre, its top point and its flag.
    const QJsonArray circle = parsedLines[2].toObject()["segments"].toArray().first().toArray();
    EXPECT_EQ(circle, (QJsonArray{40, 20, 40, 8, 1, 12, 1.875, -1, "ffffffff"}));
}

TEST(MprLinesFile, LoadingGivesTheSavedLinesBack)
{
    MCPanoramicLineList saved;
    MakePlan(saved);
    const QByteArray bytes = EncodeMprLines(saved, kWidth, kHeight);

    MCPanoramicLineList loaded;
    MprLinesReadResult result = Read(bytes, loaded);
    EXPECT_EQ(result.m_status, MprLinesStatus::kOk);
    EXPECT_EQ(result.m_nAdded, 3);
    EXPECT_EQ(result.m_nLeftOut, 0);
    ASSERT_EQ(loaded.GetCount(), 3);
    // Shared joints, column scales and the circle come back as they were.
    for (size_t i = 0; i < 3; ++i)
        ExpectSameLine(*loaded.Items()[i], *saved.Items()[i]);
    EXPECT_EQ(loaded.GetCurrentIndex(), 2);
    EXPECT_EQ(
        loaded.Items()[2]->Paraxials().GetCurrentIndex(), loaded.Items()[2]->Paraxials().GetCount() - 1);
    EXPECT_EQ(EncodeMprLines(loaded, kWidth, kHeight), bytes);

    // Loading again appends every line once more.
    result = Read(bytes, loaded);
    EXPECT_EQ(result.m_nAdded, 3);
    ASSERT_EQ(loaded.GetCount(), 6);
    EXPECT_EQ(loaded.GetCurrentIndex(), 5);
    for (size_t i = 0; i < 3; ++i)
        ExpectSameLine(*loaded.Items()[i + 3], *saved.Items()[i]);
}

// The edits a plan goes through in the view, each on an arch drawn as the
// panoramic line tool places it (every segment from the raster point after
// the previous end): saved, loaded from the file and saved again, the line is
// the one saved (its segments' starts, ends and paths, column scales, the
// paraxial lines with their owners, and where each paraxial stands) and its
// bytes are the same.
TEST(MprLinesFile, EditedLinesComeBackAsSaved)
{
    constexpr int32_t kSize = 300;
    constexpr int32_t kHalfLength = 20; // no paraxial line reaches the border
    const std::vector<MPoint> arch{{40, 220}, {70, 140}, {128, 100}, {186, 140}, {216, 220}};
    using Edit = std::function<void(MCPanoramicLine&, MCPixelScale)>;
    const auto segment = [](MCPanoramicLine& line, size_t i) { return line.Segments()[i].get(); };
    // Shift held while drawing, or Generate Paraxials In Segment.
    const auto generate = [](MCPanoramicLine& line, size_t i, MCPixelScale scale) {
        line.CreateParaxialLines(line.Segments()[i].get(), kSize, kSize, 10, kHalfLength, scale);
    };
    const auto generateAll = [generate](MCPanoramicLine& line, MCPixelScale scale) {
        for (size_t i = 0; i < line.Segments().size(); ++i)
            generate(line, i, scale);
    };
    // Drawn by hand, a paraxial line belongs to the segment it crosses.
    const auto drawParaxial
        = [](MCPanoramicLine& line, MPoint a, MPoint b, MCPixelScale scale, int64_t owner) {
              MCLineSegment paraxial(a, b);
              paraxial.SetOwnerSegment(line.SegmentCrossedBy(paraxial, scale));
              EXPECT_EQ(paraxial.GetOwnerSegment(), owner);
              ASSERT_TRUE(line.Paraxials().AddCopy(paraxial));
          };
    struct Case {
        const char* name;
        MCPixelScale scale;
        Edit edit;
    };
    const std::vector<Case> cases{
        {"as drawn", {}, [](MCPanoramicLine&, MCPixelScale) {}},
        {"a point inserted", {}, [&](MCPanoramicLine& l, MCPixelScale) { l.InsertPoint(segment(l, 1)); }},
        {"a segment's end point deleted", {},
            [&](MCPanoramicLine& l, MCPixelScale) { l.DeletePoint(segment(l, 1), 1); }},
        {"a segment's start point deleted", {},
            [&](MCPanoramicLine& l, MCPixelScale) { l.DeletePoint(segment(l, 2), 0); }},
        {"the first point deleted", {},
            [&](MCPanoramicLine& l, MCPixelScale) { l.DeletePoint(segment(l, 0), 0); }},
        {"the last point deleted", {},
            [&](MCPanoramicLine& l, MCPixelScale) { l.DeletePoint(segment(l, 3), 1); }},
        {"a joint dragged", {},
            [&](MCPanoramicLine& l, MCPixelScale) {
                l.MoveSegmentEnd(segment(l, 1), true, {121, 150});
            }},
        {"the line's end dragged", {},
            [&](MCPanoramicLine& l, MCPixelScale) {
                l.MoveSegmentEnd(segment(l, 3), true, {250, 180});
            }},
        {"the line's start dragged", {},
            [&](MCPanoramicLine& l, MCPixelScale) {
                l.MoveSegmentEnd(segment(l, 0), false, {30, 260});
            }},
        {"a point inserted, one deleted, a joint dragged", {},
            [&](MCPanoramicLine& l, MCPixelScale) {
                l.InsertPoint(segment(l, 1));
                l.DeletePoint(segment(l, 3), 1);
                l.MoveSegmentEnd(segment(l, 1), true, {121, 130});
            }},
        {"Shift paraxials", {}, generateAll},
        {"Shift paraxials, rows twice as far", {1.0, 2.0}, generateAll},
        {"Shift paraxials, columns twice as far", {2.0, 1.0}, generateAll},
        {"paraxials generated, then a point inserted before them", {},
            [&](MCPanoramicLine& l, MCPixelScale scale) {
                generate(l, 3, scale);
                l.InsertPoint(segment(l, 0));
            }},
        {"paraxials generated, then a point deleted before them", {},
            [&](MCPanoramicLine& l, MCPixelScale scale) {
                generate(l, 3, scale);
                l.DeletePoint(segment(l, 1), 0);
            }},
        {"paraxials generated on edited segments", {1.0, 2.0},
            [&](MCPanoramicLine& l, MCPixelScale scale) {
                l.InsertPoint(segment(l, 2));
                l.DeletePoint(segment(l, 0), 1);
                l.MoveSegmentEnd(segment(l, 2), false, {140, 95});
                generateAll(l, scale);
            }},
        {"paraxials drawn by hand", {},
            [&](MCPanoramicLine& l, MCPixelScale scale) {
                drawParaxial(l, {140, 80}, {160, 130}, scale, 2);
                drawParaxial(l, {20, 20}, {60, 30}, scale, -1);
                drawParaxial(l, {60, 160}, {90, 175}, scale, 0);
            }},
        {"a paraxial drawn by hand, then a point inserted before it", {2.0, 1.0},
            [&](MCPanoramicLine& l, MCPixelScale scale) {
                drawParaxial(l, {190, 170}, {230, 160}, scale, 3);
                l.InsertPoint(segment(l, 0));
            }},
        {"a generated paraxial's end dragged", {},
            [&](MCPanoramicLine& l, MCPixelScale scale) {
                generate(l, 2, scale);
                MCLineSegment& paraxial = *l.Paraxials().Items()[2];
                paraxial.SetEndPoints(
                    paraxial.GetStart(), {paraxial.GetEnd().x + 7, paraxial.GetEnd().y - 3});
            }},
        {"column scales of a built panoramic image", {},
            [&](MCPanoramicLine& l, MCPixelScale scale) {
                generate(l, 1, scale);
                for (size_t i = 0; i < l.Segments().size(); ++i)
                    segment(l, i)->SetColumnScale(1.0 / (3.0 + double(i)));
            }},
    };

    const QString folder = ScratchDir("mprlines-edits");
    QByteArray asDrawn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCPanoramicLineList saved;
        ASSERT_TRUE(saved.AddCopy(linetest::Polyline(arch)));
        MCPanoramicLine& line = *saved.Items()[0];
        c.edit(line, c.scale);
        const QByteArray bytes = EncodeMprLines(saved, kSize, kSize);
        if (asDrawn.isEmpty())
            asDrawn = bytes;
        else
            EXPECT_NE(bytes, asDrawn) << "the edit changed nothing";

        MCPanoramicLineList loaded;
        const MprLinesReadResult result
            = LoadMprLinesFile(WriteFile(folder + "plan.mpr", bytes), loaded, {kSize, kSize});
        EXPECT_EQ(result.m_status, MprLinesStatus::kOk);
        EXPECT_EQ(result.m_nLeftOut, 0);
        EXPECT_EQ(result.m_nParaxialsLeftOut, 0);
        ASSERT_EQ(loaded.GetCount(), 1);
        const MCPanoramicLine& back = *loaded.Items()[0];
        ExpectSameLine(back, line);
        EXPECT_EQ(EncodeMprLines(loaded, kSize, kSize), bytes);
        for (size_t k = 0; k < line.Paraxials().Items().size() && k < back.Paraxials().Items().size(); ++k) {
            const MCParaxialStation was = line.FindStation(*line.Paraxials().Items()[k], c.scale);
            const MCParaxialStation is = back.FindStation(*back.Paraxials().Items()[k], c.scale);
            EXPECT_EQ(is.nSegment, was.nSegment) << "paraxial " << k;
            EXPECT_EQ(is.point, was.point) << "paraxial " << k;
        }
    }
}

// Files the program does not write so: segments that do not join load with
// the starts the file gives them, and a circle stays a circle wherever it
// stands in its line.
TEST(MprLinesFile, SegmentsLoadAsTheFileGivesThem)
{
    QByteArray bytes = HeaderBytes(1, kWidth, kHeight);
    AppendInt32(bytes, 4);
    AppendRecord(bytes, {30, 20}, {30, 10}, true, 10, 1.5); // a circle, then a segment away from its top
    AppendRecord(bytes, {10, 40}, {30, 50}, false, 0, 0.75);
    AppendRecord(bytes, {60, 10}, {70, 45}); // far from the previous end
    AppendRecord(bytes, {50, 30}, {50, 22}, true, 8); // a circle after it
    AppendInt32(bytes, 1);
    AppendRecord(bytes, {55, 5}, {75, 20}, false, 0, 1.0, 2);

    MCPanoramicLineList lines;
    const MprLinesReadResult result = Read(bytes, lines);
    EXPECT_EQ(result.m_status, MprLinesStatus::kOk);
    ASSERT_EQ(lines.GetCount(), 1);
    const MCPanoramicLine& line = *lines.Items()[0];
    ASSERT_EQ(line.Segments().size(), 4u);
    const MCLineSegment& circle1 = *line.Segments()[0];
    const MCLineSegment& circle2 = *line.Segments()[3];
    EXPECT_TRUE(circle1.IsCircle() && circle2.IsCircle());
    EXPECT_EQ(circle1.GetPath(), MCLineSegment({30, 20}, 10, kWidth - 1, kHeight - 1).GetPath());
    EXPECT_EQ(circle2.GetPath(), MCLineSegment({50, 30}, 8, kWidth - 1, kHeight - 1).GetPath());
    EXPECT_EQ(line.Segments()[1]->GetPath(), MCLineSegment({10, 40}, {30, 50}).GetPath());
    EXPECT_EQ(line.Segments()[2]->GetPath(), MCLineSegment({60, 10}, {70, 45}).GetPath());
    EXPECT_EQ(line.Segments()[1]->GetColumnScale(), 0.75);
    EXPECT_EQ(line.Paraxials().Items()[0]->GetOwnerSegment(), 2);
    EXPECT_EQ(EncodeMprLines(lines, kWidth, kHeight), bytes);
}

// A circle of a negative radius traces no raster point: a line with such a
// segment, first or later, is left out, and such a paraxial line alone.
TEST(MprLinesFile, CirclesOfANegativeRadiusAreLeftOut)
{
    QByteArray bytes = HeaderBytes(3, kWidth, kHeight);
    AppendInt32(bytes, 1);
    AppendRecord(bytes, {40, 30}, {40, 35}, true, -5);
    AppendInt32(bytes, 0);
    AppendInt32(bytes, 2);
    AppendRecord(bytes, {10, 10}, {30, 20});
    AppendRecord(bytes, {40, 30}, {40, 35}, true, -5);
    AppendInt32(bytes, 0);
    AppendInt32(bytes, 1);
    AppendRecord(bytes, {10, 10}, {30, 20});
    AppendInt32(bytes, 2);
    AppendRecord(bytes, {40, 30}, {40, 35}, true, -5, 1.0, 0);
    AppendRecord(bytes, {15, 5}, {20, 25}, false, 0, 1.0, 0);

    MCPanoramicLineList lines;
    const MprLinesReadResult result = Read(bytes, lines);
    EXPECT_EQ(result.m_status, MprLinesStatus::kOk);
    EXPECT_EQ(result.m_nLeftOut, 2);
    EXPECT_EQ(result.m_nParaxialsLeftOut, 1);
    ASSERT_EQ(lines.GetCount(), 1);
    ASSERT_EQ(lines.Items()[0]->Paraxials().GetCount(), 1);
    EXPECT_EQ(lines.Items()[0]->Paraxials().Items()[0]->GetStart(), (MPoint{15, 5}));
}

struct HeaderCase {
    const char* name;
    int nBytes; // the first bytes of a valid file (-1: all of it)
    int nPatchOffset; // -1: none
    int32_t nPatchValue;
    MprLinesStatus status;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class MprLinesHeader : public testing::TestWithParam<HeaderCase> { };

TEST_P(MprLinesHeader, IsCheckedBeforeAnythingIsAdded)
{
    const HeaderCase& c = GetParam();
    QByteArray bytes = TwoLineBytes();
    if (c.nPatchOffset >= 0)
        PutInt32At(bytes, c.nPatchOffset, c.nPatchValue);
    if (c.nBytes >= 0)
        bytes.truncate(c.nBytes);
    MCPanoramicLineList lines;
    MCPanoramicLine present;
    ASSERT_TRUE(present.StartLine({1, 1}, {9, 9}));
    ASSERT_TRUE(lines.AddCopy(present));
    const MprLinesReadResult result = Read(bytes, lines);
    EXPECT_EQ(result.m_status, c.status);
    EXPECT_EQ(result.m_nAdded, 0);
    EXPECT_EQ(lines.GetCount(), 1);
    EXPECT_EQ(lines.GetCurrentIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MprLinesHeader,
    testing::Values(HeaderCase{"Empty", 0, -1, 0, MprLinesStatus::kInvalidType},
        HeaderCase{"MagicOnly", 4, -1, 0, MprLinesStatus::kInvalidType},
        HeaderCase{"ElevenBytes", 11, -1, 0, MprLinesStatus::kInvalidType},
        HeaderCase{"WrongMagic", -1, 0, 6579, MprLinesStatus::kInvalidType},
        HeaderCase{"WrongVersion", -1, 4, 101, MprLinesStatus::kInvalidType},
        HeaderCase{"FormatTwo", -1, 8, 2, MprLinesStatus::kInvalidType},
        HeaderCase{"TwelveBytes", 12, -1, 0, MprLinesStatus::kPartial},
        HeaderCase{"NoHeight", 20, -1, 0, MprLinesStatus::kPartial},
        HeaderCase{"TwentyThreeBytes", 23, -1, 0, MprLinesStatus::kPartial},
        HeaderCase{"NoLines", -1, 12, 0, MprLinesStatus::kOk},
        HeaderCase{"FirstLineBeyondTheEnd", -1, 24, 0x7FFFFFFF, MprLinesStatus::kPartial}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(MprLinesFile, EveryTruncationKeepsTheCompleteLinesBeforeTheCut)
{
    MCPanoramicLineList saved;
    MakePlan(saved);
    const QByteArray bytes = EncodeMprLines(saved, kWidth, kHeight);
    std::vector<int> lineEnds;
    int offset = 24;
    for (const auto& line : saved.Items()) {
        offset += 8 + 33 * int(line->Segments().size() + line->Paraxials().Items().size());
        lineEnds.push_back(offset);
    }
    ASSERT_EQ(lineEnds.back(), bytes.size());

    for (int cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        MCPanoramicLineList lines;
        const MprLinesReadResult result = Read(bytes.left(cut), lines);
        const int64_t complete
            = std::count_if(lineEnds.begin(), lineEnds.end(), [&](int e) { return e <= cut; });
        const MprLinesStatus expected = cut < 12 ? MprLinesStatus::kInvalidType
            : cut == bytes.size()                ? MprLinesStatus::kOk
                                                 : MprLinesStatus::kPartial;
        ASSERT_EQ(result.m_status, expected);
        ASSERT_EQ(lines.GetCount(), complete);
        for (int64_t i = 0; i < complete; ++i)
            ExpectSameLine(*lines.Items()[size_t(i)], *saved.Items()[size_t(i)]);
    }

    // A line count beyond the lines present: those present, then the message.
    QByteArray more = bytes;
    qToLittleEndian(uint32_t(0xFFFFFFFF), more.data() + 12);
    MCPanoramicLineList lines;
    EXPECT_EQ(Read(more, lines).m_status, MprLinesStatus::kPartial);
    EXPECT_EQ(lines.GetCount(), 3);

    // Counts of segments and of paraxial lines beyond the records present
    // (the first line's, read before anything is built for them): the lines
    // before the cut, nothing of the line that claims them.
    const int nParaxialCount = 24 + 4 + 33 * int(saved.Items()[0]->Segments().size());
    for (const int nOffset : {24, nParaxialCount}) {
        SCOPED_TRACE(nOffset);
        QByteArray claiming = bytes;
        qToLittleEndian(uint32_t(0xFFFFFFFF), claiming.data() + nOffset);
        MCPanoramicLineList partial;
        EXPECT_EQ(Read(claiming, partial).m_status, MprLinesStatus::kPartial);
        EXPECT_EQ(partial.GetCount(), 0);
    }
}

struct UntrustedCase {
    const char* name;
    int nOffset; // where the value goes (-1: nothing)
    int32_t nValue;
    double dScale; // not 0: written at nOffset as a column scale instead
    const char* pszKept; // the lines taken ("12": both)
    int64_t nFirstLineParaxials; // when the first line is taken
};

void PrintTo(const UntrustedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MprLinesUntrusted : public testing::TestWithParam<UntrustedCase> { };

TEST_P(MprLinesUntrusted, ValuesOutsideTheImageLeaveTheLineOut)
{
    const UntrustedCase& c = GetParam();
    QByteArray bytes = TwoLineBytes();
    if (c.dScale != 0.0)
        qToLittleEndian(std::bit_cast<uint64_t>(c.dScale), bytes.data() + c.nOffset);
    else if (c.nOffset >= 0)
        PutInt32At(bytes, c.nOffset, c.nValue);
    MCPanoramicLineList lines;
    const MprLinesReadResult result = Read(bytes, lines);
    const QByteArray kept(c.pszKept);
    EXPECT_EQ(result.m_status, MprLinesStatus::kOk);
    EXPECT_EQ(result.m_nAdded, kept.size());
    EXPECT_EQ(result.m_nLeftOut, 2 - kept.size());
    // The first line's one paraxial line, when the line is taken and it is not,
    // is counted as left out (the paraxials of a line left out go with it).
    EXPECT_EQ(result.m_nParaxialsLeftOut, kept.contains('1') ? 1 - c.nFirstLineParaxials : 0);
    ASSERT_EQ(lines.GetCount(), kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // The first line has two segments, the second one.
        EXPECT_EQ(lines.Items()[size_t(i)]->Segments().size(), kept[i] == '1' ? 2u : 1u);
        if (kept[i] == '1') {
            EXPECT_EQ(lines.Items()[size_t(i)]->Paraxials().GetCount(), c.nFirstLineParaxials);
        }
    }
    // Whatever was taken lies in the image.
    for (const auto& line : lines.Items()) {
        for (const auto& segment : line->Segments()) {
            for (const MPoint& p : segment->GetPath())
                EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < kWidth && p.y < kHeight) << p.x << ", " << p.y;
        }
    }
}

// Record fields: +0 x0, +4 y0, +8 x1, +12 y1, +16 circle, +17 radius, +21
// scale. A circle's flag and the low bytes of its radius are written as one
// int32 at +16.
INSTANTIATE_TEST_SUITE_P(Cases, MprLinesUntrusted,
    testing::Values(UntrustedCase{"Valid", -1, 0, 0.0, "12", 1},
        UntrustedCase{"StartRightOfTheImage", kLine1Segment0, kWidth, 0.0, "2", 0},
        UntrustedCase{"EndAboveTheImage", kLine1Segment1 + 12, -1, 0.0, "2", 0},
        UntrustedCase{"EndFarAway", kLine1Segment1 + 8, std::numeric_limits<int32_t>::max(), 0.0, "2", 0},
        UntrustedCase{"SecondLineOutside", kLine2Segment0 + 8, -7, 0.0, "1", 1},
        UntrustedCase{"ParaxialOutsideAlone", kLine1Paraxial + 4, kHeight, 0.0, "12", 0},
        UntrustedCase{"NotANumberScale", kLine1Segment1 + 21, 0, std::nan(""), "2", 0},
        UntrustedCase{"InfiniteScale", kLine1Segment0 + 21, 0, HUGE_VAL, "2", 0},
        UntrustedCase{"CircleRadiusWidthPlusHeight", kLine2Segment0 + 16, 1 | (140 << 8), 0.0, "12", 1},
        UntrustedCase{"CircleRadiusBeyondWidthPlusHeight", kLine2Segment0 + 16, 1 | (141 << 8), 0.0, "1", 1},
        UntrustedCase{"CircleCentreOutside", kLine2Segment0 + 4, kHeight + 3, 0.0, "1", 1},
        // Followed by a segment, a circle's top is a joint and must lie inside.
        UntrustedCase{"CircleJointAboveTheImage", kLine1Segment0 + 16, 1 | (11 << 8), 0.0, "2", 0},
        UntrustedCase{"CircleJointInside", kLine1Segment0 + 16, 1 | (10 << 8), 0.0, "12", 1},
        UntrustedCase{"NegativeRadiusFarAway", kLine1Segment1 + 16, 1 | (0x80 << 24), 0.0, "2", 0},
        UntrustedCase{"WidthZero", 16, 0, 0.0, "", 0}, UntrustedCase{"HeightZero", 20, 0, 0.0, "", 0},
        UntrustedCase{"HeightNegative", 20, -60, 0.0, "", 0},
        UntrustedCase{"WidthBeyondDicom", 16, 65536, 0.0, "", 0}),
    [](const testing::TestParamInfo<UntrustedCase>& info) { return std::string(info.param.name); });

TEST(MprLinesFile, CirclesAreTracedWithinTheHeadersImage)
{
    QByteArray bytes = TwoLineBytes();
    // The second line becomes a circle of radius 20 around (5, 50).
    bytes[kLine2Segment0 + 16] = 1;
    PutInt32At(bytes, kLine2Segment0 + 17, 20);
    MCPanoramicLineList lines;
    ASSERT_EQ(Read(bytes, lines).m_status, MprLinesStatus::kOk);
    ASSERT_EQ(lines.GetCount(), 2);
    const MCLineSegment& circle = *lines.Items()[1]->Segments()[0];
    EXPECT_TRUE(circle.IsCircle());
    EXPECT_EQ(circle.GetRadius(), 20);
    EXPECT_EQ(circle.GetEnd(), (MPoint{5, 30}));
    ASSERT_FALSE(circle.GetPath().empty());
    int minX = kWidth, maxY = 0;
    for (const MPoint& p : circle.GetPath()) {
        minX = std::min(minX, p.x);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_EQ(minX, 0);
    EXPECT_EQ(maxY, kHeight - 1);
}

// Each line, segment and paraxial line is counted before it is built, and
// the load stops at the line that goes beyond the budget, keeping those
// before it.
TEST(MprLinesFile, LinesBeyondTheBudgetStopTheLoad)
{
    // The first line has segments of 21 and 30 raster points and a paraxial
    // line of 26, the second one segment of 66.
    MCPanoramicLineList all;
    ASSERT_EQ(Read(TwoLineBytes(), all).m_status, MprLinesStatus::kOk);
    ASSERT_EQ(all.GetCount(), 2);
    const MCPanoramicLine& line1 = *all.Items()[0];
    ASSERT_EQ(line1.Segments()[0]->GetPathCount(), 21u);
    ASSERT_EQ(line1.Segments()[1]->GetPathCount(), 30u);
    ASSERT_EQ(line1.Paraxials().Items()[0]->GetPathCount(), 26u);
    ASSERT_EQ(all.Items()[1]->Segments()[0]->GetPathCount(), 66u);
    const int64_t first = MprLineBytes() + MprSegmentBytes(21) + MprSegmentBytes(30) + MprSegmentBytes(26);
    const int64_t second = MprLineBytes() + MprSegmentBytes(66);

    struct Case {
        const char* name;
        int64_t nBudget;
        MprLinesStatus status;
        int64_t nAdded;
    };
    const Case cases[] = {
        {"both lines", first + second, MprLinesStatus::kOk, 2},
        {"a byte short of both", first + second - 1, MprLinesStatus::kNoMemory, 1},
        {"the first line", first, MprLinesStatus::kNoMemory, 1},
        {"a byte short of the first line's paraxial", first - 1, MprLinesStatus::kNoMemory, 0},
        {"the first line's object", MprLineBytes(), MprLinesStatus::kNoMemory, 0},
        {"nothing", 0, MprLinesStatus::kNoMemory, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCPanoramicLineList lines;
        const MprLinesReadResult result = Read(TwoLineBytes(), lines, c.nBudget);
        EXPECT_EQ(result.m_status, c.status);
        EXPECT_EQ(result.m_nAdded, c.nAdded);
        ASSERT_EQ(lines.GetCount(), c.nAdded);
        EXPECT_EQ(result.m_nBytesHeld, c.nAdded == 2 ? first + second : c.nAdded == 1 ? first : 0);
        for (int64_t i = 0; i < c.nAdded; ++i)
            ExpectSameLine(*lines.Items()[size_t(i)], *all.Items()[size_t(i)]);
    }
}

// A small file that claims many long segments: the lines it makes the program
// hold stay within the budget, and the file is refused with the memory
// message at the line that would go beyond. The circles' paths take no more
// room than they are counted.
TEST(MprLinesFile, CraftedLongLinesHoldAtMostTheBudget)
{
    // 1000 lines of one diagonal across a 65535 x 65535 image: 65535 points
    // each, 41 KB of file.
    QByteArray bytes;
    for (int32_t v : {kMprLinesMagic, kMprLinesVersion, kMprLinesFormatId, 1000, 65535, 65535})
        AppendInt32(bytes, v);
    for (int i = 0; i < 1000; ++i) {
        AppendInt32(bytes, 1);
        for (int32_t v : {0, 0, 65534, 65534})
            AppendInt32(bytes, v);
        bytes.append('\0');
        AppendInt32(bytes, 0);
        const double scale = 1.0;
        bytes.append(reinterpret_cast<const char*>(&scale), 8);
        AppendInt32(bytes, -1);
        AppendInt32(bytes, 0);
    }
    ASSERT_EQ(bytes.size(), 24 + 1000 * 41);
    MCPanoramicLineList lines;
    const MprLinesReadResult result = Read(bytes, lines);
    EXPECT_EQ(result.m_status, MprLinesStatus::kNoMemory);
    int64_t nHeld = 0;
    for (const auto& line : lines.Items())
        for (const auto& segment : line->Segments())
            nHeld += int64_t(segment->GetPath().capacity() * sizeof(MPoint));
    EXPECT_GT(lines.GetCount(), 0);
    EXPECT_LE(nHeld, kMprMaxLoadBytes);
    EXPECT_EQ(lines.GetCount(), kMprMaxLoadBytes / (MprLineBytes() + MprSegmentBytes(65535)));

    for (int32_t r : {0, 1, 7, 100, 1000}) {
        const MCLineSegment circle({500, 500}, r, 1999, 1999);
        EXPECT_LE(int64_t(circle.GetPath().capacity()), 8 * (int64_t(r) + 1)) << r;
        EXPECT_LE(circle.GetPath().size(), circle.GetPath().capacity());
    }
}

// An allocation that fails anywhere in a load (the line, a segment, its
// path, a list's storage) ends it with the memory message; the lines before
// it stay whole, and nothing is left with a segment that has no path.
TEST(MprLinesFile, AFailedAllocationEndsTheLoadWithWholeLines)
{
    const QByteArray bytes = TwoLineBytes();
    MCPanoramicLineList all;
    ASSERT_EQ(Read(bytes, all).m_status, MprLinesStatus::kOk);
    bool bFired = true;
    int nth = 1;
    for (; bFired && nth < 1000; ++nth) {
        SCOPED_TRACE(nth);
        MCPanoramicLineList lines;
        QBuffer buffer;
        buffer.setData(bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        MprLinesReadResult result;
        {
            failalloc::Scoped failing(nth, failalloc::Threads::kAny);
            result = ReadMprLines(buffer, lines);
            bFired = failalloc::Disarm();
        }
        EXPECT_EQ(result.m_status, bFired ? MprLinesStatus::kNoMemory : MprLinesStatus::kOk);
        ASSERT_EQ(lines.GetCount(), result.m_nAdded);
        for (int64_t i = 0; i < lines.GetCount(); ++i)
            ExpectSameLine(*lines.Items()[size_t(i)], *all.Items()[size_t(i)]);
    }
    EXPECT_FALSE(bFired) << "still failing after " << nth << " allocations";
    EXPECT_GT(nth, 10);
}

// The bytes the heap hands out now (all arenas).
int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks) + int64_t(info.hblkhd);
}

// What the budget counts for the lines of a load covers what they hold, as
// the allocator counts it, for every kind of object a file makes many of,
// and does not claim much more (a file that fits is not refused).
TEST(MprLinesFile, CountedBytesCoverWhatTheHeapHolds)
{
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "the sanitizer's allocator keeps its blocks out of the heap's figures";
#endif
    struct Case {
        const char* name;
        int32_t nImage;
        std::function<void(QByteArray&)> body; // the lines after the header
        uint32_t nLines;
    };
    const std::vector<Case> cases{
        {"short segments", 512,
            [](QByteArray& b) {
                AppendInt32(b, 20000);
                for (int i = 0; i < 10000; ++i) {
                    AppendRecord(b, {100, 100}, {101, 100});
                    AppendRecord(b, {101, 100}, {100, 100});
                }
                AppendInt32(b, 0);
            },
            1},
        {"long segments", 65535,
            [](QByteArray& b) {
                AppendInt32(b, 8);
                for (int i = 0; i < 4; ++i) {
                    AppendRecord(b, {0, 0}, {65534, 40000});
                    AppendRecord(b, {65534, 40000}, {0, 0});
                }
                AppendInt32(b, 0);
            },
            1},
        {"circles", 2000,
            [](QByteArray& b) {
                for (int i = 0; i < 50; ++i) {
                    AppendInt32(b, 1);
                    AppendRecord(b, {1000, 1000}, {1000, 1000 - 20 * i}, true, 20 * i);
                    AppendInt32(b, 0);
                }
            },
            50},
        {"paraxial lines", 512,
            [](QByteArray& b) {
                AppendInt32(b, 1);
                AppendRecord(b, {10, 200}, {500, 200});
                AppendInt32(b, 20000);
                for (int i = 0; i < 20000; ++i)
                    AppendRecord(b, {10 + i % 490, 190}, {10 + i % 490, 210}, false, 0, 1.0, 0);
            },
            1},
        {"lines without segments", 512,
            [](QByteArray& b) {
                for (int i = 0; i < 20000; ++i) {
                    AppendInt32(b, 0);
                    AppendInt32(b, 0);
                }
            },
            20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = HeaderBytes(c.nLines, c.nImage, c.nImage);
        c.body(bytes);
        MCPanoramicLineList lines;
        const int64_t nBefore = HeapInUse();
        const MprLinesReadResult result = Read(bytes, lines);
        const int64_t nHeld = HeapInUse() - nBefore;
        ASSERT_EQ(result.m_status, MprLinesStatus::kOk);
        ASSERT_EQ(result.m_nAdded, int64_t(c.nLines));
        EXPECT_LE(nHeld, result.m_nBytesHeld);
        EXPECT_LE(result.m_nBytesHeld, nHeld + nHeld / 4);
    }
}

// One line of 4,000,000 segments, each from (100, 100) to (101, 100) or
// back: a 132 MB file whose segments the program would hold at 1.7 GB. It is
// refused with the memory message, in a child whose memory may grow by
// 1 GB, and the child's peak stays within the budget (its resident size,
// as the kernel counts it).
TEST(MprLinesFile, ManyShortSegmentsStopAtTheBudget)
{
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "an address-space limit does not hold the sanitizer's shadow memory";
#endif
    constexpr uint32_t kSegments = 4000000;
    const QString path = ScratchDir("many-segments") + "plan.mpr";
    {
        QByteArray pair;
        AppendRecord(pair, {100, 100}, {101, 100});
        AppendRecord(pair, {101, 100}, {100, 100});
        const QByteArray block = pair.repeated(1 << 15);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray head = HeaderBytes(1, 512, 512);
        AppendInt32(head, int32_t(kSegments));
        ASSERT_EQ(file.write(head), head.size());
        for (uint32_t left = kSegments / 2; left > 0;) {
            const uint32_t nPairs = std::min<uint32_t>(left, 1 << 15);
            ASSERT_EQ(
                file.write(block.constData(), qint64(nPairs) * pair.size()), qint64(nPairs) * pair.size());
            left -= nPairs;
        }
        QByteArray tail;
        AppendInt32(tail, 0);
        ASSERT_EQ(file.write(tail), tail.size());
    }
    ASSERT_EQ(QFileInfo(path).size(), 24 + 8 + 33 * qint64(kSegments));
    const auto statusValue = [](const char* key) {
        for (const QByteArray& line : ReadAll("/proc/self/status").split('\n'))
            if (line.startsWith(key))
                return int64_t(
                           line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong())
                    * 1024;
        return int64_t(-1);
    };
    const MLimitedRun run = RunUnderMemoryLimit(uint64_t(1) << 30, [&] {
        // The peak counts from here (5: the resident size's high-water mark).
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return 3;
        clear.close();
        const int64_t nStart = statusValue("VmRSS:");
        MCPanoramicLineList lines;
        const MprLinesReadResult result = LoadMprLinesFile(path, lines);
        if (result.m_status != MprLinesStatus::kNoMemory || lines.GetCount() != 0)
            return 1;
        return statusValue("VmHWM:") - nStart <= kMprMaxLoadBytes + (int64_t(16) << 20) ? 0 : 2;
    });
    EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
    EXPECT_EQ(run.nExitCode, 0) << "1: not refused for the memory, 2: the peak beyond the budget, 3: no peak";
}

// A line costs its object and its place in the list: an 8 MB file of
// 1,000,001 lines without segments loads, in a child whose memory may grow by
// 32 times the file, with every line (their annotation lists take no copy of
// the option defaults).
TEST(MprLinesFile, EmptyLinesLoadWithinThirtyTwoTimesTheFile)
{
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "an address-space limit does not hold the sanitizer's shadow memory";
#endif
    constexpr uint32_t kLines = 1000001;
    QByteArray bytes;
    for (int32_t v : {kMprLinesMagic, kMprLinesVersion, kMprLinesFormatId, int32_t(kLines), kWidth, kHeight})
        AppendInt32(bytes, v);
    bytes.append(QByteArray(qsizetype(8) * kLines, '\0')); // no segments, no paraxials
    const QString path = WriteFile(ScratchDir("empty-lines") + "plan.mpr", bytes);
    bytes.clear();
    bytes.squeeze();
    const uint64_t nFileBytes = uint64_t(QFileInfo(path).size());
    ASSERT_EQ(nFileBytes, 24 + 8 * uint64_t(kLines));
    const MLimitedRun run = RunUnderMemoryLimit(32 * nFileBytes, [&] {
        MCPanoramicLineList lines;
        const MprLinesReadResult result = LoadMprLinesFile(path, lines);
        if (result.m_status != MprLinesStatus::kOk)
            return 1;
        return lines.GetCount() == int64_t(kLines) && result.m_nAdded == int64_t(kLines) ? 0 : 2;
    });
    EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
    EXPECT_EQ(run.nExitCode, 0) << "1: not loaded, 2: lines missing";
}

TEST(MprLinesFile, ReadOnlyFilesLoad)
{
    const ReachableScratch scratch;
    ASSERT_TRUE(scratch.IsValid());
    const QString path = WriteFile(scratch.Path() + "plan.mpr", TwoLineBytes());
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    MCPanoramicLineList lines;
    {
        ScopedUnprivileged unprivileged;
        // The file really cannot be opened for writing.
        QFile file(path);
        EXPECT_FALSE(file.open(QIODevice::ReadWrite));
        EXPECT_EQ(LoadMprLinesFile(path, lines).m_status, MprLinesStatus::kOk);
    }
    EXPECT_EQ(lines.GetCount(), 2);
    EXPECT_EQ(LoadMprLinesFile(path + ".missing", lines).m_status, MprLinesStatus::kCannotOpen);
}

TEST(MprLinesFile, SavingReplacesTheFileOrLeavesItAsItWas)
{
    const ReachableScratch scratch;
    ASSERT_TRUE(scratch.IsValid());
    const QString folder = scratch.Path();
    const QString path = folder + "plan.mpr";
    const QByteArray old = TwoLineBytes();
    const QByteArray plan = PlanBytes();
    WriteFile(path, old);

    // A read-only file is replaced, and stays read-only.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(ReplaceFileContents(path, plan));
    EXPECT_EQ(ReadAll(path), plan);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"plan.mpr"});

    // A write that fails (a full disk) leaves the old file and no temporary.
    WriteFile(path, old);
    {
        ScopedFileSizeLimit limit(64);
        EXPECT_FALSE(ReplaceFileContents(path, plan));
    }
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"plan.mpr"});

    // So does a folder the user may not write to.
    ASSERT_TRUE(QFile::setPermissions(
        folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | QFile::ExeGroup));
    {
        ScopedUnprivileged unprivileged;
        EXPECT_FALSE(ReplaceFileContents(path, plan));
    }
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"plan.mpr"});

    // A new file in a folder that does not exist fails too.
    EXPECT_FALSE(ReplaceFileContents(folder + "missing/plan.mpr", plan));
}

TEST(MprLinesFile, ProposedNameBlanksTheCharactersAPathCannotHold)
{
    EXPECT_EQ(RecordFileName("A/B:C", kMprLinesFile), QStringLiteral("A B C.mpr"));
    EXPECT_EQ(
        RecordFileName(R"(a\b/c:d<e>f*g"h?i|j)", kMprLinesFile), QStringLiteral("a b c d e f g h i j.mpr"));
    EXPECT_EQ(RecordFileName(QString(), kMprLinesFile), QStringLiteral(".mpr"));
}
