#include "study/MprLinesFile.h"

#include "platform/FileSaving.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A DICOM image has at most 65535 rows and columns; a larger size can only
// come from a damaged file.
constexpr int32_t kMaxImageSide = 65535;

// One segment record as stored.
struct MprSegmentRecord {
    MPoint start;
    MPoint end;
    bool bCircle = false;
    int32_t radius = 0;
    double columnScale = 1.0;
    int32_t owner = -1;
};

void PutInt32(QByteArray& out, int32_t v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

void PutUInt32(QByteArray& out, uint32_t v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

void PutDouble(QByteArray& out, double v)
{
    char bytes[8];
    qToLittleEndian(std::bit_cast<uint64_t>(v), bytes);
    out.append(bytes, 8);
}

void PutRecord(QByteArray& out, const MCLineSegment& segment)
{
    PutInt32(out, segment.GetStart().x);
    PutInt32(out, segment.GetStart().y);
    PutInt32(out, segment.GetEnd().x);
    PutInt32(out, segment.GetEnd().y);
    out.append(char(segment.IsCircle() ? 1 : 0));
    PutInt32(out, segment.GetRadius());
    PutDouble(out, segment.GetColumnScale());
    // The owner's low 32 bits: -1 stays -1.
    PutInt32(out, static_cast<int32_t>(segment.GetOwnerSegment()));
}

// Reads whole fields from the device: each read delivers its bytes or fails.
class MprReader {
public:
    explicit MprReader(QIODevice& in)
        : m_in(in)
    {
    }

    // An int32 or uint32.
    template <typename T> bool Read(T& v)
    {
        char bytes[sizeof(T)];
        if (!ReadBytes(bytes, sizeof(T)))
            return false;
        v = qFromLittleEndian<T>(bytes);
        return true;
    }
    bool ReadRecord(MprSegmentRecord& r)
    {
        char bytes[kMprSegmentRecordSize];
        if (!ReadBytes(bytes, kMprSegmentRecordSize))
            return false;
        r.start = {qFromLittleEndian<int32_t>(bytes), qFromLittleEndian<int32_t>(bytes + 4)};
        r.end = {qFromLittleEndian<int32_t>(bytes + 8), qFromLittleEndian<int32_t>(bytes + 12)};
        r.bCircle = bytes[16] != 0;
        r.radius = qFromLittleEndian<int32_t>(bytes + 17);
        r.columnScale = std::bit_cast<double>(qFromLittleEndian<uint64_t>(bytes + 21));
        r.owner = qFromLittleEndian<int32_t>(bytes + 29);
        return true;
    }

private:
    bool ReadBytes(char* p, qint64 n) { return m_in.read(p, n) == n; }

    QIODevice& m_in;
};

// Whether a record from the file may be built on an image of width x height:
// a finite column scale; a straight segment with both ends in the image; a
// circle with its centre in the image and a radius of at most width + height.
// A circle's top point becomes a line's end where the circle is not traced (a
// negative radius traces nothing) and, with bTopIsJoint, where a line joins
// it: a circle followed by a segment, or one later in its line, which the
// rebuilt line turns into a straight segment. There it must lie in the image.
bool IsUsableRecord(const MprSegmentRecord& r, int32_t width, int32_t height, bool bTopIsJoint)
{
    if (!std::isfinite(r.columnScale))
        return false;
    if (!r.bCircle)
        return MCLineSegment::FitsImage(r.start, r.end, false, 0, width, height);
    const int64_t topY = int64_t(r.start.y) - r.radius;
    const bool bTopInside = topY >= 0 && topY < height;
    if (r.radius < 0)
        return MCLineSegment::FitsImage(r.start, r.start, false, 0, width, height) && bTopInside;
    return MCLineSegment::FitsImage(r.start, r.end, true, r.radius, width, height)
        && (!bTopIsJoint || bTopInside);
}

// The raster points a usable record builds, at most (a circle holds room
// for that many).
int64_t RasterPointsOf(const MprSegmentRecord& r)
{
    if (r.bCircle)
        return r.radius < 0 ? 0 : 8 * (int64_t(r.radius) + 1);
    const int64_t dx = std::abs(int64_t(r.end.x) - r.start.x);
    const int64_t dy = std::abs(int64_t(r.end.y) - r.start.y);
    return std::max(dx, dy) + 1;
}

// A segment built from a record as the file describes it: a circle around the
// start point traced within the header's image, or a straight segment.
std::unique_ptr<MCLineSegment> BuildSegment(const MprSegmentRecord& r, int32_t width, int32_t height)
{
    auto segment = r.bCircle ? std::make_unique<MCLineSegment>(r.start, r.radius, width - 1, height - 1)
                             : std::make_unique<MCLineSegment>(r.start, r.end, 1.0, 1.0);
    segment->SetColumnScale(r.columnScale);
    segment->SetOwnerSegment(r.owner);
    return segment;
}

// A line appended to the list is a copy rebuilt from its first segment and
// the end points of the later ones, each later segment starting at the raster
// point after the previous end. The line as saved is given back where that
// rebuild would change it: a joint that two segments share (as splitting a
// segment and moving or deleting a point leave them) and the segments' column
// scales and owners.
void RestoreSavedSegments(MCPanoramicLine& loaded, const MCPanoramicLine& saved)
{
    for (size_t i = 1; i < saved.m_segments.size() && i < loaded.m_segments.size(); ++i) {
        const MCLineSegment& from = *saved.m_segments[i];
        MCLineSegment& to = *loaded.m_segments[i];
        if (!from.IsCircle() && from.GetStart() == saved.m_segments[i - 1]->GetEnd()
            && to.GetEnd() == from.GetEnd() && to.GetStart() != from.GetStart())
            to.SetEndPoints(from.GetStart(), from.GetEnd());
        to.SetColumnScale(from.GetColumnScale());
        to.SetOwnerSegment(from.GetOwnerSegment());
    }
}

enum class LineRead { kComplete, kShort, kNoMemory };

// Reads one line's records into line (built only when usable). bUsable turns
// false when a segment may not be built; unusable paraxial lines are skipped.
LineRead ReadLine(MprReader& reader, int32_t width, int32_t height, bool bSizeUsable, int64_t& nBudget,
    MCPanoramicLine& line, bool& bUsable)
{
    bUsable = bSizeUsable;
    uint32_t nSegments = 0;
    if (!reader.Read(nSegments))
        return LineRead::kShort;
    MprSegmentRecord record;
    for (uint32_t i = 0; i < nSegments; ++i) {
        if (!reader.ReadRecord(record))
            return LineRead::kShort;
        if (!bUsable || !IsUsableRecord(record, width, height, nSegments > 1)) {
            bUsable = false;
            continue;
        }
        nBudget -= RasterPointsOf(record) * kMprRasterPointCost;
        if (nBudget < 0)
            return LineRead::kNoMemory;
        line.m_segments.push_back(BuildSegment(record, width, height));
    }
    uint32_t nParaxials = 0;
    if (!reader.Read(nParaxials))
        return LineRead::kShort;
    for (uint32_t i = 0; i < nParaxials; ++i) {
        if (!reader.ReadRecord(record))
            return LineRead::kShort;
        if (!bUsable || !IsUsableRecord(record, width, height, false))
            continue;
        nBudget -= RasterPointsOf(record) * kMprRasterPointCost;
        if (nBudget < 0)
            return LineRead::kNoMemory;
        const std::unique_ptr<MCLineSegment> paraxial = BuildSegment(record, width, height);
        line.m_paraxials.AddCopy(*paraxial);
    }
    return LineRead::kComplete;
}

} // namespace

QByteArray EncodeMprLines(const MCPanoramicLineList& lines, int32_t width, int32_t height)
{
    QByteArray out;
    PutInt32(out, kMprLinesMagic);
    PutInt32(out, kMprLinesVersion);
    PutInt32(out, kMprLinesFormatId);
    PutUInt32(out, static_cast<uint32_t>(lines.m_lines.size()));
    PutInt32(out, width);
    PutInt32(out, height);
    for (const auto& line : lines.m_lines) {
        PutUInt32(out, static_cast<uint32_t>(line->m_segments.size()));
        for (const auto& segment : line->m_segments)
            PutRecord(out, *segment);
        PutUInt32(out, static_cast<uint32_t>(line->m_paraxials.m_segments.size()));
        for (const auto& paraxial : line->m_paraxials.m_segments)
            PutRecord(out, *paraxial);
    }
    return out;
}

MprLinesReadResult ReadMprLines(
    QIODevice& in, MCPanoramicLineList& lines, int64_t nMaxRasterBytes, MprImageBounds images)
{
    MprLinesReadResult result;
    MprReader reader(in);
    int32_t magic = 0, version = 0, format = 0;
    if (!reader.Read(magic) || magic != kMprLinesMagic || !reader.Read(version) || version != kMprLinesVersion
        || !reader.Read(format) || format != kMprLinesFormatId) {
        result.m_status = MprLinesStatus::kInvalidType;
        return result;
    }
    uint32_t nLines = 0;
    int32_t width = 0, height = 0;
    if (!reader.Read(nLines) || !reader.Read(width) || !reader.Read(height)) {
        result.m_status = MprLinesStatus::kPartial;
        return result;
    }
    result.m_bHeaderComplete = true;
    bool bSizeUsable = width >= 1 && width <= kMaxImageSide && height >= 1 && height <= kMaxImageSide;
    // The lines are checked against, and circles traced within, the part of
    // the recorded image that the images loaded cover as well.
    width = std::min(width, images.m_nWidth);
    height = std::min(height, images.m_nHeight);
    bSizeUsable = bSizeUsable && width >= 1 && height >= 1;
    int64_t nBudget = nMaxRasterBytes;
    for (uint32_t i = 0; i < nLines; ++i) {
        try {
            MCPanoramicLine line;
            bool bUsable = false;
            switch (ReadLine(reader, width, height, bSizeUsable, nBudget, line, bUsable)) {
            case LineRead::kShort:
                result.m_status = MprLinesStatus::kPartial;
                return result;
            case LineRead::kNoMemory:
                result.m_status = MprLinesStatus::kNoMemory;
                return result;
            case LineRead::kComplete:
                break;
            }
            // A line whose copy does not keep all its segments is refused.
            if (!bUsable || !lines.AddCopy(line)) {
                ++result.m_nLeftOut;
                continue;
            }
            RestoreSavedSegments(*lines.m_lines.back(), line);
            ++result.m_nAdded;
        } catch (const std::bad_alloc&) {
            result.m_status = MprLinesStatus::kNoMemory;
            return result;
        }
    }
    return result;
}

MprLinesReadResult LoadMprLinesFile(const QString& path, MCPanoramicLineList& lines, MprImageBounds images)
{
    // Read-only: a file the user may not change can still be loaded. A pipe,
    // a device or a folder fails at once.
    QFile file;
    if (!OpenRegularFileForReading(file, path)) {
        MprLinesReadResult result;
        result.m_status = MprLinesStatus::kCannotOpen;
        return result;
    }
    return ReadMprLines(file, lines, kMprMaxRasterBytes, images);
}

bool SaveMprLinesFile(const QString& path, const QByteArray& bytes)
{
    return ReplaceFileContents(path, bytes);
}

QString MprLinesFileName(const QString& title)
{
    return BlankReservedFileNameChars(title) + QStringLiteral(".mpr");
}
