#pragma once

// The "3D Window" dialog: a large 3D window over the placeholder frame, a
// drop-down list choosing the technique ("MIP" or "Iso-surface") and a slider
// for the chosen technique's threshold in percent. Each technique keeps its
// own threshold (MIP limit 0 and iso value 0.5 at the start). In MIP mode the
// limit follows the thumb while it moves; in iso-surface mode the surface is
// rebuilt once, when the tracking ends.
//
// Control ids are the object names: 1 "Close", 1051 the placeholder, 1058 the
// slider, 1064 the list.

#include <QDialog>

class CHalvoraDoc;
class MCWnd3D;
class QComboBox;
class QSlider;

class MCDialog3D : public QDialog {
    Q_OBJECT
public:
    MCDialog3D(QWidget* parent, CHalvoraDoc* pDocument);
    ~MCDialog3D() override;

    // Builds the document's volume when it is missing (waiting for the build
    // the view started, when one runs) and creates the 3D window with MIP
    // selected; the window fills its texture while the dialog runs and draws
    // once it is there (the pane's texture, when ready, is shared at once). False when the dialog is to end
    // at once with -1: no document (silently), no volume (the document's reason shown, as "not enough
    // memory: needs 1752 MB, 320 MB available"), or no 3D window ("3D window could not be created   "
    // shown). A window that fails while the dialog runs shows its reason (MCWnd3D::failed).
    bool OnInitDialog();

    MCWnd3D* GetWnd3D() const { return m_pWnd3D; }
    QSlider* GetSlider() const { return m_pSliderLimit; }
    QComboBox* GetTechniqueCombo() const { return m_pComboTechnique; }

    // The list's selection changed: the technique drawn becomes the chosen one
    // and the slider shows its threshold.
    void OnSelChangeTechnique();

private:
    void OnSliderValueChanged(int value);
    void OnSliderReleased();

    CHalvoraDoc* m_pDocument;
    MCWnd3D* m_pWnd3D = nullptr;
    QWidget* m_pPlaceholder = nullptr;
    QSlider* m_pSliderLimit = nullptr;
    QComboBox* m_pComboTechnique = nullptr;
};
