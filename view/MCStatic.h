#pragma once

// The caption above the study view's 3D pane: "3D View" in black on a light
// blue strip, 4 pixels in from its top left corner.

#include <QWidget>

class MCStatic : public QWidget {
    Q_OBJECT
public:
    explicit MCStatic(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The strip's colour, also behind the pane's slider.
inline constexpr QRgb kCaption3DColor = 0xFFA0BEFF; // RGB(160, 190, 255)
