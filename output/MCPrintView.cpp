#include "output/MCPrintView.h"

#include "dicom/CTagArray.h"
#include "imaging/DibImage.h"
#include "imaging/MCBitmap.h"
#include "output/FrameComposer.h"
#include "output/MCAppPrinter.h"
#include "output/MCPrintDialogs.h"
#include "output/PageImages.h"
#include "paint/MCViewLayout.h"
#include "paint/ParaxialSheets.h"
#include "paint/PrintBitmap.h"
#include "paint/PrintSource.h"
#include "platform/FileSaving.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace {

const QColor kCompanyBand(196, 255, 255);
const QColor kPatientBand(255, 255, 164);
const QColor kPageFrame(128, 0, 0);

// The character height in device pixels of a font of p points.
int PointsToPixels(int points, int dpi)
{
    return points * dpi / 72;
}

MSize TextSize(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// The size a page image takes in a box; empty without an image.
MSize FittedSize(const MCBitmap* pBitmap, int bw, int bh)
{
    if (!pBitmap || !pBitmap->GetBits())
        return {};
    return FitImageSize(pBitmap->GetWidth(), pBitmap->GetHeight(), bw, bh);
}

// The whole image stretched to a size at (x, y).
void DrawBitmapAt(QPainter& painter, const MCBitmap& bitmap, int x, int y, MSize size)
{
    if (size.cx > 0 && size.cy > 0)
        DrawDib(painter, QRect(x, y, size.cx, size.cy), bitmap.GetDib(),
            QRect(0, 0, bitmap.GetWidth(), bitmap.GetHeight()));
}

// Draws a page image fitted into a box at its top-left corner; the drawn
// size, empty when nothing was drawn.
MSize DrawFitted(QPainter& painter, const MCBitmap* pBitmap, int x, int y, int bw, int bh)
{
    const MSize size = FittedSize(pBitmap, bw, bh);
    if (size.cx > 0 && size.cy > 0)
        DrawBitmapAt(painter, *pBitmap, x, y, size);
    return size;
}

// A picture with nothing to show says why in its box, as the screen's
// caption does: "<name> - <reason>", wrapped in the box; nothing without a
// reason.
void DrawReason(QPainter& painter, const MRect& box, const QString& strName, const QString& strReason)
{
    if (strReason.isEmpty())
        return;
    painter.drawText(QRect(box.left, box.top, box.Width(), box.Height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, strName + QStringLiteral(" - ") + strReason);
}

// The job's name: the application's title.
QString JobName()
{
    return QCoreApplication::applicationName();
}

// Where a PDF printer proposes to write: the job's name in the home folder.
QString DefaultPdfPath()
{
    return QDir::home().filePath(JobName() + QStringLiteral(".pdf"));
}

} // namespace

MCPrintView::MCPrintView(QWidget* parent)
    : QWidget(parent)
{
    // The area around the page is grey, and a click never makes this view
    // take the focus.
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

MCPrintView::~MCPrintView() = default;

bool MCPrintView::ReadMetrics(const QPrinter& printer)
{
    const MCPrinterMetrics metrics = MetricsOfPrinter(printer);
    MRect pageMM;
    MCPageBox marginsMM;
    if (!GetPrintableAreaMM(metrics, &pageMM, &marginsMM))
        return false;
    m_rectPageMM = pageMM;
    m_rectMarginsMM = marginsMM;
    m_nDpiX = metrics.nLogPixelsX;
    m_nDpiY = metrics.nLogPixelsY;
    return true;
}

void MCPrintView::PreparePrinter()
{
    m_nPageCount = 0;
    m_nCurrentPage = 0;
    MCAppPrinter* pPrinter = GetAppPrinter();
    if (pPrinter && pPrinter->IsFilled() && ReadMetrics(pPrinter->Printer()))
        PreparePageImages();
    update();
}

void MCPrintView::ReleasePageImages()
{
    m_pFrameImage.reset();
    for (auto& pImage : m_pPlaneImages)
        pImage.reset();
    m_strPlaneReason.clear();
    m_str3DReason.clear();
    m_pPanoramicImage.reset();
    m_p3DImage.reset();
    m_nPageCount = 1;
    m_nCurrentPage = 0;
}

bool MCPrintView::PreparePageImages()
{
    ReleasePageImages();
    if (!m_pDocument)
        return false;
    // The frame shows what the study view shows (everything without one).
    MCPrintSource* pSource = PrintSourceOf(m_pDocument);
    m_pFrameImage = DoubleBitmap(
        ComposeFrameDibAtPhysicalProportions(m_pDocument, static_cast<int>(m_pDocument->GetCurrentFrame()),
            pSource ? pSource->GetShownLayers() : MCShownLayers()));
    if (!m_pFrameImage)
        return false;
    if (pSource) {
        m_p3DImage = pSource->GetPrint3DImage();
        if (!m_p3DImage)
            m_str3DReason = pSource->GetPrint3DReason();
        m_strPlaneReason = pSource->GetPrintPlaneReason();
        for (int32_t plane = 0; plane < kOrthoPlaneCount; ++plane)
            m_pPlaneImages[plane] = pSource->GetPrintPlaneImage(plane);
    }
    MCBuildStatus status;
    m_pPanoramicImage = RenderPanoramicForPrint(m_pDocument, status);
    for (const MCLoadMessage& message : status.GetMessages())
        UserPrompt().MessageBox(message.m_strText, QString(), message.m_icon);
    return m_pPanoramicImage != nullptr;
}

bool MCPrintView::ExecuteCommand(int nId)
{
    switch (nId) {
    case kPrintViewPrint:
        OnFilePrint();
        return true;
    case kPrintViewPrintDirect:
        OnFilePrintDirect();
        return true;
    default:
        return false;
    }
}

void MCPrintView::OnFilePrint()
{
    MCAppPrinter* pPrinter = GetAppPrinter();
    if (!pPrinter)
        return;
    QPrinter& printer = pPrinter->Printer();
    printer.setDocName(JobName());
    // A PDF printer's file is named in the dialog, for this job: it proposes
    // the one Print Setup chose, else one in the home folder.
    const bool bPdf = printer.outputFormat() == QPrinter::PdfFormat;
    const QString strHeldFile = printer.outputFileName();
    if (bPdf && strHeldFile.isEmpty())
        printer.setOutputFileName(DefaultPdfPath());
    MCPrintDialog dialog(&printer, parentWidget() ? window() : nullptr);
    dialog.setMinMax(1, std::max(1, m_nPageCount));
    if (RunPrintDialog(dialog) == QDialog::Accepted)
        PrintJob(printer);
    if (bPdf && printer.outputFormat() == QPrinter::PdfFormat)
        printer.setOutputFileName(strHeldFile);
}

void MCPrintView::OnFilePrintDirect()
{
    if (MCAppPrinter* pPrinter = GetAppPrinter())
        PrintJob(pPrinter->Printer());
}

bool MCPrintView::PrintJob(QPrinter& printer)
{
    PreparePageImages();
    return PrintPages(printer);
}

bool MCPrintView::DrawPages(QPagedPaintDevice& device)
{
    QPainter painter;
    if (!painter.begin(&device)) {
        UserPrompt().MessageBox(QString::fromLatin1(kPrintStartFailed), JobName(), MPromptIcon::Error);
        return false;
    }
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const QRect output(0, 0, MillimetresToDevice(m_rectPageMM.right, m_nDpiX),
        MillimetresToDevice(m_rectPageMM.bottom, m_nDpiY));
    m_nSavedPage = m_nCurrentPage;
    for (int32_t nPage = 1; nPage <= m_nPageCount; ++nPage) {
        if (nPage > 1)
            device.newPage();
        m_nCurrentPage = nPage - 1;
        OnDraw(painter, output, true);
    }
    painter.end();
    m_nCurrentPage = m_nSavedPage;
    m_nSavedPage = 0;
    return true;
}

bool MCPrintView::PrintPages(QPrinter& printer)
{
    const QString strTitle = JobName();
    printer.setDocName(strTitle);
    // A PDF printer writes the file the user names for this job, unless Print
    // Setup named one.
    const bool bPdf = printer.outputFormat() == QPrinter::PdfFormat;
    QString strFile = bPdf ? printer.outputFileName() : QString();
    if (bPdf && strFile.isEmpty()) {
        strFile = UserPrompt().ChooseTextFileToSave(QStringLiteral("Print to File"), DefaultPdfPath(),
            QStringLiteral("PDF Files (*.pdf)"), QStringLiteral("pdf"));
        if (strFile.isEmpty())
            return false;
    }
    // The page is laid out for the printer as it is now: the print dialog may
    // have changed it since the preview was prepared.
    if (!ReadMetrics(printer)) {
        UserPrompt().MessageBox(QString::fromLatin1(kPrintStartFailed), strTitle, MPromptIcon::Error);
        return false;
    }
    if (!bPdf)
        return DrawPages(printer);

    // The PDF is made in memory, on the printer's page and resolution, and
    // then replaces the file whole: a failure leaves the old file as it was.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setTitle(strTitle);
        writer.setCreator(strTitle);
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        if (!DrawPages(writer))
            return false;
    }
    const MSaveResult saved = SaveFileContents(strFile, pdf.data());
    if (!saved.IsInPlace()) {
        UserPrompt().MessageBox(
            QString::fromLatin1(kPrintFileFailed).arg(PrintableName(strFile), saved.strReason), strTitle,
            MPromptIcon::Error);
        return false;
    }
    // In place, but its folder could not be flushed to the disk.
    if (saved.status == MSaveStatus::kFolderNotFlushed)
        UserPrompt().MessageBox(SaveWarningText(strFile, saved.strReason), strTitle, MPromptIcon::Warning);
    return true;
}

void MCPrintView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    OnDraw(painter, rect(), false);
}

