#include "study/MprLinesFile.h"

#include "imaging/MCImage.h"
#include "platform/RegularFile.h"
#include "study/CHalvoraDoc.h"

#include <QFile>

#include <algorithm>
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

void PutRecord(MCRecordWriter& out, const MCLineSegment& segment)
{
    out.PutInt32(segment.GetStart().x);
    out.PutInt32(segment.GetStart().y);
    out.PutInt32(segment.GetEnd().x);
    out.PutInt32(segment.GetEnd().y);
    out.PutUInt8(segment.IsCircle() ? 1 : 0);
    out.PutInt32(segment.GetRadius());
    out.PutDouble(segment.GetColumnScale());
    // The owner's low 32 bits: -1 stays -1.
    out.PutInt32(static_cast<int32_t>(segment.GetOwnerSegment()));
}

bool ReadRecord(MCRecordReader& in, MprSegmentRecord& r)
{
    uint8_t circle = 0;
    if (!in.ReadInt32(r.start.x) || !in.ReadInt32(r.start.y) || !in.ReadInt32(r.end.x)
        || !in.ReadInt32(r.end.y) || !in.ReadUInt8(circle) || !in.ReadInt32(r.radius)
        || !in.ReadDouble(r.columnScale) || !in.ReadInt32(r.owner))
        return false;
    r.bCircle = circle != 0;
    return true;
}

// Whether a record from the file may be built on an image of width x height:
// a finite column scale; a straight segment with both ends in the image; a
// circle with its centre in the image and a radius of 0 up to width + height
// (a negative radius traces nothing: a segment without a raster point). With
// bTopIsJoint (a circle in a line of several segments) the circle's top, its
// end, must lie in the image too: the line's edits (moving or deleting a
// point, splitting a segment) take it as a joint.
bool IsUsableRecord(const MprSegmentRecord& r, int32_t width, int32_t height, bool bTopIsJoint)
{
    if (!std::isfinite(r.columnScale))
        return false;
    if (!r.bCircle)
        return MCLineSegment::FitsImage(r.start, r.end, false, 0, width, height);
    const int64_t topY = int64_t(r.start.y) - r.radius;
    const bool bTopInside = topY >= 0 && topY < height;
    return MCLineSegment::FitsImage(r.start, r.end, true, r.radius, width, height)
        && (!bTopIsJoint || bTopInside);
}

// The raster points a usable record builds, at most (a circle holds room
// for that many).
int64_t RasterPointsOf(const MprSegmentRecord& r)
{
    if (r.bCircle)
        return 8 * (int64_t(r.radius) + 1);
    const int64_t dx = std::abs(int64_t(r.end.x) - r.start.x);
    const int64_t dy = std::abs(int64_t(r.end.y) - r.start.y);
    return std::max(dx, dy) + 1;
}

// The bytes of the block glibc's allocator hands out for a request of n: a
// header of 8 bytes, rounded up to 16, at least 32; a large block is mapped
// on its own, in whole pages.
int64_t AllocatedBytes(int64_t n)
{
    const int64_t nBlock = std::max<int64_t>(32, (n + 8 + 15) / 16 * 16);
    constexpr int64_t kMappedFrom = int64_t(128) << 10;
    return nBlock >= kMappedFrom ? (nBlock + 4095) / 4096 * 4096 : nBlock;
}

// A list's place for one more item: while the vector grows, its old and its
// new storage (twice as large) are held at once.
constexpr int64_t kListPlaceBytes = 3 * int64_t(sizeof(void*));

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

enum class LineRead { kComplete, kShort, kNoMemory };

// Reads one line's records into line (built only when usable). bUsable turns
// false when a segment may not be built; paraxial lines that may not be built
// are left out of a usable line and counted in nParaxialsLeftOut. Each segment
// and paraxial line is counted in nLineBytes and against nBudget before it is
// built. A usable record traces at least one raster point: a path left empty
// is one that could not be allocated.
LineRead ReadLine(MCRecordReader& reader, int32_t width, int32_t height, bool bSizeUsable, int64_t& nBudget,
    int64_t& nLineBytes, MCPanoramicLine& line, bool& bUsable, int64_t& nParaxialsLeftOut)
{
    const auto take = [&](const MprSegmentRecord& record) {
        const int64_t nBytes = MprSegmentBytes(RasterPointsOf(record));
        nBudget -= nBytes;
        nLineBytes += nBytes;
        return nBudget >= 0;
    };
    bUsable = bSizeUsable;
    uint32_t nSegments = 0;
    if (!reader.ReadUInt32(nSegments))
        return LineRead::kShort;
    MprSegmentRecord record;
    for (uint32_t i = 0; i < nSegments; ++i) {
        if (!ReadRecord(reader, record))
            return LineRead::kShort;
        if (!bUsable || !IsUsableRecord(record, width, height, nSegments > 1)) {
            bUsable = false;
            continue;
        }
        if (!take(record))
            return LineRead::kNoMemory;
        std::unique_ptr<MCLineSegment> segment = BuildSegment(record, width, height);
        if (segment->GetPath().empty())
            return LineRead::kNoMemory;
        line.AppendSegment(std::move(segment));
    }
    uint32_t nParaxials = 0;
    if (!reader.ReadUInt32(nParaxials))
        return LineRead::kShort;
    for (uint32_t i = 0; i < nParaxials; ++i) {
        if (!ReadRecord(reader, record))
            return LineRead::kShort;
        if (!bUsable)
            continue;
        if (!IsUsableRecord(record, width, height, false)) {
            ++nParaxialsLeftOut;
            continue;
        }
        if (!take(record))
            return LineRead::kNoMemory;
        std::unique_ptr<MCLineSegment> paraxial = BuildSegment(record, width, height);
        if (paraxial->GetPath().empty())
            return LineRead::kNoMemory;
        line.Paraxials().Append(std::move(paraxial));
    }
    return LineRead::kComplete;
}

} // namespace

