/*
 * Draws a read-only hex dump in a scroll area: addresses, hex cells and character cells, under a
 * painted header strip. MeasureLayout derives the cell geometry from the fixed-width font into
 * m_layout. m_dump holds the data, the caret and the row count, and maps between scroll positions
 * and rows. Navigation keys become MHexKey moves that m_dump performs and the view then scrolls
 * to, while a left click only reports the byte under it through CaretChanged. Size and font
 * changes recompute the visible rows and the scroll range.
 */
#include "inspect/MCWndHexEditor.h"

#include <algorithm>

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

const QColor kGrey(224, 224, 224);
const QColor kCaretBand(224, 224, 64);
const QColor kHeaderFill(238, 216, 128);
const QColor kHeaderLight(255, 245, 164);
const QColor kHeaderShade1(214, 194, 115);
const QColor kHeaderShade2(190, 172, 102);
const QColor kHeaderShade3(142, 129, 76);
// Page step of the vertical scroll bar, in scroll units.
constexpr int kPageStep = 10;

// Keys outside these eight map to nullopt and are passed on to the base class.
std::optional<MHexKey> HexKeyOf(int nKey)
{
    switch (nKey) {
    case Qt::Key_PageUp:
        return MHexKey::kPageUp;
    case Qt::Key_PageDown:
        return MHexKey::kPageDown;
    case Qt::Key_End:
        return MHexKey::kEnd;
    case Qt::Key_Home:
        return MHexKey::kHome;
    case Qt::Key_Left:
        return MHexKey::kLeft;
    case Qt::Key_Up:
        return MHexKey::kUp;
    case Qt::Key_Right:
        return MHexKey::kRight;
    case Qt::Key_Down:
        return MHexKey::kDown;
    default:
        return std::nullopt;
    }
}

// The column header strip above the data area.
class MCHexHeader final : public QWidget {
public:
    explicit MCHexHeader(MCWndHexEditor* owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        // Opaque painting is fine because PaintHeader fills the whole strip before drawing.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_owner->PaintHeader(painter, width());
    }

private:
    MCWndHexEditor* m_owner;
};

} // namespace

MCWndHexEditor::MCWndHexEditor(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("1000"));
    setFrameShape(QFrame::StyledPanel);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Only the dialog gives the window the focus; a click does not.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // Both bars stay off until UpdateScrollBar finds rows beyond the view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(kPageStep);
    // The header must exist before MeasureLayout, which places it.
    m_pHeader = new MCHexHeader(this);
    MeasureLayout();
}

MCWndHexEditor::~MCWndHexEditor() = default;

void MCWndHexEditor::MeasureLayout()
{
    const QFontMetrics metrics(font());
    const int nHeight = metrics.height();
    // Address width comes from a full-width address label, hex cells from a padded byte pair and
    // character cells from one digit; every height is the font height.
    m_layout = MakeHexLayout(metrics.horizontalAdvance(QStringLiteral("FFFFFFFFH: ")), nHeight,
        metrics.horizontalAdvance(QStringLiteral(" 00 ")), nHeight,
        metrics.horizontalAdvance(QLatin1Char('0')), nHeight);
    // The top margin reserves one row plus two pixels for the header, which is then placed in that
    // band of the contents rect.
    setViewportMargins(0, m_layout.nRowHeight + 2, 0, 0);
    const QRect rc = contentsRect();
    m_pHeader->setGeometry(rc.left(), rc.top(), rc.width(), m_layout.nRowHeight + 2);
    // m_dump needs the visible row count before the scroll range is computed from it.
    m_dump.SetVisibleRows(VisibleRows());
    UpdateScrollBar();
}

