/*
 * Lets the user set the distance and length of paraxial lines, with the members mirroring the two
 * number boxes. ReadControls copies the boxes into the members and FillControls copies them back.
 * An arrow click goes through MCUpDownEdit::stepBy to OnDeltaPosDistance or OnDeltaPosLength,
 * which read the boxes, apply the step, limit the result and refill. A typed number updates its
 * label through valueChanged. The caller must set the limits and m_dPixelSpacing before
 * OnInitDialog or exec, because the labels and limits are read from them.
 */
#include "view/MCDlgParaxialProperties.h"

#include "platform/MCUserOptions.h"
#include "platform/MCUserPrompt.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

const char kMsgNegativeParaxialValue[] = "The distance and the length of the lines cannot be negative    ";

} // namespace

MCUpDownEdit::MCUpDownEdit(QWidget* parent)
    : QSpinBox(parent)
{
    setRange(INT_MIN, INT_MAX);
    setAlignment(Qt::AlignRight);
}

// The base stepBy is not called, so the value changes only when the dialog refills the box.
// Without a callback the arrows do nothing.
void MCUpDownEdit::stepBy(int steps)
{
    // An up-down control counts its position the other way round: the up
    // arrow reports a delta of -1.
    if (m_onDeltaPos)
        m_onDeltaPos(-steps);
}

MCDlgParaxialProperties::MCDlgParaxialProperties(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Paraxial line properties"));
    m_pDistance = new MCUpDownEdit(this);
    m_pDistance->setObjectName(QStringLiteral("1059"));
    m_pDistance->m_onDeltaPos = [this](int iDelta) { OnDeltaPosDistance(iDelta); };
    m_pLength = new MCUpDownEdit(this);
    m_pLength->setObjectName(QStringLiteral("1061"));
    m_pLength->m_onDeltaPos = [this](int iDelta) { OnDeltaPosLength(iDelta); };
    m_pDistanceMm = new QLabel(this);
    m_pDistanceMm->setObjectName(QStringLiteral("1086"));
    m_pLengthMm = new QLabel(this);
    m_pLengthMm->setObjectName(QStringLiteral("1087"));

    // A typed number shows its millimetres at once, as a step does.
    for (MCUpDownEdit* edit : {m_pDistance, m_pLength})
        connect(edit, &QSpinBox::valueChanged, this, [this] { UpdateLabels(); });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Distance between lines (pixels)"), this), 0, 0);
    grid->addWidget(m_pDistance, 0, 1);
    grid->addWidget(m_pDistanceMm, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Length of lines (pixels)"), this), 1, 0);
    grid->addWidget(m_pLength, 1, 1);
    grid->addWidget(m_pLengthMm, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

QString MCDlgParaxialProperties::MillimetreLabel(int32_t nPixels) const
{
    // The lines are made in pixels of the finer spacing.
    const double spacing = std::min(m_dPixelSpacing[0], m_dPixelSpacing[1]);
    // The spacing is rounded to hundredths first. For example, spacing 0.357 gives 35.7 + 0.5 =
    // 36.2, which truncates to 36, so 10 pixels show as "(3.60 mm)".
    const int r = int(spacing * 100.0 + 0.5);
    return QString::asprintf("(%.2f mm)", double(nPixels) * r / 100.0);
}

void MCDlgParaxialProperties::UpdateLabels()
{
    m_strDistanceMm = MillimetreLabel(m_pDistance->value());
    m_strLengthMm = MillimetreLabel(m_pLength->value());
    m_pDistanceMm->setText(m_strDistanceMm);
    m_pLengthMm->setText(m_strLengthMm);
}

void MCDlgParaxialProperties::ReadControls()
{
    // interpretText commits text the user typed but that has not been parsed yet, so value()
    // matches what is shown when an arrow or OK follows typing.
    m_pDistance->interpretText();
    m_pLength->interpretText();
    m_nDistance = m_pDistance->value();
    m_nLength = m_pLength->value();
}

void MCDlgParaxialProperties::FillControls()
{
    // setValue emits valueChanged only when the value differs, so the labels are also set directly
    // from the members below.
    m_pDistance->setValue(m_nDistance);
    m_pLength->setValue(m_nLength);
    m_pDistanceMm->setText(m_strDistanceMm);
    m_pLengthMm->setText(m_strLengthMm);
}

bool MCDlgParaxialProperties::OnInitDialog()
{
    m_bInitialised = true;
    const MCUserOptions& options = UserOptions();
    m_nDistance = options.m_nParaxialDistance;
    m_nLength = options.m_nParaxialLength;
    m_strDistanceMm = MillimetreLabel(m_nDistance);
    m_strLengthMm = MillimetreLabel(m_nLength);
    FillControls();
    return true;
}

int MCDlgParaxialProperties::exec()
{
    // A caller that has already run OnInitDialog keeps its state. Running it again would reload
    // the values from the user options.
    if (!m_bInitialised)
        OnInitDialog();
    return QDialog::exec();
}

void MCDlgParaxialProperties::OnDeltaPosDistance(int iDelta)
{
    ReadControls();
    // The up arrow reports -1, so the distance grows. For example, 1 with a step down gives 0,
    // which becomes 1. A typed -3 with a step up gives -2, which compares unsigned as huge and
    // becomes m_nMaxDistance.
    m_nDistance -= iDelta;
    // Compared unsigned: a negative value counts as above the largest.
    if (m_nDistance == 0)
        m_nDistance = 1;
    else if (uint32_t(m_nDistance) > uint32_t(m_nMaxDistance))
        m_nDistance = m_nMaxDistance;
    m_strDistanceMm = MillimetreLabel(m_nDistance);
    FillControls();
}

void MCDlgParaxialProperties::OnDeltaPosLength(int iDelta)
{
    ReadControls();
    // A length steps by 2. For example, 3 with a step down gives 1, which is below 2 and becomes
    // 2. A negative length compares unsigned as huge and becomes m_nMaxLength.
    m_nLength -= 2 * iDelta;
    if (uint32_t(m_nLength) < 2)
        m_nLength = 2;
    else if (uint32_t(m_nLength) > uint32_t(m_nMaxLength))
        m_nLength = m_nMaxLength;
    m_strLengthMm = MillimetreLabel(m_nLength);
    FillControls();
}

void MCDlgParaxialProperties::accept()
{
    ReadControls();
    if (m_nDistance < 0 || m_nLength < 0) {
        // No lines could be made at a negative distance or length: what was
        // set stays, and is shown again.
        UserPrompt().MessageBox(
            QString::fromLatin1(kMsgNegativeParaxialValue), QString(), MPromptIcon::Error);
        // Reloads the values from the user options and refills the boxes, so the typed numbers are
        // replaced.
        OnInitDialog();
        return;
    }
    if (m_nDistance == 0)
        m_nDistance = 1;
    // A length of 0 becomes 10 rather than the spin minimum of 2.
    if (m_nLength == 0)
        m_nLength = 10;
    // Typed values are kept within what the spin buttons allow: lines longer
    // than the image only add clipped ends.
    m_nDistance = std::clamp(m_nDistance, 1, std::max(1, m_nMaxDistance));
    m_nLength = std::clamp(m_nLength, 2, std::max(2, m_nMaxLength));
    // Without user options nothing is stored, but the dialog still closes with OK.
    if (g_userOptions) {
        g_userOptions->m_nParaxialDistance = m_nDistance;
        g_userOptions->m_nParaxialLength = m_nLength;
    }
    QDialog::accept();
}
