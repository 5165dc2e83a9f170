#include "view/View3DCell.h"

#include "view/ViewCells.h"

#include "paint/ViewDrawing.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"
#include "view/MC3DCaption.h"

#include <QSlider>

#include <algorithm>

namespace {

constexpr char kCreateFailed[] = "3D window could not be created   ";
constexpr int kCaptionHeight = 25;
constexpr int kSliderWidth = 120;
// Narrower than this the slider cannot be handled: it gives way to the caption.
constexpr int kSliderMinWidth = 48;

void PlaceWidget(QWidget* widget, const MRect& r)
{
    if (widget)
        widget->setGeometry(r.left, r.top, r.Width(), r.Height());
}

} // namespace

MCView3DCell::MCView3DCell(MC3DCellHost& host, MCViewCells& cells)
    : m_host(host)
    , m_cells(cells)
{
    m_3DStatusTimer.setInterval(100);
    connect(&m_3DStatusTimer, &QTimer::timeout, this, &MCView3DCell::Update3DStatus);
}

MCView3DCell::~MCView3DCell()
{
    Destroy3DPane();
}

bool MCView3DCell::IsEditMode() const
{
    return m_cells.Mode() == kViewModeEdit;
}

void MCView3DCell::OnSeriesLoaded(CHalvoraDoc& doc)
{
    connect(&doc, &CHalvoraDoc::volumeBuilt, this, &MCView3DCell::On3DVolumeBuilt, Qt::UniqueConnection);
    // It starts once the 2D cells have been painted, so that the first
    // picture does not share the processors with it.
    m_b3DBuildPending = !doc.GetVolume();
    Create3DPane();
}

void MCView3DCell::OnSeriesClosed()
{
    m_b3DBuildPending = false;
    Destroy3DPane();
}

void MCView3DCell::RebuildVolume()
{
    CHalvoraDoc* doc = m_cells.Document();
    if (!doc)
        return;
    Destroy3DPane();
    doc->ReleaseVolume();
    m_b3DBuildPending = true;
    Create3DPane();
}

void MCView3DCell::OnViewModeChanged()
{
    const bool bEdit = IsEditMode();
    if (m_p3DPane)
        m_p3DPane->GetWidget()->setVisible(bEdit && !m_b3DWindowHeld);
    for (QWidget* child : {static_cast<QWidget*>(m_pCaption3D), static_cast<QWidget*>(m_pSlider3D)})
        if (child)
            child->setVisible(bEdit);
    // The slider only where its caption leaves room for it.
    if (bEdit)
        Place3DPane();
}

void MCView3DCell::Create3DPane()
{
    Destroy3DPane();
    CHalvoraDoc* doc = m_cells.Document();
    const MCViewCell* cell = m_cells.GetCell(kViewModeEdit, kEditCell3D);
    if (!doc || !cell || (!doc->GetVolume() && !doc->IsVolumeBuilding() && !m_b3DBuildPending))
        return;
    // A single frame has no depth to draw a surface in: no window (its volume
    // of one slice is still there for whoever asks), and the caption says why
    // the cell stays empty.
    const bool bSingleFrame = doc->GetFrameCount() == 1;
    if (bSingleFrame)
        m_str3DFailure = QString::fromLatin1(kSingleFrameReason);
    const bool bVisible = IsEditMode();
    // The window is made at once and gets ready for its picture while the
    // volume is built; until its first frame the caption says how far the 3D
    // picture is.
    if (!bSingleFrame)
        Create3DWindow();

    m_pCaption3D = new MC3DCaption(&m_host.PaneParent());
    m_pSlider3D = new QSlider(Qt::Horizontal, &m_host.PaneParent());
    m_pSlider3D->setObjectName(QStringLiteral("1002"));
    m_pSlider3D->setTickPosition(QSlider::NoTicks);
    m_pSlider3D->setAutoFillBackground(true);
    QPalette palette = m_pSlider3D->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kCaption3DColor));
    m_pSlider3D->setPalette(palette);
    m_pSlider3D->setRange(0, 100);
    const float iso = m_p3DPane ? m_p3DPane->GetIsoValue() : 0.5f;
    m_pSlider3D->setValue(RoundHalfUp(double(iso) * 100.0));
    // The threshold changes at the end of a drag, or at once for a click on
    // the track or a key.
    connect(m_pSlider3D, &QSlider::sliderReleased, this, &MCView3DCell::On3DSliderEnd);
    connect(m_pSlider3D, &QSlider::valueChanged, this, [this] {
        if (!m_pSlider3D->isSliderDown())
            On3DSliderEnd();
    });
    // A window that could not be made has no threshold to set.
    m_pSlider3D->setEnabled(m_str3DFailure.isEmpty());
    m_pCaption3D->setVisible(bVisible);
    m_pSlider3D->setVisible(bVisible);
    Place3DPane();
    Update3DStatus();
}

