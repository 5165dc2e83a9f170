/*
 * Shows a document's current panoramic line as one panoramic sheet above a grid of paraxial
 * sheets, all built once by OnInitDialog and then only repainted. Each of the two MCSheetFrame
 * children forwards its paint to OnDrawItem with its control id. The check box switches the layout
 * between one row under the panoramic frame and two rows over the whole height, and stores that
 * choice in the profile. The grid size (m_nRows, m_nColumns) and the scroll start m_nFirstShown
 * decide which sheets are drawn and whether Next and Previous are enabled.
 */
#include "view/MCDlgViewParaxial.h"

#include "imaging/DibImage.h"
#include "imaging/MCBitmap.h"
#include "paint/ParaxialSheets.h"
#include "platform/Profile.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"
#include "view/BuildMessages.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

namespace {

// The control ids of the dialog.
constexpr int kIdPanoramicFrame = 1089;
constexpr int kIdParaxialFrame = 1088;

const char kSettingsSection[] = "Settings";
const char kShowPanoramicKey[] = "Show Panoramic Image";

// Dialog units to pixels by the dialog font's average character width (a
// quarter unit across) and height (an eighth unit down).
QRect DialogUnits(const QFontMetrics& metrics, int x, int y, int width, int height)
{
    // The average character width is taken over both cases of the alphabet and rounded: an advance
    // of 312 px gives 312/26 = 12 and (12+1)/2 = 6, so 650 units across become 650*6/4 = 975 px.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int baseY = metrics.height();
    return {x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8};
}

} // namespace

MCSheetFrame::MCSheetFrame(QWidget* parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
}

// Without a draw callback only the sunken edge is painted.
void MCSheetFrame::paintEvent(QPaintEvent* event)
{
    // The base class draws the edge first, so the callback paints inside it, on the contents
    // rectangle.
    QFrame::paintEvent(event);
    if (!m_onDraw)
        return;
    QPainter painter(this);
    m_onDraw(painter, ClientRect());
}

MCDlgViewParaxial::MCDlgViewParaxial(CHalvoraDoc* pDoc, QWidget* parent)
    : QDialog(parent)
    , m_pDoc(pDoc)
{
    setWindowTitle(QStringLiteral("Paraxial Images"));
    // The font is set before the metrics are read, so every DialogUnits rectangle below scales
    // with this font.
    setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
    const QFontMetrics metrics(font());
    const QRect client = DialogUnits(metrics, 0, 0, 650, 432);
    setFixedSize(client.size());

    m_pPanoramicFrame = new MCSheetFrame(this);
    m_pPanoramicFrame->setObjectName(QString::number(kIdPanoramicFrame));
    m_pPanoramicFrame->setGeometry(DialogUnits(metrics, 7, 7, 636, 198));
    // The lambdas capture this, which stays valid because the frames are children of the dialog
    // and are destroyed with it.
    m_pPanoramicFrame->m_onDraw
        = [this](QPainter& painter, const QRect& rc) { OnDrawItem(kIdPanoramicFrame, painter, rc); };
    m_pParaxialFrame = new MCSheetFrame(this);
    m_pParaxialFrame->setObjectName(QString::number(kIdParaxialFrame));
    m_pParaxialFrame->setGeometry(DialogUnits(metrics, 7, 209, 636, 198));
    m_pParaxialFrame->m_onDraw
        = [this](QPainter& painter, const QRect& rc) { OnDrawItem(kIdParaxialFrame, painter, rc); };

    m_pShowPanoramic = new QCheckBox(QStringLiteral("Show Panoramic Image"), this);
    m_pShowPanoramic->setObjectName(QStringLiteral("1092"));
    m_pShowPanoramic->setGeometry(DialogUnits(metrics, 7, 411, 142, 14));
    m_pNext = new QPushButton(QStringLiteral("Next"), this);
    m_pNext->setObjectName(QStringLiteral("1090"));
    m_pNext->setGeometry(DialogUnits(metrics, 488, 411, 50, 14));
    m_pPrevious = new QPushButton(QStringLiteral("Previous"), this);
    m_pPrevious->setObjectName(QStringLiteral("1091"));
    m_pPrevious->setGeometry(DialogUnits(metrics, 540, 411, 50, 14));
    // Between the check box and the buttons.
    m_pLeftOut = new QLabel(this);
    m_pLeftOut->setObjectName(QStringLiteral("LeftOut"));
    m_pLeftOut->setGeometry(DialogUnits(metrics, 153, 408, 331, 20));
    m_pLeftOut->setWordWrap(true);
    m_pLeftOut->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pLeftOut->hide();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("2"));
    close->setGeometry(DialogUnits(metrics, 593, 411, 50, 14));

    connect(m_pShowPanoramic, &QCheckBox::clicked, this, &MCDlgViewParaxial::OnShowPanoramicImage);
    connect(m_pNext, &QPushButton::clicked, this, &MCDlgViewParaxial::OnNext);
    connect(m_pPrevious, &QPushButton::clicked, this, &MCDlgViewParaxial::OnPrevious);
    // Close rejects the dialog, so exec() returns QDialog::Rejected.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