int64_t MprSegmentBytes(int64_t nPoints)
{
    return AllocatedBytes(int64_t(sizeof(MCLineSegment)))
        + (nPoints > 0 ? AllocatedBytes(nPoints * int64_t(sizeof(MPoint))) : 0) + kListPlaceBytes;
}

int64_t MprLineBytes()
{
    return AllocatedBytes(int64_t(sizeof(MCPanoramicLine))) + kListPlaceBytes;
}

QByteArray EncodeMprLines(const MCPanoramicLineList& lines, int32_t width, int32_t height)
{
    MCRecordWriter out;
    out.PutHeader(kMprLinesFile);
    out.PutUInt32(static_cast<uint32_t>(lines.Items().size()));
    out.PutInt32(width);
    out.PutInt32(height);
    for (const auto& line : lines.Items()) {
        out.PutUInt32(static_cast<uint32_t>(line->Segments().size()));
        for (const auto& segment : line->Segments())
            PutRecord(out, *segment);
        out.PutUInt32(static_cast<uint32_t>(line->Paraxials().Items().size()));
        for (const auto& paraxial : line->Paraxials().Items())
            PutRecord(out, *paraxial);
    }
    return out.Bytes();
}

MprLinesReadResult ReadMprLines(
    QIODevice& in, MCPanoramicLineList& lines, int64_t nMaxLoadBytes, MprImageBounds images)
{
    MprLinesReadResult result;
    MCRecordReader reader(in);
    if (!reader.ReadHeader(kMprLinesFile)) {
        result.m_status = MprLinesStatus::kInvalidType;
        return result;
    }
    uint32_t nLines = 0;
    int32_t width = 0, height = 0;
    if (!reader.ReadUInt32(nLines) || !reader.ReadInt32(width) || !reader.ReadInt32(height)) {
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
    int64_t nBudget = nMaxLoadBytes;
    for (uint32_t i = 0; i < nLines; ++i) {
        try {
            // The line's object and its place in the list, before they are made.
            int64_t nLineBytes = MprLineBytes();
            nBudget -= nLineBytes;
            if (nBudget < 0) {
                result.m_status = MprLinesStatus::kNoMemory;
                return result;
            }
            auto line = std::make_unique<MCPanoramicLine>();
            bool bUsable = false;
            int64_t nParaxialsLeftOut = 0;
            switch (ReadLine(
                reader, width, height, bSizeUsable, nBudget, nLineBytes, *line, bUsable, nParaxialsLeftOut)) {
            case LineRead::kShort:
                result.m_status = MprLinesStatus::kPartial;
                return result;
            case LineRead::kNoMemory:
                result.m_status = MprLinesStatus::kNoMemory;
                return result;
            case LineRead::kComplete:
                break;
            }
            // A line left out is freed: what it took goes back to the budget.
            if (!bUsable) {
                nBudget += nLineBytes;
                ++result.m_nLeftOut;
                continue;
            }
            // Taken as read: a copy would join every segment again to the end
            // of the one before it and lose the joints as they were saved.
            lines.Append(std::move(line));
            ++result.m_nAdded;
            result.m_nParaxialsLeftOut += nParaxialsLeftOut;
            result.m_nBytesHeld += nLineBytes;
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
    return ReadMprLines(file, lines, kMprMaxLoadBytes, images);
}

namespace {

const char kMsgNoLineFits[] = "The file contains no line that fits the images    ";
const char kMsgSomeLinesLeftOut[] = "Lines of the file that do not fit the images were left out    ";
const char kMsgParaxialsLeftOut[] = "Paraxial lines of the file that do not fit the images were left out    ";

// The size of the current frame's image; 0 x 0 when it has no pixels.
MprImageBounds CurrentImageSize(CHalvoraDoc& doc)
{
    const MCImage* image = doc.GetCurrentImage();
    const bool bPixels = image && image->GetRawImage();
    return {bPixels ? image->GetWidth() : 0, bPixels ? image->GetHeight() : 0};
}

QByteArray EncodeDocumentLines(CHalvoraDoc& doc)
{
    const MprImageBounds size = CurrentImageSize(doc);
    return EncodeMprLines(doc.GetPanoramicLines(), size.m_nWidth, size.m_nHeight);
}

MCStudyFileLoad LoadDocumentLines(CHalvoraDoc& doc, const QString& path)
{
    // The lines must fit the images loaded, not only the image the file
    // records: a file made on a larger study would otherwise add lines that
    // are never drawn, the last of them current.
    const MprLinesReadResult result = LoadMprLinesFile(path, doc.GetPanoramicLines(), CurrentImageSize(doc));
    MCStudyFileLoad load{result.m_status, result.m_bHeaderComplete, nullptr};
    // Lines and paraxial lines that lie outside the images are left out, and
    // the user is told rather than left to think they loaded.
    if (result.m_status == MprLinesStatus::kOk && result.m_nLeftOut > 0)
        load.pszNotice = result.m_nAdded == 0 ? kMsgNoLineFits : kMsgSomeLinesLeftOut;
    else if (result.m_status == MprLinesStatus::kOk && result.m_nParaxialsLeftOut > 0)
        load.pszNotice = kMsgParaxialsLeftOut;
    return load;
}

} // namespace

const MCStudyFile kMprLinesStudyFile{
    kMprLinesFile,
    [](CHalvoraDoc& doc) { return doc.GetCurrentPanoramicLine() != nullptr; },
    [](CHalvoraDoc& doc) { return doc.GetCurrentImage() != nullptr; },
    EncodeDocumentLines,
    LoadDocumentLines,
};
