#include "output/SaveAsImage.h"

#include "dicom/PathHelpers.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "output/FrameComposer.h"
#include "output/Jpeg2000Encoder.h"
#include "platform/FileSaving.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <charconv>

namespace {

// The types written, with their extensions, their names in messages and the
// MIME type of Qt's writer (none for JPEG 2000, which has its own encoder).
struct MExportTypeRow {
    ExportImageType type;
    const char* pszName;
    const char* pszMimeType;
    const char* pszExtensions[3]; // null after the last
};

const MExportTypeRow kExportTypes[] = {
    {ExportImageType::kJp2, "JP2", nullptr, {".jp2"}},
    {ExportImageType::kJ2k, "J2K", nullptr, {".j2k"}},
    {ExportImageType::kTiff, "TIFF", "image/tiff", {".tif", ".tiff"}},
    {ExportImageType::kJpeg, "JPEG", "image/jpeg", {".jpg", ".jpeg", ".jpe"}},
    {ExportImageType::kBmp, "BMP", "image/bmp", {".bmp"}},
    {ExportImageType::kPng, "PNG", "image/png", {".png"}},
};

const MExportTypeRow* FindExportType(ExportImageType type)
{
    for (const MExportTypeRow& row : kExportTypes) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

} // namespace

ExportImageType ExportImageTypeOfPath(const QString& path)
{
    const QString name = GetFileNameOfPath(path);
    const qsizetype nDot = name.lastIndexOf(u'.');
    if (nDot < 0)
        return ExportImageType::kNone;
    const QString e = name.mid(nDot).toLower();
    for (const MExportTypeRow& row : kExportTypes) {
        for (const char* pszExtension : row.pszExtensions) {
            if (pszExtension && e == QLatin1String(pszExtension))
                return row.type;
        }
    }
    return ExportImageType::kNone;
}

QString ExportImageMimeType(ExportImageType type)
{
    const MExportTypeRow* pRow = FindExportType(type);
    return pRow && pRow->pszMimeType ? QString::fromLatin1(pRow->pszMimeType) : QString();
}

QString ExportImageTypeName(ExportImageType type)
{
    const MExportTypeRow* pRow = FindExportType(type);
    return pRow ? QString::fromLatin1(pRow->pszName) : QString();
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

bool EncodeExportImage(ExportImageType type, const QImage& image, int nQuality, QByteArray* pBytes)
{
    if (image.isNull() || !pBytes)
        return false;
    const int nClamped = std::clamp(nQuality, 1, 100);
    if (type == ExportImageType::kJp2 || type == ExportImageType::kJ2k) {
        const MCBitmap bitmap(image);
        return bitmap.GetSize() != 0
            && EncodeJpeg2000(&bitmap, type == ExportImageType::kJp2, static_cast<uint8_t>(nClamped), pBytes);
    }
    const QString mimeType = ExportImageMimeType(type);
    QByteArray format;
    if (mimeType.isEmpty() || FindImageEncoder(mimeType, &format) < 0)
        return false;
    QBuffer buffer(pBytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (type == ExportImageType::kJpeg)
        writer.setQuality(nClamped);
    // 24-bit pixels: the composed frame is opaque.
    return writer.write(image.convertToFormat(QImage::Format_RGB888));
}

namespace {

QString UnknownTypeText(const QString& path)
{
    return QString::fromLatin1(kExportUnknownType).arg(PrintableName(GetFileNameOfPath(path)));
}

// Puts the encoded image in place of the file. Not saved: the message for
// the user (the old file then stays as it was); saved but its folder not
// flushed: the warning for the user.
MSaveResult SaveEncoded(const QString& path, bool bEncoded, ExportImageType type, const QByteArray& bytes)
{
    if (!bEncoded)
        return {
            MSaveStatus::kFailed, QString::fromLatin1(kExportEncodeFailed).arg(ExportImageTypeName(type))};
    MSaveResult result = SaveFileContents(path, bytes);
    if (result.status == MSaveStatus::kFailed)
        result.strReason = QString::fromLatin1(kExportWriteFailed).arg(PrintableName(path), result.strReason);
    else if (result.status == MSaveStatus::kFolderNotFlushed)
        result.strReason = SaveWarningText(path, result.strReason);
    return result;
}

} // namespace

void SaveFrameAsImage(CHalvoraDoc* pDoc, const MCShownLayers& shown)
{
    // Without a series there is no frame to save (the command is off then).
    if (!pDoc || pDoc->GetFrameCount() == 0)
        return;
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

    // The image is encoded into memory and then replaces the whole file; any
    // failure is told, with the old file left as it was.
    const ExportImageType type = ExportImageTypeOfPath(chosen);
    MSaveResult result;
    if (type == ExportImageType::kNone) {
        result.strReason = UnknownTypeText(chosen);
    } else {
        // The picture as the screen shows it: at physical proportions (for
        // square pixels the composed frame itself).
        const int nPosition = static_cast<int>(pDoc->GetCurrentFrame());
        QByteArray bytes;
        bool bEncoded = false;
        if (type == ExportImageType::kJp2 || type == ExportImageType::kJ2k) {
            const std::unique_ptr<MCBitmap> pBitmap
                = ComposeFrameDibAtPhysicalProportions(pDoc, nPosition, shown);
            bEncoded = pBitmap
                && EncodeJpeg2000(
                    pBitmap.get(), type == ExportImageType::kJp2, static_cast<uint8_t>(nQuality), &bytes);
        } else {
            const std::unique_ptr<QImage> pImage = ComposeFrameAtPhysicalProportions(pDoc, nPosition, shown);
            bEncoded = pImage && EncodeExportImage(type, *pImage, nQuality, &bytes);
        }
        result = SaveEncoded(chosen, bEncoded, type, bytes);
    }
    if (!result.strReason.isEmpty())
        UserPrompt().MessageBox(result.strReason, QCoreApplication::applicationName(),
            result.IsInPlace() ? MPromptIcon::Warning : MPromptIcon::Error);
}
