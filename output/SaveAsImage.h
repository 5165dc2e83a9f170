#pragma once

// Frame > Save As Image: the current frame, composed with its visible
// annotations, measurements, lines and overlays, written to an image file
// whose type the extension of the chosen name decides: BMP, JPEG (with the
// chosen quality), TIFF and PNG through Qt's image writers, JP2 and J2K
// through the JPEG 2000 encoder. The image is encoded into memory and then
// replaces the whole file (SaveFileContents): a failure leaves the old file
// byte for byte and is told with its reason; a name of no type that is written
// is told with the types that are; a file saved whose folder could not be
// flushed to the disk is told as a warning.

#include <QByteArray>
#include <QString>

class CHalvoraDoc;
class MCShownLayers;
class QImage;

// The save dialog's filter text, as the file dialog takes it.
inline constexpr char kSaveImageFilter[]
    = "Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg)|*.jpg;*.jpe;*.jpeg|Tiff Files (*.tif)|*.tif|PNG Files "
      "(*.png)|*.png|JPEG2000 Files (*.jp2,j2k)|*.jp2;*.j2k||";
inline constexpr int kDefaultImageQuality = 95;

enum class ExportImageType { kNone, kJp2, kJ2k, kTiff, kJpeg, kBmp, kPng };

// The type that the text from the last "." of the file name asks for (case
// ignored; dots in folder names do not count); kNone outside the table.
ExportImageType ExportImageTypeOfPath(const QString& path);
// The MIME type of a type written by Qt's image writers; empty for the others.
QString ExportImageMimeType(ExportImageType type);

// The proposed file name for a frame read from path: the file name without an
// extension of 3 or 4 characters that does not start with a non-zero number
// (IM000123.dcm gives IM000123, IMG.001 stays, IMG.000 gives IMG).
QString DefaultExportName(const QString& path);

// The index of Qt's image writer for a MIME type (exact comparison) among
// QImageWriter::supportedMimeTypes(), -1 for none; its format name into format.
int FindImageEncoder(const QString& mimeType, QByteArray* format);

// The type's name as the messages give it (BMP, JPEG, ...).
QString ExportImageTypeName(ExportImageType type);
// Encodes image as the type into bytes; quality (1..100) for JPEG and JPEG
// 2000. False for kNone, an empty image or an encoder failure.
bool EncodeExportImage(ExportImageType type, const QImage& image, int nQuality, QByteArray* pBytes);

// The command: proposes the name and folder of the current frame's file, asks
// for the file and quality (UserPrompt().ChooseFileToSave) and writes the
// composed current frame at physical proportions (on non-square pixels the
// frame resampled to square pixels of the finer spacing, the annotations
// drawn on it in place at their own sizes); a failure is told with an error
// message box. The picture shows what shown shows.
void SaveFrameAsImage(CHalvoraDoc* pDoc, const MCShownLayers& shown);

// What the command tells when it writes nothing: the file name; the type; the
// path and the system's reason.
inline constexpr char kExportUnknownType[]
    = "The image was not saved: \"%1\" names no type of image that is written.\n"
      "End the name in .bmp, .jpg, .jpeg, .jpe, .tif, .tiff, .png, .jp2 or .j2k.";
inline constexpr char kExportEncodeFailed[] = "The image could not be encoded as %1; nothing was saved.";
inline constexpr char kExportWriteFailed[] = "The image could not be saved to %1: %2";
