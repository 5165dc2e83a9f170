/*
 * The bar above the view: wrapped patient and study text on the left and a frame slider on the
 * right. SetDocument refreshes both from the shell document. Moving the slider sets the document's
 * current frame and emits ScrollEnded once the move is finished. The bar's height follows its text
 * through heightForWidth, so it grows by a line when the text wraps.
 */
#include "app/MCInfoBar.h"

#include "app/MCShellDocument.h"
#include "dicom/CDicomTag.h" // CTagArray.h needs the complete element type
#include "dicom/CTagArray.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace {

const QString kNoSeries = QStringLiteral("no series loaded");

constexpr int kFontCellHeight = 18;

// The status-bar font at a cell height of 18 pixels, normal weight.
QFont InfoFont()
{
    QFont font = QApplication::font("QStatusBar");
    font.setWeight(QFont::Normal);
    int pixels = kFontCellHeight;
    font.setPixelSize(pixels);
    while (pixels > 6 && QFontMetrics(font).height() > kFontCellHeight)
        font.setPixelSize(--pixels);
    return font;
}

// Painting and measuring flags: word wrap, vertically centred.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

MCInfoBar::MCInfoBar(QWidget* parent)
    : QWidget(parent)
    , m_strText(kNoSeries)
    , m_pSlider(new QSlider(Qt::Horizontal, this))
{
    setObjectName("InfoBar");
    setFont(InfoFont());
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBackground);
    colours.setColor(QPalette::WindowText, QGuiApplication::palette().color(QPalette::ButtonText));
    setPalette(colours);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_pSlider->setObjectName("FrameSlider");
    m_pSlider->setTickPosition(QSlider::NoTicks);
    m_pSlider->setAutoFillBackground(true);
    m_pSlider->setPalette(colours);
    m_pSlider->setRange(0, 1);
    m_pSlider->setEnabled(false);
    connect(m_pSlider, &QSlider::valueChanged, this, &MCInfoBar::OnSliderMoved);
    // The release of a drag ends the scroll through this signal; clicks and keys end it in
    // OnSliderMoved.
    connect(m_pSlider, &QSlider::sliderReleased, this, &MCInfoBar::ScrollEnded);
}

void MCInfoBar::SetDocument(MCShellDocument* pDoc)
{
    m_pDocument = pDoc;
    {
        // Blocked so setting the range and value does not call OnSliderMoved and move the
        // document's frame.
        const QSignalBlocker blocker(m_pSlider);
        const int nFrames = pDoc ? pDoc->GetFrameCount() : 0;
        // With fewer than two frames there is nothing to choose, so the slider is disabled at 0 on
        // a 0..1 range.
        if (nFrames >= 2) {
            m_pSlider->setEnabled(true);
            m_pSlider->setRange(0, nFrames - 1);
            m_pSlider->setValue(pDoc->GetCurrentFrame());
        } else {
            m_pSlider->setEnabled(false);
            m_pSlider->setRange(0, 1);
            m_pSlider->setValue(0);
        }
    }
    const QString text = BuildInfoText(pDoc);
    // Layout and repaint happen only when the text changed; updateGeometry is needed because the
    // bar's height depends on the text.
    if (text != m_strText) {
        m_strText = text;
        ++m_nTextChanges;
        updateGeometry();
        update();
    }
}

QString MCInfoBar::BuildInfoText(MCShellDocument* pDoc)
{
    const CTagArray* header = pDoc ? pDoc->GetMergedHeader() : nullptr;
    if (!header)
        return kNoSeries;
    MCInfoFields fields;
    fields.strPatientName = header->GetPatientName();
    fields.strPatientId = header->GetPatientId();
    fields.strBirthDate = header->GetPatientBirthDate();
    fields.strSex = header->GetPatientSex();
    fields.strStudyId = header->GetStudyId();
    fields.strStudyDate = header->GetStudyDate();
    return ComposeInfoText(fields, pDoc->GetFrameCount());
}

