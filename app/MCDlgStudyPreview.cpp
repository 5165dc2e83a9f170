/*
 * Shows the files of one DICOMDIR series one at a time. A slider and a number box pick a 1-based
 * file number. ShowFile reads that file's first frame into m_pFile and m_pBitmap and refills the
 * header table, and the preview panel repaints by calling back into DrawPreview. SetFileNumber is
 * where a number is clamped, both controls are kept in step with their signals blocked, and the
 * file is read only on a change; a slider drag puts off the read until its release.
 */
#include "app/MCDlgStudyPreview.h"

#include "app/MCWaitCursor.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/DibImage.h"
#include "imaging/MCBitmap.h"
#include "paint/CornerTexts.h"
#include "study/CDicomDirContent.h"
#include "study/FileSetPath.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// The longest value text the Value column keeps whole. A longer one is cut to kShortenedValueText
// characters plus "...", and 8188 + 3 = 8191, so a shortened text is exactly this long.
constexpr qsizetype kMaxValueText = 8191;
constexpr qsizetype kShortenedValueText = 8188;

// The panel the preview is painted in (the owner-drawn button of the dialog).
class MCPreviewPanel final : public QWidget {
public:
    // Holds no state of its own: everything it paints comes from the dialog through DrawPreview.
    explicit MCPreviewPanel(MCDlgStudyPreview* pDialog)
        : m_pDialog(pDialog)
    {
        // Opaque painting is right here because DrawPreview fills the whole panel black before
        // drawing anything else.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(400, 400);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_pDialog->DrawPreview(painter, width(), height());
    }

private:
    MCDlgStudyPreview* m_pDialog;
};

struct ListColumn {
    const char* pszTitle;
    int nWidth;
};
// Starting widths in pixels; the last column, Value, also stretches to the table's width.
constexpr ListColumn kColumns[]
    = {{"Tag", 85}, {"Tag Description", 185}, {"VR", 30}, {"Length", 55}, {"Value", 200}};

} // namespace

