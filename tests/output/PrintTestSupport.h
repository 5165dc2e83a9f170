#pragma once

// What the printing tests share: a prompt that answers at once, solid
// stand-in page images, poppler's reading of a printed PDF (pdftoppm,
// pdftotext, pdfinfo) and the page's geometry worked out from its rules.

#include "imaging/MCBitmap.h"
#include "output/MCAppPrinter.h"
#include "output/MCPrintView.h"
#include "output/PrintPageLayout.h"
#include "paint/ParaxialSheets.h"
#include "paint/PrintBitmap.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "support/RecordingPrompt.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <climits>
#include <memory>

namespace print_test {

inline constexpr int kDpi = 300;
inline constexpr double kMarginMM = 6.0;

class RecordingPrompt final : public halvora::test::MCRecordingPrompt {
public:
    // A question is answered with m_nQuestionAnswer, every other message with OK.
    int MessageBox(
        const QString& text, const QString& caption, MPromptIcon icon, MPromptButtons buttons) override
    {
        MCRecordingPrompt::MessageBox(text, caption, icon, buttons);
        m_captions << caption;
        return buttons == MPromptButtons::YesNo ? m_nQuestionAnswer : kPromptOk;
    }
    QString ChooseTextFileToSave(
        const QString&, const QString& strPath, const QString&, const QString& strSuffix) override
    {
        m_fileOffers << strPath;
        m_suffixes << strSuffix;
        return m_strFileAnswer;
    }
    QStringList m_fileOffers;
    QStringList m_suffixes; // the default suffix of each offer
    QString m_strFileAnswer;
    QStringList m_captions; // of each message
    int m_nQuestionAnswer = kPromptNo;
};

inline std::unique_ptr<MCBitmap> Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return std::make_unique<MCBitmap>(image);
}

inline QByteArray Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning() << program << args << process.readAllStandardError();
        return {};
    }
    return process.readAllStandardOutput();
}

// The first page rendered by pdftoppm at the print resolution.
inline QImage Rasterise(const QString& pdf)
{
    const QString prefix = pdf + QStringLiteral(".page");
    Run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".ppm")).convertToFormat(QImage::Format_RGB32);
}

