#pragma once

// The 3D pane of the study view's edit mode: the 3D window in the 3D cell
// (kEditCell3D), the caption strip above it that names the step the 3D
// picture is at or why there is none, and the threshold slider at the strip's
// right end. The pane's widgets are children of the view's widget (its host,
// MC3DCellHost);
// the view tells the pane when a series is loaded or closed, when its mode
// changes, when it was resized and when it has painted.

#include "view/MC3DPane.h"
#include "view/ViewWidget.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// Why a series of one frame shows no 3D picture and no OrthoMPR section.
inline constexpr char kSingleFrameReason[] = "one frame has no volume to show";

class CHalvoraDoc;
class MC3DCaption;
class MCViewCells;
class QSlider;
class QWidget;

class MCView3DCell : public QObject {
    Q_OBJECT
public:
    // The pane's widgets go on the host's widget, over the edit mode's 3D cell.
    MCView3DCell(MC3DCellHost& host, MCViewCells& cells);
    ~MCView3DCell() override;
    MCView3DCell(const MCView3DCell&) = delete;
    MCView3DCell& operator=(const MCView3DCell&) = delete;

    // Makes the 3D window; the application installs it (without it the pane
    // has caption and slider but no window).
    void Set3DPaneFactory(MC3DPaneFactory create) { m_create3DPane = std::move(create); }

    // ---- the view's calls ------------------------------------------------------
    // A series was loaded into doc: the volume that the pane renders is built
    // when missing (always after a load), on a thread of its own, so that the
    // 2D cells are painted and used at once; the caption shows how far it is.
    // One that cannot be built leaves the 2D cells working without a pane.
    void OnSeriesLoaded(CHalvoraDoc& doc);
    // The series is about to close: the pane goes before the volume it renders.
    void OnSeriesClosed();
    // After Invert Frame Order: the pane goes before the volume it renders;
    // the volume is built again in the new order, on its thread, as after a
    // load.
    void RebuildVolume();
    // The view mode changed (the view has it already): the window, the
    // caption and the slider show only in the edit mode.
    void OnViewModeChanged();
    // After the first paint that follows a load: the volume build starts and
    // the new 3D window is shown (Start3D, from the event loop).
    void Start3DAfterPaint();

    // ---- the pane ----------------------------------------------------------------
    // Creates the pane over the document's volume: the 3D window (through
    // the factory; "3D window could not be created   " when that fails), its
    // caption and its slider, shown only in the edit mode. While the volume is
    // being built the caption and slider come first and the window follows
    // (On3DVolumeBuilt). Nothing without the edit layout's 3D cell, or
    // without a volume either built or being built.
    void Create3DPane();
    // The document's build ended: the window gets the new volume, or there is
    // no pane at all when it could not be built.
    void On3DVolumeBuilt(bool bBuilt);
    // The caption's status: the step the volume and the window are at until
    // the first frame ("reading the frames N%", "preparing the texture",
    // "building the surface", "drawing"), then the slices missing from the
    // volume, if any; or why the pane shows nothing (Show3DFailure).
    void Update3DStatus();
    // The 3D cell shows nothing, for the reason given: the volume was refused
    // or could not be built, the window could not be made or failed later
    // (MC3DPaneRequest::onFailure). The caption says so until the pane is
    // made again; the slider is disabled. The first reason stays.
    void Show3DFailure(const QString& strReason);
    // Destroys the 3D window, the caption and the slider.
    void Destroy3DPane();
    // Moves the pane's widgets to the 3D cell (after a resize).
    void Place3DPane();
    // The slider's end of tracking: its position / 100 becomes the threshold.
    void On3DSliderEnd();
    // The current 3D rendering (for the print page), once the volume and the
    // window are ready (it waits for them); a null image without a 3D window.
    QImage Get3DImage();
    MC3DPane* Get3DPane() const { return m_p3DPane.get(); }
    // Why the pane shows nothing, as its caption says; empty while it works.
    const QString& Get3DFailure() const { return m_str3DFailure; }
    MC3DCaption* Get3DCaption() const { return m_pCaption3D; }
    QSlider* Get3DSlider() const { return m_pSlider3D; }

private:
    // The 3D window of the pane, over the document's volume or, while that is
    // being built, without one yet.
    void Create3DWindow();
    void Start3D();
    bool IsEditMode() const;

    MC3DCellHost& m_host;
    MCViewCells& m_cells;
    MC3DPaneFactory m_create3DPane;
    std::unique_ptr<MC3DPane> m_p3DPane;
    // The window stays hidden until the 2D cells are on the screen.
    bool m_b3DWindowHeld = false;
    // The volume build waits for the first paint after a load.
    bool m_b3DBuildPending = false;
    QTimer m_3DStatusTimer; // the caption follows the preparation
    MC3DCaption* m_pCaption3D = nullptr;
    QSlider* m_pSlider3D = nullptr;
    QString m_str3DFailure; // why the pane shows nothing; empty while it works
};
