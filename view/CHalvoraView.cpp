#include "view/CHalvoraView.h"

#include "imaging/CDicomFile.h"
#include "imaging/DecodeBudget.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "paint/MouseTools.h"
#include "paint/ViewMapping.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "view/AnnotationCommands.h"
#include "view/BuildMessages.h"
#include "view/CellMapping.h"
#include "view/DragSnapshot.h"
#include "view/LineTool.h"
#include "view/MoveTool.h"
#include "view/NavigationTool.h"
#include "view/OrthoTool.h"
#include "view/PanoramicCommands.h"
#include "view/PlacementTool.h"
#include "view/ViewZoomCommands.h"

#include <QCursor>
#include <QDialog>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

// The document, the gesture, the cursor, the text styles, the cancel and
// repaints: the view's own, for every tool and command.
class CHalvoraView::ToolCore final : public MCToolContext {
public:
    explicit ToolCore(CHalvoraView& view)
        : m_view(view)
    {
    }
    CHalvoraDoc* Document() const override { return m_view.m_cells.Document(); }
    MCViewGesture& Gesture() override { return m_view.m_gesture; }
    const MCViewGesture& Gesture() const override { return m_view.m_gesture; }
    MPoint Cursor() const override { return m_view.CursorPosition(); }
    const MCTextStyles& TextStyles() const override { return m_view.m_state.Styles(); }
    void CancelGesture(GestureEnd how) override { m_view.CancelGesture(how); }
    void RepaintNow() override { m_view.repaint(); }
    void RepaintLater() override { m_view.update(); }

private:
    CHalvoraView& m_view;
};

MCToolContext& CHalvoraView::ToolContext()
{
    return *m_pToolCore;
}

CHalvoraView::CHalvoraView(QWidget* parent)
    : QWidget(parent)
    , m_images(static_cast<MCReformattedImagesHost&>(*this))
    , m_p3DCell(std::make_unique<MCView3DCell>(static_cast<MC3DCellHost&>(*this), m_cells))
{
    m_images.Orientation().m_bFlipVertical = UserOptions().m_bUpsideDown;
    InitCellLayouts();

    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true); // the tool cursor follows the mouse without a button

    // The helpers, each over the widget's interface it calls.
    const MCViewCursor& cursor = *this;
    MCZoomDisplay& display = *this;
    MCSnapshotSurface& surface = *this;
    m_pMapping = std::make_unique<MCCellMapping>(m_cells, cursor, m_images);
    m_pZoom = std::make_unique<MCViewZoomCommands>(m_cells, *m_pMapping, display);
    m_pDragSnapshot = std::make_unique<MCDragSnapshot>(surface, m_gesture, m_cells);

    // The tools' roles, from the helpers that own them and from the view.
    m_pToolCore = std::make_unique<ToolCore>(*this);
    MCToolContext& context = *m_pToolCore;
    const MCImagePicking& picking = *m_pMapping;
    const MCAxialMapping& axial = *m_pMapping;
    MCToolZoom& zoom = *m_pZoom;
    MCToolSnapshot& snapshot = *m_pDragSnapshot;
    MCReformattedCells& reformatted = *this;
    MCMouseToolChoice& tools = *this;
    MCViewDialogs& dialogs = *this;
    m_pAnnotations = std::make_unique<MCAnnotationCommands>(context, picking, m_cells, tools, dialogs);
    m_pPanoramicCommands
        = std::make_unique<MCPanoramicCommands>(context, picking, reformatted, axial, tools, dialogs);
    MCActiveAnnotations& annotations = *m_pAnnotations;
    MCLineCommands& lines = *m_pPanoramicCommands;

    m_tools[kToolPan] = std::make_unique<MCPanTool>(context, zoom);
    m_tools[kToolWindowLevel] = std::make_unique<MCWindowLevelTool>(context, reformatted);
    auto zoomTool = std::make_unique<MCZoomTool>(context, picking, zoom, snapshot);
    m_pZoomTool = zoomTool.get();
    m_tools[kToolZoom] = std::move(zoomTool);
    for (int tool = 0; tool < kToolCount; ++tool) {
        if (auto placing = MakePlacingTool(MouseTool(tool), context, picking, annotations,
                [this](bool& bToAll) { return m_pAnnotations->AskNewText(bToAll); }))
            m_tools[tool] = std::move(placing);
    }
    m_tools[kToolEraseAnnotation] = std::make_unique<MCEraseTool>(context, picking, annotations);
    m_tools[kToolMoveAnnotation]
        = std::make_unique<MCMoveTool>(context, picking, annotations, zoom, snapshot);
    auto panoramic = std::make_unique<MCPanoramicLineTool>(context, picking, reformatted, axial, lines);
    m_pPanoramicTool = panoramic.get();
    m_tools[kToolPanoramicLine] = std::move(panoramic);
    m_tools[kToolParaxialLine]
        = std::make_unique<MCParaxialLineTool>(context, picking, reformatted, axial, lines);
    m_tools[kToolEditLines] = std::make_unique<MCEditLinesTool>(context, picking, reformatted, axial, lines);
    m_tools[kToolVerticalLiveParaxial]
        = std::make_unique<MCVerticalLiveParaxialTool>(context, picking, reformatted, axial, lines);
    m_tools[kToolAngularLiveParaxial]
        = std::make_unique<MCAngularLiveParaxialTool>(context, picking, reformatted, axial, lines);
    m_pOrthoCells = std::make_unique<MCOrthoCells>(m_cells, *m_pMapping, context);
    m_tools[kToolOrthoMpr] = std::make_unique<MCOrthoTool>(context, *m_pOrthoCells);
    m_pPrintImages = std::make_unique<MCViewPrintImages>(*m_p3DCell, m_cells, m_state);
    connect(&m_state, &MCViewState::ShownChanged, this, &CHalvoraView::OnShownChanged);
    // A frame the paint could not decode without waiting for another
    // thread's decode is painted again once a decode has ended.
    m_nDecodeListener = AddDecodeMemoryListener([this] {
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    });
}

