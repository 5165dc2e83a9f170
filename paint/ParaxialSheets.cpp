/*
 * Builds the printable pictures of the current panoramic line: one panoramic sheet, and one
 * paraxial sheet per paraxial line that crosses it and whose image can be reformatted. Each
 * picture takes the same path. The series builds an MCImage, which becomes a 32-bit MCBitmap, and
 * Resize pads it with black bands. A separate layer from CreateTextBitmap is drawn on with a
 * QPainter, and MergeTextBitmap lays it over the bitmap before the final bit depth is set.
 * ParaxialCuts orders the crossings by panoramic column, and that order is used for both the
 * panoramic cut marks and the paraxial sheets.
 */
#include "paint/ParaxialSheets.h"

#include "imaging/CDicomFile.h"
#include "imaging/DibResize.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/MergeTextBitmap.h"
#include "paint/AnnotationDrawing.h"
#include "paint/AnnotationPainter.h"
#include "paint/MCViewCell.h"
#include "paint/PrintBitmap.h"
#include "paint/ViewDrawing.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const QColor kCutColor{255, 255, 0};
const QColor kPanoramicScaleColor{128, 255, 255};
const QColor kParaxialScaleColor{128, 255, 0};
const QColor kPositionColor{128, 255, 255};

// Tick lengths and where the numbers stand below (or beside) the bar.
constexpr int kLongTick = 15;
constexpr int kMiddleTick = 10;
constexpr int kShortTick = 5;
constexpr int kNumberGap = 17;

int TickLength(size_t i)
{
    // Index 0 and every tenth index give a long tick, other multiples of five a middle one, and
    // the rest a short one: 0 long, 5 middle, 7 short.
    return i % 10 == 0 ? kLongTick : i % 5 == 0 ? kMiddleTick : kShortTick;
}

// A vertical or horizontal line from a to b without its last pixel, as the
// desktop's line drawing ends.
void DrawOpenLine(QPainter& painter, MPoint a, MPoint b)
{
    if (a == b)
        return;
    // The end steps one pixel back toward a on each axis where b differs: a (5, 0) to b (5, 10)
    // ends at (5, 9).
    const MPoint end{b.x - (b.x > a.x) + (b.x < a.x), b.y - (b.y > a.y) + (b.y < a.y)};
    painter.drawLine(a.x, a.y, end.x, end.y);
}

// A cell that maps image pixels one to one, moved by (dx, dy): the study
// view's painters draw through it at the sheet's own scale.
MCViewCell SheetCell(int dx, int dy)
{
    MCViewCell cell;
    // Both rectangles are empty, one at (0, 0) and one at (dx, dy), with zoom 1, so the mapping is
    // only a shift by (dx, dy).
    cell.SetFixedMapping(1.0, {0, 0, 0, 0}, {dx, dy, dx, dy});
    return cell;
}

bool IsCurrentFileInverted(CHalvoraDoc* pDoc)
{
    const CDicomFile* file = pDoc->GetCurrentFile();
    // When there is no current file, the picture counts as not inverted.
    return file && file->IsMonochrome1();
}

} // namespace

QFont SheetFont(int pixelHeight, int weight)
{
    // Arial is asked for by name, and the sans-serif hint steers Qt's choice when Arial is
    // missing. The size is set in pixels, so it does not vary with the device's resolution.
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Weight(weight));
    return font;
}

std::vector<MCParaxialCut> ParaxialCuts(const MCPanoramicLine& line, MCPixelScale scale)
{
    std::vector<MCParaxialCut> cuts;
    for (const auto& paraxial : line.Paraxials().Items()) {
        // Null paraxials and those with no path are left out, as are those whose station has no
        // segment or no column.
        if (!paraxial || paraxial->GetPath().empty())
            continue;
        const MCParaxialStation station = line.FindStation(*paraxial, scale);
        if (station.nSegment >= 0 && station.nColumn >= 0)
            cuts.push_back({paraxial.get(), station});
    }
    // stable_sort keeps list order among paraxials that cross at the same column.
    std::stable_sort(cuts.begin(), cuts.end(), [](const MCParaxialCut& a, const MCParaxialCut& b) {
        return a.m_station.nColumn < b.m_station.nColumn;
    });
    return cuts;
}

