/*
 * Holds the print layout arithmetic. MetricsOfPrinter reads a QPrinter into plain numbers, and
 * GetPrintableAreaMM turns them into a page and content box in whole millimetres.
 * PageRectsToDevice converts those back to device units. FitPageToOutput then places them either
 * on the printer at scale 1 or scaled and centred in a preview rectangle. The remaining functions
 * size an image into a box and format the patient block's texts; none of them keeps state.
 */
#include "output/PrintPageLayout.h"

#include "paint/ViewDrawing.h"

#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace {

// The smallest content margin, in millimetres.
constexpr int32_t kMinimumMarginMM = 5;

// Rounds half up. For example, 600 pixels at 300 dpi is 50.8 mm, which gives 51.
int32_t DeviceToMillimetres(int32_t device, int32_t dpi)
{
    return static_cast<int32_t>(device * 25.4 / dpi + 0.5);
}

} // namespace

// pageRect in device pixels gives the printable area placed on the paper, so its left and top are
// the physical offsets.
MCPrinterMetrics MetricsOfPrinter(const QPrinter& printer)
{
    MCPrinterMetrics metrics;
    const QRect printable = printer.pageRect(QPrinter::DevicePixel).toRect();
    metrics.nHorzRes = printable.width();
    metrics.nVertRes = printable.height();
    metrics.nLogPixelsX = printer.logicalDpiX();
    metrics.nLogPixelsY = printer.logicalDpiY();
    metrics.nPhysicalOffsetX = printable.left();
    metrics.nPhysicalOffsetY = printable.top();
    return metrics;
}

// The checks guard the divisions in DeviceToMillimetres; on false the outputs are untouched.
bool GetPrintableAreaMM(const MCPrinterMetrics& metrics, MRect* pPageMM, MCPageBox* pMarginsMM)
{
    if (metrics.nLogPixelsX <= 0 || metrics.nLogPixelsY <= 0 || metrics.nHorzRes <= 0
        || metrics.nVertRes <= 0)
        return false;
    const int32_t width = DeviceToMillimetres(metrics.nHorzRes, metrics.nLogPixelsX);
    const int32_t height = DeviceToMillimetres(metrics.nVertRes, metrics.nLogPixelsY);
    // The same margin is taken from both sides of an axis. For example, a 2480-pixel width at 300
    // dpi is 210 mm, and an offset of 50 pixels is 4 mm, raised to 5, which leaves content {5, …,
    // 200, …}.
    const int32_t x
        = std::max(DeviceToMillimetres(metrics.nPhysicalOffsetX, metrics.nLogPixelsX), kMinimumMarginMM);
    const int32_t y
        = std::max(DeviceToMillimetres(metrics.nPhysicalOffsetY, metrics.nLogPixelsY), kMinimumMarginMM);
    *pPageMM = {0, 0, width, height};
    *pMarginsMM = {x, y, width - 2 * x, height - 2 * y};
    return true;
}

int32_t MillimetresToDevice(int32_t mm, int32_t dpi)
{
    // Truncates, so a round trip can lose a pixel. For example, 51 mm at 300 dpi is 602.36, which
    // gives 602.
    return static_cast<int32_t>(mm * static_cast<double>(dpi) / 25.4);
}

void PageRectsToDevice(const MRect& pageMM, const MCPageBox& marginsMM, int32_t dpiX, int32_t dpiY,
    MRect* pPage, MCPageBox* pMargins)
{
    *pPage = {MillimetresToDevice(pageMM.left, dpiX), MillimetresToDevice(pageMM.top, dpiY),
        MillimetresToDevice(pageMM.right, dpiX), MillimetresToDevice(pageMM.bottom, dpiY)};
    *pMargins = {MillimetresToDevice(marginsMM.x, dpiX), MillimetresToDevice(marginsMM.y, dpiY),
        MillimetresToDevice(marginsMM.width, dpiX), MillimetresToDevice(marginsMM.height, dpiY)};
}

MCPageFit FitPageToOutput(const MRect& page, const MCPageBox& content, const MRect& output, bool bPrinting)
{
    MCPageFit fit;
    const int32_t pw = page.Width();
    const int32_t ph = page.Height();
    if (pw <= 0 || ph <= 0)
        return fit;
    if (!bPrinting) {
        const int32_t rw = output.Width();
        const int32_t rh = output.Height();
        fit.m_dScale = std::min(static_cast<double>(rw) / pw, static_cast<double>(rh) / ph);
        // Centres the scaled page. For example, a 2400×3300 page in an 800×1000 output scales by
        // 0.303, giving an x offset of trunc((800 − 727.3 + 0.5) / 2) = 36 and a y offset of 0.
        fit.m_nOffsetX = static_cast<int32_t>(std::trunc((rw - pw * fit.m_dScale + 0.5) * 0.5));
        fit.m_nOffsetY = static_cast<int32_t>(std::trunc((rh - ph * fit.m_dScale + 0.5) * 0.5));
    }
    const double s = fit.m_dScale;
    const int32_t ox = fit.m_nOffsetX;
    const int32_t oy = fit.m_nOffsetY;
    fit.m_rcPage = {ox + RoundHalfUp(page.left * s), oy + RoundHalfUp(page.top * s),
        ox + RoundHalfUp(page.right * s), oy + RoundHalfUp(page.bottom * s)};
    fit.m_rcContent.left = ox + RoundHalfUp(content.x * s);
    fit.m_rcContent.top = oy + RoundHalfUp(content.y * s);
    // The right and bottom edges are the rounded left and top plus the rounded size, so the
    // content keeps its scaled width regardless of where it starts.
    fit.m_rcContent.right = fit.m_rcContent.left + RoundHalfUp(content.width * s);
    fit.m_rcContent.bottom = fit.m_rcContent.top + RoundHalfUp(content.height * s);
    return fit;
}

MSize FitImageSize(int32_t w, int32_t h, int32_t bw, int32_t bh)
{
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0)
        return {};
    // The smaller ratio keeps both sides inside the box. For example, 1000×500 into 400×400 uses
    // 0.4, giving 400×200.
    const double z = std::min(static_cast<double>(bw) / w, static_cast<double>(bh) / h);
    return {RoundHalfUp(w * z), RoundHalfUp(h * z)};
}

QString FormatPrintDate(const QString& date)
{
    // The tables give the source index for each output character. For ten characters they read
    // indices 8–9, then 5–6, then 0–3, skipping the separators at 4 and 7. A slash goes before the
    // third and fifth characters written.
    static constexpr int kTen[] = {8, 9, 5, 6, 0, 1, 2, 3};
    static constexpr int kEight[] = {6, 7, 4, 5, 0, 1, 2, 3};
    const int* order = nullptr;
    if (date.size() == 10)
        order = kTen;
    else if (date.size() == 8)
        order = kEight;
    else
        return date;
    QString out;
    for (int i = 0; i < 8; ++i) {
        if (i == 2 || i == 4)
            out += QLatin1Char('/');
        out += date.at(order[i]);
    }
    return out;
}

QString FormatPatientLine(const QString& name, const QString& sex)
{
    // For example, "A^B" gives "A B"; with sex "F" the line becomes "A B (F)".
    QString line = QString(name).replace(QLatin1Char('^'), QLatin1Char(' ')).trimmed();
    const QString strSex = sex.trimmed();
    if (!strSex.isEmpty())
        line = QStringLiteral("%1 (%2)").arg(line, strSex);
    return line;
}
