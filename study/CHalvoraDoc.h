#pragma once

// The single document: the loaded series (MCSeriesVolume) and the normalised
// volume that the 3D rendering draws, with the operations the view, the
// main frame, printing and the header viewer call: load and close a series,
// move the current frame, read and set window/level in modality units, read
// geometry, build the volume, the frame navigation and Invert Frame Order
// commands, and the annotation operations.
//
// A plain QObject owned by the application; it is never serialised. It reaches
// the view and the main frame only through MCDocView and MCDocMainFrame (which
// also shows that the user is kept waiting) and its progress through
// MCProgress; the messages of a load come with its result.
//
// Series loading and the synchronous volume build let events run between
// steps: while one runs the document refuses to load, close, build again,
// change the current frame, invert the order or change window/level, so
// nothing is freed or moved under the running loop. The volume the view asks
// for after a load is built on a thread of its own while the user goes on
// working; closing the series (and so every load) stops it and waits for it.
//
// The implementation is spread by concern: CHalvoraDoc.cpp (loading, frames,
// window/level, geometry), CHalvoraDocVolume.cpp (the volume for 3D),
// CHalvoraDocAnnotations.cpp (annotation operations).

#include "imaging/MCAnnotation.h"
#include "platform/Memory.h"
#include "study/MCFrameVolume.h"
#include "study/MCSeriesVolume.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class CDicomFile;
class CDicomTag;
class CTagArray;
class MCDocMainFrame;
class MCDocView;
class MCFrame;
class MCImage;
class MCLineSegment;
class MCProgress;
class MCUserOptions;

class CHalvoraDoc : public QObject {
    Q_OBJECT
public:
    // A document that starts from the options' defaults.
    explicit CHalvoraDoc(QObject* parent = nullptr);
    // A document that starts from the options its owner gives: whether
    // annotations and window/level go to every frame, and what new annotations
    // start with.
    explicit CHalvoraDoc(const MCUserOptions& options, QObject* parent = nullptr);
    ~CHalvoraDoc() override;

    // ---- neighbours (not owned; null for none) ------------------------------
    void SetView(MCDocView* pView) { m_pView = pView; }
    MCDocView* GetView() const { return m_pView; }
    void SetMainFrame(MCDocMainFrame* pMainFrame) { m_pMainFrame = pMainFrame; }
    // The progress window of the series loader and the volume build.
    void SetProgress(MCProgress* pProgress);

