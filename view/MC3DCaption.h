#pragma once

// The caption above the study view's 3D pane: "3D View" in black on a light
// blue strip, 4 pixels in from its top left corner, followed by the pane's
// status while it has one (how far the 3D picture is, slices missing, why
// there is none). A text wider than the strip wraps at blanks; the view then
// makes the strip taller, over the top of the pane.

#include <QWidget>

class MC3DCaption : public QWidget {
    Q_OBJECT
public:
    explicit MC3DCaption(QWidget* parent = nullptr);

    // False when the status was already this one.
    bool SetStatus(const QString& strStatus);
    QString GetText() const;
    // The width the whole text needs on one line, measured in the caption's
    // font at the screen's scale, with the insets around it.
    int GetNeededWidth() const;
    // The height it needs, insets included, wrapped to a caption this wide.
    int GetNeededHeight(int nWidth) const;
    // The caption's font: 10 points.
    static QFont CaptionFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strStatus;
};

// The strip's colour, also behind the pane's slider.
inline constexpr QRgb kCaption3DColor = 0xFFA0BEFF; // RGB(160, 190, 255)
