#pragma once

// The loaded series: the files of one series of a file-set tree, read into
// CDicomFile objects, ordered by Instance Number and cut into one MCFrame per
// frame; the merged header (the elements every file shares); the display order
// of the frames with the current display position; the panoramic lines drawn on
// the series; and the OrthoMPR state and images.
//
// The document embeds exactly one; the view, printing and the information bar
// read it through the document. Opening a series shows a progress window and
// may choose memory-saving mode (frames decoded on demand) when the series is
// larger than the available memory.

#include "platform/PlatformTypes.h"
#include "study/CDicomDir.h"
#include "study/MCBuildStatus.h"
#include "study/MCPanoramicLineList.h"
#include "study/MCProgress.h"
#include "study/MCSegmentList.h"
#include "study/MCSeriesLoadReport.h"
#include "study/MCSeriesLoadResult.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

class CDicomFile;
class CDicomHeader;
class MCFrame;
class MCFrameArena;
class MCImage;
class MCLineSegment;
class MCPanoramicLine;
class MCProgress;
class MCWorkerPool;

// One display position: the index of the frame shown there (GetFrameByIndex), and
// whether the position is shown.
struct FrameOrderEntry {
    int32_t m_nFrameIndex = 0;
    uint8_t m_bShown = 1;
};

// The two OrthoMPR images (GetMprFrame), named by the section they show for
// an axial series in the standard orientation (anterior at the top of the
// axial image, as its orientation letters show): the coronal plane is cut
// along the axial image's left-right line (kCutCoronalPlane), the sagittal
// plane along its anterior-posterior line (kCutSagittalPlane).
enum OrthoMprPlane : int32_t {
    kOrthoCoronal = 0,
    kOrthoSagittal = 1,
    kOrthoPlaneCount, // the number of planes
};

// The name of an OrthoMPR plane as captions, printed labels and file names
// show it: "Coronal", "Sagittal"; empty for other values.
inline const char* OrthoPlaneName(int32_t nPlane)
{
    switch (nPlane) {
    case kOrthoCoronal:
        return "Coronal";
    case kOrthoSagittal:
        return "Sagittal";
    default:
        return "";
    }
}

// Where the last OrthoMPR build put its planes: the centre in the axial
// image, the crosshair in the coronal and in the sagittal image, and the
// three angles in degrees.
struct MCOrthoMprState {
    MPoint m_ptCenter;
    MPoint m_ptCoronal;
    MPoint m_ptSagittal;
    double m_dAxialAngle = 0.0;
    double m_dCoronalAngle = 0.0;
    double m_dSagittalAngle = 0.0;
};

// The crosshair in the image of an OrthoMprPlane; the centre for other values.
inline MPoint OrthoCrosshair(const MCOrthoMprState& state, int32_t nPlane)
{
    switch (nPlane) {
    case kOrthoCoronal:
        return state.m_ptCoronal;
    case kOrthoSagittal:
        return state.m_ptSagittal;
    default:
        return state.m_ptCenter;
    }
}

// The six OrthoMPR cut lines, indices of GetOrthoCutLines().
enum OrthoCutLine : int32_t {
    kCutCoronalPlane = 0,
    kCutSagittalPlane = 1,
    kCutCoronalLevel = 2,
    kCutCoronalCross = 3,
    kCutSagittalLevel = 4,
    kCutSagittalCross = 5,
};

// The cut lines of each OrthoMPR plane, by OrthoMprPlane: the line in the
// axial image along which the plane is cut, and the line drawn across the
// plane's own image through its crosshair, which is where plane crossedBy
// cuts it.
struct OrthoPlaneCuts {
    OrthoCutLine nAxialLine;
    OrthoCutLine nCrossLine;
    OrthoMprPlane nCrossedBy;
};
inline constexpr OrthoPlaneCuts kOrthoPlaneCuts[] = {
    {kCutCoronalPlane, kCutCoronalCross, kOrthoSagittal},
    {kCutSagittalPlane, kCutSagittalCross, kOrthoCoronal},
};
static_assert(
    std::size(kOrthoPlaneCuts) == size_t(kOrthoPlaneCount), "each OrthoMPR plane needs its cut lines");