inline int PageCount(const QString& pdf)
{
    const QString info = QString::fromUtf8(Run(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// pdftotext's words with their boxes, in page pixels at the print resolution.
struct Word {
    QString text;
    QRectF box;
};
inline QList<Word> Words(const QString& pdf)
{
    const QString html = QString::fromUtf8(
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    const double k = kDpi / 72.0;
    for (const QRegularExpressionMatch& m : re.globalMatch(html)) {
        const QPointF a(m.captured(1).toDouble() * k, m.captured(2).toDouble() * k);
        const QPointF b(m.captured(3).toDouble() * k, m.captured(4).toDouble() * k);
        words.append({m.captured(5), QRectF(a, b)});
    }
    return words;
}

// The bounding box of the pixels of exactly one colour; null for none.
inline QRect ColourBox(const QImage& image, QRgb colour)
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] & 0xFFFFFF) != (colour & 0xFFFFFF))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Pixels of the area that have another colour.
inline int CountOther(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

inline bool Near(const QRect& actual, const QRect& expected, int tolerance)
{
    return std::abs(actual.left() - expected.left()) <= tolerance
        && std::abs(actual.top() - expected.top()) <= tolerance
        && std::abs(actual.right() - expected.right()) <= tolerance
        && std::abs(actual.bottom() - expected.bottom()) <= tolerance;
}

inline QString Describe(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

// Where the page puts its boxes, worked out from the page's rules in device
// pixels of the printable area.
struct PageGeometry {
    QRect content;
    int mid = 0, top = 0, lineHeight = 0, bandHeight = 0, y = 0, y2 = 0;
    int leftX = 0, leftWidth = 0, rightX = 0, rightWidth = 0;
    int labelWidths[4] = {};
    int companyX = 0;
};

inline PageGeometry ExpectedGeometry(const MRect& c)
{
    PageGeometry g;
    g.content = QRect(c.left, c.top, c.right - c.left, c.bottom - c.top);
    const QFontMetrics small(SheetFont(11 * kDpi / 72, 400));
    const QFontMetrics large(SheetFont(14 * kDpi / 72, 700));
    const QFontMetrics bold(SheetFont(11 * kDpi / 72, 700));
    g.mid = c.left + (c.right - c.left) / 2;
    g.bandHeight = large.height() + 5 * small.height();
    g.companyX = c.left + large.horizontalAdvance('W');
    g.lineHeight = bold.height();
    g.top = c.top + int(0.5 * g.lineHeight);
    const char* labels[] = {kPatientNameLabel, kPatientIdLabel, kBirthDateLabel, kStudyDateLabel};
    for (int i = 0; i < 4; ++i)
        g.labelWidths[i] = bold.horizontalAdvance(QString::fromLatin1(labels[i]));
    g.y = int(g.top + large.height() + 4.5 * small.height());
    const int half = (c.right - c.left) / 2;
    const int gap = bold.horizontalAdvance('W');
    g.leftX = c.left;
    g.leftWidth = half - gap / 2;
    g.rightX = c.left + half + gap / 2;
    g.rightWidth = c.right - g.rightX;
    g.y2 = g.y + half + g.lineHeight / 4;
    return g;
}

inline QRect Fitted(int x, int y, int w, int h, int bw, int bh)
{
    const double z = std::min(double(bw) / w, double(bh) / h);
    return QRect(x, y, int(w * z + 0.5), int(h * z + 0.5));
}

// Loads the files of a fixture folder into the document as one series of
// nFrames frames.
inline bool LoadFixtureSeries(CHalvoraDoc& doc, const QString& strFolder, uint32_t nFrames)
{
    const QDir dir(halvora::test::FixtureFile(strFolder));
    CFileNames names;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        names.AddUnique(dir.filePath(name));
    CDicomDir tree;
    tree.AddFiles(names, QString());
    return doc.LoadSeries(std::move(tree), 0, 0, 0) && doc.GetFrameCount() == nFrames;
}

// Loads the small sample study (20 slices of 64 x 64) into the document.
inline bool LoadSample(CHalvoraDoc& doc)
{
    return LoadFixtureSeries(doc, QStringLiteral("samplestudy/CBCT"), 20);
}

// The printer set up as the PDF printer on A4 with margins of kMarginMM at
// kDpi, writing to path (removed first); returns the path.
inline QString SetUpPdfPrinter(MCAppPrinter& printer, const QString& path)
{
    MCPrinterSetup setup;
    setup.m_strName = QStringLiteral("PDF file");
    setup.m_bPdf = true;
    setup.m_layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
        QMarginsF(kMarginMM, kMarginMM, kMarginMM, kMarginMM), QPageLayout::Millimeter);
    printer.Apply(setup);
    printer.Printer().setResolution(kDpi);
    QFile::remove(path);
    printer.Printer().setOutputFileName(path);
    return path;
}

// The page's content box in device pixels for the printer as it is set up.
inline MRect ContentBoxOf(const QPrinter& printer)
{
    MRect pageMM;
    MCPageBox marginsMM;
    if (!GetPrintableAreaMM(MetricsOfPrinter(printer), &pageMM, &marginsMM))
        return {};
    MRect page;
    MCPageBox m;
    PageRectsToDevice(pageMM, marginsMM, kDpi, kDpi, &page, &m);
    return {m.x, m.y, m.x + m.width, m.y + m.height};
}

// Where the printable area's origin lies on the rasterised paper.
inline QPoint PaperOrigin()
{
    const int d = int(kMarginMM / 25.4 * kDpi + 0.5);
    return {d, d};
}

} // namespace print_test
