/*
 * Holds one loaded series with the state the view, the main frame and the volume build read from
 * it. LoadSeries takes over a file-set tree, hands it to m_series, and then prepares the frames in
 * a fixed order: shared window bounds, annotation defaults and ids, title and path name, then
 * slice order and volume scales. Only after that are the view and the main frame told. Frame
 * movement and window/level changes go through m_series and end in SyncViewPage or Repaint. Every
 * state-changing entry point returns early while IsBusy() holds, so a running load or build never
 * sees its frames change or vanish.
 */
#include "study/CHalvoraDoc.h"

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "platform/FileSaving.h"
#include "platform/MCUserOptions.h"
#include "platform/StepMarks.h"
#include "study/AnnotationLists.h"
#include "study/MCDocMainFrame.h"
#include "study/MCDocView.h"
#include "study/MCLineSegment.h"
#include "study/MCPanoramicLine.h"
#include "study/ReformatSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// A double to int32, truncated toward zero and held inside the int32 range.
int32_t TruncateToInt32(double dValue)
{
    // NaN fails every comparison below, so it is caught first and becomes 0.
    if (std::isnan(dValue))
        return 0;
    const double dTruncated = std::trunc(dValue);
    // Compared before the cast, because converting an out-of-range double to int32_t is undefined;
    // 3e9 gives INT32_MAX and -2.7 truncates to -2.
    if (dTruncated >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (dTruncated <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(dTruncated);
}

// The Slice Location of a file as GetDouble reads it; false when the element is absent.
bool ReadSliceLocation(const CDicomFile& file, double& dValue)
{
    // Slice Location is element (0020,1041); a missing element leaves dValue at 0.0, so callers
    // must check the returned flag and not the value.
    const CDicomTag* pTag = file.FindTag(0x0020, 0x1041);
    dValue = pTag ? pTag->GetDouble() : 0.0;
    return pTag != nullptr;
}

// Whether the tree has a series at the indices and lists image files in it: a
// DICOMDIR's series may hold other records only (an RT PLAN, say), which the
// tree does not take for images.
bool ListsImages(const CDicomDir& tree, uint32_t nPatient, uint32_t nStudy, uint32_t nSeries)
{
    // A non-null series is taken as "has images"; a tree without that series is refused before
    // anything already shown is closed.
    return tree.FindSeries(nPatient, nStudy, nSeries) != nullptr;
}

} // namespace

// Delegates so both constructors set up the annotation defaults, the apply-to-all flags and the
// poll timer the same way.
CHalvoraDoc::CHalvoraDoc(QObject* parent)
    : CHalvoraDoc(MCUserOptions(MCUserOptions::Init::DefaultsOnly), parent)
{
}

CHalvoraDoc::CHalvoraDoc(const MCUserOptions& options, QObject* parent)
    : QObject(parent)
    , m_pAnnotationDefaults(
          std::make_shared<const MCAnnotationDefaults>(MCAnnotationDefaults::FromOptions(options)))
    , m_strTitle(QStringLiteral("Untitled"))
{
    // The options store these flags as integers; any non-zero value means apply to every frame.
    m_bApplyAnnotationsToAll = options.m_bApplyAnnotationsToAll != 0;
    m_bApplyWindowToAll = options.m_bApplyWindowToAll != 0;
    // How often a volume build on its thread is looked at.
    m_volumeBuildPoll.setInterval(10);
    // Each tick (every 10 ms once the timer runs) lets PollVolumeBuild check the worker thread on
    // this thread, so volumeBuilt() is emitted here and not on the worker.
    connect(&m_volumeBuildPoll, &QTimer::timeout, this, &CHalvoraDoc::PollVolumeBuild);
}

CHalvoraDoc::~CHalvoraDoc()
{
    // Stops and waits for a running build before the members it reads, m_series among them, are
    // destroyed.
    ReleaseVolume();
}

void CHalvoraDoc::SetProgress(MCProgress* pProgress)
{
    m_pProgress = pProgress;
    // The series loader reports through the same progress window, so both must be set together.
    m_series.SetProgress(pProgress);
}

void CHalvoraDoc::SetTitle(const QString& strTitle)
{
    m_strTitle = strTitle;
    emit titleChanged(m_strTitle);
}

void CHalvoraDoc::Repaint()
{
    if (m_pView)
        m_pView->Repaint();
}

// ---------------------------------------------------------------------------
// Loading and closing

MCSeriesLoadResult CHalvoraDoc::LoadSeries(
    CDicomDir&& tree, uint32_t nPatient, uint32_t nStudy, uint32_t nSeries)
{
    MCSeriesLoadResult result;
    // A busy document returns the default result and leaves the tree untouched, since the running
    // loop still uses the current series.
    if (IsBusy())
        return result;
    // Nothing to show is refused while the shown series is still there.
    if (!ListsImages(tree, nPatient, nStudy, nSeries)) {
        result.AddError(QString::fromLatin1(kMsgNoImages));
        return result;
    }
    // The old series must be closed before TakeOver, because the selected series and its frames
    // live in the DicomDir being replaced.
    CloseSeries();
    MarkStep("previous series closed");
    // Taken over, the tree costs no allocation: a copy made now, its
    // thousands of small blocks would grow the heap before the first file is
    // read.
    m_series.GetDicomDir().TakeOver(tree);
    MarkStep("file-set tree copied");
    result = m_series.OpenDicomDirSeries(nPatient, nStudy, nSeries);
    // A failed open and an open with no frames both end here. The tree that was taken over is
    // cleared only when a series was selected; the result is marked as not loaded either way.
    const CDicomDirSeries* pSeries = result ? m_series.GetDicomDir().GetSelectedSeries() : nullptr;
    if (pSeries == nullptr || m_series.GetFrameCount() == 0) {
        // Nothing to show: the document stays empty and the program goes on.
        if (pSeries != nullptr)
            CloseSeries();
        result.SetLoaded(false);
        return result;
    }

    // This order matters: the window bounds and annotation setup use the frames in file order, and
    // OrderBySliceLocation only reverses the display order afterwards.
    ComputeCommonWindowBounds();
    AdoptFrameAnnotations();
    ApplyTitle(*pSeries);
    OrderBySliceLocation();
    MarkStep("frames in the document");

    // The view hears of the series before the main frame binds, so the main frame's refresh sees a
    // view that already shows it.
    if (m_pView)
        m_pView->OnSeriesLoaded(*this);
    if (m_pMainFrame)
        m_pMainFrame->BindDocument(this);
    return result;
}

void CHalvoraDoc::CloseSeries()
{
    // While busy nothing is closed, so the loop that is running keeps its frames.
    if (IsBusy())
        return;
    // Nothing on the screen may go on showing the series, nor render its volume.
    if (m_pView)
        m_pView->OnSeriesClosed();
    // A build still reading the frames stops before they go.
    ReleaseVolume();
    // Clear comes after ReleaseVolume: the volume and any build thread stop reading the frames
    // before the frames are freed.
    m_series.Clear();
    if (m_pMainFrame)
        m_pMainFrame->BindDocument(this);
    // With no series there is no geometry, so the scales go back to the neutral 1, 1, 1.
    m_fVolumeScaleX = m_fVolumeScaleY = m_fVolumeScaleZ = 1.0f;
}

void CHalvoraDoc::AdoptFrameAnnotations()
{
    for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
        if (MCFrame* pFrame = m_series.GetFrame(p)) {
            // Every frame shares one defaults object and one id source, so ids stay unique across
            // all frames and reformatted images.
            pFrame->SetAnnotationDefaults(m_pAnnotationDefaults);
            pFrame->Annotations().SetIdSource(&m_annotationIds);
        }
    }
}