CHalvoraView::~CHalvoraView()
{
    RemoveDecodeMemoryListener(m_nDecodeListener);
    m_p3DCell->Destroy3DPane();
    m_images.FreeReformattedImages();
    m_cells.Layouts().Clear();
}

void CHalvoraView::SetDocument(CHalvoraDoc* pDoc)
{
    m_cells.SetDocument(pDoc);
    FollowSelections(pDoc);
    InitCellLayouts();
}

void CHalvoraView::FollowSelections(CHalvoraDoc* pDoc)
{
    disconnect(m_selections);
    if (pDoc)
        m_selections = connect(pDoc, &CHalvoraDoc::annotationSelected, &m_state, &MCViewState::TakeOverStyle);
}

void CHalvoraView::OnShownChanged(MShownLayer layer)
{
    // Overlays are painted into the frames' bitmaps: those are built again so
    // that the frames on the screen follow at once.
    if (layer == kShowOverlays)
        DropFrameBitmaps();
    update();
}

void CHalvoraView::DropFrameBitmaps()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    MCSeriesVolume& series = doc->GetSeries();
    for (uint32_t p = 0; p < series.GetFrameCount(); ++p) {
        if (MCFrame* frame = series.GetFrame(p); frame && frame->GetLayer())
            frame->GetLayer()->DeleteBitmap();
    }
    for (int32_t plane = 0; plane < kOrthoPlaneCount; ++plane) {
        if (MCFrame* frame = series.GetMprFrame(plane); frame && frame->GetLayer())
            frame->GetLayer()->DeleteBitmap();
    }
}

