/*
 * Shows one item (block) of a sequence at a time in its own table. The caller sets m_pSequence
 * before DoModal, which builds the block combo and lists block 0. Picking a block or clicking a
 * hide box sets m_nBlock or the flags and calls FillList again. FillList may replace m_strCharset
 * with the item's own character set, and that choice carries into later listings and nested
 * dialogs. A double-click finds the row's tag inside the current item and opens a further sequence
 * dialog, the byte viewer or the number dialog; all of them are modal, so the borrowed data set
 * and sequence outlive them.
 */
#include "inspect/MCDlgSQListTag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "inspect/MCDlgHexEditor.h"
#include "inspect/MCDlgTagNumberSmall.h"
#include "inspect/MCInspectDialogs.h"
#include "inspect/MCTagTable.h"
#include "inspect/TagListRows.h"
#include "platform/MCUserPrompt.h"

namespace {

// Group-length rows (element 0x0000) get this background.
const QColor kGroupLengthBackground(223, 223, 223);
// Text colour of group-length rows, and of the VR cell of tags that LookupTagVR gives no VR for.
const QColor kRedText(196, 0, 0);

} // namespace

MCDlgSQListTag::MCDlgSQListTag(CDicomFile* pDataSet, const QString& strCharset, QWidget* parent)
    : QDialog(parent)
    , m_pDataSet(pDataSet)
    , m_strCharset(strCharset)
{
    setWindowTitle(QStringLiteral("SQ Tag List"));
    // Same column order as the main tag dialog, with narrower columns.
    m_pList = new MCTagTable({60, 60, 130, 30, 50, 150}, this);
    m_pHideZero = new QCheckBox(QStringLiteral("Hide zero length fields"), this);
    m_pHidePrivate = new QCheckBox(QStringLiteral("Hide private fields"), this);
    m_pBlocks = new QComboBox(this);
    auto* pClose = new QPushButton(QStringLiteral("Close"), this);
    connect(pClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* pControls = new QHBoxLayout;
    pControls->addWidget(new QLabel(QStringLiteral("Block:"), this));
    pControls->addWidget(m_pBlocks);
    pControls->addWidget(m_pHideZero);
    pControls->addWidget(m_pHidePrivate);
    pControls->addStretch();
    pControls->addWidget(pClose);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pList);
    pLayout->addLayout(pControls);
    resize(560, 420);

    connect(m_pHideZero, &QCheckBox::clicked, this, &MCDlgSQListTag::OnCheckBox);
    connect(m_pHidePrivate, &QCheckBox::clicked, this, &MCDlgSQListTag::OnCheckBox);
    // clear and setCurrentIndex in FillBlockCombo also fire this signal; m_bFilling makes
    // OnBlockChanged ignore those.
    connect(m_pBlocks, &QComboBox::currentIndexChanged, this, &MCDlgSQListTag::OnBlockChanged);
    connect(m_pList, &QTableWidget::cellDoubleClicked, this, [this] { OnDblClickList(); });
}

int MCDlgSQListTag::DoModal()
{
    // Without a sequence the combo and the list stay empty and the dialog opens blank.
    if (m_pSequence)
        FillBlockCombo();
    return RunInspectDialog(*this);
}

void MCDlgSQListTag::FillBlockCombo()
{
    // Set while clear and setCurrentIndex below raise index signals.
    m_bFilling = true;
    m_pBlocks->clear();
    const size_t nItems = m_pSequence ? m_pSequence->GetChildCount() : 0;
    for (size_t i = 0; i < nItems; ++i)
        m_pBlocks->addItem(QString::number(i + 1));
    m_nBlock = 0;
    // An empty sequence leaves no entry current; FillList then finds block 0 out of range and
    // lists nothing.
    m_pBlocks->setCurrentIndex(nItems > 0 ? 0 : -1);
    m_bFilling = false;
    // The list is filled here once, after the guard is dropped, rather than through the signal.
    FillList(m_pSequence);
}

