// Every gesture of the study view interrupted by everything that can cut it
// short, through the real view with Qt Test events: the series closed or
// replaced, a tool change, a view-mode change, a modal dialog taking the
// focus, the button coming up where the view does not see it, and Escape.
// After the interruption the mouse moves and the button comes up as if the
// user had carried on: no handler may act on what the gesture held (the
// document stays as the interruption left it), and no drag outlives it. Also
// built with AddressSanitizer (tools/check), which sees a step on a freed
// line or annotation. And every gesture placed click by click with the view
// zoomed, resized or panned, the frame, the paraxial line or the panoramic
// line changed between its clicks: its points stay where they were clicked
// in the image, or it ends when what it was placed on is no longer shown.

#include "ViewSeriesHarness.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "study/CHalvoraDoc.h"
#include "support/NewAnnotation.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/DragSnapshot.h"
#include "view/MCViewState.h"
#include "view/PanoramicCommands.h"
#include "view/ViewZoomCommands.h"

#include <QDialog>
#include <QRegularExpression>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <iterator>

using namespace halvora::test;

namespace {

enum class Gesture : int {
    Pan,
    WindowLevel,
    ZoomWindow,
    DynamicZoom,
    PlaceArrow,
    PlaceDistance,
    PlaceAngle,
    MoveAnnotation,
    DragArrowEnd,
    DragDistanceEnd,
    DragAngleVertex,
    DrawPanoramic,
    DrawParaxial,
    AngularLiveParaxial,
    DragPanoramicPoint,
    DragParaxialEnd,
    DragLiveParaxial,
    OrthoAxial,
    OrthoCoronal,
};

const struct {
    Gesture gesture;
    const char* name;
    bool bHoldsButton;
} kGestures[] = {
    {Gesture::Pan, "pan", true},
    {Gesture::WindowLevel, "window/level", true},
    {Gesture::ZoomWindow, "zoom window", true},
    {Gesture::DynamicZoom, "dynamic zoom", true},
    {Gesture::PlaceArrow, "arrow placed", false},
    {Gesture::PlaceDistance, "distance placed", false},
    {Gesture::PlaceAngle, "angle placed", false},
    {Gesture::MoveAnnotation, "annotation moved", true},
    {Gesture::DragArrowEnd, "arrow end dragged", true},
    {Gesture::DragDistanceEnd, "distance end dragged", true},
    {Gesture::DragAngleVertex, "angle vertex dragged", true},
    {Gesture::DrawPanoramic, "panoramic line drawn", false},
    {Gesture::DrawParaxial, "paraxial line drawn", false},
    {Gesture::AngularLiveParaxial, "angular live paraxial", false},
    {Gesture::DragPanoramicPoint, "panoramic joint dragged", true},
    {Gesture::DragParaxialEnd, "paraxial end dragged", true},
    {Gesture::DragLiveParaxial, "live paraxial dragged", true},
    {Gesture::OrthoAxial, "OrthoMPR centre dragged", true},
    {Gesture::OrthoCoronal, "OrthoMPR crosshair dragged", true},
};

enum Interruption : int {
    kSeriesClosed,
    kSeriesReplaced,
    kToolChanged,
    kViewModeChanged,
    kModalDialog,
    kGrabLost,
    kEscape,
};

const struct {
    Interruption interruption;
    const char* name;
} kInterruptions[] = {
    {kSeriesClosed, "series closed"},
    {kSeriesReplaced, "series replaced"},
    {kToolChanged, "tool changed"},
    {kViewModeChanged, "view mode changed"},
    {kModalDialog, "modal dialog"},
    {kGrabLost, "button up elsewhere"},
    {kEscape, "Escape"},
};

// The ways the user changes the current frame, each as the program does it:
// the wheel over the view, the info bar's slider, the Frame box, the frame
// commands (menu and keys), Invert Frame Order and a new series.
enum FrameChange : int {
    kWheel,
    kSlider,
    kFrameBox,
    kNextFrame,
    kPreviousFrame,
    kFirstFrame,
    kLastFrame,
    kInvertFrameOrder,
    kNewSeries,
};

const struct {
    FrameChange change;
    const char* name;
} kFrameChanges[] = {
    {kWheel, "wheel"},
    {kSlider, "slider"},
    {kFrameBox, "Frame box"},
    {kNextFrame, "Next Frame"},
    {kPreviousFrame, "Previous Frame"},
    {kFirstFrame, "First Frame"},
    {kLastFrame, "Last Frame"},
    {kInvertFrameOrder, "Invert Frame Order"},
    {kNewSeries, "new series"},
};

// What changes between the clicks of a gesture placed click by click.
enum ClickChange : int { kZoomed, kResized, kPanned, kParaxialChanged, kPanoramicChanged, kFrameChanged };

const struct {
    ClickChange change;
    const char* name;
} kClickChanges[] = {
    {kZoomed, "zoom"},
    {kResized, "resize"},
    {kPanned, "pan"},
    {kParaxialChanged, "Previous Paraxial"},
    {kPanoramicChanged, "Next Panoramic"},
    {kFrameChanged, "Next Frame"},
};

// Every gesture placed click by click, in image points of its cell; "|" is
// where the change comes; o moves the cursor far right of the cell, at the
// point's row (the rubber band is clipped at the cell's edge).
enum class Placed { kOnFrame, kOnParaxial, kLine, kForLine };
const struct {
    MouseTool tool;
    uint32_t nCell;
    Placed placed;
    const char* name;
    const char* steps;
} kClickGestures[] = {
    {kToolAnnotationArrow, 0, Placed::kOnFrame, "arrow", "p22,22 m40,34 | m40,34 p40,34"},
    {kToolMeasureDistance, 0, Placed::kOnFrame, "distance", "p22,22 m40,34 | m40,34 p40,34"},
    {kToolMeasureAngle, 0, Placed::kOnFrame, "angle", "p30,30 m44,30 p44,30 | m34,20 p34,20"},
    {kToolMeasureDistance, 1, Placed::kOnParaxial, "distance on the paraxial image",
        "p15,3 m27,12 | m27,12 p27,12"},
    {kToolPanoramicLine, 0, Placed::kLine, "panoramic line", "p22,22 m32,44 p32,44 | o44,26 k44,26"},
    {kToolParaxialLine, 0, Placed::kForLine, "paraxial line", "p24,22 | m42,44 p42,44"},
    {kToolAngularLiveParaxial, 0, Placed::kForLine, "angular live paraxial", "p20,30 | m44,30"},
};

} // namespace

class GesturesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void interruptedGestureLeavesNothingBehind_data();
    void interruptedGestureLeavesNothingBehind();
    void frameChangeEndsPlacement_data();
    void frameChangeEndsPlacement();
    void changesBetweenClicksMoveNothing_data();
    void changesBetweenClicksMoveNothing();
    void annotationDragShowsTheViewAsItWillBe_data();
    void annotationDragShowsTheViewAsItWillBe();

private:
    QPoint At(int x, int y, uint32_t cell = 0) const
    {
        m_view->Mapping().ImageToScreen(cell, &x, &y);
        return {x, y};
    }
    void SelectTool(MouseTool tool) { m_view->SelectMouseTool(tool); }
    // The current frame's annotations and the lines of the series, as a
    // picture of what the user made.
    QString DocumentState() const;
    // The annotations of every frame of the series, by frame index.
    QString AllFramesState() const;
    // The annotations of every frame, line and paraxial line, and the lines:
    // what the user made; with the angular live paraxials and the gesture's
    // own shape or line.
    QString MadeState() const;
    QString FullState() const;
    // The current display position and the frame shown there.
    QString Shown() const
    {
        return QStringLiteral("%1/%2")
            .arg(m_doc->GetCurrentFrame())
            .arg(m_doc->GetCurrentFrameObject()->GetIndex());
    }
    void Start(Gesture gesture);
    void ChangeFrame(FrameChange change);
    void Interrupt(Interruption interruption);

    MCQuietPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void GesturesTest::init()
{
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
    QVERIFY(LoadViewSeries(*m_doc, "ramp4"));
    QCoreApplication::processEvents();
    QCOMPARE(m_view->GetActiveCell(), 0);
    m_view->activateWindow();
    m_view->setFocus();
}

void GesturesTest::cleanup()
{
    StopViewHarness(m_doc, m_view);
}

QString GesturesTest::DocumentState() const
{
    QString state
        = QStringLiteral("frames %1, current %2;").arg(m_doc->GetFrameCount()).arg(m_doc->GetCurrentFrame());
    auto point = [](MPoint p) { return QStringLiteral(" (%1,%2)").arg(p.x).arg(p.y); };
    if (const MCFrame* frame = m_doc->GetCurrentFrameObject()) {
        for (const MCAnnotation* a : frame->Annotations().Items()) {
            state += QStringLiteral(" annotation %1").arg(a->GetKind());
            for (int i = 0; i < a->GetPointCount(); ++i)
                state += point(a->GetPoint(i));
            state += point(a->GetOffset()) + ";";
        }
    }
    for (const auto& line : m_doc->GetPanoramicLines().Items()) {
        state += QStringLiteral(" line");
        for (const auto& segment : line->Segments())
            state += point(segment->GetStart()) + point(segment->GetEnd());
        for (const auto& paraxial : line->Paraxials().Items())
            state += QStringLiteral(" paraxial") + point(paraxial->GetStart()) + point(paraxial->GetEnd());
        if (line->GetLiveParaxial() && !line->GetLiveParaxial()->GetPath().empty())
            state += QStringLiteral(" live") + point(line->GetLiveParaxial()->GetPath().front());
        state += ";";
    }
    state += QStringLiteral(" centre") + point(m_doc->GetSeries().GetOrthoMpr().m_ptCenter);
    if (m_doc->GetCurrentFrameObject())
        state += QStringLiteral(" window %1/%2")
                     .arg(m_doc->GetCurrentWindowCenter())
                     .arg(m_doc->GetCurrentWindowWidth());
    return state;
}