    // ---- loading --------------------------------------------------------------
    // Closes the current series, takes the tree over (it is left empty unless
    // the load is refused before the current series is closed) and opens its
    // series (patient, study, series). Loaded when a series with frames was
    // loaded; the messages for the user come with the result (shown by the
    // caller, after the view has been told of the series).
    MCSeriesLoadResult LoadSeries(CDicomDir&& tree, uint32_t nPatient, uint32_t nStudy, uint32_t nSeries);
    void CloseSeries();
    // True while a series is being loaded or the volume built.
    bool IsBusy() const { return m_bBusy || m_series.IsLoading(); }

    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& strTitle);
    const QString& GetPathName() const { return m_strPathName; }

    // ---- the series ------------------------------------------------------------
    MCSeriesVolume& GetSeries() { return m_series; }
    const MCSeriesVolume& GetSeries() const { return m_series; }

    // ---- frames ---------------------------------------------------------------
    uint32_t GetFrameCount() const { return m_series.GetFrameCount(); }
    // min(position, frame count - 1) becomes current, then SyncViewPage.
    void SetCurrentFrame(uint32_t nPosition);
    // The same without SyncViewPage.
    void SetCurrentFrameNoRefresh(uint32_t nPosition);
    // The current display position as shown (MCSeriesVolume::GetCurrentFrame).
    uint32_t GetCurrentFrame() const { return m_series.GetCurrentFrame(); }
    MCFrame* GetCurrentFrameObject();
    const MCFrame* GetCurrentFrameObject() const;
    // Pixels of the current frame (decoded on demand).
    MCImage* GetCurrentImage();
    // The file holding the frame shown at the current position / at a position
    // (through the frame order); the first file when none qualifies; null
    // without files.
    CDicomFile* GetCurrentFile();
    const CDicomFile* GetCurrentFile() const;
    CDicomFile* GetFileOfFrame(uint32_t nPosition);
    const CDicomFile* GetFileOfFrame(uint32_t nPosition) const;
    // The merged header of the loaded series; null without one.
    const CTagArray* GetMergedHeader() const;

    // ---- window/level, in modality units ----------------------------------------
    int32_t GetWindowCenter(uint32_t nPosition) const;
    int32_t GetWindowWidth(uint32_t nPosition) const;
    int32_t GetCurrentWindowCenter() const;
    int32_t GetCurrentWindowWidth() const;
    int32_t GetCurrentCenterMin() const;
    int32_t GetCurrentCenterMax() const;
    int32_t GetCurrentWidthMax() const;
    // To every frame (with a history entry each) when the apply-to-all flag is
    // set, there are two frames or more and Ctrl is not held (as the input
    // event that applies it says); else to the current frame. Then a repaint.
    void ApplyWindowLevel(int32_t nCenter, int32_t nWidth, bool bControlHeld);
    // The current frame only, without history entry and without repaint.
    void SetCurrentWindowLevel(int32_t nCenter, int32_t nWidth);
    // Modality units to stored values by the current file's rescale.
    void ToStoredWindow(int32_t& nCenter, int32_t& nWidth) const;

    // ---- geometry ---------------------------------------------------------------
    // Row and column spacing of the merged header (current file without one);
    // values of 0 become 1.0; not loaded: both 1.0 and false.
    bool GetPixelSpacing(double& dRowSpacing, double& dColumnSpacing) const;
    // The same for the pixels of a reformatted image (panoramic, paraxial,
    // OrthoMPR plane), which are as wide as they are high: the finer of the
    // two spacings twice (MCSeriesVolume::GetPixelScale), unless the series'
    // column scale is 1 (MCSeriesVolume::GetColumnScale), which leaves the
    // spacings as they are.
    bool GetReformatPixelSpacing(double& dRowSpacing, double& dColumnSpacing) const;
    // 0.5 first; not loaded: false.
    bool GetSliceThickness(double& dThickness) const;
    // Size of the image at display position 0; 0 without one.
    uint32_t GetImageWidth();
    uint32_t GetImageHeight();
    MCLineSegment* GetOrthoCutLine(int32_t nIndex);
    const MCLineSegment* GetOrthoCutLine(int32_t nIndex) const;

    // ---- panoramic and paraxial lines ----------------------------------------------
    // The panoramic lines drawn on the series, with the current one.
    MCPanoramicLineList& GetPanoramicLines() { return m_series.GetPanoramicLines(); }
    const MCPanoramicLineList& GetPanoramicLines() const { return m_series.GetPanoramicLines(); }
    // The current panoramic line; null without one.
    MCPanoramicLine* GetCurrentPanoramicLine();
    const MCPanoramicLine* GetCurrentPanoramicLine() const;
    // The count of the current panoramic line's paraxial lines (0 without a
    // current line).
    int64_t GetParaxialCount() const;
    // Appends a copy of the segment to the current panoramic line's paraxial
    // lines, where it becomes current; the segment, which the caller keeps,
    // is given as its owner the segment it crosses (MCPanoramicLine::
    // SegmentCrossedBy; -1 for none, which no segment edit removes). Nothing
    // without a current line or a segment.
    void AddParaxialLine(MCLineSegment* pSegment);
    // Generates the paraxial lines of one segment of a line (MCPanoramicLine::
    // CreateParaxialLines, replacing its earlier ones) nDistance pixels apart
    // and nLength pixels long, clipped to the current image (to nothing
    // without its pixels), at right angles in the series' pixel scale: the
    // paraxials of Generate Paraxials and of drawing with Shift alike.
    void GenerateParaxialLines(
        MCPanoramicLine& line, const MCLineSegment* pSegment, int32_t nDistance, int32_t nLength);
    // Removes the current paraxial line of the current panoramic line; false
    // without a current panoramic line.
    bool DeleteCurrentParaxialLine();
    // Removes the current panoramic line with its paraxial lines.
    void DeleteCurrentPanoramicLine();

    // ---- the view's page ----------------------------------------------------------
    // Moves the four-frame page so the current frame is on it, releases frames
    // off the page, updates the OrthoMPR crosshairs, the main frame and repaints.
    void SyncViewPage();
    // Frames before the page and after the page and the one frame after it lose
    // their bitmaps and on-demand pixels (nothing without a view).
    void ReleaseFramesOutsidePage();

    // ---- commands ------------------------------------------------------------------
    void OnFirstFrame();
    void OnPreviousFrame();
    void OnNextFrame();
    void OnLastFrame();
    // The display order reversed; the frame shown stays current at its new
    // position, the annotations of the panoramic and paraxial images are
    // mirrored top to bottom with the images, and the OrthoMPR planes are
    // built again through the same centre (their messages in the result).
    MCBuildStatus OnInvertFrameOrder();
    // Update rules of the commands (all off while the document is busy).
    bool CanFirstFrame() const; // also Previous Frame
    bool CanNextFrame() const; // also Last Frame
    bool CanInvertFrameOrder() const;
    bool CanSaveAsImage();

    // ---- the volume for 3D ------------------------------------------------------
    // Builds the volume (the frames in display order, each sample normalised
    // over every frame, (sample - min) / (max - min), 0 when min equals max;
    // see MCFrameVolume), with the progress window; a build running on its
    // thread is waited for instead. False, with the reason in
    // GetVolumeError() and no volume, when it is too large for the available
    // memory, memory runs out or a frame cannot be read for want of it.
    // Frames that are gone give zero slices, counted by the volume.
    bool BuildVolume();
    // Starts the same build on a thread of its own; volumeBuilt() follows on
    // this thread. False (nothing started) while the document is busy, a
    // volume exists or a build runs.
    bool StartVolumeBuild();
    bool IsVolumeBuilding() const { return m_pVolumeBuild != nullptr; }
    // 0..100: how far the running build has read the frames.
    int GetVolumeBuildPercent() const;
    // Stops the running build and waits for its thread; no volumeBuilt().
    void CancelVolumeBuild();
    const QString& GetVolumeError() const { return m_strVolumeError; }
    // Stops a running build, detaches the volume from the frames (a window
    // still holding it reads zero slices) and lets it go.
    void ReleaseVolume();
    // Tests: runs inside the build after its sizes are checked (nFrame -1)
    // and before each frame is read, on the worker reading it; it may throw
    // (std::bad_alloc) to play a failed allocation.
    void SetVolumeFaultHook(std::function<void(int64_t nFrame)> hook) { m_volumeFaultHook = std::move(hook); }
    // What showing a volume of w x h x d samples holds besides the frames (the
    // 3D windows' texture, iso-surface and drawing); a volume whose need does
    // not fit into the available memory is refused before anything is made,
    // not killed for memory halfway. Unset: the 16-bit texture alone.
    using VolumeMemoryNeed = std::function<uint64_t(uint32_t w, uint32_t h, uint32_t d)>;
    void SetVolumeMemoryNeed(VolumeMemoryNeed need) { m_volumeMemoryNeed = std::move(need); }

    // The volume for 3D; null without one.
    std::shared_ptr<MCFrameVolume> GetVolume() { return m_pVolume; }
    std::shared_ptr<const MCFrameVolume> GetVolume() const { return m_pVolume; }
    // The volume's extent along x, y and z relative to the largest of the
    // three, from the pixel spacing and the Slice Locations of the series
    // (1 each when they are not known).
    float GetVolumeScaleX() const { return m_fVolumeScaleX; }
    float GetVolumeScaleY() const { return m_fVolumeScaleY; }
    float GetVolumeScaleZ() const { return m_fVolumeScaleZ; }

    // ---- annotations ---------------------------------------------------------------
    // Whether new annotations, restyling and selecting go to every frame, and
    // window/level to every frame (the options' starting values).
    bool GetApplyAnnotationsToAll() const { return m_bApplyAnnotationsToAll; }
    void SetApplyAnnotationsToAll(bool bToAll) { m_bApplyAnnotationsToAll = bToAll; }
    int32_t GetAnnotationCount() const;
    // What new annotations start with, and the ids of new annotations: one
    // source for every record of the document, whichever image it is on.
    const MCAnnotationDefaults& GetAnnotationDefaults() const { return *m_pAnnotationDefaults; }
    MCAnnotationIds& AnnotationIds() { return m_annotationIds; }
    // To the current frame or, with bToAll, to every frame with a layer.
    void AddTextAnnotation(const MCAnnotation& t, bool bToAll);
    void AddTextAnnotationToFrame(MCFrame* pFrame, const MCAnnotation& t, bool bRepaint);
    // A copy of a shape (an arrow, a distance, an angle) to the frame, selected
    // there (nothing without a layer); the view is repainted.
    void AddShapeAnnotation(MCFrame* pFrame, const MCAnnotation& t);
    // Selects a on the frame (null: nothing there), tells of it
    // (annotationSelected), and selects its linked copies on every frame when
    // annotations apply to all frames (else nothing elsewhere).
    void SelectFrameAnnotation(MCFrame* pFrame, MCAnnotation* a);
    void SelectFirstAnnotationOfKind(int32_t nKind);
    // Every selected item of the current frame (of every frame with the
    // apply-to-all flag) becomes a copy of t.
    void RestyleSelectedAnnotations(const MCAnnotation& t);
    void DeleteFrameAnnotation(MCFrame* pFrame, int32_t nId);