void CHalvoraDoc::ComputeCommonWindowBounds()
{
    // Every frame can be windowed over the range of the whole series.
    int32_t nHighestCenter = std::numeric_limits<int32_t>::min();
    // Starting at the opposite extremes makes the first frame set all four bounds. The result is
    // the union of every frame's range: centres [-100,300] and [0,500] give [-100,500].
    int32_t nLowestCenter = std::numeric_limits<int32_t>::max();
    int32_t nHighestWidth = std::numeric_limits<int32_t>::min();
    int32_t nLowestWidth = std::numeric_limits<int32_t>::max();
    bool bAny = false;
    for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
        const MCFrame* pFrame = m_series.GetFrame(p);
        if (pFrame == nullptr)
            continue;
        bAny = true;
        nHighestCenter = std::max(nHighestCenter, pFrame->GetWindowLevel().m_nHighestCenter);
        nLowestCenter = std::min(nLowestCenter, pFrame->GetWindowLevel().m_nLowestCenter);
        nHighestWidth = std::max(nHighestWidth, pFrame->GetWindowLevel().m_nHighestWidth);
        nLowestWidth = std::min(nLowestWidth, pFrame->GetWindowLevel().m_nLowestWidth);
    }
    // With no frame present the frames keep the bounds they had.
    if (!bAny)
        return;
    for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
        MCFrame* pFrame = m_series.GetFrame(p);
        if (pFrame == nullptr)
            continue;
        pFrame->SetWindowBounds(nLowestCenter, nHighestCenter, nLowestWidth, nHighestWidth);
    }
}

