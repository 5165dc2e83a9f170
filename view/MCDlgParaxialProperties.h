#pragma once

// "Paraxial line properties": the distance between generated paraxial lines
// and their length, both in pixels, each with its length in millimetres
// beside it, following every change of its number. The pixels are those of
// the finer of the two pixel spacings (as the lines are made on non-square
// pixels). The spin buttons step the distance by 1 and the length by 2 within
// 1 (2) .. the largest value the caller sets; OK stores both in the user
// options, and refuses negative numbers. The caller sets the largest values
// and the pixel spacing (row, column), then calls OnInitDialog.

#include <QDialog>
#include <QSpinBox>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;

// A number box whose arrows only report their steps: the dialog decides the
// new value (its own range is wide open, so any typed number is kept as typed).
class MCUpDownEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit MCUpDownEdit(QWidget* parent = nullptr);
    // Called with the up-down control's delta: -1 for a step up, +1 for a step down.
    std::function<void(int)> m_onDeltaPos;
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

class MCDlgParaxialProperties : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgParaxialProperties(QWidget* parent = nullptr);

    // Distance and length from the user options, their labels; the controls filled.
    bool OnInitDialog();
    int exec() override;
    // The spin notifications: iDelta as the up-down control reports it.
    void OnDeltaPosDistance(int iDelta);
    void OnDeltaPosLength(int iDelta);
    // Reads the controls; a distance of 0 becomes 1 and a length of 0 becomes
    // 10, then both are kept within their limits; stores them in the user
    // options and closes with OK. A negative number is refused with a message:
    // the controls show the stored values again and the dialog stays open.
    void accept() override;

    // "(%.2f mm)" of pixels at the finer pixel spacing rounded to hundredths
    // of a millimetre.
    QString MillimetreLabel(int32_t nPixels) const;

    MCUpDownEdit* DistanceEdit() const { return m_pDistance; }
    MCUpDownEdit* LengthEdit() const { return m_pLength; }
    QLabel* DistanceLabel() const { return m_pDistanceMm; }
    QLabel* LengthLabel() const { return m_pLengthMm; }

    int32_t m_nDistance = 0;
    int32_t m_nLength = 0;
    QString m_strDistanceMm;
    QString m_strLengthMm;
    int32_t m_nMaxLength = 0;
    int32_t m_nMaxDistance = 0;
    double m_dPixelSpacing[2] = {1.0, 1.0};

private:
    // DoDataExchange: the controls into the members, or back.
    void ReadControls();
    void FillControls();
    // The labels of the numbers the controls hold.
    void UpdateLabels();

    MCUpDownEdit* m_pDistance = nullptr;
    MCUpDownEdit* m_pLength = nullptr;
    QLabel* m_pDistanceMm = nullptr;
    QLabel* m_pLengthMm = nullptr;
    bool m_bInitialised = false;
};