MCDlgViewParaxial::~MCDlgViewParaxial() = default;

std::unique_ptr<MCBitmap> MCDlgViewParaxial::BuildPanoramicSheetImage()
{
    MCBuildStatus status;
    // The sheet may be null, which OnDrawItem checks before drawing; build messages are shown even
    // when a sheet came back.
    std::unique_ptr<MCBitmap> sheet = BuildPanoramicSheet(m_pDoc, status);
    ShowBuildMessages(status);
    return sheet;
}

void MCDlgViewParaxial::BuildParaxialSheetImages(std::vector<std::unique_ptr<MCBitmap>>& sheets)
{
    MCBuildStatus status;
    BuildParaxialSheets(m_pDoc, sheets, status);
    ShowBuildMessages(status);
}

bool MCDlgViewParaxial::OnInitDialog()
{
    // Set first, so that exec() never runs the initialisation a second time.
    m_bInitialised = true;
    m_pPanoramicSheet = BuildPanoramicSheetImage();
    m_paraxialSheets.clear();
    BuildParaxialSheetImages(m_paraxialSheets);
    ShowLeftOut();
    // Both rectangles are saved before LayOutFrames can stretch the paraxial frame, so they keep
    // the constructor's layout.
    m_rcPanoramicFrame = m_pPanoramicFrame->geometry();
    m_rcParaxialFrame = m_pParaxialFrame->geometry();
    // Only a stored 1 counts as checked; any other stored value turns the panoramic image off. A
    // missing key defaults to 1.
    m_bShowPanoramic = MProfile::GetInt(kSettingsSection, kShowPanoramicKey, 1) == 1 ? 1 : 0;
    m_pShowPanoramic->setChecked(m_bShowPanoramic != 0);
    LayOutFrames();
    // ComputeGrid reads the first sheet, so it needs at least one. With none the grid keeps its
    // defaults and nothing is drawn.
    if (!m_paraxialSheets.empty()) {
        ComputeGrid();
        m_pPanoramicFrame->update();
        m_pParaxialFrame->update();
    }
    UpdateButtons();
    return true;
}

int MCDlgViewParaxial::exec()
{
    if (!m_bInitialised)
        OnInitDialog();
    return QDialog::exec();
}

void MCDlgViewParaxial::ShowLeftOut()
{
    const MCPanoramicLine* pLine = m_pDoc ? m_pDoc->GetCurrentPanoramicLine() : nullptr;
    // Without a document or a line the label keeps its initial state, which is hidden.
    if (!pLine)
        return;
    // A line without a cut crosses no segment; a cut without a sheet lacked
    // the memory for its image.
    const int64_t nCuts = int64_t(ParaxialCuts(*pLine, m_pDoc->GetSeries().GetPixelScale()).size());
    // For example, 5 paraxials, 4 cuts and 3 sheets give 1 line without a cut and 1 cut without a
    // sheet.
    const QString strText = LeftOutParaxialsText(
        pLine->Paraxials().GetCount() - nCuts, nCuts - int64_t(m_paraxialSheets.size()));
    m_pLeftOut->setText(strText);
    m_pLeftOut->setVisible(!strText.isEmpty());
}

void MCDlgViewParaxial::LayOutFrames()
{
    if (m_bShowPanoramic) {
        m_pPanoramicFrame->show();
        m_pParaxialFrame->setGeometry(m_rcParaxialFrame);
    } else {
        m_pPanoramicFrame->hide();
        // The stretched frame runs from the panoramic frame's top to the paraxial frame's bottom,
        // covering the space of both.
        m_pParaxialFrame->setGeometry(QRect(QPoint(m_rcParaxialFrame.left(), m_rcPanoramicFrame.top()),
            QPoint(m_rcParaxialFrame.right(), m_rcParaxialFrame.bottom())));
    }
}

void MCDlgViewParaxial::ComputeGrid()
{
    const MCBitmap& first = *m_paraxialSheets.front();
    const QRect client = m_pParaxialFrame->ClientRect();
    // Must run after LayOutFrames, because the client rectangle it reads depends on whether the
    // frame is stretched.
    m_nRows = m_bShowPanoramic ? 1 : 2;
    m_nColumns
        = ParaxialSheetColumns(client.width(), client.height(), m_nRows, first.GetWidth(), first.GetHeight());
}

