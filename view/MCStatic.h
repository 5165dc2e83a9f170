#pragma once

// The caption above the study view's 3D pane: "3D View" in black on a light
// blue strip, 4 pixels in from its top left corner, followed by the pane's
// status while it has one (how far the 3D picture is, slices missing).

#include <QWidget>

class MCStatic : public QWidget {
    Q_OBJECT
public:
    explicit MCStatic(QWidget* parent = nullptr);

    void SetStatus(const QString& strStatus);
    QString GetText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strStatus;
};

// The strip's colour, also behind the pane's slider.
inline constexpr QRgb kCaption3DColor = 0xFFA0BEFF; // RGB(160, 190, 255)
