#pragma once

// "Select and open a DICOM series": the file-set tree of an open command, with
// "Open Series" (closes the dialog, then has the document load the selected
// series) and "Preview Series..." (the series preview). Both work only on a
// series that holds at least one image.

#include <QDialog>

#include <functional>

class CDicomDir;
class MCTreeDicomDir;
class QPushButton;

class MCDlgOpenSeries : public QDialog {
    Q_OBJECT
public:
    // What "Open Series" does with the chosen series: the file set and the
    // patient, study and series indices.
    using SeriesLoader = std::function<void(CDicomDir& dir, int nPatient, int nStudy, int nSeries)>;

    // The file set stays the caller's; the tree is filled at once.
    explicit MCDlgOpenSeries(CDicomDir* pDir, SeriesLoader loader, QWidget* parent = nullptr);
    ~MCDlgOpenSeries() override;

    MCTreeDicomDir* GetTree() const { return m_pTree; }
    QPushButton* GetOpenButton() const { return m_pOpenButton; }
    QPushButton* GetPreviewButton() const { return m_pPreviewButton; }

    // "Open Series" (1).
    void OnOpenSeries();
    // "Preview Series..." (1000).
    void OnPreviewSeries();

private:
    void OnSelectionChanged();

    CDicomDir* m_pDir;
    SeriesLoader m_loader;
    MCTreeDicomDir* m_pTree; // 1001
    QPushButton* m_pOpenButton; // 1
    QPushButton* m_pPreviewButton; // 1000
};