QString GesturesTest::AllFramesState() const
{
    QString state;
    for (uint32_t k = 0; k < m_doc->GetFrameCount(); ++k) {
        const MCFrame* frame = m_doc->GetSeries().GetFrame(k);
        if (!frame)
            continue;
        state += QStringLiteral("frame %1:").arg(frame->GetIndex());
        for (const MCAnnotation* a : frame->Annotations().Items()) {
            state += QStringLiteral(" %1").arg(a->GetKind());
            for (int i = 0; i < a->GetPointCount(); ++i)
                state += QStringLiteral(" (%1,%2)").arg(a->GetPoint(i).x).arg(a->GetPoint(i).y);
        }
        state += QStringLiteral("; ");
    }
    return state;
}

QString GesturesTest::MadeState() const
{
    auto list = [](const MCAnnotationList& annotations) {
        QString text;
        for (const MCAnnotation* a : annotations.Items()) {
            text += QStringLiteral(" %1").arg(a->GetKind());
            for (int i = 0; i < a->GetPointCount(); ++i)
                text += QStringLiteral(" (%1,%2)").arg(a->GetPoint(i).x).arg(a->GetPoint(i).y);
            text += QStringLiteral(" @(%1,%2);").arg(a->GetOffset().x).arg(a->GetOffset().y);
        }
        return text;
    };
    auto ends = [](const MCLineSegment& segment) {
        return QStringLiteral(" (%1,%2)-(%3,%4)")
            .arg(segment.GetStart().x)
            .arg(segment.GetStart().y)
            .arg(segment.GetEnd().x)
            .arg(segment.GetEnd().y);
    };
    QString state;
    for (uint32_t k = 0; k < m_doc->GetFrameCount(); ++k)
        state += QStringLiteral("frame %1:").arg(m_doc->GetSeries().GetFrame(k)->GetIndex())
            + list(m_doc->GetSeries().GetFrame(k)->Annotations());
    for (const auto& line : m_doc->GetPanoramicLines().Items()) {
        state += QStringLiteral("| line");
        for (const auto& segment : line->Segments())
            state += ends(*segment);
        state += list(line->Annotations());
        for (const auto& paraxial : line->Paraxials().Items())
            state += QStringLiteral(" paraxial") + ends(*paraxial) + list(paraxial->Annotations());
    }
    return state;
}

QString GesturesTest::FullState() const
{
    QString state = MadeState();
    for (const auto& line : m_doc->GetPanoramicLines().Items())
        if (line->GetAngularParaxial())
            state += QStringLiteral("| angular (%1,%2)-(%3,%4)")
                         .arg(line->GetAngularParaxial()->GetStart().x)
                         .arg(line->GetAngularParaxial()->GetStart().y)
                         .arg(line->GetAngularParaxial()->GetEnd().x)
                         .arg(line->GetAngularParaxial()->GetEnd().y);
    const MCViewGesture& gesture = m_view->Gesture();
    if (const MCAnnotation* shape = gesture.GetNewAnnotation())
        for (int i = 0; i < shape->GetPointCount(); ++i)
            state += QStringLiteral("| placing (%1,%2)").arg(shape->GetPoint(i).x).arg(shape->GetPoint(i).y);
    if (const MCPanoramicLine* drawn = gesture.GetDrawnLine())
        for (const auto& segment : drawn->Segments())
            state += QStringLiteral("| drawing (%1,%2)-(%3,%4)")
                         .arg(segment->GetStart().x)
                         .arg(segment->GetStart().y)
                         .arg(segment->GetEnd().x)
                         .arg(segment->GetEnd().y);
    if (const MCLineSegment* segment = gesture.GetDrawnSegment())
        state += QStringLiteral("| drawing (%1,%2)-(%3,%4)")
                     .arg(segment->GetStart().x)
                     .arg(segment->GetStart().y)
                     .arg(segment->GetEnd().x)
                     .arg(segment->GetEnd().y);
    return state;
}

