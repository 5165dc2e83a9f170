/*
 * Shows the tags of one DICOM file in a tabbed table, working on a private copy of the file's data
 * set. The constructors copy the file and build the controls. DoModal calls OnInitDialog, which
 * fills the list and shows Export only when a copy exists, then hands the dialog to
 * RunInspectDialog. FillList rebuilds the table from m_nTab and the two hide flags, which the tab
 * bar and the check boxes set before refilling, and it reselects the row of m_nGroup and
 * m_nElement. A double-click looks the row's tag up again and opens the sequence, byte or number
 * viewer, and OK stores the row's value text and tag numbers for the caller.
 */
#include "inspect/MCDlgListTags.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "inspect/MCDlgHexEditor.h"
#include "inspect/MCDlgSQListTag.h"
#include "inspect/MCDlgTagNumberSmall.h"
#include "inspect/MCInspectDialogs.h"
#include "inspect/MCTagTable.h"
#include "inspect/TagListRows.h"
#include "platform/HelpPage.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"

namespace {

// Longest value text, in characters, that OnOK keeps in m_strValue; a longer Value cell is cut to
// its first 511 characters.
constexpr int kMaxPickedValue = 511;

} // namespace

// Delegates to the file form, so the copy and the controls are made there; m_pDoc can only be set
// in the body, because a delegating constructor cannot also initialise members. With a null
// document both the file and the path are empty, so the dialog lists nothing.
MCDlgListTags::MCDlgListTags(QWidget* parent, CHalvoraDoc* pDoc)
    : MCDlgListTags(parent, pDoc ? pDoc->GetCurrentFile() : nullptr, pDoc ? pDoc->GetPathName() : QString())
{
    m_pDoc = pDoc;
}

MCDlgListTags::MCDlgListTags(QWidget* parent, const CDicomFile* pFile, const QString& strPathName)
    : QDialog(parent)
    , m_strPathName(strPathName)
{
    // A null file leaves m_pDataSet empty; FillList, OnDblClickList and OnExport then return at
    // once, and OnInitDialog hides Export.
    if (pFile)
        m_pDataSet = std::make_unique<CDicomFile>(pFile);
    CreateControls();
}

MCDlgListTags::~MCDlgListTags() = default;

void MCDlgListTags::CreateControls()
{
    setWindowTitle(QStringLiteral("DICOM Tags"));
    m_pTabs = new QTabBar(this);
    // The tab index is what FillList passes to IsTagInTab through m_nTab.
    for (int i = 0; i < kTabCount; ++i)
        m_pTabs->addTab(TagTabText(i));
    m_pTabs->setCurrentIndex(0);
    // Pixel widths in column order: Group, Element, Tag Description, VR, Length, Value.
    m_pList = new MCTagTable({60, 60, 230, 40, 80, 250}, this);
    m_pHideZero = new QCheckBox(QStringLiteral("Hide zero length fields"), this);
    m_pHidePrivate = new QCheckBox(QStringLiteral("Hide private fields"), this);
    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    pOk->setDefault(true);
    auto* pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pExport = new QPushButton(QStringLiteral("Export to text file..."), this);
    m_pHelp = new QPushButton(QStringLiteral("Help..."), this);

    auto* pChecks = new QHBoxLayout;
    pChecks->addWidget(m_pHideZero);
    pChecks->addWidget(m_pHidePrivate);
    pChecks->addStretch();
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pExport);
    pButtons->addWidget(m_pHelp);
    pButtons->addStretch();
    pButtons->addWidget(pOk);
    pButtons->addWidget(pCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTabs);
    pLayout->addWidget(m_pList);
    pLayout->addLayout(pChecks);
    pLayout->addLayout(pButtons);
    resize(780, 560);

    // The index is stored in m_nTab before refilling, since FillList reads the filter from the
    // member, not from the tab bar.
    connect(m_pTabs, &QTabBar::currentChanged, this, [this](int nTab) {
        m_nTab = nTab;
        FillList();
        m_pList->setFocus();
    });
    // Both boxes share one slot, which rereads both states, so a click on either leaves both flags
    // matching their boxes.
    connect(m_pHideZero, &QCheckBox::clicked, this, &MCDlgListTags::OnCheckBox);
    connect(m_pHidePrivate, &QCheckBox::clicked, this, &MCDlgListTags::OnCheckBox);
    connect(pOk, &QPushButton::clicked, this, &MCDlgListTags::OnOK);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pExport, &QPushButton::clicked, this, &MCDlgListTags::OnExport);
    connect(m_pHelp, &QPushButton::clicked, this, &MCDlgListTags::OnHelp);
    // The clicked cell's coordinates are dropped; OnDblClickList works from the selected row
    // instead.
    connect(m_pList, &QTableWidget::cellDoubleClicked, this, [this] { OnDblClickList(); });
}

int MCDlgListTags::DoModal()
{
    // Runs here rather than in the constructor, so m_strTitle, m_nGroup, m_nElement and the hide
    // flags that the caller sets after construction take effect before the list is filled.
    OnInitDialog();
    return RunInspectDialog(*this);
}

void MCDlgListTags::OnInitDialog()
{
    FillList();
    m_pList->setFocus();
    // An empty m_strTitle keeps the caption set in CreateControls.
    if (!m_strTitle.isEmpty())
        setWindowTitle(m_strTitle);
    // Without a data set there is nothing to export; Help takes the Export button's place.
    m_pExport->setVisible(m_pDataSet != nullptr);
}