void MCView3DCell::Create3DWindow()
{
    CHalvoraDoc* doc = m_cells.Document();
    const MCViewCell* cell = m_cells.GetCell(kViewModeEdit, kEditCell3D);
    if (!doc || !cell || !m_create3DPane)
        return;
    MC3DPaneRequest request;
    request.pParent = &m_host.PaneParent();
    request.rect = cell->GetCellRect();
    // Hidden until the 2D cells are on the screen: making its OpenGL context
    // takes a while, and the axial image comes first.
    request.bVisible = false;
    m_b3DWindowHeld = true;
    m_host.RepaintLater();
    request.pVolume = doc->GetVolume();
    request.fScaleX = doc->GetVolumeScaleX();
    request.fScaleY = doc->GetVolumeScaleY();
    request.fScaleZ = doc->GetVolumeScaleZ();
    // The window's failure, now or later, is the caption's to tell.
    request.onFailure = [this](const QString& strReason) { Show3DFailure(strReason); };
    m_p3DPane = m_create3DPane(request);
    if (!m_p3DPane)
        UserPrompt().MessageBox(QString::fromLatin1(kCreateFailed), QString(), MPromptIcon::Error);
}

void MCView3DCell::Show3DFailure(const QString& strReason)
{
    if (!m_str3DFailure.isEmpty())
        return;
    m_str3DFailure = strReason.isEmpty() ? QStringLiteral("the 3D window failed") : strReason;
    if (m_pSlider3D)
        m_pSlider3D->setEnabled(false);
    Update3DStatus();
}

void MCView3DCell::On3DVolumeBuilt(bool bBuilt)
{
    // A volume that could not be built leaves no window; the caption says why.
    if (!bBuilt) {
        m_b3DBuildPending = false;
        m_p3DPane.reset();
        CHalvoraDoc* doc = m_cells.Document();
        Show3DFailure(doc ? doc->GetVolumeError() : QString());
        return;
    }
    CHalvoraDoc* doc = m_cells.Document();
    if (m_p3DPane && doc && !m_p3DPane->GetVolume())
        m_p3DPane->SetVolume(doc->GetVolume());
    Update3DStatus();
}

void MCView3DCell::Update3DStatus()
{
    CHalvoraDoc* doc = m_cells.Document();
    if (!m_pCaption3D || !doc)
        return;
    // The step under way, by name (nothing stands still behind a figure);
    // reading the frames, the one step that can tell how far it is, with its
    // own percentage.
    QString strStatus;
    bool bDone = false;
    if (!m_str3DFailure.isEmpty()) {
        strStatus = m_str3DFailure;
        bDone = true;
    } else if (m_b3DBuildPending) {
        // Not painted yet (a hidden view): the build starts now.
        if (m_3DStatusTimer.isActive()) {
            Start3D();
            return;
        }
        strStatus = QStringLiteral("reading the frames 0%");
    } else if (doc->IsVolumeBuilding()) {
        strStatus = QStringLiteral("reading the frames %1%").arg(doc->GetVolumeBuildPercent());
    } else if (m_p3DPane && !m_p3DPane->HasFrame()) {
        switch (m_p3DPane->GetStep()) {
        case MC3DPane::Step::kTexture:
            strStatus = QStringLiteral("preparing the texture");
            break;
        case MC3DPane::Step::kSurface:
            strStatus = QStringLiteral("building the surface");
            break;
        case MC3DPane::Step::kDrawing:
            strStatus = QStringLiteral("drawing");
            break;
        }
    } else {
        // A volume with holes never passes for a complete one.
        bDone = true;
        const uint32_t nMissing = doc->GetVolume() ? doc->GetVolume()->GetMissingSliceCount() : 0;
        if (nMissing > 0)
            strStatus
                = QStringLiteral("%1 of %2 slices missing").arg(nMissing).arg(doc->GetVolume()->GetDepth());
    }
    if (m_pCaption3D->SetStatus(strStatus))
        Place3DPane();
    if (bDone)
        m_3DStatusTimer.stop();
    else if (!m_3DStatusTimer.isActive())
        m_3DStatusTimer.start();
}

