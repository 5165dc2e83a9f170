/*
 * Builds and paints the yellow texts around a DICOM image. ComposeCornerTexts decides the strings
 * from the header, using the per-modality tag table from GetCornerDetailTags. PlaceCornerTexts
 * positions them with a caller-supplied measure, so placing needs no painter. DrawCornerTexts
 * picks a font size from width and zoom, measures with that font and paints.
 */
#include "paint/CornerTexts.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "paint/ViewDrawing.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// The size steps of corner texts, in pixels.
constexpr int kCornerTextSteps[]
    = {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};
constexpr int kCornerTextStepCount = int(std::size(kCornerTextSteps));

// The face the texts ask for, as the program has always spelled it; the font
// system substitutes its sans-serif face.
const char* const kCornerTextFamily = "Verdans";

// The display text of a top-level element without the blanks that pad values to
// an even length; empty when the element is missing.
QString ElementText(const CDicomHeader& file, uint16_t group, uint16_t element)
{
    const CDicomTag* tag = file.FindTag(group, element);
    // Both ends are trimmed, so a value that is only padding becomes empty and counts as missing.
    return tag ? tag->ValueToText(file.GetSpecificCharacterSet()).trimmed() : QString();
}

QString JoinNonEmpty(std::initializer_list<QString> parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    // Blank parts are dropped, so {"A", "", "B"} gives "A, B" with no stray separator.
    return kept.join(QStringLiteral(", "));
}

int Round(double v)
{
    // Halves round upward: 2.5 gives 3 and -2.5 gives -2.
    return int(std::floor(v + 0.5));
}

} // namespace

void GetCornerDetailTags(const CDicomHeader* pFile, MCCornerDetails& details)
{
    // Every entry is reset first, so 10..12 (and 4..9 for other modalities or no file) keep group
    // and element 0 and an empty suffix.
    details = {};
    details[0] = {QString(), 0x0008, 0x0080, QString()};
    details[1] = {QString(), 0x0008, 0x0090, QString()};
    details[2] = {QString(), 0x0008, 0x0070, QString()};
    details[3] = {QString(), 0x0008, 0x1090, QString()};
    if (!pFile)
        return;
    // A missing Modality element gives just "Details", which matches neither branch.
    const QString key = ElementText(*pFile, 0x0008, 0x0060) + QStringLiteral("Details");
    if (key == QLatin1String("CTDetails")) {
        details[4] = {QStringLiteral("kV: "), 0x0018, 0x0060, QString()};
        details[5] = {QStringLiteral("mA: "), 0x0018, 0x1151, QString()};
        details[6] = {QString(), 0x0018, 0x0050, QStringLiteral(" mm")};
        details[7] = {QStringLiteral("Tilt: "), 0x0018, 0x1120, QString()};
        details[8] = {QString(), 0x0018, 0x1150, QStringLiteral(" ms")};
        details[9] = {QStringLiteral("DFOV: "), 0x0018, 0x1100, QStringLiteral(" mm")};
    } else if (key == QLatin1String("MRDetails")) {
        details[4] = {QStringLiteral("TR: "), 0x0018, 0x0080, QStringLiteral(" ms")};
        details[5] = {QStringLiteral("TE: "), 0x0018, 0x0081, QStringLiteral(" ms")};
        details[6] = {QString(), 0x0018, 0x0087, QStringLiteral(" T")};
        details[7] = {QString(), 0x0018, 0x0050, QStringLiteral(" mm")};
        details[8] = {QStringLiteral("Tilt: "), 0x0018, 0x1120, QString()};
        details[9] = {QStringLiteral("DFOV: "), 0x0018, 0x1100, QStringLiteral(" mm")};
    }
}

int CornerTextPixelSize(int width, double zoom)
{
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        return 0;
    const double f = std::min(double(width) / zoom / 40.0, 96.0);
    // An F below 1 finds no bracket and keeps 6, unscaled by zoom.
    int size = 6;
    for (int k = 0; k + 1 < kCornerTextStepCount; ++k) {
        // An F on a step boundary takes the lower bracket: F = 2 matches 1..2 and gives step 2.
        // Width 512 at zoom 1 gives F = 12.8, bracket 12..14, size 14; width 1024 at zoom 2 gives
        // F = 12.8 again, size 28.
        if (kCornerTextSteps[k] <= f && f <= kCornerTextSteps[k + 1]) {
            size = RoundHalfUp(kCornerTextSteps[k + 1] * zoom);
            break;
        }
    }
    // A size below 2 gives 0, which DrawCornerTexts treats as nothing to draw.
    return size < 2 ? 0 : size;
}