MCDlgStudyPreview::MCDlgStudyPreview(CDicomDirSeries* pSeries, QWidget* parent)
    : QDialog(parent)
    , m_pSeries(pSeries)
{
    setObjectName(QStringLiteral("SeriesPreviewDialog"));
    setWindowTitle(QStringLiteral("Series Preview"));

    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("1005"));
    m_pImage = new MCPreviewPanel(this);
    m_pImage->setObjectName(QStringLiteral("1006"));
    // One column per entry of kColumns; the rows are set later by FillHeaderList.
    m_pList = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
    m_pList->setObjectName(QStringLiteral("1007"));
    m_pTabs->addTab(m_pImage, QStringLiteral("Image"));
    m_pTabs->addTab(m_pList, QStringLiteral("Header"));

    QStringList titles;
    for (const ListColumn& column : kColumns)
        titles << QString::fromLatin1(column.pszTitle);
    m_pList->setHorizontalHeaderLabels(titles);
    m_pList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < m_pList->columnCount(); ++i)
        m_pList->setColumnWidth(i, kColumns[i].nWidth);
    m_pList->horizontalHeader()->setStretchLastSection(true);
    m_pList->verticalHeader()->hide();
    m_pList->setShowGrid(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setWordWrap(false);

    auto* group = new QGroupBox(QStringLiteral("Select File"), this);
    m_pSlider = new QSlider(Qt::Horizontal, group);
    m_pSlider->setObjectName(QStringLiteral("1002"));
    m_pNumber = new QSpinBox(group);
    m_pNumber->setObjectName(QStringLiteral("1003"));
    // Without keyboard tracking the box emits valueChanged only when typing ends or an arrow is
    // used, so the 1 of a half-typed 12 does not read file 1 first.
    m_pNumber->setKeyboardTracking(false);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(new QLabel(QStringLiteral("File: "), group));
    groupLayout->addWidget(m_pSlider, 1);
    groupLayout->addWidget(m_pNumber);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("1"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(m_pTabs, 1);
    layout->addWidget(buttons);

    // With 5 images the range is 1..5 and file 1 is current. With 1 image the range is 1..1 and
    // both controls are disabled. With none it is 0..0, m_nFileNumber stays 0 and ShowFile reads
    // nothing.
    const int nCount = ImageCount();
    if (nCount >= 2) {
        m_nFileNumber = 1;
        m_pSlider->setRange(1, nCount);
        m_pNumber->setRange(1, nCount);
    } else {
        m_nFileNumber = nCount;
        m_pSlider->setRange(nCount, nCount);
        m_pNumber->setRange(nCount, nCount);
        m_pSlider->setEnabled(false);
        m_pNumber->setEnabled(false);
    }
    // Done before the connections below, so setting the controls cannot yet reach the slots that
    // read files.
    SyncControls();
    ShowFile();

    // Dragging the slider only moves the number; the file is read when it is
    // let go. Every other move of the slider (keys, clicks beside the handle,
    // the wheel) and the number box read it at once.
    connect(m_pSlider, &QSlider::sliderMoved, this, &MCDlgStudyPreview::OnSliderMoved);
    // At release m_nFileNumber already holds the dragged position, set by OnSliderMoved.
    // SetFileNumber would see no change and not read, so ShowFile is called directly.
    connect(m_pSlider, &QSlider::sliderReleased, this, &MCDlgStudyPreview::ShowFile);
    connect(m_pSlider, &QSlider::valueChanged, this, &MCDlgStudyPreview::OnSliderValueChanged);
    connect(m_pNumber, &QSpinBox::valueChanged, this, &MCDlgStudyPreview::SetFileNumber);
}

MCDlgStudyPreview::~MCDlgStudyPreview() = default;

int MCDlgStudyPreview::ImageCount() const
{
    // Capped at INT_MAX so the count fits the int ranges of the slider and the number box.
    return m_pSeries ? static_cast<int>(std::min<size_t>(m_pSeries->GetImages().size(), INT_MAX)) : 0;
}

void MCDlgStudyPreview::SyncControls()
{
    // Both blockers keep these setValue calls from firing valueChanged back into SetFileNumber or
    // OnSliderValueChanged.
    const QSignalBlocker blockSlider(m_pSlider);
    const QSignalBlocker blockNumber(m_pNumber);
    m_pSlider->setValue(m_nFileNumber);
    m_pNumber->setValue(m_nFileNumber);
}

void MCDlgStudyPreview::OnSliderMoved(int nPosition)
{
    // During a drag only the number moves; the file is read at sliderReleased. The upper bound is
    // at least 1 so clamp gets a valid range even with no images.
    m_nFileNumber = std::clamp(nPosition, 1, std::max(1, ImageCount()));
    const QSignalBlocker blockNumber(m_pNumber);
    m_pNumber->setValue(m_nFileNumber);
}

void MCDlgStudyPreview::OnSliderValueChanged(int nPosition)
{
    // valueChanged also fires at every step of a drag; those calls are skipped here so the file is
    // read only once, at release.
    if (!m_pSlider->isSliderDown())
        SetFileNumber(nPosition);
}

void MCDlgStudyPreview::SetFileNumber(int nNumber)
{
    const int nCount = ImageCount();
    // With no images there is nothing to choose, and m_nFileNumber stays 0.
    if (nCount < 1)
        return;
    // For example, with 8 images a typed 12 becomes 8, and the controls are set back to 8.
    nNumber = std::clamp(nNumber, 1, nCount);
    const bool bChanged = nNumber != m_nFileNumber;
    m_nFileNumber = nNumber;
    SyncControls();
    // Reading the same file again is skipped, for example when an arrow is pressed at the end of
    // the range.
    if (bChanged)
        ShowFile();
}

void MCDlgStudyPreview::ShowFile()
{
    // Cleared first so a file that fails to load leaves the panel black, with no corner texts.
    m_pBitmap.reset();
    m_pFile.reset();
    if (m_pSeries && m_nFileNumber >= 1) {
        MCWaitCursor wait;
        auto pFile = std::make_unique<CDicomFile>();
        // File numbers are 1-based and image indices 0-based: file 3 is image 2 of the series,
        // joined to the series folder.
        const QString strPath
            = m_pSeries->GetFolder() + m_pSeries->GetImageFileName(static_cast<size_t>(m_nFileNumber - 1));
        // Only regular files are read, and only inside their file set: a name
        // from a DICOMDIR may point anywhere.
        pFile->SetFileSetRoot(m_pSeries->GetFileSetRoot());
        if (IsRegularFile(strPath) && pFile->LoadFirstFrame(strPath)) {
            m_pFile = std::move(pFile);
            // The header list is refilled only after a successful load, so a failed read keeps the
            // previous file's rows.
            FillHeaderList(m_pFile.get());
            // With no first-frame image there is no bitmap, but the header rows still show.
            if (const MCImage* pImage = m_pFile->GetFrameImage(0))
                m_pBitmap = std::make_unique<MCBitmap>(*pImage, m_pFile->IsMonochrome1());
        }
    }
    // Repaints in every case, including after a failed read, so the panel never keeps the old
    // picture.
    m_pImage->update();
}

QString MCDlgStudyPreview::LengthText(const CDicomTag& tag)
{
    return tag.IsUndefinedLength() ? QStringLiteral("FFFFFFFF") : QString::number(tag.GetLength());
}

QString MCDlgStudyPreview::ShortenValueText(const QString& strText)
{
    if (strText.size() <= kMaxValueText)
        return strText;
    return strText.left(kShortenedValueText) + QStringLiteral("...");
}

void MCDlgStudyPreview::FillHeaderList(const CDicomFile* pFile)
{
    // The old rows go first, so a null file leaves the table empty.
    m_pList->setRowCount(0);
    if (!pFile)
        return;
    // The file's character set is read once and used to decode every value.
    const QString strCharset = pFile->GetSpecificCharacterSet();
    // Capped at INT_MAX because the table counts rows as int.
    const int nRows = static_cast<int>(std::min<size_t>(pFile->GetTagCount(), INT_MAX));
    m_pList->setRowCount(nRows);
    for (int nRow = 0; nRow < nRows; ++nRow) {
        const CDicomTag* pTag = pFile->GetTagAt(static_cast<size_t>(nRow));
        // A missing element leaves its row blank rather than shifting the rows below it.
        if (!pTag)
            continue;
        // The tag in hex, group then element: group 0x28 and element 0x10 give "0028, 0010".
        const QString texts[] = {
            QString::asprintf("%04X, %04X", pTag->GetGroup(), pTag->GetElement()),
            pTag->GetName(),
            pTag->GetVR(),
            LengthText(*pTag),
            ShortenValueText(pTag->ValueToText(strCharset)),
        };
        for (int nColumn = 0; nColumn < static_cast<int>(std::size(texts)); ++nColumn)
            m_pList->setItem(nRow, nColumn, new QTableWidgetItem(texts[nColumn]));
    }
}

void MCDlgStudyPreview::DrawPreview(QPainter& painter, int nWidth, int nHeight)
{
    // Black first, so an empty preview and the margin around a scaled image both stay black.
    painter.fillRect(0, 0, nWidth, nHeight, Qt::black);
    const int w = m_pBitmap ? m_pBitmap->GetWidth() : 0;
    const int h = m_pBitmap ? m_pBitmap->GetHeight() : 0;
    if (w <= 0 || h <= 0)
        return;
    // The smaller scale factor fits the image inside a one-pixel margin on each side and keeps its
    // proportions. For a 402×302 panel and a 200×100 image, min(300/100, 400/200) = 2, so the
    // image is drawn 400×200 at x = 1, y = 51.
    const double d = std::min(double(nHeight - 2) / h, double(nWidth - 2) / w);
    const int nDestWidth = static_cast<int>(d * w);
    const int nDestHeight = static_cast<int>(h * d);
    // Covers a panel two pixels wide or high or less, where the factor is zero or negative.
    if (nDestWidth <= 0 || nDestHeight <= 0)
        return;
    const int x = nDestWidth < nWidth ? (nWidth - nDestWidth) / 2 : 0;
    const int y = nDestHeight < nHeight ? (nHeight - nDestHeight) / 2 : 0;
    DrawDib(painter, QRect(x, y, nDestWidth, nDestHeight), m_pBitmap->GetDib(), QRect(0, 0, w, h));

    int nCentre = 0;
    int nWindowWidth = 0;
    // Corner texts are drawn only when there is a file. They are placed over the drawn image
    // rectangle at scale 1.0, with the 0-based file index.
    if (GetCornerWindow(nCentre, nWindowWidth))
        DrawCornerTexts(painter, m_nFileNumber - 1, m_pFile.get(), nCentre, nWindowWidth, x, y, nDestWidth,
            nDestHeight, 1.0);
}

bool MCDlgStudyPreview::GetCornerWindow(int& nCentre, int& nWidth) const
{
    if (!m_pFile)
        return false;
    // A stored centre of 51 with slope 0.5 and intercept 10 gives 25.5 + 10 + 0.5 = 36.
    nCentre = m_pFile->GetWindowValue(kWindowCenter);
    if (m_pFile->HasRescale()) {
        const double dSlope = m_pFile->GetEffectiveRescaleSlope();
        nCentre = static_cast<int>(nCentre * dSlope + m_pFile->GetRescaleIntercept() + 0.5);
    }
    // The width is passed on as stored, without the rescale.
    nWidth = m_pFile->GetWindowValue(kWindowWidth);
    return true;
}