void CHalvoraDoc::ApplyTitle(const CDicomDirSeries& series)
{
    QString strTitle;
    // A single image is named after its file. Otherwise the title is the patient name plus the
    // series description, or else the study description; a description of only blanks counts as
    // absent.
    if (series.GetImages().size() == 1) {
        strTitle = series.GetImageFileName(0);
    } else {
        strTitle = series.GetPatientName();
        if (!series.GetSeriesDescription().trimmed().isEmpty())
            strTitle += QStringLiteral(" - ") + series.GetSeriesDescription();
        else if (!series.GetStudyDescription().trimmed().isEmpty())
            strTitle += QStringLiteral(" - ") + series.GetStudyDescription();
    }
    SetTitle(strTitle);
    // Every load names the document after its own series: the header viewer's
    // caption and export name come from it, and must not name the patient of
    // an earlier series.
    m_strPathName = series.GetFolder() + BlankReservedFileNameChars(strTitle);
}

void CHalvoraDoc::OrderBySliceLocation()
{
    // The highest Slice Location is shown first.
    double dFirst = 0.0;
    double dLast = 0.0;
    bool bHasLast = false;
    // Reads file 0 and the file at index frame count - 1 directly, not through the frame order,
    // which is still in file order at this point.
    const bool bHasFirst = m_series.GetFileCount() > 0 && ReadSliceLocation(*m_series.GetFile(0), dFirst);
    bool bLastRead = false;
    if (bHasFirst && m_series.GetFrameCount() - 1 < m_series.GetFileCount()) {
        bHasLast = ReadSliceLocation(*m_series.GetFile(m_series.GetFrameCount() - 1), dLast);
        bLastRead = true;
    }
    // If the first Slice Location is 10 and the last is 50, the order is reversed so that 50 is
    // shown first; equal values keep the file order.
    if (bLastRead && dFirst < dLast)
        m_series.ReverseFrameOrder();
    ComputeVolumeScales(bHasFirst, dFirst, bHasLast, dLast);
}

void CHalvoraDoc::ComputeVolumeScales(bool bHasFirst, double dFirst, bool bHasLast, double dLast)
{
    CDicomFile* pFile = GetCurrentFile();
    // When both values are 0.0 the Slice Locations are treated as unknown and the scales stay at
    // 1.
    if (pFile == nullptr || (dFirst == 0.0 && dLast == 0.0))
        return;
    float fDepth = 0.0f;
    if (bHasFirst && bHasLast) {
        fDepth = float(std::fabs(dLast - dFirst));
    } else {
        // Only one file carries a Slice Location: the depth is the slice step
        // times the number of steps.
        double dStep = 0.0;
        // Example: a 2.5 mm step over 41 frames gives a depth of 2.5 x 40 = 100.
        if (m_series.GetSliceStep(dStep) && m_series.GetFrameCount() > 1)
            fDepth = float(dStep * double(m_series.GetFrameCount() - 1));
    }
    double dRow = 0.0;
    double dColumn = 0.0;
    if (!pFile->GetPixelSpacing(dRow, dColumn))
        return;
    // The image is Columns wide at the column spacing and Rows high at the row spacing.
    const float fX = float(dColumn * pFile->GetColumns());
    const float fY = float(dRow * pFile->GetRows());
    // Example: 512 x 512 pixels at 0.4 mm and a depth of 100 give 204.8, 204.8 and 100, so the
    // scales are 1, 1 and about 0.49.
    const float fLargest = std::max({fX, fY, fDepth});
    // Written as a negated comparison so that a NaN largest value also returns and leaves the
    // scales as they were.
    if (!(fLargest > 0.0f))
        return;
    m_fVolumeScaleX = fX / fLargest;
    m_fVolumeScaleY = fY / fLargest;
    m_fVolumeScaleZ = fDepth / fLargest;
}