std::vector<int> SortedCrossingColumns(const MCPanoramicLine& line, MCPixelScale scale)
{
    std::vector<int> columns;
    for (const MCParaxialCut& cut : ParaxialCuts(line, scale))
        columns.push_back(cut.m_station.nColumn);
    return columns;
}

QString CutPositionText(const MCParaxialCut& cut, double rowSpacing)
{
    // The position is dAlong times the row spacing, to one decimal: 12.34 at 0.5 gives 6.2.
    return QString::asprintf("%.1f", cut.m_station.dAlong * rowSpacing);
}

std::vector<bool> CutNumbersShown(const std::vector<int>& columns, const QFontMetrics& metrics)
{
    std::vector<bool> shown(columns.size(), false);
    int64_t last = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
        const int width = metrics.horizontalAdvance(QString::number(k + 1));
        // The first number is always shown. Each later one is shown only if its own width is less
        // than the distance from the last shown column. Example: with columns 10, 14, 40 and
        // digits 6 wide, numbers 1 and 3 are shown, while 2 is hidden because 6 is not below 4.
        if (k == 0 || width < int64_t(columns[k]) - last) {
            shown[k] = true;
            last = columns[k];
        }
    }
    return shown;
}

// The band is two and a half lines of the 12-pixel sheet font, truncated: a font height of 14
// gives 35 rows.
int PanoramicSheetBand()
{
    // The height of "9" is the font's cell height, whatever the digit.
    return int(QFontMetrics(SheetFont(12)).height() * 2.5);
}

void DrawCutMarks(QPainter& painter, const std::vector<int>& columns, int b, int h, int w)
{
    // save and restore keep the caller's font and state; the marks use the caller's pen colour.
    painter.save();
    painter.setFont(SheetFont(10));
    const QFontMetrics metrics(painter.font());
    const std::vector<bool> shown = CutNumbersShown(columns, metrics);
    for (size_t k = 0; k < columns.size(); ++k) {
        const int x = columns[k];
        if (shown[k]) {
            const QString number = QString::number(k + 1);
            const int width = metrics.horizontalAdvance(number);
            // Centred on its cut, but never past the picture's edges.
            const int left = std::max(0, std::min(x - width / 2, w - width));
            // The number's top lies one line plus 11 pixels above row b, the image's first row, so
            // the number sits in the top band.
            DrawTextTopLeft(painter, left, b - metrics.height() - 11, number);
        }
        // A numbered cut's mark starts 10 pixels above the image and an unnumbered one 5 pixels
        // above. Both run down through the image to its last row, b + h - 1, since the line's end
        // is left open.
        DrawOpenLine(painter, {x, shown[k] ? b - 10 : b - 5}, {x, b + h});
    }
    painter.restore();
}

QString LeftOutParaxialsText(int64_t nNoCrossing, int64_t nNotBuilt)
{
    QStringList sentences;
    if (nNoCrossing == 1)
        sentences << QStringLiteral(
            "1 paraxial line crosses no segment of the panoramic line and has no image.");
    else if (nNoCrossing > 1)
        sentences << QStringLiteral(
            "%1 paraxial lines cross no segment of the panoramic line and have no image.")
                         .arg(nNoCrossing);
    if (nNotBuilt == 1)
        sentences << QStringLiteral("1 paraxial image could not be built.");
    else if (nNotBuilt > 1)
        sentences << QStringLiteral("%1 paraxial images could not be built.").arg(nNotBuilt);
    // A count of zero adds no sentence, so with nothing left out the text is empty.
    return sentences.join(QLatin1Char(' '));
}

int ParaxialSheetColumns(int frameWidth, int frameHeight, int rows, int sheetWidth, int sheetHeight)
{
    if (rows <= 0 || sheetWidth <= 0 || sheetHeight <= 0)
        return 1;
    // cellWidth is one sheet's width scaled to the height of one row, using integer division of
    // the frame height. Example: a frame of 1000 x 800 with 2 rows and a sheet of 300 x 400 gives
    // 300, so 3 columns.
    const double cellWidth = double(frameHeight / rows) / sheetHeight * sheetWidth;
    if (!(cellWidth > 0.0))
        return 1;
    // The cap keeps the int conversion in range when cellWidth is tiny; the result is always at
    // least one column.
    return std::max(1, int(std::min(frameWidth / cellWidth, 1.0e6)));
}

