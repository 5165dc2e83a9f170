/*
 * Builds the "3D Window" dialog's controls in the constructor at fixed pixel positions converted
 * from dialog units. OnInitDialog then makes sure the document has a volume and creates an MCWnd3D
 * over the placeholder's rectangle. Once the window exists, the technique list and the slider
 * drive it; until then every handler returns at once. Slider positions become thresholds divided
 * by 100, and Percent turns a threshold back into a position.
 */
#include "render3d/MCDialog3D.h"

#include "platform/MCUserPrompt.h"
#include "render3d/MCWnd3D.h"
#include "study/CHalvoraDoc.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace {

constexpr char kCreateFailed[] = "3D window could not be created   ";

// Dialog units of the template's 8-point font to pixels.
QRect Dlu(int x, int y, int w, int h)
{
    // Horizontal units are 1.5 pixels and vertical ones 13/8, each rounded to nearest: x 7 gives
    // (21 + 1) / 2 = 11, y 46 gives (598 + 4) / 8 = 75.
    auto px = [](int v) { return (v * 3 + 1) / 2; };
    auto py = [](int v) { return (v * 13 + 4) / 8; };
    return QRect(px(x), py(y), px(w), py(h));
}

int Percent(float value)
{
    // Rounds half up for non-negative values: 0.5 gives trunc(50.5) = 50, 0.456 gives trunc(46.1)
    // = 46.
    return int(std::trunc(double(value) * 100.0 + 0.5));
}

} // namespace

MCDialog3D::MCDialog3D(QWidget* parent, CHalvoraDoc* pDocument)
    : QDialog(parent)
    , m_pDocument(pDocument)
{
    setWindowTitle(QStringLiteral("3D Window"));
    // 377 by 406 units come to 566 by 660 pixels.
    setFixedSize(Dlu(0, 0, 377, 406).size());

    auto* controls = new QFrame(this);
    controls->setFrameStyle(QFrame::Box | QFrame::Sunken);
    controls->setGeometry(Dlu(7, 7, 363, 37));
    auto* technique = new QLabel(QStringLiteral("Technique:    "), this);
    technique->setGeometry(Dlu(11, 11, 44, 8));
    m_pComboTechnique = new QComboBox(this);
    m_pComboTechnique->setObjectName(QStringLiteral("1064"));
    m_pComboTechnique->setGeometry(Dlu(11, 21, 90, 12));
    m_pComboTechnique->addItems({QStringLiteral("MIP"), QStringLiteral("Iso-surface")});
    auto* limit = new QLabel(QStringLiteral("Limit:    "), this);
    limit->setGeometry(Dlu(117, 11, 26, 8));
    m_pSliderLimit = new QSlider(Qt::Horizontal, this);
    m_pSliderLimit->setObjectName(QStringLiteral("1058"));
    m_pSliderLimit->setGeometry(Dlu(113, 23, 137, 13));
    m_pSliderLimit->setTickPosition(QSlider::NoTicks);
    auto* placeholder = new QFrame(this);
    placeholder->setObjectName(QStringLiteral("1051"));
    placeholder->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Only reserves the rectangle the 3D window takes in OnInitDialog.
    placeholder->setGeometry(Dlu(7, 46, 363, 335));
    m_pPlaceholder = placeholder;
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    close->setGeometry(Dlu(320, 385, 50, 14));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Connected before any window exists; each handler checks m_pWnd3D, so changes before
    // OnInitDialog succeeds do nothing.
    connect(m_pComboTechnique, &QComboBox::currentIndexChanged, this, &MCDialog3D::OnSelChangeTechnique);
    connect(m_pSliderLimit, &QSlider::valueChanged, this, &MCDialog3D::OnSliderValueChanged);
    connect(m_pSliderLimit, &QSlider::sliderReleased, this, &MCDialog3D::OnSliderReleased);
}

MCDialog3D::~MCDialog3D() = default;