void GesturesTest::ChangeFrame(FrameChange change)
{
    switch (change) {
    case kWheel: {
        const QPointF at(At(32, 32));
        QWheelEvent wheel(at, m_view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view.get(), &wheel);
        break;
    }
    case kSlider:
        // As the info bar moves the frame while its slider is dragged.
        m_doc->SetCurrentFrameNoRefresh(3);
        m_doc->SyncViewPage();
        break;
    case kFrameBox:
        m_doc->SetCurrentFrame(2);
        break;
    case kNextFrame:
        m_doc->OnNextFrame();
        break;
    case kPreviousFrame:
        m_doc->OnPreviousFrame();
        break;
    case kFirstFrame:
        m_doc->OnFirstFrame();
        break;
    case kLastFrame:
        m_doc->OnLastFrame();
        break;
    case kInvertFrameOrder:
        // As the command does it: the document, then the view.
        m_doc->OnInvertFrameOrder();
        m_view->OnFrameOrderInverted();
        break;
    case kNewSeries:
        QVERIFY(LoadViewSeries(*m_doc, "ramp4"));
        break;
    }
}

void GesturesTest::Start(Gesture gesture)
{
    QWidget* view = m_view.get();
    auto addLine = [this] {
        MCPanoramicLine line;
        QVERIFY(line.StartLine({10, 10}, {30, 40}));
        QVERIFY(line.AddPoint({50, 12}));
        line.CreateParaxialLines(line.Segments()[1].get(), 64, 64, 8, 20);
        QVERIFY(m_doc->GetPanoramicLines().AddCopy(line));
        m_view->Images().RefreshReformattedImages();
        m_view->PanoramicCommands().StartVerticalLiveParaxial();
    };
    auto addAnnotations = [this] {
        MCAnnotation arrow = NewAnnotation(kAnnotationArrow, m_doc->AnnotationIds());
        MCAnnotation distance = NewAnnotation(kAnnotationDistance, m_doc->AnnotationIds());
        MCAnnotation angle = NewAnnotation(kAnnotationAngle, m_doc->AnnotationIds());
        for (MCAnnotation* a : {&arrow, &distance, &angle})
            a->SetImageSize(64, 64);
        arrow.SetPoint(0, {10, 10});
        arrow.SetPoint(1, {30, 10});
        distance.SetPoint(0, {10, 30});
        distance.SetPoint(1, {30, 30});
        angle.SetPoint(0, {10, 50});
        angle.SetPoint(1, {30, 50});
        angle.SetPoint(2, {10, 60});
        MCFrame* frame = m_doc->GetCurrentFrameObject();
        m_doc->AddShapeAnnotation(frame, arrow);
        m_doc->AddShapeAnnotation(frame, distance);
        m_doc->AddShapeAnnotation(frame, angle);
    };
    switch (gesture) {
    case Gesture::Pan:
        SelectTool(kToolPan);
        QTest::mousePress(view, Qt::LeftButton, {}, At(32, 32));
        QTest::mouseMove(view, At(36, 30));
        break;
    case Gesture::WindowLevel:
        SelectTool(kToolWindowLevel);
        QTest::mousePress(view, Qt::LeftButton, {}, At(32, 32));
        QTest::mouseMove(view, At(40, 38));
        break;
    case Gesture::ZoomWindow:
        m_view->SelectZoomTool(kZoomWindow);
        QTest::mousePress(view, Qt::LeftButton, {}, At(10, 10));
        QTest::mouseMove(view, At(30, 30));
        break;
    case Gesture::DynamicZoom:
        m_view->SelectZoomTool(kZoomDynamic);
        QTest::mousePress(view, Qt::LeftButton, {}, At(32, 32));
        QTest::mouseMove(view, At(32, 20));
        break;
    case Gesture::PlaceArrow:
        SelectTool(kToolAnnotationArrow);
        QTest::mouseClick(view, Qt::LeftButton, {}, At(10, 10));
        QTest::mouseMove(view, At(30, 20));
        break;
    case Gesture::PlaceDistance:
        SelectTool(kToolMeasureDistance);
        QTest::mouseClick(view, Qt::LeftButton, {}, At(10, 10));
        QTest::mouseMove(view, At(30, 20));
        break;
    case Gesture::PlaceAngle:
        SelectTool(kToolMeasureAngle);
        QTest::mouseClick(view, Qt::LeftButton, {}, At(20, 20));
        QTest::mouseMove(view, At(40, 20));
        QTest::mouseClick(view, Qt::LeftButton, {}, At(40, 20));
        QTest::mouseMove(view, At(20, 40));
        break;
    case Gesture::MoveAnnotation:
        addAnnotations();
        SelectTool(kToolMoveAnnotation);
        QTest::mousePress(view, Qt::LeftButton, {}, At(20, 10));
        QTest::mouseMove(view, At(22, 14));
        break;
    case Gesture::DragArrowEnd:
        addAnnotations();
        SelectTool(kToolMoveAnnotation);
        QTest::mousePress(view, Qt::LeftButton, {}, At(30, 10));
        QTest::mouseMove(view, At(34, 14));
        break;
    case Gesture::DragDistanceEnd:
        addAnnotations();
        SelectTool(kToolMoveAnnotation);
        QTest::mousePress(view, Qt::LeftButton, {}, At(30, 30));
        QTest::mouseMove(view, At(34, 34));
        break;
    case Gesture::DragAngleVertex:
        addAnnotations();
        SelectTool(kToolMoveAnnotation);
        QTest::mousePress(view, Qt::LeftButton, {}, At(10, 50));
        QTest::mouseMove(view, At(14, 48));
        break;
    case Gesture::DrawPanoramic:
        SelectTool(kToolPanoramicLine);
        QTest::mouseClick(view, Qt::LeftButton, {}, At(10, 10));
        QTest::mouseMove(view, At(30, 40));
        QTest::mouseClick(view, Qt::LeftButton, {}, At(30, 40));
        QTest::mouseMove(view, At(50, 20));
        break;
    case Gesture::DrawParaxial:
        addLine();
        SelectTool(kToolParaxialLine);
        QTest::mouseClick(view, Qt::LeftButton, {}, At(20, 30));
        QTest::mouseMove(view, At(40, 20));
        break;
    case Gesture::AngularLiveParaxial:
        addLine();
        SelectTool(kToolAngularLiveParaxial);
        QTest::mouseClick(view, Qt::LeftButton, {}, At(8, 30));
        QTest::mouseMove(view, At(45, 30));
        break;
    case Gesture::DragPanoramicPoint:
        // The joint of two segments, where the freed line used to be moved.
        addLine();
        SelectTool(kToolEditLines);
        QTest::mousePress(view, Qt::LeftButton, {}, At(31, 41));
        QTest::mouseMove(view, At(30, 50));
        break;
    case Gesture::DragParaxialEnd: {
        addLine();
        SelectTool(kToolEditLines);
        const MCLineSegment& paraxial = *m_doc->GetCurrentPanoramicLine()->Paraxials().Items().front();
        QTest::mousePress(view, Qt::LeftButton, {}, At(paraxial.GetEnd().x, paraxial.GetEnd().y));
        QTest::mouseMove(view, At(paraxial.GetEnd().x + 3, paraxial.GetEnd().y + 3));
        break;
    }
    case Gesture::DragLiveParaxial: {
        addLine();
        SelectTool(kToolVerticalLiveParaxial);
        const std::vector<MPoint>& path = m_doc->GetCurrentPanoramicLine()->GetLiveParaxial()->GetPath();
        const MPoint handle = path[path.size() / 2];
        QTest::mousePress(view, Qt::LeftButton, {}, At(handle.x, handle.y));
        QTest::mouseMove(view, At(30, 40));
        break;
    }
    case Gesture::OrthoAxial: {
        SelectTool(kToolOrthoMpr);
        const MPoint centre = m_doc->GetSeries().GetOrthoMpr().m_ptCenter;
        QTest::mouseMove(view, At(centre.x, centre.y));
        QTest::mousePress(view, Qt::LeftButton, {}, At(centre.x, centre.y));
        QTest::mouseMove(view, At(centre.x - 5, centre.y + 5));
        break;
    }
    case Gesture::OrthoCoronal: {
        SelectTool(kToolOrthoMpr);
        const QPoint crosshair = At(m_doc->GetSeries().GetOrthoMpr().m_ptCoronal.x,
            m_doc->GetSeries().GetOrthoMpr().m_ptCoronal.y, 3);
        QTest::mouseClick(view, Qt::LeftButton, {}, crosshair); // makes cell 3 active
        QTest::mouseMove(view, crosshair);
        QTest::mousePress(view, Qt::LeftButton, {}, crosshair);
        QTest::mouseMove(view, crosshair + QPoint(-6, 4));
        break;
    }
    }
}