MCScaleTicks ComputeScaleTicks(int pixels, double spacing, int limit)
{
    MCScaleTicks ticks;
    if (!(spacing > 0.0) || pixels <= 0)
        return ticks;
    // spacing is read as millimetres per pixel. Below 0.5 each tick is a millimetre, otherwise a
    // centimetre, and step is units per pixel.
    const bool bMillimetres = spacing < 0.5;
    ticks.m_strUnit = bMillimetres ? QStringLiteral("mm") : QStringLiteral("cm");
    const double step = bMillimetres ? spacing : spacing / 10.0;
    // count is the number of units across the pixels, rounded. Tick i stands at i / step pixels,
    // rounded, and the loop stops at the first offset that reaches limit. Example: 401 pixels at
    // 0.25 give mm, count 100 and offsets 0, 4, ..., 396; the offset 400 is dropped by a limit of
    // 400.
    const double count = std::trunc(pixels * step + 0.5);
    for (double i = 0; i <= count; ++i) {
        const double offset = std::trunc(i / step + 0.5);
        if (offset >= limit)
            break;
        ticks.m_offsets.push_back(int(offset));
    }
    return ticks;
}

void DrawHorizontalScaleBar(QPainter& painter, int x0, int x1, int y, double spacing, const QColor& color)
{
    // The limit of x1 - x0 keeps every tick left of x1.
    const MCScaleTicks ticks = ComputeScaleTicks(x1 - x0 + 1, spacing, x1 - x0);
    if (ticks.m_strUnit.isEmpty())
        return;
    painter.save();
    // Antialiasing is off so each tick stays one crisp pixel wide.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(color);
    painter.setFont(SheetFont(10, 600));
    const QFontMetrics unitMetrics(painter.font());
    // The unit stands above the bar at its left end; the ticks hang down from y.
    DrawTextTopLeft(painter, x0, y - 1 - unitMetrics.height(), ticks.m_strUnit);

    painter.setFont(SheetFont(10));
    const QFontMetrics metrics(painter.font());
    for (size_t i = 0; i < ticks.m_offsets.size(); ++i) {
        const int x = x0 + ticks.m_offsets[i];
        DrawOpenLine(painter, {x, y}, {x, y + TickLength(i)});
        if (i % 10 != 0)
            continue;
        // The label is the tick index, so it counts units: 10, 20 and so on, in millimetres or
        // centimetres.
        const QString number = QString::number(i);
        const int width = metrics.horizontalAdvance(number);
        int left = x - width / 2;
        left = std::min(left, x1 - width);
        // The max is applied last, so on a bar narrower than the number the label starts at x0.
        left = std::max(left, x0);
        DrawTextTopLeft(painter, left, y + kNumberGap, number);
    }
    painter.restore();
}