void MCView3DCell::Start3DAfterPaint()
{
    if (!m_b3DWindowHeld && !m_b3DBuildPending)
        return;
    // After the paint has reached the screen.
    QTimer::singleShot(0, this, [this] { Start3D(); });
}

void MCView3DCell::Start3D()
{
    CHalvoraDoc* doc = m_cells.Document();
    if (m_b3DBuildPending && doc) {
        m_b3DBuildPending = false;
        // Built by someone else meanwhile (the 3D dialog): the window takes it.
        if (doc->GetVolume())
            On3DVolumeBuilt(true);
        else if (!doc->StartVolumeBuild())
            On3DVolumeBuilt(false);
    }
    if (m_b3DWindowHeld) {
        m_b3DWindowHeld = false;
        if (m_p3DPane)
            m_p3DPane->GetWidget()->setVisible(IsEditMode());
    }
    Update3DStatus();
}

void MCView3DCell::Destroy3DPane()
{
    m_str3DFailure.clear();
    m_b3DWindowHeld = false;
    m_3DStatusTimer.stop();
    m_p3DPane.reset();
    delete m_pCaption3D;
    m_pCaption3D = nullptr;
    delete m_pSlider3D;
    m_pSlider3D = nullptr;
}

void MCView3DCell::Place3DPane()
{
    const MCViewCell* cell = m_cells.GetCell(kViewModeEdit, kEditCell3D);
    if (!cell)
        return;
    const MRect r = cell->GetCellRect();
    if (m_p3DPane)
        PlaceWidget(m_p3DPane->GetWidget(), r);
    // The caption is as wide as its text, measured in its font at the
    // screen's scale, and at least what the slider leaves; the slider takes
    // the rest and gives way when too little is left for it. A text wider
    // than the whole strip wraps, and the caption grows down over the pane
    // (black or empty while there is such a text) by the lines it needs.
    const int width = std::max(0, r.Width());
    const int need = m_pCaption3D ? m_pCaption3D->GetNeededWidth() : 0;
    int caption = std::max(width - kSliderWidth, need);
    if (width - caption < kSliderMinWidth)
        caption = width;
    int height = kCaptionHeight;
    if (m_pCaption3D && need > caption)
        height = std::clamp(m_pCaption3D->GetNeededHeight(caption), kCaptionHeight,
            std::max(kCaptionHeight, kCaptionHeight + r.Height()));
    PlaceWidget(
        m_pCaption3D, {r.left, r.top - kCaptionHeight, r.left + caption, r.top - kCaptionHeight + height});
    if (m_pCaption3D)
        m_pCaption3D->raise();
    PlaceWidget(m_pSlider3D, {r.left + caption, r.top - kCaptionHeight, r.right, r.top});
    if (m_pSlider3D)
        m_pSlider3D->setVisible(IsEditMode() && caption < width);
}

void MCView3DCell::On3DSliderEnd()
{
    CHalvoraDoc* doc = m_cells.Document();
    // Only over the volume the window was made for: while a new series loads
    // the old volume is gone and the slider must not rebuild from it.
    if (!m_pSlider3D || !m_p3DPane || !doc || doc->IsBusy()
        || doc->GetVolume().get() != m_p3DPane->GetVolume())
        return;
    m_p3DPane->SetThreshold(float(m_pSlider3D->value()) / 100.0f);
    m_host.TakeFocus();
}

QImage MCView3DCell::Get3DImage()
{
    // A volume still being built is waited for (its window then comes), and
    // the window finishes getting ready before it is grabbed.
    if (CHalvoraDoc* doc = m_cells.Document(); doc && m_pCaption3D && !doc->GetVolume()) {
        if (m_b3DBuildPending) {
            m_b3DBuildPending = false;
            doc->BuildVolume();
            On3DVolumeBuilt(doc->GetVolume() != nullptr);
        } else if (doc->IsVolumeBuilding()) {
            doc->BuildVolume();
        }
    }
    return m_p3DPane ? m_p3DPane->GrabImage() : QImage();
}