void GesturesTest::Interrupt(Interruption interruption)
{
    switch (interruption) {
    case kSeriesClosed:
        m_doc->CloseSeries();
        break;
    case kSeriesReplaced:
        QVERIFY(LoadViewSeries(*m_doc, "lr"));
        break;
    case kToolChanged:
        SelectTool(kToolPan);
        break;
    case kViewModeChanged:
        m_view->SetViewMode(kViewModeSingleFrame);
        break;
    case kModalDialog: {
        // As a shortcut's dialog (Open...) would: it takes the focus and the
        // button comes up over it.
        QTRY_VERIFY(m_view->hasFocus());
        QDialog dialog;
        QTimer::singleShot(0, &dialog, [&dialog] {
            QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(5, 5));
            dialog.accept();
        });
        dialog.exec();
        break;
    }
    case kGrabLost: {
        // The button came up outside any window of the program: the next
        // move holds no button.
        QMouseEvent move(QEvent::MouseMove, QPointF(At(20, 20)), m_view->mapToGlobal(QPointF(At(20, 20))),
            Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &move);
        break;
    }
    case kEscape:
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        break;
    }
}

void GesturesTest::interruptedGestureLeavesNothingBehind_data()
{
    QTest::addColumn<int>("gesture");
    QTest::addColumn<int>("interruption");
    QTest::addColumn<bool>("survives");
    for (const auto& g : kGestures) {
        for (const auto& i : kInterruptions) {
            // A shape placed click by click holds no button: it waits while
            // the focus is elsewhere and for the next click.
            const bool survives
                = !g.bHoldsButton && (i.interruption == kModalDialog || i.interruption == kGrabLost);
            QTest::addRow("%s / %s", g.name, i.name) << int(g.gesture) << int(i.interruption) << survives;
        }
    }
}