void MCWndHexEditor::SetData(const uint8_t* pData, uint64_t nSize)
{
    m_dump.SetData(pData, nSize, VisibleRows());
    UpdateScrollBar();
    // New data always starts at the top.
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

uint64_t MCWndHexEditor::VisibleRows() const
{
    // From the window's own size: the data area's geometry follows only once
    // the window is shown.
    const int nHeight = contentsRect().height() - (m_layout.nRowHeight + 2);
    // Only whole rows count: a 200-pixel contents height with 16-pixel rows gives (200 - 18) / 16
    // = 11; no height or no row height gives 0.
    return m_layout.nRowHeight > 0 && nHeight > 0 ? static_cast<uint64_t>(nHeight / m_layout.nRowHeight) : 0;
}

uint64_t MCWndHexEditor::FirstVisibleRow() const
{
    return m_dump.FirstVisibleRow(static_cast<uint64_t>(verticalScrollBar()->value()));
}

void MCWndHexEditor::UpdateScrollBar()
{
    const uint64_t nMax = m_dump.GetScrollMax();
    // The range is in m_dump's scroll units, not rows; FirstVisibleRow converts back.
    verticalScrollBar()->setRange(0, static_cast<int>(nMax));
    setVerticalScrollBarPolicy(nMax > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void MCWndHexEditor::ScrollToRow(uint64_t nRow)
{
    // Clamped to INT32_MAX because the scroll bar holds an int.
    const uint64_t nPos = std::min<uint64_t>(m_dump.ScrollPosForRow(nRow), INT32_MAX);
    verticalScrollBar()->setValue(static_cast<int>(nPos));
}

bool MCWndHexEditor::HandleKey(int nKey)
{
    const std::optional<MHexKey> key = HexKeyOf(nKey);
    uint64_t nScrollRow = 0;
    // False for a key that is not a navigation key or when m_dump reports no move; then nothing
    // repaints and no signal fires.
    if (!key || !m_dump.OnKey(*key, VisibleRows(), &nScrollRow))
        return false;
    ScrollToRow(nScrollRow);
    viewport()->update();
    emit CaretChanged();
    return true;
}

void MCWndHexEditor::keyPressEvent(QKeyEvent* event)
{
    // Without data, or for other keys, the event goes to the base class so the dialog can handle
    // it.
    if (!m_dump.HasData() || !HexKeyOf(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    HandleKey(event->key());
    event->accept();
}

void MCWndHexEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // The click shows the values at the byte under it; no caret stays behind.
    const QPoint pt = event->position().toPoint();
    const std::optional<MHexHit> hit = HexHitTest(m_layout, pt.x(), pt.y(), FirstVisibleRow());
    // The row band and the caret are cleared first, so a click outside any byte reports no caret.
    m_dump.m_nCaretRow.reset();
    m_dump.m_nCaret.reset();
    if (hit) {
        m_dump.m_nCaret = hit->nByte;
        m_dump.m_bTextColumnActive = hit->bTextColumn;
    }
    // Direct listeners see the clicked byte in m_nCaret during the signal; it is cleared right
    // after, so the repaint draws no caret.
    emit CaretChanged();
    m_dump.m_nCaret.reset();
    viewport()->update();
}

void MCWndHexEditor::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QRect rc = contentsRect();
    m_pHeader->setGeometry(rc.left(), rc.top(), rc.width(), m_layout.nRowHeight + 2);
    // The first shown row is taken before the visible count changes, so the view stays on the same
    // data after the resize.
    const uint64_t nFirst = FirstVisibleRow();
    m_dump.SetVisibleRows(VisibleRows());
    UpdateScrollBar();
    ScrollToRow(nFirst);
}

void MCWndHexEditor::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // m_pHeader is still null during construction, when setFont already raises a font change.
    if (event->type() == QEvent::FontChange && m_pHeader)
        MeasureLayout();
}

void MCWndHexEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    PaintRows(painter, viewport()->size());
}

void MCWndHexEditor::PaintHeader(QPainter& painter, int nWidth) const
{
    const int nHeight = m_layout.nRowHeight + 2;
    const int nBottom = nHeight - 1;
    // A light top and left edge and three darkening lines along the bottom frame the strip.
    painter.fillRect(0, 0, nWidth, nHeight, kHeaderFill);
    painter.setPen(kHeaderLight);
    painter.drawLine(0, 0, nWidth - 1, 0);
    painter.drawLine(0, 0, 0, nBottom);
    painter.setPen(kHeaderShade1);
    painter.drawLine(1, nBottom - 2, nWidth - 1, nBottom - 2);
    painter.setPen(kHeaderShade2);
    painter.drawLine(1, nBottom - 1, nWidth - 1, nBottom - 1);
    painter.setPen(kHeaderShade3);
    painter.drawLine(1, nBottom, nWidth - 1, nBottom);

    painter.setFont(font());
    painter.setPen(Qt::black);
    // Each title is the byte's offset within the row as one uppercase hex digit, with a short tick
    // under its centre; offset 10, for example, shows A.
    auto heading = [&](int nLeft, int nRight, int j) {
        painter.drawText(QRect(nLeft, 2, nRight - nLeft, m_layout.nRowHeight - 2),
            Qt::AlignHCenter | Qt::AlignTop, QString::number(j, 16).toUpper());
        const int nCentre = (nLeft + nRight) / 2;
        painter.drawLine(nCentre, m_layout.nRowHeight - 2, nCentre, m_layout.nRowHeight - 1);
    };
    for (int j = 0; j < kHexBytesPerRow; ++j) {
        heading(m_layout.hexLeft[j], m_layout.hexRight[j], j);
        heading(m_layout.charLeft[j], m_layout.charRight[j], j);
    }
}

void MCWndHexEditor::PaintRows(QPainter& painter, const QSize& size) const
{
    const MHexLayout& l = m_layout;
    const int nWidth = size.width();
    const int nHeight = size.height();
    const int nTextRight = l.charRight[kHexBytesPerRow - 1];
    painter.fillRect(0, 0, nWidth, nHeight, Qt::white);
    // The address column and the space right of the character cells stay grey.
    painter.fillRect(0, 0, l.nAddressWidth, nHeight, kGrey);
    painter.fillRect(nTextRight, 0, std::max(0, nWidth - nTextRight), nHeight, kGrey);
    // Grey rules follow hex offsets 3, 7 and 11, and a grey gap separates the hex and character
    // areas; the grid is drawn before the early return so an empty view still shows it, and again
    // after the addresses.
    auto drawGrid = [&] {
        painter.setPen(kGrey);
        for (int j : {3, 7, 11})
            painter.drawLine(l.hexRight[j], 0, l.hexRight[j], nHeight - 1);
        const int nGap = l.hexRight[kHexBytesPerRow - 1];
        painter.fillRect(nGap, 0, l.charLeft[0] - nGap, nHeight, kGrey);
    };
    drawGrid();
    if (!m_dump.HasData() || l.nRowHeight <= 0)
        return;

    painter.setFont(font());
    painter.setPen(Qt::black);
    const uint64_t nFirst = FirstVisibleRow();
    // Rounds up so a partly visible last row gets an address: 100 pixels at 16 per row give 7
    // lines.
    const int nLines = (nHeight + l.nRowHeight - 1) / l.nRowHeight;
    for (int k = 0; k < nLines; ++k)
        painter.drawText(QRect(0, k * l.nRowHeight + 2, l.nAddressWidth, l.nRowHeight),
            Qt::AlignLeft | Qt::AlignTop, HexAddressLabel(nFirst + static_cast<uint64_t>(k)));
    drawGrid();
    painter.setPen(Qt::black);
    const std::optional<uint64_t> caretRow = m_dump.m_nCaretRow;
    // The band is drawn only when the caret row is among the rows on screen; the subtraction comes
    // after the >= test, so it cannot wrap.
    if (caretRow && *caretRow >= nFirst && *caretRow - nFirst < static_cast<uint64_t>(nLines))
        painter.fillRect(l.nAddressWidth, static_cast<int>(*caretRow - nFirst) * l.nRowHeight,
            nTextRight - l.nAddressWidth, l.nRowHeight, kCaretBand);

    const std::span<const uint8_t> data = m_dump.Data();
    const std::optional<uint64_t> caret = m_dump.m_nCaret;
    static const char kHexDigits[] = "0123456789ABCDEF";
    // Stops at the last data row or the bottom of the view, whichever comes first.
    for (int k = 0, y = 0; k < nLines && nFirst + static_cast<uint64_t>(k) < m_dump.GetRows();
         ++k, y += l.nCellHeight) {
        const uint64_t nRowStart = (nFirst + static_cast<uint64_t>(k)) * kHexBytesPerRow;
        // The last row may be short; bytes past data.size() are not drawn.
        for (int j = 0; j < kHexBytesPerRow && nRowStart + j < data.size(); ++j) {
            const uint64_t nByte = nRowStart + static_cast<uint64_t>(j);
            const uint8_t b = data[nByte];
            const QRect rcHex(l.hexLeft[j], y, l.nHexCellWidth, l.nCellHeight);
            const QRect rcChar(l.charLeft[j], y, l.nCharCellWidth, l.nCellHeight);
            const bool bCaret = caret && *caret == nByte;
            if (bCaret) {
                // With the text column active the grey cell is the hex one, and the reverse; both
                // the digits and the character draw in red.
                painter.fillRect(m_dump.m_bTextColumnActive ? rcHex : rcChar, kGrey);
                painter.setPen(Qt::red);
            }
            // High nibble first: the byte 0x3C draws 3C.
            const QChar hex[2] = {QLatin1Char(kHexDigits[b >> 4]), QLatin1Char(kHexDigits[b & 15])};
            painter.drawText(rcHex.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, QString(hex, 2));
            painter.drawText(
                rcChar.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, QString(HexDisplayChar(b)));
            if (bCaret)
                painter.setPen(Qt::black);
        }
    }
}