// Message texts of the loader, exactly as shown.
inline constexpr char kMsgNoSeriesFile[] = "DICOM File(s) not found";
inline constexpr char kMsgNoFileRead[] = "DICOM file(s) not found    ";
inline constexpr char kMsgFilesMissing[] = "%d file(s) not found    ";
inline constexpr char kMsgMemoryAllocation[] = "Memory allocation error    ";
inline constexpr char kMsgNoImages[] = "The series contains no images    ";
inline constexpr char kProgressOpeningFile[] = "Opening file %d from %d...";
// While the frames of multi-frame files are decoded, the progress counts them.
inline constexpr char kProgressOpeningFrame[] = "Opening frame %d from %d...";
// The notice when a series opens memory-saving mode: the series' estimate and
// the available memory in MB; without a figure for the memory, the second.
inline constexpr char kMsgMemorySaving[]
    = "The series needs about %1 MB of memory and %2 MB are available: its "
      "images are read from their files when they are shown (memory-saving "
      "mode).    ";
inline constexpr char kMsgMemorySavingUnknown[]
    = "The available memory cannot be read: the images of the series are "
      "read from their files when they are shown (memory-saving mode).    ";

class MCSeriesVolume {
public:
    MCSeriesVolume();
    ~MCSeriesVolume();
    MCSeriesVolume(const MCSeriesVolume&) = delete;
    MCSeriesVolume& operator=(const MCSeriesVolume&) = delete;

    // Deletes files, frames, the merged header and the OrthoMPR images; counts,
    // current file and position to 0, not loaded; the panoramic lines and cut
    // lines cleared, the OrthoMPR state zeroed. The memory-saving flag and the
    // tree copy stay.
    void Clear();

    // Opens the series (patient, study, series) of GetDicomDir(), which the
    // caller has filled. Loaded when at least one file was loaded and it has
    // frames; the messages for the user (see the texts above) come with the
    // result, nothing is shown here. The progress window is gone on every
    // return.
    MCSeriesLoadResult OpenDicomDirSeries(uint32_t nPatient, uint32_t nStudy, uint32_t nSeries);
    // Orders the files by the number in their Instance Number texts; unchanged
    // when a file has none.
    void SortByInstanceNumber();

    // The frame at a display position; null out of range.
    MCFrame* GetFrame(uint32_t nPosition);
    const MCFrame* GetFrame(uint32_t nPosition) const;
    // Its bitmap (built on first request, with its overlays when bWithOverlays;
    // owned by the layer) and its pixels (decoded on demand, owned by the
    // layer); null out of range or without a layer.
    QImage* GetFrameBitmap(uint32_t nPosition, bool bWithOverlays);
    MCImage* GetFrameImage(uint32_t nPosition);
    // Index into m_files of the file that holds the frame shown at a display
    // position (through the frame order); 0 when there is none.
    uint32_t GetFileIndexOfPosition(uint32_t nPosition) const;

    // The current display position as it is shown: the position made current
    // last, or the first shown position when that one is hidden (the position
    // itself when none is shown). Changes nothing.
    uint32_t GetCurrentFrame() const;
    // Makes a display position current, with the file that holds its frame;
    // nothing out of range.
    void SetCurrentPosition(uint32_t nPosition);

    // Distance between consecutive slices in mm from the first and last file's
    // Slice Locations, else their Image Positions; false (output untouched) with
    // fewer than two files or a spacing of 0.
    bool GetSliceSpacing(double& dSpacing) const;
    // Height of one frame step in mm: the slice spacing, else the slice
    // thickness of the merged header (current file without one); false when
    // neither is known or it is 0.
    bool GetSliceStep(double& dStep) const;
    // Height of one frame step in the unit of the reformatted images (the
    // finer in-plane spacing, GetPixelScale), their vertical scale and the
    // rows per frame the OrthoMPR drag maps back: GetSliceStep / that spacing;
    // 1 without a usable row spacing (none, 0, negative) or a slice step.
    double GetSliceScale() const;
    // Width of one column in units of the row pixel spacing (column spacing /
    // row spacing): the shape the frames' pixels are shown in; 1 without a
    // usable pair of spacings (either missing, 0, negative or out of range)
    // and for frames with a Pixel Aspect Ratio, which the decoder has resized
    // by it.
    double GetColumnScale() const;
    // The frames' pixel in units of the finer in-plane spacing (from
    // GetColumnScale): the horizontal and in-plane scale of every reformatted
    // image, whose width is its line's length in that unit, and the pixels the
    // paraxial lines are measured in. So no column or row of the frames is
    // lost to a reformatted image.
    MCPixelScale GetPixelScale() const;
    // The header that pixel spacing and slice thickness come from: the merged
    // header, else the current file; null when not loaded.
    const CDicomHeader* GetGeometryHeader() const;