void GesturesTest::interruptedGestureLeavesNothingBehind()
{
    QFETCH(int, gesture);
    QFETCH(int, interruption);
    QFETCH(bool, survives);
    Start(Gesture(gesture));
    QVERIFY2(!m_view->Gesture().IsIdle(), "the gesture did not start");

    Interrupt(Interruption(interruption));
    QCOMPARE(m_view->Gesture().IsIdle(), !survives);
    QVERIFY(!m_view->DragSnapshot().HasDragSnapshot() || survives);
    QVERIFY(!m_view->DragSnapshot().IsAntsTimerActive());

    // The user carries on as if nothing had happened.
    const QString before = DocumentState();
    for (const QPoint p : {At(40, 44), At(44, 20), At(12, 50)})
        QTest::mouseMove(m_view.get(), p);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, At(12, 50));
    QCOMPARE(DocumentState(), before);
    if (survives) {
        QVERIFY(!m_view->Gesture().HoldsButton());
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
    }
    QVERIFY(m_view->Gesture().IsIdle());
    m_view->repaint();
}

void GesturesTest::frameChangeEndsPlacement_data()
{
    QTest::addColumn<int>("gesture");
    QTest::addColumn<int>("change");
    for (const auto& g : kGestures) {
        if (g.gesture != Gesture::PlaceArrow && g.gesture != Gesture::PlaceDistance
            && g.gesture != Gesture::PlaceAngle)
            continue;
        for (const auto& c : kFrameChanges)
            QTest::addRow("%s / %s", g.name, c.name) << int(g.gesture) << int(c.change);
    }
}

// A shape is placed on one frame: another frame, however it came, ends the
// placement as Escape does; the next clicks start a new shape on the new
// frame, which is committed there with every point picked there.
void GesturesTest::frameChangeEndsPlacement()
{
    QFETCH(int, gesture);
    QFETCH(int, change);
    // Between the first and the last frame, so that every change moves.
    m_doc->SetCurrentFrame(1);
    Start(Gesture(gesture));
    QVERIFY(m_view->Gesture().Is<MCShapePlacement>());
    const QString before = AllFramesState();
    // Invert Frame Order keeps the frame shown and moves its position.
    const QString shownBefore = Shown();

    ChangeFrame(FrameChange(change));
    if (change != kNewSeries)
        QVERIFY(Shown() != shownBefore);
    QVERIFY(m_view->Gesture().IsIdle());
    QCOMPARE(AllFramesState(), before);
    QVERIFY(!m_view->DragSnapshot().IsAntsTimerActive());
    QCOMPARE(m_view->Gesture().GetNewAnnotation(), nullptr);

    // The clicks that would have ended the old shape start a new one here.
    const int kind = gesture == int(Gesture::PlaceArrow) ? kAnnotationArrow
        : gesture == int(Gesture::PlaceDistance)         ? kAnnotationDistance
                                                         : kAnnotationAngle;
    const QVector<QPoint> clicks = kind == kAnnotationAngle
        ? QVector<QPoint>{At(12, 50), At(40, 44), At(44, 20)}
        : QVector<QPoint>{At(12, 50), At(44, 20)};
    for (const QPoint p : clicks) {
        QTest::mouseMove(m_view.get(), p);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, p);
    }
    QVERIFY(m_view->Gesture().IsIdle());
    const MCFrame* frame = m_doc->GetCurrentFrameObject();
    QVERIFY(frame);
    const auto items = frame->Annotations().Items();
    QVERIFY(!items.empty());
    const MCAnnotation* made = items.back();
    QCOMPARE(made->GetKind(), kind);
    // Where it was clicked on this frame: the first point at the first click.
    QCOMPARE(made->GetPoint(0), (MPoint{12, 50}));
    QCOMPARE(made->GetPoint(kind == kAnnotationAngle ? 2 : 1), (MPoint{44, 20}));
    m_view->repaint();
}