void MCDlgSQListTag::FillList(const CDicomTag* pSequence)
{
    m_pList->Clear();
    // A null sequence or a block outside 0..count-1 leaves the table empty; with 3 items, for
    // example, m_nBlock 3 lists nothing.
    if (!pSequence || m_nBlock < 0 || static_cast<size_t>(m_nBlock) >= pSequence->GetChildCount())
        return;
    const CDicomTag* pItem = pSequence->GetChild(static_cast<size_t>(m_nBlock));
    // A missing or empty item shows one row built from a default MTagRow rather than an empty
    // table.
    if (!pItem || pItem->GetChildCount() == 0) {
        m_pList->AddRow(MTagRow());
        return;
    }
    // An item with its own character set decodes this and every later listing.
    for (size_t i = 0; i < pItem->GetChildCount(); ++i) {
        const CDicomTag* pTag = pItem->GetChild(i);
        // The first (0008,0005) element ends the search even when its value is empty, in which
        // case the current set stays.
        if (pTag->IsTag(0x0008, 0x0005)) {
            const QString strCharset = pTag->ValueToText(QString());
            if (!strCharset.isEmpty())
                m_strCharset = strCharset;
            break;
        }
    }
    // The hide flags apply here, but there is no tab filter as in the main dialog.
    for (size_t i = 0; i < pItem->GetChildCount(); ++i) {
        const CDicomTag* pTag = pItem->GetChild(i);
        if (!PassesHideFlags(*pTag, m_bHideZeroLength, m_bHidePrivate))
            continue;
        const int nRow = m_pList->AddRow(MakeTagRow(*pTag, m_strCharset));
        // Group-length elements get grey rows with red text in every column.
        if (pTag->GetElement() == 0x0000) {
            for (int nColumn = 0; nColumn < MCTagTable::kColumnCount; ++nColumn) {
                m_pList->item(nRow, nColumn)->setBackground(kGroupLengthBackground);
                m_pList->item(nRow, nColumn)->setForeground(kRedText);
            }
        } else if (LookupTagVR(pTag->GetGroup(), pTag->GetElement()).isEmpty()) {
            for (int nColumn = 0; nColumn < MCTagTable::kColumnCount; ++nColumn) {
                m_pList->item(nRow, nColumn)->setBackground(Qt::white);
                m_pList->item(nRow, nColumn)
                    ->setForeground(nColumn == MCTagTable::kColVR ? kRedText : Qt::black);
            }
        }
    }
}

void MCDlgSQListTag::OnCheckBox()
{
    m_bHideZeroLength = m_pHideZero->isChecked();
    m_bHidePrivate = m_pHidePrivate->isChecked();
    FillList(m_pSequence);
    m_pList->setFocus();
}

// An index of -1 lists nothing, since FillList rejects negative blocks.
void MCDlgSQListTag::OnBlockChanged(int nIndex)
{
    if (m_bFilling || !m_pSequence)
        return;
    m_nBlock = nIndex;
    FillList(m_pSequence);
}

void MCDlgSQListTag::OnDblClickList()
{
    uint16_t nGroup = 0;
    uint16_t nElement = 0;
    // A negative m_nBlock is rejected before the cast to size_t below.
    if (!m_pSequence || !m_pList->RowTag(m_pList->SelectedRow(), &nGroup, &nElement) || m_nBlock < 0)
        return;
    // Only the current block is searched, so the same tag numbers in other items are not reached.
    const CDicomTag* pTag = FindTagInItem(m_pSequence, static_cast<size_t>(m_nBlock), nGroup, nElement);
    if (!pTag)
        return;
    // Without a data set the element is treated as explicit VR.
    const bool bExplicitVR = m_pDataSet ? m_pDataSet->IsExplicitVR() : true;
    if (IsSequenceForViewer(*pTag, bExplicitVR)) {
        if (pTag->GetChildCount() == 0) {
            UserPrompt().MessageBox(
                QStringLiteral("The sequence is empty    "), QString(), MPromptIcon::None);
            return;
        }
        // The nested dialog starts with the character set this listing settled on, including one
        // taken from the current item.
        MCDlgSQListTag nested(m_pDataSet, m_strCharset, this);
        nested.m_pSequence = pTag;
        nested.DoModal();
    } else if (IsBytesForViewer(*pTag)) {
        ShowElementBytes(*pTag, this);
    } else if (IsNumericForViewer(*pTag, false)) {
        MCDlgTagNumberSmall numbers(pTag, this);
        numbers.DoModal();
    }
}
