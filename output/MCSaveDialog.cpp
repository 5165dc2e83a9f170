/*
 * A save-file dialog built from a filter string of alternating description and pattern parts, with
 * a Compression group added below Qt's own controls. The slider and the spin box both feed
 * SetQuality, which keeps m_nQuality within 1 to 100 and sets both controls to it. The group is
 * enabled only while the chosen filter's text names JPEG or HTML, and it is rechecked each time a
 * filter is selected.
 */
#include "output/MCSaveDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

QStringList MCSaveDialog::NameFiltersOf(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString description = parts[i];
        const qsizetype nOpen = description.lastIndexOf(u'(');
        if (nOpen > 0)
            description = description.left(nOpen).trimmed();
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        result << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return result;
}

MCSaveDialog::MCSaveDialog(const QString& defaultName, const QString& filter, QWidget* parent)
    : QFileDialog(parent)
{
    // The group is placed in the dialog's grid layout further down, and that layout exists only in
    // Qt's widget-based dialog.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(QStringLiteral("bmp"));
    const QStringList filters = NameFiltersOf(filter);
    setNameFilters(filters);
    if (!filters.isEmpty())
        selectNameFilter(filters.first());
    selectFile(defaultName);

    QFont font = this->font();
    font.setPointSize(8);
    m_groupCompression = new QGroupBox(tr("Compression"), this);
    m_groupCompression->setFont(font);
    m_sliderQuality = new QSlider(Qt::Horizontal, m_groupCompression);
    m_sliderQuality->setRange(1, 100);
    m_sliderQuality->setTickPosition(QSlider::TicksAbove);
    m_sliderQuality->setTickInterval(5);
    m_staticSmaller = new QLabel(QStringLiteral("Smaller File"), m_groupCompression);
    m_staticBetter = new QLabel(QStringLiteral("Better Quality"), m_groupCompression);
    m_staticBetter->setAlignment(Qt::AlignRight);
    m_spinQuality = new QSpinBox(m_groupCompression);
    m_spinQuality->setRange(1, 100);
    m_spinQuality->setAlignment(Qt::AlignCenter);

    auto* labels = new QHBoxLayout;
    labels->addWidget(m_staticSmaller);
    labels->addStretch();
    labels->addWidget(m_staticBetter);
    auto* sliderColumn = new QVBoxLayout;
    sliderColumn->addLayout(labels);
    sliderColumn->addWidget(m_sliderQuality);
    auto* row = new QHBoxLayout(m_groupCompression);
    row->addLayout(sliderColumn, 1);
    row->addWidget(m_spinQuality, 0, Qt::AlignBottom);
    row->addStretch(1);
    // The group goes in a new last row spanning every column; without a grid layout it is never
    // placed.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(m_groupCompression, grid->rowCount(), 0, 1, grid->columnCount());

    connect(m_sliderQuality, &QSlider::valueChanged, this, &MCSaveDialog::SetQuality);
    connect(m_spinQuality, &QSpinBox::valueChanged, this, &MCSaveDialog::SetQuality);
    connect(this, &QFileDialog::filterSelected, this, [this] { UpdateCompressionControls(); });
    // Both controls start at the held value before the user changes anything.
    SetQuality(m_nQuality);
    UpdateCompressionControls();
}

void MCSaveDialog::SetQuality(int nQuality)
{
    m_nQuality = std::clamp(nQuality, 1, 100);
    // The blockers stop the two setValue calls from re-entering SetQuality through the
    // valueChanged connections.
    const QSignalBlocker blockSlider(m_sliderQuality);
    const QSignalBlocker blockSpin(m_spinQuality);
    m_sliderQuality->setValue(m_nQuality);
    m_spinQuality->setValue(m_nQuality);
}

void MCSaveDialog::UpdateCompressionControls()
{
    const QString type = selectedNameFilter();
    // The test runs on the displayed filter text and is case-sensitive.
    const bool bEnable = type.contains(QLatin1String("JPEG")) || type.contains(QLatin1String("HTML"));
    for (QWidget* w : {static_cast<QWidget*>(m_groupCompression), static_cast<QWidget*>(m_sliderQuality),
             static_cast<QWidget*>(m_spinQuality), static_cast<QWidget*>(m_staticSmaller),
             static_cast<QWidget*>(m_staticBetter)})
        w->setEnabled(bEnable);
}
