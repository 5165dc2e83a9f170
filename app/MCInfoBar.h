#pragma once

// The information bar under the toolbars: one line of patient and study data
// of the loaded series and, at its right end, a slider through the frames.
// Bound to the document by SetDocument (through CMainFrame::BindDocument); its
// text changes only there.

#include <QWidget>

class MCShellDocument;
class QSlider;

// The fields of the information line as the merged header gives them.
struct MCInfoFields {
    QString strPatientName;
    QString strSex;
    QString strBirthDate;
    QString strPatientId;
    QString strStudyId;
    QString strStudyDate;
};

class MCInfoBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBorderTop = 4;
    static constexpr int kBorderBottom = 4;
    static constexpr int kBorderLeft = 6;
    static constexpr int kBorderRight = 6;
    static constexpr int kSliderWidth = 150;
    static inline const QColor kBackground{255, 233, 166};

    explicit MCInfoBar(QWidget* parent = nullptr);

    // Binds the bar (null: none); refreshes the slider and, when it differs,
    // the text.
    void SetDocument(MCShellDocument* pDoc);
    MCShellDocument* GetDocument() const { return m_pDocument; }

    // The line for a document ("no series loaded" without a document or series).
    static QString BuildInfoText(MCShellDocument* pDoc);
    // The line from its fields and the frame count.
    static QString ComposeInfoText(const MCInfoFields& fields, int nFrames);

    QString GetText() const { return m_strText; }
    QSlider* GetSlider() const { return m_pSlider; }
    // Moves the slider without running its handler.
    void SetSliderPosition(int nPosition);
    // How often the shown text was replaced (a rebind with equal text keeps
    // it; tests).
    int TextChangeCount() const { return m_nTextChanges; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user let go of the slider, or moved it by a click on its track or a
    // key: the main window gives the keyboard focus back to the view.
    void ScrollEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSliderMoved(int nPosition);
    // The width the line is wrapped to in a bar of the given width.
    static int TextWidth(int width);

    QString m_strText;
    QSlider* m_pSlider;
    MCShellDocument* m_pDocument = nullptr;
    int m_nTextChanges = 0;
};