void MCPrintView::OnDraw(QPainter& painter, const QRect& output, bool bPrinting)
{
    if (m_rectPageMM.IsEmpty() || m_nDpiX <= 0 || m_nDpiY <= 0)
        return;
    MRect page;
    MCPageBox margins;
    PageRectsToDevice(m_rectPageMM, m_rectMarginsMM, m_nDpiX, m_nDpiY, &page, &margins);
    const MRect rcOutput = {0, 0, output.width(), output.height()};
    const MCPageFit fit = FitPageToOutput(page, margins, rcOutput, bPrinting);
    if (fit.m_rcPage.IsEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!bPrinting)
        DrawPageFrame(painter, fit);
    if (m_nCurrentPage == 0) {
        painter.translate(fit.m_nOffsetX, fit.m_nOffsetY);
        painter.scale(fit.m_dScale, fit.m_dScale);
        DrawFirstPage(painter, {margins.x, margins.y, margins.x + margins.width, margins.y + margins.height});
    }
    painter.restore();
}

void MCPrintView::DrawPageFrame(QPainter& painter, const MCPageFit& fit)
{
    const auto box = [](const MRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); };
    QPen pen(kPageFrame);
    pen.setWidth(std::max(1, logicalDpiY() / 72));
    painter.save();
    painter.setBrush(Qt::white);
    painter.setPen(pen);
    painter.drawRect(box(fit.m_rcPage));
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawRect(box(fit.m_rcContent));
    painter.restore();
}

