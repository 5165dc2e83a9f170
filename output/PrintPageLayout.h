#pragma once

// The geometry of the study print, as plain code: the printer's metrics, the
// printable area and content box in whole millimetres, their conversion to
// device units, the fit of the page into a preview area, the fit of an image
// into a box, and the texts of the patient block.
//
// The page is always laid out in the printer's device units relative to the
// page origin (the top-left corner of the printable area); the preview shows
// that same layout scaled, so what is previewed is what is printed.

#include "platform/PlatformTypes.h"

#include <QString>

#include <cstdint>

class QPrinter;

// What the print path reads of a printer: the printable area in device
// pixels, the device resolution, and where the printable area lies on the
// paper (device pixels from the paper's top-left corner).
struct MCPrinterMetrics {
    int32_t nHorzRes = 0;
    int32_t nVertRes = 0;
    int32_t nLogPixelsX = 0;
    int32_t nLogPixelsY = 0;
    int32_t nPhysicalOffsetX = 0;
    int32_t nPhysicalOffsetY = 0;
};

// A box as x, y, width and height.
struct MCPageBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const MCPageBox&, const MCPageBox&) = default;
};

// The metrics of a printer as it is set up now (page size, orientation,
// margins, resolution).
MCPrinterMetrics MetricsOfPrinter(const QPrinter& printer);

// The printable area {0, 0, width, height} and the content box (x, y, width,
// height) in whole millimetres: the content margin is the physical offset,
// at least 5 mm on each axis. False, and nothing written, when the metrics
// hold no resolution or no printable area.
bool GetPrintableAreaMM(const MCPrinterMetrics& metrics, MRect* pPageMM, MCPageBox* pMarginsMM);

// Millimetres to device units at a resolution, truncated.
int32_t MillimetresToDevice(int32_t mm, int32_t dpi);
void PageRectsToDevice(const MRect& pageMM, const MCPageBox& marginsMM, int32_t dpiX, int32_t dpiY,
    MRect* pPage, MCPageBox* pMargins);

// Where the page goes in an output rectangle: scaled by m_dScale (1 when
// printing) and centred by (m_nOffsetX, m_nOffsetY); the page and content
// rectangles as they land in the output.
struct MCPageFit {
    double m_dScale = 1.0;
    int32_t m_nOffsetX = 0;
    int32_t m_nOffsetY = 0;
    MRect m_rcPage;
    MRect m_rcContent;
};
// The fit of a page (device units) with its content box into the output
// rectangle; with bPrinting the page is the output at scale 1. An empty
// page gives an empty fit (nothing is drawn).
MCPageFit FitPageToOutput(const MRect& page, const MCPageBox& content, const MRect& output, bool bPrinting);

// An image of w x h pixels fitted into a box of bw x bh at the largest scale
// that keeps it inside: its drawn size, each side rounded to the nearest
// pixel. Empty for an empty image or box.
MSize FitImageSize(int32_t w, int32_t h, int32_t bw, int32_t bh);

// A date as printed: ten characters (YYYY?MM?DD) and eight (YYYYMMDD) become
// DD/MM/YYYY; any other value stays as it is.
QString FormatPrintDate(const QString& date);
// The patient line: the name with its "^" separators as blanks, followed by
// " (sex)" when the sex is not empty; both trimmed.
QString FormatPatientLine(const QString& name, const QString& sex);