void MCDlgListTags::FillList()
{
    m_pList->Clear();
    if (!m_pDataSet)
        return;
    // Read once per fill and used to decode the value text of every row.
    const QString strCharset = m_pDataSet->GetSpecificCharacterSet();
    int nPreselected = -1;
    // Rows follow the data set's own tag order; a tag outside the current tab or removed by a hide
    // flag gets no row, so row indices differ from tag indices.
    for (size_t i = 0; i < m_pDataSet->GetTagCount(); ++i) {
        const CDicomTag* pTag = m_pDataSet->GetTagAt(i);
        if (!IsTagInTab(m_nTab, pTag->GetGroup(), pTag->GetElement())
            || !PassesHideFlags(*pTag, m_bHideZeroLength, m_bHidePrivate))
            continue;
        const int nRow = m_pList->AddRow(MakeTagRow(*pTag, strCharset));
        // Both numbers must be nonnegative, so the defaults of -1 preselect nothing; if the same
        // group and element appear twice, the last row wins.
        if (m_nGroup >= 0 && m_nElement >= 0 && pTag->GetGroup() == m_nGroup
            && pTag->GetElement() == m_nElement)
            nPreselected = nRow;
    }
    // Selecting after the loop lets a refill after a tab change or a hide click reselect the
    // remembered tag while it is still shown.
    if (nPreselected >= 0)
        m_pList->SelectRow(nPreselected);
}

void MCDlgListTags::OnCheckBox()
{
    m_bHideZeroLength = m_pHideZero->isChecked();
    m_bHidePrivate = m_pHidePrivate->isChecked();
    FillList();
    m_pList->setFocus();
}

void MCDlgListTags::OnDblClickList()
{
    uint16_t nGroup = 0;
    uint16_t nElement = 0;
    // The tag numbers are parsed from the selected row's Group and Element texts; with no
    // selection or an unparsable row nothing happens.
    if (!m_pDataSet || !m_pList->RowTag(m_pList->SelectedRow(), &nGroup, &nElement))
        return;
    // The tag is looked up again because the table rows hold only text.
    const CDicomTag* pTag = m_pDataSet->FindTag(nGroup, nElement);
    if (!pTag)
        return;
    // The tests run in this order, so a sequence is never shown as bytes; a tag that matches none
    // of them opens nothing.
    if (IsSequenceForViewer(*pTag, m_pDataSet->IsExplicitVR())) {
        if (pTag->GetChildCount() == 0) {
            UserPrompt().MessageBox(QStringLiteral("The sequence is empty"), QString(), MPromptIcon::None);
            return;
        }
        // The sequence dialog borrows this dialog's copy and a tag inside it; both stay alive
        // because the nested dialog is modal.
        MCDlgSQListTag items(m_pDataSet.get(), m_pDataSet->GetSpecificCharacterSet(), this);
        items.m_pSequence = pTag;
        items.DoModal();
    } else if (IsBytesForViewer(*pTag)) {
        ShowElementBytes(*pTag, this);
    } else if (IsNumericForViewer(*pTag, true)) {
        MCDlgTagNumberSmall numbers(pTag, this);
        numbers.DoModal();
    }
}

void MCDlgListTags::OnExport()
{
    if (!m_pDataSet)
        return;
    // No default extension: the name typed is the file written.
    const QString strPath = UserPrompt().ChooseTextFileToSave(
        m_pExport->text(), ExportFileName(m_strPathName), QStringLiteral("Text Files (*.txt)"), QString());
    // An empty path writes nothing.
    if (strPath.isEmpty())
        return;
    // The reason below the message where it failed; a warning where the file
    // is in place but its folder could not be flushed.
    TellSaveResult(
        ExportTagListing(*m_pDataSet, strPath), QStringLiteral("The file could not be created    "), strPath);
}

void MCDlgListTags::OnHelp()
{
    // The help page's entry of the command that opens the list.
    OpenHelpTopic(QStringLiteral("dicom-header"));
    // Focus goes back to the list so keyboard navigation continues after the help opens.
    m_pList->setFocus();
}

void MCDlgListTags::OnOK()
{
    // With no row selected only accept runs, and m_strValue, m_nGroup and m_nElement keep their
    // earlier values.
    const int nRow = m_pList->SelectedRow();
    uint16_t nGroup = 0;
    uint16_t nElement = 0;
    if (nRow >= 0) {
        // The text is cut to kMaxPickedValue before the quotes are stripped, so a cut text keeps
        // no closing quote to remove; a short quoted value such as "ABC" becomes ABC.
        QString strValue = m_pList->CellText(nRow, MCTagTable::kColValue).left(kMaxPickedValue);
        if (strValue.startsWith(QLatin1Char('"')))
            strValue.remove(0, 1);
        if (strValue.endsWith(QLatin1Char('"')))
            strValue.chop(1);
        m_strValue = strValue;
        // A row whose Group or Element text does not parse still hands back its value but keeps
        // the previous tag numbers.
        if (m_pList->RowTag(nRow, &nGroup, &nElement)) {
            m_nGroup = nGroup;
            m_nElement = nElement;
        }
    }
    accept();
}