void CHalvoraView::OnSeriesLoaded(CHalvoraDoc& document)
{
    m_p3DCell->Destroy3DPane();
    m_cells.SetDocument(&document);
    FollowSelections(&document);
    CHalvoraDoc* doc = &document;
    m_images.RefreshPanoramicImage(doc);
    m_images.RefreshParaxialImage(doc);
    const MCBuildStatus orthoStatus = doc->GetSeries().ResetOrthoMpr();
    LayOutCells(true, true);
    if (MCViewLayout* edit = GetLayout(kViewModeEdit))
        edit->SetActiveCell(kEditCellAxial);
    // A page left by the previous series may lie beyond the end of this one:
    // every page starts again so that it shows the current frame.
    const int32_t current = int32_t(std::min<uint32_t>(doc->GetCurrentFrame(), INT32_MAX));
    for (size_t mode = 0; mode < m_cells.Layouts().GetCount(); ++mode)
        if (MCViewLayout* layout = m_cells.Layouts().GetLayout(int(mode))) {
            layout->SetFrameCount(int32_t(doc->GetSeries().GetFrameCount()));
            layout->SetFirstFrame(std::max(0, current - int32_t(layout->GetCellCount()) + 1));
        }
    m_cells.SyncFourFrameActiveCell();
    // A gesture that was running belonged to the previous series.
    CancelGesture(GestureEnd::kSeriesGone);
    ResetToolState();

    m_pZoom->ApplyZoomPolicy(m_state.GetZoomPolicy());

    m_p3DCell->OnSeriesLoaded(*doc);
    m_bPaintAgainAlone = true;
    // Once the view is laid out for the new series.
    ShowBuildMessages(orthoStatus);
}

void CHalvoraView::OnSeriesClosed()
{
    // The pane goes before the volume it renders; nothing the gesture held
    // may be touched once the series is gone.
    m_p3DCell->OnSeriesClosed();
    CancelGesture(GestureEnd::kSeriesGone);
    m_images.FreeReformattedImages();
    update();
}

bool CHalvoraView::GetFourFramePage(int32_t& nFirst, int32_t& nCells) const
{
    return m_cells.GetFourFramePage(nFirst, nCells);
}

void CHalvoraView::SetFourFramePageFirst(int32_t nFirst)
{
    m_cells.SetFourFramePageFirst(nFirst);
}

void CHalvoraView::ResetCurrentLayoutFirst()
{
    if (MCViewLayout* layout = GetLayout(GetViewMode()))
        layout->SetFirstFrame(0);
}

// ---- layouts and cells ----------------------------------------------------

void CHalvoraView::SetViewMode(ViewMode mode)
{
    // The cells move under the mouse: a gesture ends with the mode left
    // behind, a shape being drawn stays with its cell.
    if (mode != GetViewMode())
        CancelGesture(GestureEnd::kKeep);
    m_cells.SetMode(mode);
    // The 3D pane (its window, caption control and slider) shows only in the
    // edit mode.
    m_p3DCell->OnViewModeChanged();
    update();
    m_pZoom->AnnounceZoom();
}

void CHalvoraView::InitCellLayouts()
{
    LayOutCells(false, false);
}

void CHalvoraView::UpdateCellLayouts()
{
    LayOutCells(true, true);
}