void DrawVerticalScaleBar(QPainter& painter, int x, int height, double spacing)
{
    // The bar is column x from row 0 down to height, and its ticks point left, away from the
    // image.
    const MCScaleTicks ticks = ComputeScaleTicks(height + 1, spacing, height);
    if (ticks.m_strUnit.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(kParaxialScaleColor);
    painter.setFont(SheetFont(10, 600));
    const QFontMetrics unitMetrics(painter.font());
    // Turned by 270 degrees: the text runs downward, its top toward the bar's right.
    DrawTextAt(painter, {x + unitMetrics.height() + 1, 0}, ticks.m_strUnit, 270.0);

    painter.setFont(SheetFont(10));
    const QFontMetrics metrics(painter.font());
    for (size_t i = 0; i < ticks.m_offsets.size(); ++i) {
        const int y = ticks.m_offsets[i];
        DrawOpenLine(painter, {x, y}, {x - TickLength(i), y});
        if (i % 10 != 0)
            continue;
        const QString number = QString::number(i);
        const int width = metrics.horizontalAdvance(number);
        int top = y - width / 2;
        top = std::min(top, height - width);
        // Each number is kept within rows 0 .. height; on a bar too short for it, row 0 wins.
        top = std::max(top, 0);
        DrawTextAt(painter, {x - kNumberGap, top}, number, 270.0);
    }
    painter.restore();
}

MCAnnotationCanvas SheetAnnotationCanvas(int dx, int dy, double rowSpacing, double columnSpacing)
{
    // Without both spacings the canvas falls back to 1 x 1, so the annotations are placed in
    // pixels.
    if (!(rowSpacing > 0.0) || !(columnSpacing > 0.0))
        rowSpacing = columnSpacing = 1.0;
    return CellAnnotationCanvas(SheetCell(dx, dy), rowSpacing, columnSpacing, kUnitMillimetre);
}

void DrawSheetAnnotations(
    QPainter& painter, const MCAnnotationList& list, int dx, int dy, double rowSpacing, double columnSpacing)
{
    DrawAnnotationList(painter, list.Items(), SheetAnnotationCanvas(dx, dy, rowSpacing, columnSpacing),
        SheetAnnotationRules());
}

std::unique_ptr<MCBitmap> BuildPanoramicPicture(
    CHalvoraDoc* pDoc, const PanoramicOverlay& drawOverlay, MCBuildStatus& status)
{
    // Null is returned when there is no document, no current panoramic line or no built image.
    MCPanoramicLine* line = pDoc ? pDoc->GetCurrentPanoramicLine() : nullptr;
    if (!line)
        return nullptr;
    std::unique_ptr<MCImage> image = pDoc->GetSeries().BuildPanoramicImage(line, status);
    if (!image)
        return nullptr;
    // After the image: the columns follow the segments' new column scales.
    const std::vector<int> columns = SortedCrossingColumns(*line, pDoc->GetSeries().GetPixelScale());

    // Drawn over, so rendered at 32 bits.
    auto picture = std::make_unique<MCBitmap>(*image, IsCurrentFileInverted(pDoc), BitmapRendering::kDrawing);
    // The source image is released as soon as the bitmap holds its pixels.
    image.reset();
    const int w = picture->GetWidth();
    const int h = picture->GetHeight();
    // b is the height of each band. After the two resizes the image occupies rows b .. b + h - 1
    // of a picture h + 2b high.
    const int b = PanoramicSheetBand();
    // A black band of b rows below the image, then one above.
    if (!picture->GetBits() || !picture->Resize(w, h + b, kAnchorTopCenter, 0)
        || !picture->Resize(w, h + 2 * b, kAnchorBottomCenter, 0))
        return nullptr;

    // The layer matches the padded picture, so overlay coordinates are picture coordinates.
    QImage layer = CreateTextBitmap(w, h + 2 * b);
    if (layer.isNull())
        return nullptr;
    {
        // The painter is scoped so that it finishes on the layer before MergeTextBitmap reads it.
        QPainter painter(&layer);
        drawOverlay(painter, *line, columns, w, h, b);
    }
    MergeTextBitmap(*picture, layer);
    picture->ConvertTo24Bit();
    return picture;
}

std::unique_ptr<MCBitmap> BuildPanoramicSheet(CHalvoraDoc* pDoc, MCBuildStatus& status)
{
    return BuildPanoramicPicture(
        pDoc,
        [pDoc](QPainter& painter, const MCPanoramicLine& line, const std::vector<int>& columns, int w, int h,
            int b) {
            // DrawCutMarks takes this pen for both the numbers and the marks.
            painter.setPen(kCutColor);
            DrawCutMarks(painter, columns, b, h, w);
            double rowSpacing = 1.0, columnSpacing = 1.0;
            const bool bSpacing = pDoc->GetReformatPixelSpacing(rowSpacing, columnSpacing);
            // The scale bar runs along row b + h, the image's lower edge, into the bottom band. It
            // is drawn only when the reformat spacing is known.
            if (bSpacing && rowSpacing > 0.0)
                DrawHorizontalScaleBar(painter, 0, w, b + h, rowSpacing, kPanoramicScaleColor);
            // Annotations are drawn even without a spacing, then in pixels, and are shifted down
            // by the top band b.
            DrawSheetAnnotations(painter, line.Annotations(), 0, b, rowSpacing, columnSpacing);
        },
        status);
}

void BuildParaxialSheets(
    CHalvoraDoc* pDoc, std::vector<std::unique_ptr<MCBitmap>>& sheets, MCBuildStatus& status)
{
    MCPanoramicLine* line = pDoc ? pDoc->GetCurrentPanoramicLine() : nullptr;
    if (!line)
        return;
    // Each crossing is paired with its reformatted image; a crossing whose image fails is dropped,
    // so it gets no sheet and no number.
    struct Cut {
        MCParaxialCut m_cut;
        std::unique_ptr<MCImage> m_pImage;
    };
    std::vector<Cut> cuts;
    for (const MCParaxialCut& cut : ParaxialCuts(*line, pDoc->GetSeries().GetPixelScale())) {
        std::unique_ptr<MCImage> image = pDoc->GetSeries().ReformatAlongSegment(
            cut.m_pParaxial, line->GetShiftX(), line->GetShiftY(), status);
        if (image)
            cuts.push_back({cut, std::move(image)});
    }
    if (cuts.empty())
        return;

    // All sheets share one size, taken from the widest and the tallest image.
    int maxWidth = 0, maxHeight = 0;
    for (const Cut& cut : cuts) {
        maxWidth = std::max(maxWidth, int(cut.m_pImage->GetWidth()));
        maxHeight = std::max(maxHeight, int(cut.m_pImage->GetHeight()));
    }
    const QFont font = SheetFont(12);
    const QFontMetrics metrics(font);
    const int cw = metrics.horizontalAdvance(QStringLiteral("9"));
    const int ch = metrics.height();
    // Both bands are sized from the 12-pixel font. Example: ch 14 and cw 7 give a bottom band of
    // max(32, 33) = 33 and a left band of max(33, 39) = 39.
    const int bottomBand = std::max(2 * ch + 4, ch + 19);
    const int leftBand = std::max(ch + 19, 5 * cw + 4);
    const int sheetWidth = maxWidth + leftBand;
    const int sheetHeight = maxHeight + bottomBand;

    double rowSpacing = 1.0, columnSpacing = 1.0;
    pDoc->GetReformatPixelSpacing(rowSpacing, columnSpacing);
    const bool bInvert = IsCurrentFileInverted(pDoc);

    int number = 0;
    for (Cut& cut : cuts) {
        // Numbers count from 1 in column order and are taken before a sheet can be skipped, so a
        // skipped sheet leaves its number unused.
        ++number;
        auto sheet = std::make_unique<MCBitmap>(*cut.m_pImage, bInvert, BitmapRendering::kDrawing);
        const int w = sheet->GetWidth();
        const int h = sheet->GetHeight();
        cut.m_pImage.reset();
        // The image at the top, right of the left band, centred across the sheet.
        if (!sheet->GetBits() || !sheet->Resize(leftBand + w, sheetHeight, kAnchorTopRight, 0)
            || !sheet->Resize(sheetWidth, sheetHeight, kAnchorTopCenter, 0))
            continue;
        // The first resize adds the left band and the rows below the image. The second centres the
        // result across sheetWidth, so the image starts at leftBand plus half the width
        // difference.
        const int imageLeft = leftBand + (maxWidth - w) / 2;

        QImage layer = CreateTextBitmap(sheetWidth, sheetHeight);
        if (layer.isNull())
            continue;
        {
            QPainter painter(&layer);
            painter.setFont(font);
            painter.setPen(kCutColor);
            const int H = sheetHeight;
            // The sheet number goes on the second-last text line of the left band, and the
            // position goes below it on the last line.
            painter.drawText(QRect(0, H - 2 * ch, leftBand, ch),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::number(number));
            // The scales and the annotations lie on the image where it was placed.
            if (rowSpacing > 0.0) {
                painter.setPen(kPositionColor);
                painter.drawText(QRect(0, H - ch, leftBand, ch),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                    // In millimetres along the line, as the paraxials were
                    // spaced (the image's row spacing is one unit of the scale).
                    CutPositionText(cut.m_cut, rowSpacing));
                // The horizontal bar lies along row H - bottomBand, the row below the tallest
                // image, spanning this image's width.
                DrawHorizontalScaleBar(
                    painter, imageLeft, imageLeft + w, H - bottomBand, rowSpacing, kParaxialScaleColor);
            }
            if (columnSpacing > 0.0)
                DrawVerticalScaleBar(painter, imageLeft, h, columnSpacing);
            // Each paraxial's own annotations are shifted right to where its image was placed.
            DrawSheetAnnotations(
                painter, cut.m_cut.m_pParaxial->Annotations(), imageLeft, 0, rowSpacing, columnSpacing);
        }
        MergeTextBitmap(*sheet, layer);
        // Paraxial sheets end at 32 bits, unlike the 24-bit panoramic picture.
        sheet->ConvertTo32Bit();
        sheets.push_back(std::move(sheet));
    }
}