void MCDlgViewParaxial::UpdateButtons()
{
    const int count = int(m_paraxialSheets.size());
    m_pPrevious->setEnabled(count > 0 && m_nFirstShown != 0);
    // Next stays enabled only while sheets lie beyond the visible window. With 7 sheets, 1 row, 3
    // columns and m_nFirstShown 4, 3 + 4 = 7 is not below 7, so it is disabled.
    m_pNext->setEnabled(count > 0 && m_nRows * m_nColumns + m_nFirstShown < count);
}

void MCDlgViewParaxial::OnShowPanoramicImage()
{
    m_bShowPanoramic = m_pShowPanoramic->isChecked() ? 1 : 0;
    MProfile::WriteInt(kSettingsSection, kShowPanoramicKey, m_bShowPanoramic);
    LayOutFrames();
    if (m_paraxialSheets.empty())
        return;
    ComputeGrid();
    // The grid has changed shape, so scrolling restarts at the first sheet.
    m_nFirstShown = 0;
    UpdateButtons();
    m_pPanoramicFrame->update();
    m_pParaxialFrame->update();
}

void MCDlgViewParaxial::OnNext()
{
    // Uses the same bound as UpdateButtons, so the window never scrolls past the last full grid.
    if (m_nFirstShown + m_nColumns * m_nRows < int(m_paraxialSheets.size()))
        ++m_nFirstShown;
    UpdateButtons();
    m_pParaxialFrame->update();
}

void MCDlgViewParaxial::OnPrevious()
{
    if (m_nFirstShown > 0)
        --m_nFirstShown;
    UpdateButtons();
    m_pParaxialFrame->update();
}

void MCDlgViewParaxial::DrawSheet(QPainter& painter, const MCBitmap& sheet, const QRect& cell)
{
    const int w = sheet.GetWidth();
    const int h = sheet.GetHeight();
    // The 2-pixel margin and the cap at 1.0 keep sheets inside the cell and never enlarged. A
    // 400x300 sheet in a 210x160 cell gets min(158/300, 208/400, 1) = 0.52, so it is drawn 208x156
    // at offsets (1, 2).
    const double scale = std::min({double(cell.height() - 2) / h, double(cell.width() - 2) / w, 1.0});
    // Cells no larger than the margin give a scale of zero or less, and nothing is drawn.
    if (!(scale > 0.0))
        return;
    const int drawnWidth = int(w * scale);
    const int drawnHeight = int(h * scale);
    const int x = cell.left() + (drawnWidth < cell.width() ? (cell.width() - drawnWidth) / 2 : 0);
    const int y = cell.top() + (drawnHeight < cell.height() ? (cell.height() - drawnHeight) / 2 : 0);
    DrawDib(painter, QRect(x, y, drawnWidth, drawnHeight), sheet.GetDib(), QRect(0, 0, w, h));
}

void MCDlgViewParaxial::OnDrawItem(int nId, QPainter& painter, const QRect& client)
{
    // Turned off so that scaled sheets keep their pixels unblended.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::black);
    // Shrunk by one pixel so the one-pixel outline stays inside the client area.
    painter.drawRect(client.adjusted(0, 0, -1, -1));
    painter.setBrush(Qt::NoBrush);
    if (nId == kIdPanoramicFrame) {
        if (m_pPanoramicSheet && m_pPanoramicSheet->GetWidth() > 0 && m_pPanoramicSheet->GetHeight() > 0)
            DrawSheet(painter, *m_pPanoramicSheet, client);
        return;
    }
    if (nId != kIdParaxialFrame || m_nColumns <= 0 || m_nRows <= 0)
        return;
    // Integer division: a 950 px client with 3 columns gives 316 px cells, and the 2 px left over
    // stay black.
    const int cellWidth = client.width() / m_nColumns;
    const int cellHeight = client.height() / m_nRows;
    for (int r = 0; r < m_nRows; ++r) {
        for (int c = 0; c < m_nColumns; ++c) {
            // Each row starts m_nColumns sheets after the one before, offset by the scroll
            // position, so Next moves every row by one sheet.
            const size_t index = size_t(m_nColumns) * r + m_nFirstShown + c;
            // Past the last sheet, the remaining cells stay black.
            if (index >= m_paraxialSheets.size())
                return;
            const MCBitmap& sheet = *m_paraxialSheets[index];
            // A sheet with no size ends drawing for the rest of the grid.
            if (sheet.GetWidth() == 0 || sheet.GetHeight() == 0)
                return;
            DrawSheet(painter, sheet,
                QRect(client.left() + c * cellWidth, client.top() + r * cellHeight, cellWidth, cellHeight));
        }
    }
}