MCCornerTexts ComposeCornerTexts(const CDicomHeader* pFile, int frameIndex, int windowCentre, int windowWidth)
{
    MCCornerTexts texts;
    if (!pFile || pFile->IsUltrasound())
        return texts;
    texts.m_bDraw = true;
    CDicomOrientationLabels labels;
    if (pFile->GetOrientationLabels(labels)) {
        texts.m_bHasLabels = true;
        texts.m_labels[0] = labels.m_strLeft;
        texts.m_labels[1] = labels.m_strRight;
        texts.m_labels[2] = labels.m_strTop;
        texts.m_labels[3] = labels.m_strBottom;
    }
    texts.m_strPatient
        = JoinNonEmpty({pFile->GetPatientName(), pFile->GetPatientSex(), pFile->GetPatientBirthDate()});
    texts.m_strStudy = JoinNonEmpty({pFile->GetStudyId(), pFile->GetStudyDate()});
    // Without a frame, only the patient and study lines and the edge labels are filled.
    if (frameIndex == -1)
        return texts;

    texts.m_bHasFrameLine = true;
    const CDicomTag* instance
        = pFile->GetKind() == kDicomKindImage ? pFile->FindTag(0x0020, 0x0013) : nullptr;
    // Image data sets show the text of (0020,0013). Others, or a missing element, show the
    // position plus one, computed in 64 bits so INT_MAX + 1 cannot overflow. Position 0 with
    // centre 40 and width 400 gives "Fr: 1, WL: 40, WW: 400".
    const QString frame = instance ? instance->ValueToText(pFile->GetSpecificCharacterSet()).trimmed()
                                   : QString::number(qint64(frameIndex) + 1);
    texts.m_strFrameLine
        = QStringLiteral("Fr: %1, WL: %2, WW: %3").arg(frame).arg(windowCentre).arg(windowWidth);

    MCCornerDetails details;
    GetCornerDetailTags(pFile, details);
    for (int i = 0; i < kCornerDetailCount; ++i) {
        const MCCornerDetail& d = details[size_t(i)];
        // The entries left empty by GetCornerDetailTags come here and produce nothing, since their
        // suffix is empty.
        if (d.m_nGroup == 0 && d.m_nElement == 0) {
            if (!d.m_strSuffix.isEmpty())
                texts.m_details[size_t(i)] = d.m_strSuffix;
            continue;
        }
        const QString value = ElementText(*pFile, d.m_nGroup, d.m_nElement);
        // A missing or blank element drops the whole line, prefix and suffix included.
        if (!value.isEmpty())
            texts.m_details[size_t(i)] = d.m_strPrefix + value + d.m_strSuffix;
    }
    return texts;
}

std::vector<MCPlacedText> PlaceCornerTexts(
    const MCCornerTexts& texts, int x, int y, int width, int height, const MCTextMeasure& measure)
{
    std::vector<MCPlacedText> placed;
    if (!texts.m_bDraw)
        return placed;
    auto place = [&](const QString& text, double px, double py) {
        if (!text.isEmpty())
            placed.push_back({text, Round(px), Round(py)});
    };

    double bandTop = y, bandHeight = height;
    if (texts.m_bHasLabels) {
        // One line height, measured on "W", is taken off the band for each of the top and bottom
        // labels. With y = 0, height 500 and line height 14, both labels give bandTop 14 and
        // bandBottom 486.
        const double lineHeight = measure(QStringLiteral("W")).height();
        const QString& left = texts.m_labels[0];
        const QString& right = texts.m_labels[1];
        const QString& top = texts.m_labels[2];
        const QString& bottom = texts.m_labels[3];
        if (!top.isEmpty())
            place(top, x + (width - measure(top).width()) / 2.0, y);
        if (!left.isEmpty())
            place(left, x, y + (height - measure(left).height()) / 2.0);
        if (!bottom.isEmpty()) {
            const QSizeF s = measure(bottom);
            place(bottom, x + (width - s.width()) / 2.0, y + height - s.height());
        }
        if (!right.isEmpty()) {
            const QSizeF s = measure(right);
            place(right, x + width - s.width(), y + (height - s.height()) / 2.0);
        }
        if (!top.isEmpty()) {
            bandTop = y + lineHeight;
            bandHeight -= lineHeight;
        }
        if (!bottom.isEmpty())
            bandHeight -= lineHeight;
    }

    // Top left: the patient line, the study line below it (an empty line keeps its place).
    place(texts.m_strPatient, x, bandTop);
    if (!texts.m_strStudy.isEmpty())
        place(texts.m_strStudy, x, bandTop + measure(texts.m_strStudy).height());
    // Without a frame line, neither the frame line nor any detail line is placed.
    if (!texts.m_bHasFrameLine)
        return placed;
    place(texts.m_strFrameLine, x, bandTop + 2 * measure(texts.m_strFrameLine).height());

    const double bandBottom = bandTop + bandHeight;
    auto stackUp = [&](std::initializer_list<int> order, bool rightAligned) {
        double cursor = bandBottom;
        // The first index is placed lowest: 7 sits on the band bottom and 3 tops the stack. Empty
        // entries take no room.
        for (int i : order) {
            const QString& text = texts.m_details[size_t(i)];
            if (text.isEmpty())
                continue;
            const QSizeF s = measure(text);
            cursor -= s.height();
            place(text, rightAligned ? x + width - s.width() : x, cursor);
        }
    };
    stackUp({7, 6, 5, 4, 3}, false);
    stackUp({12, 11, 10, 9, 8}, true);
    double cursor = bandTop;
    for (int i : {0, 1, 2}) {
        const QString& text = texts.m_details[size_t(i)];
        if (text.isEmpty())
            continue;
        const QSizeF s = measure(text);
        place(text, x + width - s.width(), cursor);
        cursor += s.height();
    }
    return placed;
}

void DrawCornerTexts(QPainter& painter, int frameIndex, const CDicomHeader* pFile, int windowCentre,
    int windowWidth, int x, int y, int width, int height, double zoom)
{
    if (!pFile || pFile->IsUltrasound())
        return;
    const int size = CornerTextPixelSize(width, zoom);
    if (size == 0)
        return;
    const MCCornerTexts texts = ComposeCornerTexts(pFile, frameIndex, windowCentre, windowWidth);
    QFont font(QString::fromLatin1(kCornerTextFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(size);
    const QFontMetricsF metrics(font, painter.device());
    const auto measure = [&metrics](const QString& text) {
        // Every text is measured at the font's full line height, whatever its characters.
        return QSizeF(metrics.horizontalAdvance(text), metrics.height());
    };
    const std::vector<MCPlacedText> placed = PlaceCornerTexts(texts, x, y, width, height, measure);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 0));
    for (const MCPlacedText& text : placed)
        painter.drawText(QPointF(text.m_nX, text.m_nY + metrics.ascent()), text.m_strText);
    painter.restore();
}