signals:
    void titleChanged(const QString& strTitle);
    // The build StartVolumeBuild started ended: GetVolume() is set when it
    // was built, else GetVolumeError() says why.
    void volumeBuilt(bool bBuilt);
    // A record was selected on a frame (SelectFrameAnnotation): the view takes its
    // style over as the current style of its kind.
    void annotationSelected(const MCAnnotation& annotation);

private:
    void Repaint();
    void ComputeCommonWindowBounds();
    // The loaded frames' annotation lists take the document's defaults and
    // ids.
    void AdoptFrameAnnotations();
    void ApplyTitle(const CDicomDirSeries& series);
    void OrderBySliceLocation();
    void MirrorReformattedAnnotations();
    void ComputeVolumeScales(bool bHasFirst, double dFirst, bool bHasLast, double dLast);
    bool FailVolume(const QString& strReason);
    struct VolumeBuild;
    // The scan of the current frames, sizes checked; false (reason kept) when
    // there is nothing to build or it is too large.
    bool PrepareVolumeScan(MCFrameVolume::ScanRequest& request);
    // The thread's build ended: its result becomes the volume.
    void PollVolumeBuild();
    void FinishVolumeBuild();

    bool m_bApplyAnnotationsToAll = false;
    bool m_bApplyWindowToAll = false;
    std::shared_ptr<const MCAnnotationDefaults> m_pAnnotationDefaults; // shared by the frames' lists
    MCAnnotationIds m_annotationIds;
    MCSeriesVolume m_series;
    std::shared_ptr<MCFrameVolume> m_pVolume;
    float m_fVolumeScaleX = 1.0f;
    float m_fVolumeScaleY = 1.0f;
    float m_fVolumeScaleZ = 1.0f;
    MCDocView* m_pView = nullptr;
    MCDocMainFrame* m_pMainFrame = nullptr;
    MCProgress* m_pProgress = nullptr;
    QString m_strTitle;
    QString m_strPathName;
    QString m_strVolumeError;
    bool m_bBusy = false;
    std::shared_ptr<VolumeBuild> m_pVolumeBuild; // shared: the type is the .cpp's own
    QTimer m_volumeBuildPoll;
    std::function<void(int64_t)> m_volumeFaultHook;
    VolumeMemoryNeed m_volumeMemoryNeed;
};

// Number of annotations of a frame's list; 0 for null.
int32_t GetFrameAnnotationCount(const MCFrame* pFrame);