void MCPrintView::DrawFirstPage(QPainter& painter, const MRect& c)
{
    if (!m_pDocument)
        return;
    painter.save();
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::OpaqueMode);

    // The clinic band on the left.
    const QFont small = SheetFont(PointsToPixels(11, m_nDpiY), 400);
    const QFont large = SheetFont(PointsToPixels(14, m_nDpiY), 700);
    const MSize ws = TextSize(small, QStringLiteral("W"));
    const MSize wb = TextSize(large, QStringLiteral("W"));
    const int mid = c.left + (c.right - c.left) / 2;
    const int bandHeight = wb.cy + 5 * ws.cy;
    painter.fillRect(QRect(c.left, c.top, mid - c.left, bandHeight), kCompanyBand);
    painter.setBackground(kCompanyBand);
    const int x = c.left + wb.cx;
    painter.setFont(large);
    DrawTextTopLeft(painter, x, c.top, m_strCompany);
    painter.setFont(small);
    const QString* lines[] = {&m_strAddress, &m_strPhone, &m_strWebPage, &m_strEmail};
    for (int k = 0; k < 4; ++k)
        DrawTextTopLeft(painter, x, c.top + wb.cy + k * ws.cy, *lines[k]);

    // The patient band on the right.
    painter.fillRect(QRect(mid, c.top, c.right - mid, bandHeight), kPatientBand);
    painter.setBackground(kPatientBand);
    const QFont value = SheetFont(PointsToPixels(11, m_nDpiY), 400);
    const QFont label = SheetFont(PointsToPixels(11, m_nDpiY), 700);
    const MSize wl = TextSize(label, QStringLiteral("W"));
    const int lineHeight = wl.cy;
    const int g = wl.cx;
    const int top = c.top + static_cast<int>(0.5 * lineHeight);
    const char* labels[] = {kPatientNameLabel, kPatientIdLabel, kBirthDateLabel, kStudyDateLabel};
    painter.setFont(label);
    for (int i = 0; i < 4; ++i)
        DrawTextTopLeft(painter, mid, top + i * lineHeight, QString::fromLatin1(labels[i]));
    if (const CTagArray* pHeader = m_pDocument->GetMergedHeader()) {
        const QString values[] = {FormatPatientLine(pHeader->GetPatientName(), pHeader->GetPatientSex()),
            pHeader->GetPatientId().trimmed(), FormatPrintDate(pHeader->GetPatientBirthDate().trimmed()),
            FormatPrintDate(pHeader->GetStudyDate().trimmed())};
        painter.setFont(value);
        for (int i = 0; i < 4; ++i) {
            const int labelWidth = TextSize(label, QString::fromLatin1(labels[i])).cx;
            DrawTextTopLeft(painter, mid + labelWidth, top + i * lineHeight, values[i]);
        }
        DrawTextTopLeft(painter, mid, top + 4 * lineHeight, QString::fromLatin1(kPageLine));
    }
    painter.setBackgroundMode(Qt::TransparentMode);

    // The images: the frame and the 3D snapshot side by side, square boxes.
    const int y = static_cast<int>(top + wb.cy + 4.5 * ws.cy);
    const int half = (c.right - c.left) / 2;
    const int leftX = c.left;
    const int leftWidth = half - g / 2;
    const int rightX = c.left + half + g / 2;
    const int rightWidth = c.right - rightX;
    DrawFitted(painter, m_pFrameImage.get(), leftX, y, leftWidth, leftWidth);
    painter.setFont(small);
    if (m_bPrint3DImage) {
        DrawFitted(painter, m_p3DImage.get(), rightX, y, rightWidth, rightWidth);
        if (!m_p3DImage)
            DrawReason(painter, {rightX, y, rightX + rightWidth, y + rightWidth},
                QString::fromLatin1(EditCellCaption(kEditCell3D)), m_str3DReason);
    }
    const int y2 = y + half + lineHeight / 4;

    const int contentWidth = c.right - c.left;
    if (m_bPrintSagittalCoronal) {
        // The quarter is taken of the bottom coordinate, counted from the page
        // origin. The OrthoMPR images side by side, in boxes of equal shares
        // of the width with a gap between them. The panoramic image starts
        // below the tallest of them (they differ for a non-square axial
        // image), or at the bottom of their boxes when none is drawn.
        const int boxBottom = c.bottom - c.bottom / 4 - lineHeight;
        const int boxHeight = boxBottom - y2;
        int nTallest = -1;
        for (int32_t plane = 0; plane < kOrthoPlaneCount; ++plane) {
            const int boxX = c.left + plane * contentWidth / kOrthoPlaneCount + (plane > 0 ? g / 2 : 0);
            const int boxRight = plane + 1 < kOrthoPlaneCount
                ? c.left + (plane + 1) * contentWidth / kOrthoPlaneCount - g / 2
                : c.right;
            const MSize drawn
                = DrawFitted(painter, m_pPlaneImages[plane].get(), boxX, y2, boxRight - boxX, boxHeight);
            if (drawn.cy > 0)
                nTallest = std::max(nTallest, drawn.cy);
            if (!m_pPlaneImages[plane])
                DrawReason(painter, {boxX, y2, boxRight, y2 + boxHeight},
                    QString::fromLatin1(OrthoPlaneName(plane)), m_strPlaneReason);
        }
        const int limit
            = nTallest < 0 ? c.bottom - c.bottom / 4 - lineHeight / 2 : y2 + nTallest + lineHeight / 2;
        const MSize size = FittedSize(m_pPanoramicImage.get(), contentWidth, c.bottom - limit);
        if (size.cx > 0)
            DrawBitmapAt(
                painter, *m_pPanoramicImage, c.left + (contentWidth - size.cx) / 2, c.bottom - size.cy, size);
    } else {
        const MSize size = FittedSize(m_pPanoramicImage.get(), contentWidth, c.bottom - y2);
        if (size.cx > 0)
            DrawBitmapAt(painter, *m_pPanoramicImage, c.left + (contentWidth - size.cx) / 2, y2, size);
    }
    painter.restore();
}
