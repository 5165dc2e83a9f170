#pragma once

// "Paraxial Images": the panoramic sheet of the current panoramic line above
// and its paraxial sheets below, side by side in the order of their cuts. The
// sheets are built once when the dialog opens. "Show Panoramic Image" (kept in
// section "Settings") gives the paraxial sheets the whole height in two rows;
// "Next" and "Previous" scroll them by one sheet. A line beside the buttons
// says how many paraxial lines have no sheet, and why.

#include <QDialog>
#include <QFrame>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class CHalvoraDoc;
class MCBitmap;
class QCheckBox;
class QLabel;
class QPushButton;

// A sunken frame whose client area its dialog paints.
class MCSheetFrame : public QFrame {
    Q_OBJECT
public:
    explicit MCSheetFrame(QWidget* parent);
    // The client area: inside the sunken edge.
    QRect ClientRect() const { return contentsRect(); }
    std::function<void(QPainter&, const QRect&)> m_onDraw;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MCDlgViewParaxial : public QDialog {
    Q_OBJECT
public:
    MCDlgViewParaxial(CHalvoraDoc* pDoc, QWidget* parent);
    ~MCDlgViewParaxial() override;

    // Builds the sheets, reads the setting and lays the frames out. exec()
    // calls it when the caller has not.
    bool OnInitDialog();
    int exec() override;

    // The check box, and the two scroll buttons.
    void OnShowPanoramicImage();
    void OnNext();
    void OnPrevious();
    // Paints one frame's client area (1089 the panoramic frame, 1088 the paraxial one).
    void OnDrawItem(int nId, QPainter& painter, const QRect& client);

    std::unique_ptr<MCBitmap> BuildPanoramicSheetImage();
    void BuildParaxialSheetImages(std::vector<std::unique_ptr<MCBitmap>>& sheets);

    MCSheetFrame* PanoramicFrame() const { return m_pPanoramicFrame; }
    MCSheetFrame* ParaxialFrame() const { return m_pParaxialFrame; }
    QPushButton* NextButton() const { return m_pNext; }
    QPushButton* PreviousButton() const { return m_pPrevious; }
    QCheckBox* ShowPanoramicBox() const { return m_pShowPanoramic; }
    // The paraxial lines left out (LeftOutParaxialsText); hidden when none is.
    QLabel* LeftOutLabel() const { return m_pLeftOut; }

    CHalvoraDoc* m_pDoc = nullptr;
    int m_bShowPanoramic = 1;
    std::unique_ptr<MCBitmap> m_pPanoramicSheet;
    std::vector<std::unique_ptr<MCBitmap>> m_paraxialSheets;
    int m_nFirstShown = 0;
    QRect m_rcParaxialFrame; // as the template lays them out, client coordinates
    QRect m_rcPanoramicFrame;
    int m_nColumns = 1;
    int m_nRows = 1;

private:
    // The frames for the flag: the panoramic frame shown or the paraxial frame
    // stretched over both.
    void LayOutFrames();
    // Rows and columns of the paraxial frame for the first sheet.
    void ComputeGrid();
    void UpdateButtons();
    // Says which paraxial lines got no sheet.
    void ShowLeftOut();
    // A sheet scaled into a cell, never enlarged, centred.
    static void DrawSheet(QPainter& painter, const MCBitmap& sheet, const QRect& cell);

    MCSheetFrame* m_pPanoramicFrame = nullptr;
    MCSheetFrame* m_pParaxialFrame = nullptr;
    QCheckBox* m_pShowPanoramic = nullptr;
    QLabel* m_pLeftOut = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pPrevious = nullptr;
    bool m_bInitialised = false;
};
