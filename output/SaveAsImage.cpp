#include "output/SaveAsImage.h"

#include "dicom/PathHelpers.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "output/FrameComposer.h"
#include "output/Jpeg2000Encoder.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <charconv>

ExportImageType ExportImageTypeOfPath(const QString& path)
{
    const QString name = GetFileNameOfPath(path);
    const qsizetype nDot = name.lastIndexOf(u'.');
    if (nDot < 0)
        return ExportImageType::kNone;
    const QString e = name.mid(nDot).toLower();
    if (e == QLatin1String(".jp2"))
        return ExportImageType::kJp2;
    if (e == QLatin1String(".j2k"))
        return ExportImageType::kJ2k;
    if (e == QLatin1String(".tif") || e == QLatin1String(".tiff"))
        return ExportImageType::kTiff;
    if (e == QLatin1String(".jpg") || e == QLatin1String(".jpeg") || e == QLatin1String(".jpe"))
        return ExportImageType::kJpeg;
    if (e == QLatin1String(".bmp"))
        return ExportImageType::kBmp;
    if (e == QLatin1String(".png"))
        return ExportImageType::kPng;
    return ExportImageType::kNone;
}

QString ExportImageMimeType(ExportImageType type)
{
    switch (type) {
    case ExportImageType::kTiff:
        return QStringLiteral("image/tiff");
    case ExportImageType::kJpeg:
        return QStringLiteral("image/jpeg");
    case ExportImageType::kBmp:
        return QStringLiteral("image/bmp");
    case ExportImageType::kPng:
        return QStringLiteral("image/png");
    default:
        return {};
    }
}

QString DefaultExportName(const QString& path)
{
    const QString name = GetFileNameOfPath(path);
    const qsizetype nFirstDot = name.indexOf(u'.');
    const QString e = nFirstDot < 0 ? name : name.mid(nFirstDot + 1);
    if (e.isEmpty())
        return name;
    if (e.size() == 3 || e.size() == 4) {
        // Read as an integer the way the C library does: leading blanks and a
        // sign, then digits; anything else reads as 0.
        const QByteArray bytes = e.toLatin1().trimmed();
        long value = 0;
        const char* pBegin = bytes.constData();
        const char* pEnd = pBegin + bytes.size();
        if (pBegin != pEnd && *pBegin == '+')
            ++pBegin;
        std::from_chars(pBegin, pEnd, value);
        if (value == 0) {
            const qsizetype nLastDot = name.lastIndexOf(u'.');
            return nLastDot < 0 ? QString() : name.left(nLastDot);
        }
    }
    return name;
}

int FindImageEncoder(const QString& mimeType, QByteArray* format)
{
    const QList<QByteArray> mimeTypes = QImageWriter::supportedMimeTypes();
    for (qsizetype i = 0; i < mimeTypes.size(); ++i) {
        if (QString::fromLatin1(mimeTypes[i]) != mimeType)
            continue;
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeTypes[i]);
        if (formats.isEmpty())
            return -1;
        if (format)
            *format = formats.first();
        return static_cast<int>(i);
    }
    return -1;
}

bool WriteExportImage(const QString& path, const QImage& image, int nQuality)
{
    if (image.isNull())
        return false;
    const ExportImageType type = ExportImageTypeOfPath(path);
    const int nClamped = std::clamp(nQuality, 1, 100);
    if (type == ExportImageType::kJp2 || type == ExportImageType::kJ2k) {
        const MCBitmap bitmap(image);
        return bitmap.GetSize() != 0 && EncodeJpeg2000(path, &bitmap, static_cast<uint8_t>(nClamped));
    }
    const QString mimeType = ExportImageMimeType(type);
    if (mimeType.isEmpty())
        return false;
    QByteArray format;
    if (FindImageEncoder(mimeType, &format) < 0)
        return false;
    QImageWriter writer(path, format);
    if (type == ExportImageType::kJpeg)
        writer.setQuality(nClamped);
    // 24-bit pixels: the composed frame is opaque.
    return writer.write(image.convertToFormat(QImage::Format_RGB888));
}

void SaveFrameAsImage(CHalvoraDoc* pDoc)
{
    if (!pDoc)
        return;
    MCSeriesVolume& series = pDoc->m_series;
    auto selectShown = [&series] {
        const uint32_t n = series.m_nCurrentFrame;
        if (n < series.m_frameOrder.size() && !series.m_frameOrder[n].m_bShown)
            series.SelectFirstShownFrame();
    };
    selectShown();

    // The file that holds the frame shown at the current position (through the
    // frame order, so an inverted order proposes the right file).
    const CDicomFile* pSource = pDoc->GetCurrentFile();

    QString path = pSource ? pSource->GetFilePath() : QString();
    if (path.isEmpty())
        path = QStringLiteral("Untitled");
    const QString folder = GetFolderOfPath(path);
    QString name = DefaultExportName(path);
    if (name.isEmpty())
        name = QStringLiteral("Untitled");

    int nQuality = kDefaultImageQuality;
    const QString chosen
        = UserPrompt().ChooseFileToSave(name, folder, QString::fromLatin1(kSaveImageFilter), nQuality);
    if (chosen.isEmpty())
        return;
    nQuality = std::clamp(nQuality, 1, 100);

    const ExportImageType type = ExportImageTypeOfPath(chosen);
    if (type == ExportImageType::kNone)
        return;
    if (type == ExportImageType::kJp2 || type == ExportImageType::kJ2k) {
        selectShown();
        const std::unique_ptr<MCBitmap> pBitmap
            = ComposeFrameDib(pDoc, static_cast<int>(series.m_nCurrentFrame));
        if (pBitmap)
            EncodeJpeg2000(chosen, pBitmap.get(), static_cast<uint8_t>(nQuality));
        return;
    }
    const std::unique_ptr<QImage> pImage = ComposeCurrentFrameWithOverlays(pDoc);
    if (pImage)
        WriteExportImage(chosen, *pImage, nQuality);
}