void CHalvoraView::LayOutCells(bool bRecomputeZoom, bool bWithReformatted)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    const MRect client{0, 0, width(), height()};
    const MCImage* image = doc->GetCurrentImage();
    const uint32_t w = image ? uint32_t(std::max(image->GetWidth(), 0)) : 0;
    const uint32_t h = image ? uint32_t(std::max(image->GetHeight(), 0)) : 0;
    // Frames are drawn at the proportions of their pixel spacing; the
    // reformatted images have square pixels.
    const double dFrameColumnScale = doc->GetSeries().GetColumnScale();
    auto setSize = [](MCViewCell* cell, uint32_t cw, uint32_t ch, double dColumnScale = 1.0) {
        if (cell) {
            cell->SetImageSize(cw, ch);
            cell->SetFramePixelAspect(dColumnScale);
        }
    };

    for (ViewMode mode : {kViewModeSingleFrame, kViewModeEdit, kViewModeFourFrames}) {
        MCViewLayout* layout = GetLayout(mode);
        if (!layout)
            continue;
        layout->SetLayoutRect(client);
        if (mode != kViewModeEdit) {
            // Every cell of a four-frame page shows a frame, the single frame
            // mode's first cell.
            for (uint32_t i = 0; i < GetCellCountOfMode(mode); ++i)
                setSize(
                    GetCell(mode, i), w, h, mode == kViewModeFourFrames || i == 0 ? dFrameColumnScale : 1.0);
        } else {
            // The axial cell and, until their images exist, the paraxial and
            // panoramic cells take the frame's size.
            for (EditCell cell : {kEditCellAxial, kEditCellParaxial, kEditCellPanoramic})
                setSize(
                    layout->GetCell(size_t(cell)), w, h, cell == kEditCellAxial ? dFrameColumnScale : 1.0);
            if (bWithReformatted) {
                // Each OrthoMPR plane's cell takes its image's size.
                for (int32_t plane = 0; plane < kOrthoPlaneCount; ++plane) {
                    MCFrame* frame = doc->GetSeries().GetMprFrame(plane);
                    const MCImage* pixels
                        = frame && frame->GetLayer() ? frame->GetLayer()->GetPixels() : nullptr;
                    if (pixels)
                        setSize(layout->GetCell(size_t(EditCellOfPlane(plane))),
                            uint32_t(std::max(pixels->GetWidth(), 0)),
                            uint32_t(std::max(pixels->GetHeight(), 0)));
                }
            }
            const QImage* panoramic = m_images.PanoramicBitmap();
            if (m_images.PanoramicImage() && panoramic)
                setSize(layout->GetCell(kEditCellPanoramic), uint32_t(panoramic->width()),
                    uint32_t(panoramic->height()));
            const QImage* paraxial = m_images.ParaxialBitmap();
            if (m_images.ParaxialImage() && paraxial)
                setSize(layout->GetCell(kEditCellParaxial), uint32_t(paraxial->width()),
                    uint32_t(paraxial->height()));
        }
        layout->ComputeCellRects(bRecomputeZoom);
    }
    update();
}

// ---- the cursor, dialogs and screen positions ----------------------------------

MPoint CHalvoraView::CursorPosition() const
{
    if (m_eventCursor)
        return *m_eventCursor;
    const QPoint p = mapFromGlobal(QCursor::pos());
    return {p.x(), p.y()};
}

int CHalvoraView::RunDialog(QDialog& dialog)
{
    return m_runDialog ? m_runDialog(dialog) : dialog.exec();
}

int CHalvoraView::DialogDpi() const
{
    return (parentWidget() ? parentWidget() : this)->logicalDpiY();
}

MPoint CHalvoraView::ClientToGlobal(MPoint pt) const
{
    const QPoint global = mapToGlobal(QPoint(pt.x, pt.y));
    return {global.x(), global.y()};
}

// ---- events ---------------------------------------------------------------------------

void CHalvoraView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateCellLayouts();
    // The pane follows its cell; its window keeps its volume, surface and angles.
    m_p3DCell->Place3DPane();
    // Fit on Screen once the resize has settled, as a posted command runs:
    // only while the command is enabled.
    QTimer::singleShot(0, this, [this] {
        if (m_pZoom->OnUpdateNeedsImage())
            m_pZoom->OnZoomFitOnScreen();
    });
}

void CHalvoraView::paintEvent(QPaintEvent*)
{
    {
        // The frames a cell shows are decoded here when they are not in
        // memory (memory-saving mode): a decode that would wait for memory
        // other threads hold is refused instead of freezing the window, and
        // the cell is painted again when a decode ends.
        const MDecodeWithoutWaiting withoutWaiting;
        QPainter painter(this);
        Render(painter);
    }
    if (m_bPaintAgainAlone) {
        m_bPaintAgainAlone = false;
        QTimer::singleShot(0, this, [this] { update(); });
    }
    m_p3DCell->Start3DAfterPaint();
}
