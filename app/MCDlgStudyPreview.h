#pragma once

// "Series Preview": one file of a series at a time, before the series is
// loaded. The "Image" tab shows the file's first frame scaled into the panel
// with the view's corner texts; the "Header" tab lists the file's top-level
// elements. A slider and a number box (with its arrows) choose the file.

#include <QDialog>

#include <memory>

class CDicomDirSeries;
class CDicomFile;
class CDicomTag;
class MCBitmap;
class QPainter;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

class MCDlgStudyPreview : public QDialog {
    Q_OBJECT
public:
    // The series stays the caller's. With two or more images file 1 is shown;
    // with one, file 1 and the chooser controls disabled; with none, nothing.
    explicit MCDlgStudyPreview(CDicomDirSeries* pSeries, QWidget* parent = nullptr);
    ~MCDlgStudyPreview() override;

    // Reads the first frame of the current file and refills the header list;
    // a file that cannot be read leaves the image empty and the list as it was.
    void ShowFile();
    // One row per top-level element of the file, in order.
    void FillHeaderList(const CDicomFile* pFile);
    // Paints the panel: black, the bitmap scaled to fit (keeping its
    // proportions, one pixel of margin) and centred, then the corner texts.
    void DrawPreview(QPainter& painter, int nWidth, int nHeight);

    // The window the corner texts show, in modality units: the file's window
    // centre through its rescale (rounded), and its window width. False
    // without a file.
    bool GetCornerWindow(int& nCentre, int& nWidth) const;

    // Makes file number n (1-based) current, limited to 1..count, and shows it
    // when it changed; the slider and the number box follow.
    void SetFileNumber(int nNumber);
    int GetFileNumber() const { return m_nFileNumber; }

    const CDicomFile* GetFile() const { return m_pFile.get(); }
    const MCBitmap* GetBitmap() const { return m_pBitmap.get(); }
    QSlider* GetSlider() const { return m_pSlider; }
    QSpinBox* GetNumberBox() const { return m_pNumber; }
    QTabWidget* GetTabs() const { return m_pTabs; }
    QWidget* GetImagePanel() const { return m_pImage; }
    QTableWidget* GetHeaderList() const { return m_pList; }

    // The "Length" column: "FFFFFFFF" for an undefined length, else the decimal.
    static QString LengthText(const CDicomTag& tag);
    // The "Value" column: a text longer than 8191 characters keeps its first
    // 8188 followed by "...".
    static QString ShortenValueText(const QString& strText);

private:
    int ImageCount() const;
    void OnSliderMoved(int nPosition);
    void OnSliderValueChanged(int nPosition);
    void SyncControls();

    CDicomDirSeries* m_pSeries;
    int m_nFileNumber = 0; // 1-based; 0 for none
    std::unique_ptr<CDicomFile> m_pFile;
    std::unique_ptr<MCBitmap> m_pBitmap;

    QTabWidget* m_pTabs; // 1005
    QWidget* m_pImage; // 1006
    QTableWidget* m_pList; // 1007
    QSlider* m_pSlider; // 1002
    QSpinBox* m_pNumber; // 1003 with 1004
};