// ---------------------------------------------------------------------------
// Frames

void CHalvoraDoc::SetCurrentFrame(uint32_t nPosition)
{
    if (IsBusy())
        return;
    SetCurrentFrameNoRefresh(nPosition);
    SyncViewPage();
}

void CHalvoraDoc::SetCurrentFrameNoRefresh(uint32_t nPosition)
{
    if (IsBusy())
        return;
    // Clamped to the last frame. With no frames, count - 1 wraps to the largest uint32_t, and
    // MCSeriesVolume decides what that position means.
    m_series.SetCurrentPosition(std::min(nPosition, m_series.GetFrameCount() - 1));
}

MCFrame* CHalvoraDoc::GetCurrentFrameObject()
{
    return m_series.GetFrame(GetCurrentFrame());
}

const MCFrame* CHalvoraDoc::GetCurrentFrameObject() const
{
    return m_series.GetFrame(GetCurrentFrame());
}

MCImage* CHalvoraDoc::GetCurrentImage()
{
    MCFrame* pFrame = GetCurrentFrameObject();
    return pFrame && pFrame->GetLayer() ? pFrame->GetLayer()->GetPixels() : nullptr;
}

CDicomFile* CHalvoraDoc::GetCurrentFile()
{
    return GetFileOfFrame(GetCurrentFrame());
}

const CDicomFile* CHalvoraDoc::GetCurrentFile() const
{
    return GetFileOfFrame(GetCurrentFrame());
}

const CDicomFile* CHalvoraDoc::GetFileOfFrame(uint32_t nPosition) const
{
    // Only files are checked; frames without their own file index fall back to file 0, so callers
    // get a header whenever one exists.
    if (m_series.GetFileCount() == 0)
        return nullptr;
    const uint32_t nFile = m_series.GetFileIndexOfPosition(nPosition);
    if (nFile < m_series.GetFileCount())
        return m_series.GetFile(nFile);
    return m_series.GetFile(0);
}

CDicomFile* CHalvoraDoc::GetFileOfFrame(uint32_t nPosition)
{
    // The non-const overload reuses the const lookup and removes const only from a file this
    // document owns.
    return const_cast<CDicomFile*>(std::as_const(*this).GetFileOfFrame(nPosition));
}

const CTagArray* CHalvoraDoc::GetMergedHeader() const
{
    return m_series.GetMergedHeader();
}

// ---------------------------------------------------------------------------
// Window/level

int32_t CHalvoraDoc::GetWindowCenter(uint32_t nPosition) const
{
    const MCFrame* pFrame = m_series.GetFrame(nPosition);
    if (pFrame == nullptr)
        return 0;
    const int32_t nCenter = pFrame->GetWindowLevel().m_nCenter;
    // Stored values are turned into modality units by the frame's file rescale; before the series
    // is loaded they are returned as stored.
    const CDicomFile* pFile = m_series.IsLoaded() ? GetFileOfFrame(nPosition) : nullptr;
    return pFile ? pFile->RescaleValue(nCenter) : nCenter;
}

int32_t CHalvoraDoc::GetWindowWidth(uint32_t nPosition) const
{
    const MCFrame* pFrame = m_series.GetFrame(nPosition);
    if (pFrame == nullptr)
        return 0;
    const int32_t nWidth = pFrame->GetWindowLevel().m_nWidth;
    const CDicomFile* pFile = m_series.IsLoaded() ? GetFileOfFrame(nPosition) : nullptr;
    return pFile ? pFile->RescaleWidth(nWidth) : nWidth;
}

int32_t CHalvoraDoc::GetCurrentWindowCenter() const
{
    return GetWindowCenter(GetCurrentFrame());
}

