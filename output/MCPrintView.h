#pragma once

// The one-page study print: a header band with the five clinic lines and the
// patient block, the current frame enlarged, the 3D snapshot, optionally the
// coronal and sagittal images, and the panoramic image with its paraxial
// marks. One drawing serves the preview (the page scaled to fit the widget on
// a grey ground, with its frame) and the printer (device units, no frame):
// the page is laid out in the printer's device units from the page origin,
// and the preview draws exactly that layout scaled down.
//
// The view owns the page images, which it makes from the document and the
// study view (output/FrameComposer.h, output/PageImages.h and the study
// view's print images), and runs print jobs on the application's printer
// (output/MCAppPrinter.h) itself.

#include "output/PrintPageLayout.h"
#include "platform/PlatformTypes.h"
#include "study/MCSeriesVolume.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class CHalvoraDoc;
class MCBitmap;
class QPagedPaintDevice;
class QPainter;
class QPrinter;

// The commands a print view takes.
enum PrintViewCommand : int {
    kPrintViewPrint = 57607, // the print dialog, then the job
    kPrintViewPrintDirect = 57608, // the job on the application's printer at once
};

class MCPrintView : public QWidget {
    Q_OBJECT
public:
    explicit MCPrintView(QWidget* parent = nullptr);
    ~MCPrintView() override;
    MCPrintView(const MCPrintView&) = delete;
    MCPrintView& operator=(const MCPrintView&) = delete;

    // The document printed (not owned); null for none.
    void SetDocument(CHalvoraDoc* pDoc) { m_pDocument = pDoc; }

    // Reads the application printer's metrics and makes the page images again;
    // repaints. Without a printer both page counters stay 0 and the metrics
    // and images stay as they were.
    void PreparePrinter();
    // Makes the five page images again: the composed current frame (the
    // first shown one when the current one is hidden) doubled, the study
    // view's 3D, coronal and sagittal images, the panoramic image. False when
    // there is no document, no frame or no panoramic image (the images made
    // so far stay).
    bool PreparePageImages();
    // Deletes the images; one page, the first one current.
    void ReleasePageImages();

    // Runs a print command (PrintViewCommand); false for other ids.
    bool ExecuteCommand(int nId);
    void OnFilePrint();
    void OnFilePrintDirect();
    // A print job: the page images are made again and the pages printed.
    bool PrintJob(QPrinter& printer);
    // Prints pages 1 to m_nPageCount as they are now, laid out for the
    // printer's current metrics. A PDF printer without a file asks for one
    // (cancelled: nothing is printed); its file is replaced whole once the
    // document is complete, and a file that cannot be written keeps its old
    // content. A job that cannot start or be written is reported.
    bool PrintPages(QPrinter& printer);

    // The page into the output rectangle (the widget, or the printer's
    // printable area at scale 1 when printing): the frame on screen, then the
    // current page.
    void OnDraw(QPainter& painter, const QRect& output, bool bPrinting);
    // The page and content rectangles on screen, outlined in dark red.
    void DrawPageFrame(QPainter& painter, const MCPageFit& fit);
    // The first page into the content box, in device units of the printer.
    void DrawFirstPage(QPainter& painter, const MRect& content);

    // The header lines and layout flags (set by the print preview dialog).
    QString m_strCompany;
    QString m_strAddress;
    QString m_strPhone;
    QString m_strWebPage;
    QString m_strEmail;
    int32_t m_bPrint3DImage = 0;
    int32_t m_bPrintSagittalCoronal = 0;
    // Printable area {0, 0, width, height} and content box, whole millimetres;
    // the resolution the page is laid out at.
    MRect m_rectPageMM;
    MCPageBox m_rectMarginsMM;
    int32_t m_nDpiX = 0;
    int32_t m_nDpiY = 0;
    int32_t m_nPageCount = 0;
    int32_t m_nCurrentPage = 0;
    int32_t m_nSavedPage = 0;
    std::unique_ptr<MCBitmap> m_pFrameImage;
    // The OrthoMPR planes' images, by OrthoMprPlane.
    std::unique_ptr<MCBitmap> m_pPlaneImages[kOrthoPlaneCount];
    // Why the planes and the 3D image have no images; empty when they have.
    QString m_strPlaneReason;
    QString m_str3DReason;
    std::unique_ptr<MCBitmap> m_pPanoramicImage;
    std::unique_ptr<MCBitmap> m_p3DImage;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Takes the printer's metrics; false when they give no page.
    bool ReadMetrics(const QPrinter& printer);
    // Draws every page on the device; false, after telling, when no painting
    // can begin on it.
    bool DrawPages(QPagedPaintDevice& device);

    CHalvoraDoc* m_pDocument = nullptr;
};

// Texts of the print page.
inline constexpr char kPatientNameLabel[] = " Patient Name: ";
inline constexpr char kPatientIdLabel[] = " Patient ID: ";
inline constexpr char kBirthDateLabel[] = " Birth Date: ";
inline constexpr char kStudyDateLabel[] = " Study Date: ";
inline constexpr char kPageLine[] = " Page: 1";
// Reported when the printer cannot start a job.
inline constexpr char kPrintStartFailed[] = "The page could not be sent to the printer.";
// Reported when the PDF file of a job cannot be written: the file, the reason.
inline constexpr char kPrintFileFailed[] = "The page could not be written to %1: %2";
