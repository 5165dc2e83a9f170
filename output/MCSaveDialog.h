#pragma once

// The save-file dialog of Save As Image: Qt's own (non-native) file dialog with
// a "Compression" group below the file list: a quality slider 1..100 between
// "Smaller File" and "Better Quality" and the number in a read-only box with a
// spin button. The group is enabled exactly while the chosen file type's text
// holds "JPEG" or "HTML" (JPEG and JPEG 2000).

#include <QFileDialog>

class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;

class MCSaveDialog : public QFileDialog {
    Q_OBJECT
public:
    // filter: "Description|patterns|...||" with patterns separated by ";"; the
    // first type is preselected; default extension "bmp"; overwriting asks.
    MCSaveDialog(const QString& defaultName, const QString& filter, QWidget* parent = nullptr);

    // Turns the "|" filter text into Qt's name filters, one per type:
    // "Description (pattern pattern ...)".
    static QStringList NameFiltersOf(const QString& filter);

    // Enables or disables the compression controls for the selected type.
    void UpdateCompressionControls();
    void SetQuality(int nQuality);

    int m_nQuality = 95;
    QGroupBox* m_groupCompression = nullptr;
    QSlider* m_sliderQuality = nullptr;
    QLabel* m_staticSmaller = nullptr;
    QLabel* m_staticBetter = nullptr;
    QSpinBox* m_spinQuality = nullptr; // edit and up-down in one
};