int32_t CHalvoraDoc::GetCurrentWindowWidth() const
{
    return GetWindowWidth(GetCurrentFrame());
}

int32_t CHalvoraDoc::GetCurrentCenterMin() const
{
    const MCFrame* pFrame = GetCurrentFrameObject();
    if (pFrame == nullptr)
        return 0;
    // When not loaded the stored bound is returned. When loaded but without a file the result is
    // 0, unlike GetWindowCenter, which then falls back to the stored value.
    if (!m_series.IsLoaded())
        return pFrame->GetWindowLevel().m_nLowestCenter;
    const CDicomFile* pFile = GetCurrentFile();
    return pFile ? pFile->RescaleValue(pFrame->GetWindowLevel().m_nLowestCenter) : 0;
}

int32_t CHalvoraDoc::GetCurrentCenterMax() const
{
    const MCFrame* pFrame = GetCurrentFrameObject();
    if (pFrame == nullptr)
        return 0;
    if (!m_series.IsLoaded())
        return pFrame->GetWindowLevel().m_nHighestCenter;
    const CDicomFile* pFile = GetCurrentFile();
    return pFile ? pFile->RescaleValue(pFrame->GetWindowLevel().m_nHighestCenter) : 0;
}

int32_t CHalvoraDoc::GetCurrentWidthMax() const
{
    const MCFrame* pFrame = GetCurrentFrameObject();
    if (pFrame == nullptr)
        return 0;
    if (!m_series.IsLoaded())
        return pFrame->GetWindowLevel().m_nHighestWidth;
    const CDicomFile* pFile = GetCurrentFile();
    return pFile ? pFile->RescaleWidth(pFrame->GetWindowLevel().m_nHighestWidth) : 0;
}

void CHalvoraDoc::ToStoredWindow(int32_t& nCenter, int32_t& nWidth) const
{
    if (!m_series.IsLoaded())
        return;
    const CDicomFile* pFile = GetCurrentFile();
    if (pFile == nullptr || !pFile->HasRescale())
        return;
    const double dSlope = pFile->GetEffectiveRescaleSlope();
    const double dIntercept = pFile->GetRescaleIntercept();
    // Inverse of the rescale, rounded half up. Slope 1 and intercept -1024 turn a centre of 40
    // into (40 + 1024) + 0.5, which truncates to 1064.
    nCenter = TruncateToInt32((double(nCenter) - dIntercept) / dSlope + 0.5);
    // The width has no intercept and is made positive after adding 0.5: with a slope of -2, a
    // width of 400 gives |-199.5|, which truncates to 199.
    nWidth = TruncateToInt32(std::fabs(double(nWidth) / dSlope + 0.5));
}

void CHalvoraDoc::ApplyWindowLevel(int32_t nCenter, int32_t nWidth, bool bControlHeld)
{
    if (IsBusy())
        return;
    // The conversion happens once before the loop, so every frame receives the same stored values,
    // based on the current file's rescale.
    ToStoredWindow(nCenter, nWidth);
    if (!bControlHeld && m_series.GetFrameCount() >= 2 && m_bApplyWindowToAll) {
        // Marks the document busy in the main frame while every frame is changed; the scope ends
        // before Repaint.
        const MCDocBusyScope busy(m_pMainFrame);
        for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
            if (MCFrame* pFrame = m_series.GetFrame(p)) {
                pFrame->SetWindowLevel(nCenter, nWidth);
                // Each frame records its own history entry, so each frame can be stepped back on
                // its own.
                pFrame->PushWindowLevel();
            }
        }
    } else if (MCFrame* pFrame = GetCurrentFrameObject()) {
        pFrame->SetWindowLevel(nCenter, nWidth);
        pFrame->PushWindowLevel();
    }
    Repaint();
}

void CHalvoraDoc::SetCurrentWindowLevel(int32_t nCenter, int32_t nWidth)
{
    if (IsBusy())
        return;
    ToStoredWindow(nCenter, nWidth);
    if (MCFrame* pFrame = GetCurrentFrameObject())
        pFrame->SetWindowLevel(nCenter, nWidth);
}

// ---------------------------------------------------------------------------
// Geometry