bool MCDialog3D::OnInitDialog()
{
    if (!m_pDocument)
        return false;
    // An existing volume is used as is; BuildVolume runs only when none is there.
    if (!m_pDocument->GetVolume() && !m_pDocument->BuildVolume()) {
        // Refused or not built: the reason, and no dialog with an empty picture.
        UserPrompt().MessageBox(m_pDocument->GetVolumeError(), windowTitle(), MPromptIcon::Error);
        return false;
    }
    const CHalvoraDoc& doc = *m_pDocument;
    {
        // Blocked so that setting the range and start value sends no threshold to a window.
        const QSignalBlocker blocker(m_pSliderLimit);
        m_pSliderLimit->setRange(0, 100);
        m_pSliderLimit->setValue(0);
    }
    const QRect r = m_pPlaceholder->geometry();
    // QRect's right and bottom are inclusive, hence the + 1: the placeholder at 11, 75, sized 545
    // by 544, gives the edges 556 and 619.
    auto* wnd = new MCWnd3D;
    // Without a volume the window shows an empty picture.
    if (!wnd->Create(this, {r.left(), r.top(), r.right() + 1, r.bottom() + 1}, true, doc.GetVolume(),
            doc.GetVolumeScaleX(), doc.GetVolumeScaleY(), doc.GetVolumeScaleZ())) {
        // Not yet stored in m_pWnd3D, so it is deleted here and the handlers stay inert.
        delete wnd;
        UserPrompt().MessageBox(QString::fromLatin1(kCreateFailed), windowTitle(), MPromptIcon::Error);
        return false;
    }
    m_pWnd3D = wnd;
    m_pWnd3D->setObjectName(QStringLiteral("1000"));
    // A window that fails later says why, once.
    connect(m_pWnd3D, &MCWnd3D::failed, this, [this](const QString& strReason) {
        UserPrompt().MessageBox(strReason, windowTitle(), MPromptIcon::Error);
    });
    // Keeps setCurrentIndex from calling OnSelChangeTechnique; the technique is set directly
    // below.
    const QSignalBlocker blocker(m_pComboTechnique);
    m_pComboTechnique->setCurrentIndex(0);
    m_pWnd3D->SetTechnique(kTechniqueMip);
    return true;
}

void MCDialog3D::OnSelChangeTechnique()
{
    if (!m_pWnd3D)
        return;
    const int selection = m_pComboTechnique->currentIndex();
    // Any selection other than 0 draws the iso-surface.
    m_pWnd3D->SetTechnique(selection != 0 ? kTechniqueIso : kTechniqueMip);
    // The slider shows the chosen technique's own threshold; nothing is rebuilt.
    const QSignalBlocker blocker(m_pSliderLimit);
    // Blocked so that showing the stored threshold is not sent back as a new one.
    if (selection == 0)
        m_pSliderLimit->setValue(Percent(m_pWnd3D->GetMipLimit()));
    else if (selection == 1)
        m_pSliderLimit->setValue(Percent(m_pWnd3D->GetIsoValue()));
}

void MCDialog3D::OnSliderValueChanged(int value)
{
    if (!m_pWnd3D)
        return;
    // While the thumb is dragged, isSliderDown is true, so the iso value waits for
    // OnSliderReleased.
    const int selection = m_pComboTechnique->currentIndex();
    // MIP follows the thumb; the iso-surface waits for the end of a drag (a
    // click on the track or a key ends its tracking at once).
    if (selection == 0 || (selection == 1 && !m_pSliderLimit->isSliderDown()))
        m_pWnd3D->SetThreshold(float(value) / 100.0f);
}

void MCDialog3D::OnSliderReleased()
{
    // Only the iso-surface needs this; MIP already took each value while it moved. Position 37
    // sends 0.37.
    if (m_pWnd3D && m_pComboTechnique->currentIndex() == 1)
        m_pWnd3D->SetThreshold(float(m_pSliderLimit->value()) / 100.0f);
}