    // Reformatted images (new images that the caller owns; null when nothing
    // can be built). An image that could not be made for lack of memory adds
    // its message to status; nothing is shown here. The image along a
    // segment: one column per raster point, one row per frame, stretched to
    // the segment's length and the stack's height in row-spacing units, which
    // are stored in the segment.
    std::unique_ptr<MCImage> ReformatAlongSegment(
        MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, MCBuildStatus& status);
    // The images of a panoramic line's segments side by side; sets each
    // contributing segment's column scale.
    std::unique_ptr<MCImage> BuildPanoramicImage(MCPanoramicLine* pLine, MCBuildStatus& status);
    // The OrthoMPR image cut along cut line nPlane (an OrthoMprPlane); a
    // preview is not stretched.
    std::unique_ptr<MCImage> BuildOrthoImage(int32_t nPlane, bool bPreview, MCBuildStatus& status);
    // The six cut lines and the OrthoMPR state for a centre and three angles,
    // then both OrthoMPR frames, built on the two OrthoMPR workers and put
    // into the series on the calling thread. Both frames are in place when it
    // returns; a plane that could not be made is missing and has its message
    // in the result.
    MCBuildStatus ComputeOrthoMpr(
        int32_t x, int32_t y, double dAxialAngle, double dCoronalAngle, double dSagittalAngle, bool bPreview);
    // The same through a centre with the angles of the last build.
    MCBuildStatus ComputeOrthoMprAt(MPoint centre, bool bPreview);

    // OrthoMPR state back to the centre of the first image with all angles 0,
    // with both planes built in full.
    MCBuildStatus ResetOrthoMpr();
    // After a change of the current frame: the two crosshair points (nothing
    // while fewer than two cut lines exist).
    void UpdateOrthoPositions();

    // The available-memory figure in MB that chooses memory-saving mode
    // (GetAvailablePhysicalMemoryMB unless replaced by tests); empty when it
    // is not known.
    void SetMemoryQuery(std::function<std::optional<double>()> query) { m_memoryQuery = std::move(query); }
    std::optional<double> QueryAvailableMemoryMB() const
    {
        return m_memoryQuery ? m_memoryQuery() : std::nullopt;
    }
    // The progress window of the reading loop (not owned; null for none).
    void SetProgress(MCProgress* pProgress) { m_pProgress = pProgress; }
    // True while OpenDicomDirSeries runs (it lets events run between files).
    bool IsLoading() const { return m_bLoading; }
    // Threads that read and decode the files of a series: 0 (the default) for
    // one per processor up to 16, 1 to read them one after the other on the
    // calling thread (set by tests and benchmarks).
    void SetLoadWorkers(int nWorkers) { m_nLoadWorkers = nWorkers; }
    int GetLoadWorkers() const;
    // Tests: runs on the thread that reads image nImage of the series (in the
    // series' image order), before the file is read.
    void SetFileReadHook(std::function<void(size_t nImage)> hook) { m_fileReadHook = std::move(hook); }
    // Tests: runs on the thread that decodes frame nFrame of image nImage of
    // the series, before it is decoded, when the frames of that file are
    // decoded as jobs of their own (several frames that a codec decodes, the
    // frames decoded at load).
    void SetFrameDecodeHook(std::function<void(size_t nImage, uint32_t nFrame)> hook)
    {
        m_frameDecodeHook = std::move(hook);
    }
    // Starts the load workers now (the program does once its main window is
    // up), so that the first series opened does not wait for them; each makes
    // its memory for data sets present on its own thread, and the caller does
    // not wait for that. They are kept from one load to the next.
    void PrepareLoadWorkers();
    // Why the frame at a display position has no image; empty when it has one
    // (it is decoded first when it is not yet) or there is no frame there.
    QString GetFrameDecodeError(uint32_t nPosition);