bool CHalvoraDoc::GetPixelSpacing(double& dRowSpacing, double& dColumnSpacing) const
{
    dRowSpacing = 1.0;
    dColumnSpacing = 1.0;
    const CDicomHeader* pHeader = m_series.GetGeometryHeader();
    if (pHeader == nullptr)
        return false;
    double dRow = 0.0;
    double dColumn = 0.0;
    const bool bResult = pHeader->GetPixelSpacing(dRow, dColumn);
    // A spacing of 0 becomes 1.0 so that callers never divide by zero. The returned flag still
    // reports what the header said.
    dRowSpacing = dRow == 0.0 ? 1.0 : dRow;
    dColumnSpacing = dColumn == 0.0 ? 1.0 : dColumn;
    return bResult;
}

bool CHalvoraDoc::GetReformatPixelSpacing(double& dRowSpacing, double& dColumnSpacing) const
{
    const bool bResult = GetPixelSpacing(dRowSpacing, dColumnSpacing);
    if (m_series.GetColumnScale() != 1.0) {
        // Both spacings become the row spacing divided by the pixel scale's row factor. A row
        // spacing of 0.5 with a factor of 2 gives 0.25 for both.
        dRowSpacing /= m_series.GetPixelScale().dRow;
        dColumnSpacing = dRowSpacing;
    }
    return bResult;
}

bool CHalvoraDoc::GetSliceThickness(double& dThickness) const
{
    // 0.5 is what callers get when no header or no thickness is present.
    dThickness = 0.5;
    const CDicomHeader* pHeader = m_series.GetGeometryHeader();
    return pHeader != nullptr && pHeader->GetSliceThickness(dThickness);
}

uint32_t CHalvoraDoc::GetImageWidth()
{
    const MCImage* pImage = m_series.GetFrameImage(0);
    // A negative width is clamped to 0 before the unsigned cast; a frame without raw pixels also
    // gives 0.
    return pImage && pImage->GetRawImage() ? uint32_t(std::max(0, pImage->GetWidth())) : 0;
}

uint32_t CHalvoraDoc::GetImageHeight()
{
    const MCImage* pImage = m_series.GetFrameImage(0);
    return pImage && pImage->GetRawImage() ? uint32_t(std::max(0, pImage->GetHeight())) : 0;
}

const MCLineSegment* CHalvoraDoc::GetOrthoCutLine(int32_t nIndex) const
{
    return m_series.GetOrthoCutLines().At(nIndex);
}

MCLineSegment* CHalvoraDoc::GetOrthoCutLine(int32_t nIndex)
{
    return const_cast<MCLineSegment*>(std::as_const(*this).GetOrthoCutLine(nIndex));
}

MCPanoramicLine* CHalvoraDoc::GetCurrentPanoramicLine()
{
    return GetPanoramicLines().GetCurrent();
}

const MCPanoramicLine* CHalvoraDoc::GetCurrentPanoramicLine() const
{
    return GetPanoramicLines().GetCurrent();
}

int64_t CHalvoraDoc::GetParaxialCount() const
{
    const MCPanoramicLine* pLine = GetCurrentPanoramicLine();
    return pLine ? pLine->Paraxials().GetCount() : 0;
}

void CHalvoraDoc::AddParaxialLine(MCLineSegment* pSegment)
{
    MCPanoramicLine* pLine = GetCurrentPanoramicLine();
    if (!pLine || !pSegment)
        return;
    // Drawn by hand, it belongs to the segment it crosses: that segment's
    // edits take it along as they take the generated ones, others leave it.
    pSegment->SetOwnerSegment(pLine->SegmentCrossedBy(*pSegment, GetSeries().GetPixelScale()));
    pLine->Paraxials().AddCopy(*pSegment);
}

void CHalvoraDoc::GenerateParaxialLines(
    MCPanoramicLine& line, const MCLineSegment* pSegment, int32_t nDistance, int32_t nLength)
{
    const MCImage* image = GetCurrentImage();
    // Without decoded pixels the clip size is 0 x 0. nLength is halved before it is passed on, so
    // a length of 40 is passed as 20.
    const bool bPixels = image && image->GetRawImage();
    line.CreateParaxialLines(pSegment, bPixels ? image->GetWidth() : 0, bPixels ? image->GetHeight() : 0,
        nDistance, nLength / 2, GetSeries().GetPixelScale());
}