void GesturesTest::changesBetweenClicksMoveNothing_data()
{
    QTest::addColumn<int>("gesture");
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("ends");
    for (size_t g = 0; g < std::size(kClickGestures); ++g)
        for (const auto& c : kClickChanges) {
            // A shape ends with its frame, or with the paraxial or panoramic
            // image it is placed on; a paraxial line being drawn with the
            // panoramic line it is drawn for.
            const Placed placed = kClickGestures[g].placed;
            const bool ends
                = (c.change == kFrameChanged && (placed == Placed::kOnFrame || placed == Placed::kOnParaxial))
                || (placed == Placed::kOnParaxial
                    && (c.change == kParaxialChanged || c.change == kPanoramicChanged))
                || (placed == Placed::kForLine && c.change == kPanoramicChanged);
            QTest::addRow("%s / %s", kClickGestures[g].name, c.name) << int(g) << int(c.change) << ends;
        }
}

// A gesture placed click by click, with the view zoomed to one and a half
// times its fitted size: a zoom, resize or pan between its clicks leaves the
// result what it is when the change comes before the first click, and so
// does a change of frame, paraxial or panoramic line the gesture does not
// depend on. One that it depends on ends it at once, as Escape does: nothing
// is made of it.
void GesturesTest::changesBetweenClicksMoveNothing()
{
    QFETCH(int, gesture);
    QFETCH(int, change);
    QFETCH(bool, ends);
    const auto& g = kClickGestures[gesture];

    // A fresh view with two panoramic lines, each with paraxial lines, the
    // first one current, the second frame current and the gesture's cell
    // active.
    auto prepare = [&] {
        cleanup();
        init();
        static const MPoint kLines[2][3] = {{{10, 10}, {30, 40}, {50, 12}}, {{10, 20}, {30, 50}, {50, 22}}};
        for (const auto& points : kLines) {
            MCPanoramicLine line;
            QVERIFY(line.StartLine(points[0], points[1]));
            QVERIFY(line.AddPoint(points[2]));
            line.CreateParaxialLines(line.Segments()[1].get(), 64, 64, 8, 20);
            QVERIFY(m_doc->GetPanoramicLines().AddCopy(line));
        }
        m_doc->GetPanoramicLines().SetCurrent(0);
        m_view->Images().RefreshReformattedImages();
        m_view->PanoramicCommands().StartVerticalLiveParaxial();
        m_doc->SetCurrentFrame(1);
        if (g.nCell != 0)
            m_view->ActivateCell(int(g.nCell));
        QCOMPARE(m_view->GetActiveCell(), int(g.nCell));
        MCViewZoomCommands& zoom = m_view->Zoom();
        zoom.SetCellZoom(kViewModeEdit, g.nCell, zoom.GetFitZoom(kViewModeEdit, g.nCell) * 1.5, true);
        SelectTool(g.tool);
    };
    auto apply = [&] {
        MCViewZoomCommands& zoom = m_view->Zoom();
        switch (ClickChange(change)) {
        case kZoomed:
            zoom.SetCellZoom(
                kViewModeEdit, g.nCell, zoom.GetCellZoom(kViewModeEdit, g.nCell) * 4.0 / 3.0, true);
            break;
        case kResized:
            m_view->resize(900, 700);
            QCoreApplication::processEvents();
            break;
        case kPanned:
            zoom.ScrollCell(kViewModeEdit, g.nCell, 4, 4);
            break;
        case kParaxialChanged:
            m_view->PanoramicCommands().OnPreviousParaxial();
            break;
        case kPanoramicChanged:
            m_view->PanoramicCommands().OnNextPanoramic();
            break;
        case kFrameChanged:
            m_doc->OnNextFrame();
            break;
        }
    };
    QString prepared;
    auto run = [&](bool bChangeFirst, QString& state, bool& bEndedAtOnce) {
        prepare();
        prepared = FullState();
        if (bChangeFirst)
            apply();
        static const QRegularExpression kStep(QStringLiteral("^([pmko])(\\d+),(\\d+)$"));
        for (const QString& step : QString::fromLatin1(g.steps).split(' ')) {
            if (step == "|") {
                if (!bChangeFirst) {
                    apply();
                    bEndedAtOnce = m_view->Gesture().IsIdle();
                }
                continue;
            }
            const QRegularExpressionMatch m = kStep.match(step);
            QVERIFY2(m.hasMatch(), qPrintable(step));
            QPoint pt = At(m.captured(2).toInt(), m.captured(3).toInt(), g.nCell);
            const MCViewCell* cell = m_view->GetCell(kViewModeEdit, g.nCell);
            QVERIFY2(pt.x() >= cell->GetDest().left && pt.x() <= cell->GetDest().right
                    && pt.y() >= cell->GetDest().top && pt.y() <= cell->GetDest().bottom,
                qPrintable(step + " is not on the image"));
            switch (m.captured(1).at(0).toLatin1()) {
            case 'p':
                QTest::mouseMove(m_view.get(), pt);
                QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, pt);
                break;
            case 'k':
                QTest::mouseClick(m_view.get(), Qt::RightButton, {}, pt);
                break;
            case 'o':
                pt.setX(m_view->width() - 1);
                QTest::mouseMove(m_view.get(), pt);
                break;
            default:
                QTest::mouseMove(m_view.get(), pt);
                break;
            }
        }
        state = FullState();
    };
    QString expected, state;
    bool bEndedAtOnce = false;
    if (!ends)
        run(true, expected, bEndedAtOnce);
    run(false, state, bEndedAtOnce);
    if (ends) {
        QVERIFY2(bEndedAtOnce, "the gesture did not end");
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        // Nothing was made: the lines and annotations as prepared.
        QString made = MadeState();
        prepare();
        QCOMPARE(made, MadeState());
    } else {
        QVERIFY2(state != prepared, "nothing was made");
        QCOMPARE(state, expected);
    }
    m_view->repaint();
}