    // ---- the loaded files ------------------------------------------------------
    // True from the start of a load that found files until Clear.
    bool IsLoaded() const { return m_bLoaded; }
    uint32_t GetFileCount() const { return m_nFiles; }
    // The file at an index of the load order; null out of range.
    CDicomFile* GetFile(uint32_t nFile);
    const CDicomFile* GetFile(uint32_t nFile) const;
    // Index of the file holding the current frame (kept with fewer than two
    // files at 0).
    int32_t GetCurrentFileIndex() const { return m_nCurrentFile; }
    // The elements every file shares; null when not loaded.
    const CDicomFile* GetMergedHeader() const { return m_pMergedHeader.get(); }
    // The tree the series is opened from; OpenDicomDirSeries selects in it.
    CDicomDir& GetDicomDir() { return m_dicomDir; }
    // Memory-saving mode: once on, every later series is opened in it (set
    // by the load; SetMemorySaving: tests).
    bool IsMemorySaving() const { return m_bMemorySaving; }
    void SetMemorySaving(bool bMemorySaving) { m_bMemorySaving = bMemorySaving; }
    // A series built in memory (tests): a file appended to the load order,
    // and the merged header, which marks the series loaded.
    void AppendFile(std::unique_ptr<CDicomFile> pFile);
    void SetMergedHeader(std::unique_ptr<CDicomFile> pMerged);

    // ---- frames and their display order ------------------------------------------
    uint32_t GetFrameCount() const { return m_nFrames; }
    // The frame at an index of the load order (not a display position); null
    // out of range.
    MCFrame* GetFrameByIndex(size_t nIndex);
    const MCFrame* GetFrameByIndex(size_t nIndex) const;
    // One entry per display position: the frame shown there and whether the
    // position is shown.
    const std::vector<FrameOrderEntry>& GetFrameOrder() const { return m_frameOrder; }
    // Shows or hides a display position (nothing out of range; tests: the
    // program shows every position).
    void SetPositionShown(uint32_t nPosition, bool bShown);
    // A frame appended to the load order and shown at the next display
    // position (a series built in memory).
    void AppendFrame(std::unique_ptr<MCFrame> pFrame);
    // Exchanges the frames of positions i and n - 1 - i; the current file
    // follows the current position.
    void ReverseFrameOrder();

    // ---- OrthoMPR -----------------------------------------------------------------
    // The frame of an OrthoMprPlane; null before a build or out of range.
    MCFrame* GetMprFrame(int32_t nPlane);
    const MCFrame* GetMprFrame(int32_t nPlane) const;
    // The six cut lines (OrthoCutLine) of the last build.
    const MCSegmentList& GetOrthoCutLines() const { return m_orthoCutLines; }
    // Centre, crosshairs and angles of the last build.
    const MCOrthoMprState& GetOrthoMpr() const { return m_orthoMpr; }

    // ---- dental lines ---------------------------------------------------------------
    MCPanoramicLineList& GetPanoramicLines() { return m_panoramicLines; }
    const MCPanoramicLineList& GetPanoramicLines() const { return m_panoramicLines; }

private:
    // What a load worker made of a file besides the file, on the thread that
    // read it: its frames, the number it is ordered by, and the texts the
    // series takes from it.
    struct FileLoad {
        std::vector<std::unique_ptr<MCFrame>> frames;
        std::optional<int64_t> instanceNumber;
        QString strImageType;
        QString strFrameOfReferenceUid;
    };
    // OpenDicomDirSeries: true when loaded, the messages in result.
    bool OpenSelectedSeries(uint32_t nPatient, uint32_t nStudy, uint32_t nSeries, MCSeriesLoadResult& result);
    // Reads the files of the series on the load workers, with their frames
    // (fileLoads goes along m_files); false (volume cleared, message in
    // result) on an allocation failure.
    bool ReadSeriesFiles(CDicomDirSeries& series, MCWorkerPool& workers, std::vector<FileLoad>& fileLoads,
        MCSeriesLoadResult& result);
    // One file as a load worker reads it: the file with what was made of it,
    // or why there is none.
    struct FileRead {
        std::unique_ptr<CDicomFile> pFile;
        FileLoad made; // goes before its file
        bool bMissing = false;
        bool bNoMemory = false;
        QString strLoadError; // why a file that is there was not read
    };
    // Reads the file at strPath into read (its frames decoded now unless
    // bDeferred, into pArena when given; the frames of a file of several
    // frames that a codec decodes are left to DecodeFramesApart while
    // apartFiles, counted down, allows); false when memory ran out, which
    // stops the further files.
    static bool ReadOneFile(const QString& strPath, const QByteArray& fileSetRoot, bool bDeferred,
        MCFrameArena* pArena, std::atomic<int>& apartFiles, FileRead& read);
    // The frames ReadOneFile left to be decoded, as jobs of their own on the
    // workers (the progress counts them), then each such file's frames
    // made; false when memory ran out.
    bool DecodeFramesApart(
        std::vector<FileRead>& reads, MCWorkerPool& workers, std::optional<MCProgressScope>& progress);
    // Takes the files read, in image order, into m_files and fileLoads,
    // noting those missing or unreadable in the load report and filling in the
    // series' frame of reference and image types from the files.
    void TakeFileReads(
        CDicomDirSeries& series, std::vector<FileRead>& reads, std::vector<FileLoad>& fileLoads);
    // m_files and their frames by Instance Number (see SortByInstanceNumber).
    void SortByInstanceNumber(std::vector<FileLoad>& fileLoads);
    // The frames of m_files in their order; false when memory runs out (the
    // caller clears the volume and reports it).
    bool TakeFrames(std::vector<FileLoad>& fileLoads);
    // The load workers, started when there are none or their number changed
    // (without workers the calling thread does the work).
    MCWorkerPool& LoadWorkers();
    bool BuildMergedHeader();
    // Clears the volume and adds the message (error icon) to result; false.
    bool Fail(MCSeriesLoadResult& result, const char* pszMessage);
    bool Fail(MCSeriesLoadResult& result, const QString& strMessage);
    // Notes every loaded file whose frames could not all be decoded; true when
    // at least one frame of the series has an image.
    bool ReportUndecodableFiles(const CDicomDirSeries& series);