bool CHalvoraDoc::DeleteCurrentParaxialLine()
{
    MCPanoramicLine* pLine = GetCurrentPanoramicLine();
    if (!pLine)
        return false;
    // The removal uses the list's current index, so which line goes depends on the current
    // paraxial, not on any selection made in the view.
    pLine->Paraxials().RemoveAt(pLine->Paraxials().GetCurrentIndex());
    return true;
}

void CHalvoraDoc::DeleteCurrentPanoramicLine()
{
    MCPanoramicLineList& lines = GetPanoramicLines();
    lines.RemoveAt(lines.GetCurrentIndex());
}

// ---------------------------------------------------------------------------
// The view's page

void CHalvoraDoc::SyncViewPage()
{
    if (IsBusy())
        return;
    int32_t nFirst = 0;
    int32_t nCells = 0;
    // Without a view or a page, first and cells are both 0, and the page is neither read nor
    // moved.
    const bool bHasPage = m_pView && m_pView->GetFourFramePage(nFirst, nCells);
    if (!bHasPage)
        nFirst = nCells = 0;
    const int64_t nPosition = GetCurrentFrame();
    // With the page at 4 and 4 cells, position 2 moves the page's first frame to 2, and position 9
    // moves it to 9 - 4 + 1 = 6. Positions 4 to 7 leave the page where it is.
    if (nPosition < int64_t(nFirst) + nCells && nPosition < nFirst)
        nFirst = int32_t(nPosition);
    else if (nPosition >= int64_t(nFirst) + nCells)
        nFirst = int32_t(nPosition - nCells + 1);
    if (bHasPage)
        m_pView->SetFourFramePageFirst(nFirst);
    // Frames are released after the page has moved, so the frames about to be shown are never
    // released.
    ReleaseFramesOutsidePage();
    // The OrthoMPR crosshairs follow the new current frame before the main frame and the view
    // redraw.
    m_series.UpdateOrthoPositions();
    if (m_pMainFrame)
        m_pMainFrame->SyncCurrentFrame();
    if (m_pView)
        m_pView->OnCurrentFrameChanged();
    Repaint();
}

void CHalvoraDoc::ReleaseFramesOutsidePage()
{
    if (m_pView == nullptr || m_series.GetFrameCount() == 0)
        return;
    int32_t nFirst = 0;
    int32_t nCells = 0;
    if (!m_pView->GetFourFramePage(nFirst, nCells))
        nFirst = nCells = 0;
    const int64_t nFrames = m_series.GetFrameCount();
    auto release = [this](int64_t p) {
        MCFrame* pFrame = m_series.GetFrame(uint32_t(p));
        if (pFrame == nullptr || !pFrame->GetLayer())
            return;
        pFrame->GetLayer()->DeleteBitmap();
        pFrame->GetLayer()->ReleasePixels();
    };
    // The page and the one frame after it keep theirs.
    const int64_t nBefore = std::min<int64_t>(nFirst, nFrames - 1);
    for (int64_t p = 0; p < nBefore; ++p)
        release(p);
    // Starts one past the page's end. With the page at 4 and 4 cells, frames 4 to 8 keep their
    // pixels and frames 0 to 3 and 9 onward are released.
    for (int64_t p = std::max<int64_t>(0, int64_t(nFirst) + nCells + 1); p < nFrames; ++p)
        release(p);
}

// ---------------------------------------------------------------------------
// Commands

void CHalvoraDoc::OnFirstFrame()
{
    if (IsBusy())
        return;
    m_series.SetCurrentPosition(0);
    // The view's layout goes back to its own first page before SyncViewPage places the page around
    // frame 0.
    if (m_pView)
        m_pView->ResetCurrentLayoutFirst();
    SyncViewPage();
}

void CHalvoraDoc::OnPreviousFrame()
{
    if (IsBusy())
        return;
    const uint32_t nCurrent = GetCurrentFrame();
    // At frame 0 the position stays, but the page is still synced and the view repainted.
    if (nCurrent > 0)
        m_series.SetCurrentPosition(nCurrent - 1);
    SyncViewPage();
}