void GesturesTest::annotationDragShowsTheViewAsItWillBe_data()
{
    QTest::addColumn<int>("gesture");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("escape");
    static const struct {
        ViewMode mode;
        const char* name;
    } kModes[] = {
        {kViewModeSingleFrame, "single frame"},
        {kViewModeEdit, "edit"},
        {kViewModeFourFrames, "four frames"},
    };
    for (const auto& g : kGestures) {
        if (g.gesture != Gesture::MoveAnnotation && g.gesture != Gesture::DragArrowEnd
            && g.gesture != Gesture::DragDistanceEnd && g.gesture != Gesture::DragAngleVertex)
            continue;
        for (const auto& m : kModes)
            for (bool escape : {false, true})
                QTest::addRow("%s / %s / %s", g.name, m.name, escape ? "Escape" : "released")
                    << int(g.gesture) << int(m.mode) << escape;
    }
}

// An annotation, or one point of one, dragged with the move tool: while the
// drag lasts the view shows its snapshot with the annotations drawn over it,
// which is the view as it is drawn anew once the drag ends, by the button or
// by Escape: every annotation where the drag put it or left it, those of the
// other frames on the page included. The snapshot goes with the drag. Only a
// whole move released adds a step to the list's history; a point drag, like
// a move ended by Escape, leaves the record as dragged in place.
void GesturesTest::annotationDragShowsTheViewAsItWillBe()
{
    QFETCH(int, gesture);
    QFETCH(int, mode);
    QFETCH(bool, escape);
    m_view->SetViewMode(ViewMode(mode));
    QCOMPARE(m_view->GetActiveCell(), 0);
    // The next frame has an arrow of its own, beside the current frame on
    // the four-frame page.
    MCAnnotation other = NewAnnotation(kAnnotationArrow, m_doc->AnnotationIds());
    other.SetImageSize(64, 64);
    other.SetPoint(0, {40, 20});
    other.SetPoint(1, {60, 40});
    m_doc->AddShapeAnnotation(m_doc->GetSeries().GetFrame(1), other);
    QCOMPARE(m_doc->GetSeries().GetFrame(1)->Annotations().GetItemCount(), 1);
    auto grab = [this] { return m_view->grab().toImage().convertToFormat(QImage::Format_RGB32); };

    Start(Gesture(gesture));
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();
    const int snapshots = list.GetSnapshotCount();
    QVERIFY(m_view->Gesture().DragsAnnotation());
    QVERIFY(m_view->DragSnapshot().HasDragSnapshot());
    QTest::mouseMove(m_view.get(), At(26, 22));
    const QImage during = grab();
    if (escape)
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
    else
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, At(26, 22));
    QVERIFY(m_view->Gesture().IsIdle());
    QVERIFY(!m_view->DragSnapshot().HasDragSnapshot());
    QCOMPARE(during, grab());
    const bool wholeMoveReleased = Gesture(gesture) == Gesture::MoveAnnotation && !escape;
    QCOMPARE(list.GetSnapshotCount(), snapshots + (wholeMoveReleased ? 1 : 0));
}

QTEST_MAIN(GesturesTest)
#include "gestures_qtest.moc"

// Sanitizer settings when the test runs in the sanitizer build.
extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    // Leaks inside system libraries that are not ours to fix.
    return "leak:libfontconfig\nleak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libdbus\nleak:"
           "libglib\n";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

} // extern "C"
