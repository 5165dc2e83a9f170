/*
 * Shows a DICOMDIR in a tree and opens or previews the chosen series. The tree is filled once in
 * the constructor. OnSelectionChanged then enables the buttons from the current item's record.
 * OnOpenSeries closes the dialog and hands the record's patient, study and series indices to the
 * loader given at construction, and OnPreviewSeries runs a modal preview of the series.
 */
#include "app/MCDlgOpenSeries.h"

#include "app/MCDlgStudyPreview.h"
#include "app/MCTreeDicomDir.h"
#include "app/MCWaitCursor.h"
#include "app/MCWidgetPrompt.h"
#include "app/MakerInfo.h"
#include "platform/StepMarks.h"
#include "study/CDicomDir.h"
#include "study/MCSeriesVolume.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

MCDlgOpenSeries::MCDlgOpenSeries(CDicomDir* pDir, SeriesLoader loader, QWidget* parent)
    : QDialog(parent)
    , m_pDir(pDir)
    , m_loader(std::move(loader))
{
    setObjectName(QStringLiteral("OpenSeriesDialog"));
    setWindowTitle(QStringLiteral("Select and open a DICOM series"));

    m_pTree = new MCTreeDicomDir(this);
    m_pTree->setObjectName(QStringLiteral("1001"));
    m_pTree->setMinimumSize(520, 320);

    auto* buttons = new QDialogButtonBox(this);
    m_pOpenButton = buttons->addButton(QStringLiteral("Open Series"), QDialogButtonBox::AcceptRole);
    m_pOpenButton->setObjectName(QStringLiteral("1"));
    m_pOpenButton->setDefault(true);
    m_pPreviewButton = buttons->addButton(QStringLiteral("Preview Series..."), QDialogButtonBox::ActionRole);
    m_pPreviewButton->setObjectName(QStringLiteral("1000"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    connect(m_pOpenButton, &QPushButton::clicked, this, &MCDlgOpenSeries::OnOpenSeries);
    connect(m_pPreviewButton, &QPushButton::clicked, this, &MCDlgOpenSeries::OnPreviewSeries);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTree, 1);
    layout->addWidget(buttons);

    {
        // The wait cursor lasts only for this block, so it ends as soon as Fill returns.
        MCWaitCursor wait;
        m_pTree->Fill(m_pDir);
    }
    // Both buttons start disabled, and the selection handler is connected only after Fill, so the
    // buttons wait for the user's first change of the current item.
    m_pOpenButton->setEnabled(false);
    m_pPreviewButton->setEnabled(false);
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, &MCDlgOpenSeries::OnSelectionChanged);
}

MCDlgOpenSeries::~MCDlgOpenSeries()
{
    // The tree outlives this part of the dialog and announces its emptying.
    m_pTree->disconnect(this);
}

void MCDlgOpenSeries::OnSelectionChanged()
{
    const MCTreeItemRecord* pRecord = m_pTree->GetRecord(m_pTree->currentItem());
    const CDicomDirSeries* pSeries = pRecord ? pRecord->GetSeries() : nullptr;
    // A series without images can be chosen, to be told that it has none;
    // only one with images can be previewed.
    m_pOpenButton->setEnabled(pSeries != nullptr);
    m_pPreviewButton->setEnabled(pSeries && !pSeries->GetImages().empty());
}

void MCDlgOpenSeries::OnOpenSeries()
{
    const MCTreeItemRecord* pRecord = m_pTree->GetRecord(m_pTree->currentItem());
    // Copied by value, so the indices used after accept() no longer go through the tree item.
    const MCTreeItemRecord record = pRecord ? *pRecord : MCTreeItemRecord{};
    if (const CDicomDirSeries* pSeries = record.GetSeries(); pSeries && pSeries->GetImages().empty()) {
        // A DICOMDIR written elsewhere may hold such a series record; the
        // dialog stays for another choice.
        WidgetPrompt().MessageBox(
            QString::fromLatin1(kMsgNoSeriesFile), QString::fromLatin1(kAppTitle), MPromptIcon::Error);
        return;
    }
    // Closed first, so the loader's progress shows over the main window.
    accept();
    MarkStep("series dialog closed");
    const CDicomDirSeries* pSeries = record.GetSeries();
    // Checked again on the copy: with no series, no images, no directory or no loader, the dialog
    // just closes without loading.
    if (pSeries && !pSeries->GetImages().empty() && m_pDir && m_loader)
        m_loader(*m_pDir, record.m_nPatient, record.m_nStudy, record.m_nSeries);
}

void MCDlgOpenSeries::OnPreviewSeries()
{
    const MCTreeItemRecord* pRecord = m_pTree->GetRecord(m_pTree->currentItem());
    CDicomDirSeries* pSeries = pRecord ? pRecord->GetSeries() : nullptr;
    if (!pSeries)
        return;
    // A modal preview on the stack, parented to this dialog; it is gone when the method returns.
    MCDlgStudyPreview preview(pSeries, this);
    WidgetPrompt().ExecDialog(preview);
}