    std::function<std::optional<double>()> m_memoryQuery;
    std::function<void(size_t)> m_fileReadHook;
    std::function<void(size_t, uint32_t)> m_frameDecodeHook;
    // The notice of memory-saving mode, for the result of the next load that
    // succeeds.
    QString m_strMemorySavingNotice;
    MCProgress* m_pProgress = nullptr;
    bool m_bLoading = false;
    // The two OrthoMPR workers, started by the first build and kept.
    std::unique_ptr<MCWorkerPool> m_pOrthoWorkers;
    int m_nLoadWorkers = 0;
    std::unique_ptr<MCWorkerPool> m_pLoadWorkers;
    MCSeriesLoadReport m_loadReport;

    // m_nCurrentFile from m_nCurrentFrame (nothing with fewer than two files).
    void UpdateCurrentFile();

    uint32_t m_nFiles = 0;
    int32_t m_nCurrentFile = 0;
    bool m_bLoaded = false;
    std::vector<std::unique_ptr<CDicomFile>> m_files;
    std::unique_ptr<CDicomFile> m_pMergedHeader;
    CDicomDir m_dicomDir;
    uint32_t m_nFrames = 0;
    uint32_t m_nCurrentFrame = 0;
    std::vector<std::unique_ptr<MCFrame>> m_frames;
    std::unique_ptr<MCFrame> m_mprFrames[kOrthoPlaneCount];
    std::vector<FrameOrderEntry> m_frameOrder;
    MCOrthoMprState m_orthoMpr;
    MCPanoramicLineList m_panoramicLines;
    MCSegmentList m_orthoCutLines;
    bool m_bMemorySaving = false;
};

// Whether a series whose memory estimate is nEstimate bytes is opened in
// memory-saving mode when availableMB are available: when it does not fit, or
// nothing is known about the memory. pNotice then gets the text that tells the
// user (kMsgMemorySaving, kMsgMemorySavingUnknown).
bool SeriesNeedsMemorySaving(uint64_t nEstimate, std::optional<double> availableMB, QString* pNotice);

// Whether the files' headers and the frames of a series in memory-saving mode
// (nNeed bytes, MSeriesMemoryNeed) fit into availableMB: when they do not, the
// series is refused with kMsgMemoryAllocation. A few megabytes always fit, and
// everything does when nothing is known about the memory.
bool MemorySavingFits(uint64_t nNeed, std::optional<double> availableMB);

// The merged header's rule: removes from merged (a copy of the data set of
// files[0]) each element of files[0] that some other file lacks or holds
// otherwise (TagsEqual) in its first element of that tag, one RemoveTag per
// such element, in files[0]'s order. The files are compared on the workers
// when given. Throws std::bad_alloc.
void RemoveTagsNotShared(CDicomHeader& merged, const std::vector<std::unique_ptr<CDicomFile>>& files,
    MCWorkerPool* pWorkers = nullptr);

// The path of image i of a series: the series' folder followed by the image's
// file name.
QString GetSeriesImagePath(const CDicomDirSeries& series, size_t nImage);