void CHalvoraDoc::OnNextFrame()
{
    if (IsBusy())
        return;
    // The +1 is clamped to the last frame; without frames the position is left alone.
    if (m_series.GetFrameCount() > 0)
        m_series.SetCurrentPosition(std::min(GetCurrentFrame() + 1, m_series.GetFrameCount() - 1));
    SyncViewPage();
}

void CHalvoraDoc::OnLastFrame()
{
    if (IsBusy())
        return;
    if (m_series.GetFrameCount() > 0)
        m_series.SetCurrentPosition(m_series.GetFrameCount() - 1);
    SyncViewPage();
}

MCBuildStatus CHalvoraDoc::OnInvertFrameOrder()
{
    if (IsBusy())
        return {};
    const size_t nFrames = m_series.GetFrameOrder().size();
    if (nFrames < 2)
        return {};
    m_series.ReverseFrameOrder();
    // The frame shown stays current at its new position: the axial cell
    // shows the same anatomy, and the OrthoMPR centre stays on its voxel.
    const uint32_t nCurrent = GetCurrentFrame();
    // With 10 frames, current position 3 becomes 10 - 1 - 3 = 6, which still shows the same image.
    if (nCurrent < nFrames)
        m_series.SetCurrentPosition(uint32_t(nFrames - 1 - nCurrent));
    // The annotations are mirrored before the planes are rebuilt, so the rebuilt reformatted
    // images and their drawings match.
    MirrorReformattedAnnotations();
    // The centre is rebuilt as stored, not moved, because the frame under it keeps its voxel; the
    // status holds the messages from the rebuild.
    const MCBuildStatus status = m_series.ComputeOrthoMprAt(m_series.GetOrthoMpr().m_ptCenter, false);
    // Moves the four-frame page to the current frame and repaints.
    SyncViewPage();
    return status;
}

void CHalvoraDoc::MirrorReformattedAnnotations()
{
    // The panoramic and paraxial images are cut across the frames in display
    // order: they turn upside down with the order, and what is drawn on them
    // turns with them. Display position p is row p x h / n of an image h rows
    // high, so its mirror p' = n - 1 - p is row (n - 1) x h / n less that.
    const double dFrames = double(m_series.GetFrameCount());
    const double dScale = m_series.GetSliceScale();
    const MCPanoramicLineList& lines = m_series.GetPanoramicLines();
    ForEachAnnotationList(m_series, [&](const MCAnnotationListId& id, MCAnnotationList& list) {
        // Frame lists are left alone: a frame's own image does not flip when the order is
        // reversed.
        if (id.owner == AnnotationListOwner::kFrame)
            return;
        // The list's line index is trusted to name an existing panoramic line.
        const MCPanoramicLine& line = *lines.At(id.nLine);
        const int32_t nHeight
            = GetReformatHeight(m_series.GetFrameCount(), dScale, line.GetShiftX(), line.GetShiftY());
        // Example: with 100 frames and an image 200 rows high the sum is 99 x 200 / 100 = 198. Row
        // 0 maps to 198, which is the row of position 99.
        const double dRowSum = (dFrames - 1.0) * double(nHeight) / dFrames;
        for (MCAnnotation* item : list.Items())
            if (item)
                item->MirrorRows(dRowSum);
    });
}

bool CHalvoraDoc::CanFirstFrame() const
{
    // Previous Frame uses the same rule: the command is off at frame 0.
    return !IsBusy() && GetCurrentFrame() != 0;
}

bool CHalvoraDoc::CanNextFrame() const
{
    if (IsBusy())
        return false;
    const std::vector<FrameOrderEntry>& order = m_series.GetFrameOrder();
    // Only frames marked as shown after the current position count, so a tail of hidden frames
    // turns Next and Last off.
    for (size_t p = size_t(GetCurrentFrame()) + 1; p < order.size(); ++p) {
        if (order[p].m_bShown)
            return true;
    }
    return false;
}

bool CHalvoraDoc::CanInvertFrameOrder() const
{
    return !IsBusy() && m_series.GetFrameCount() >= 2;
}

bool CHalvoraDoc::CanSaveAsImage()
{
    // GetCurrentImage may decode pixels on demand, which is why this method is not const.
    return !IsBusy() && GetCurrentImage() != nullptr;
}