QString MCInfoBar::ComposeInfoText(const MCInfoFields& fields, int nFrames)
{
    QString name = fields.strPatientName;
    // '^' separates name parts, so "X^Y^^" becomes "X Y  " and then "X Y" after trimming.
    name.replace(QLatin1Char('^'), QLatin1Char(' '));
    name = name.trimmed();
    const QString studyDate = fields.strStudyDate.trimmed();

    // Name "X^Y", sex "M", no birth date, no ID, study ID "7", no study date and 12 frames give "X
    // Y, M, ID: --   Study ID: 7, Frames: 12".
    QString text = name.isEmpty() ? QStringLiteral("Anonymous") : name;
    if (!fields.strSex.isEmpty())
        text += QStringLiteral(", ") + fields.strSex;
    if (!fields.strBirthDate.isEmpty())
        text += QStringLiteral(", ") + fields.strBirthDate;
    text += QStringLiteral(", ID: ")
        + (fields.strPatientId.isEmpty() ? QStringLiteral("--") : fields.strPatientId);
    text += QStringLiteral("   Study ID");
    text += QStringLiteral(": ") + (fields.strStudyId.isEmpty() ? QStringLiteral("--") : fields.strStudyId);
    if (!studyDate.isEmpty())
        text += QStringLiteral(", ") + studyDate;
    text += QStringLiteral(", ") + QStringLiteral("%1: %2").arg(QStringLiteral("Frames")).arg(nFrames);
    return text;
}

void MCInfoBar::SetSliderPosition(int nPosition)
{
    const QSignalBlocker blocker(m_pSlider);
    m_pSlider->setValue(nPosition);
}

void MCInfoBar::OnSliderMoved(int nPosition)
{
    if (!m_pDocument)
        return;
    // The wait cursor covers the frame change and the page sync, and is restored on every path
    // after the override.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int nFrames = m_pDocument->GetFrameCount();
    // Held at the last frame. With no frames this gives -1, so the frame is left alone, but the
    // page is still synced.
    nPosition = std::min(nPosition, nFrames - 1);
    if (nPosition >= 0 && nPosition < nFrames)
        m_pDocument->SetCurrentFrameNoRefresh(nPosition);
    m_pDocument->SyncViewPage();
    QGuiApplication::restoreOverrideCursor();
    // A click on the track or a key is used up at once; a drag at its release.
    if (!m_pSlider->isSliderDown())
        emit ScrollEnded();
}

// At least 1, so a very narrow bar still has a width to measure text in.
int MCInfoBar::TextWidth(int width)
{
    // The line ends left of the slider, a border away from it.
    return std::max(1, width - kBorderLeft - kBorderRight - kSliderWidth);
}

int MCInfoBar::heightForWidth(int width) const
{
    // Measured in the bar's font at the screen's scale: the line wraps where
    // it would run under the slider, and the bar grows by its lines.
    const QRect bounds
        = QFontMetrics(font()).boundingRect(QRect(0, 0, TextWidth(width), 100000), kTextFlags, m_strText);
    // The 100000-pixel height leaves the rectangle effectively unbounded, so the bounding rect
    // returns the full height of the wrapped text.
    return bounds.height() + kBorderTop + kBorderBottom;
}

QSize MCInfoBar::sizeHint() const
{
    // Never narrower than two slider widths, so a bar not yet sized still has room for text beside
    // the slider.
    const int width = std::max(this->width(), kSliderWidth * 2);
    return {width, heightForWidth(width)};
}

QSize MCInfoBar::minimumSizeHint() const
{
    // At least one line of text plus the borders.
    return {kSliderWidth, QFontMetrics(font()).height() + kBorderTop + kBorderBottom};
}

void MCInfoBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect textRect(kBorderLeft, kBorderTop, TextWidth(width()), height() - kBorderTop - kBorderBottom);
    painter.drawText(textRect, kTextFlags, m_strText);
}

void MCInfoBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The slider fills the rightmost kSliderWidth pixels from the top border down, and is placed
    // only once the bar has a size.
    if (width() > 0 && height() > 0)
        m_pSlider->setGeometry(width() - kSliderWidth, kBorderTop, kSliderWidth, height() - kBorderTop);
}
