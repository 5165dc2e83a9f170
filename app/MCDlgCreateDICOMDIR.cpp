/*
 * Runs the New DICOMDIR dialog. The constructor builds the folder, destination and option groups,
 * sets the controls from the member defaults and shows a starting folder. The members hold the
 * state: ReadControls copies the radio buttons and check boxes into them on every click and again
 * in accept, so the getters give what the dialog showed when OK was pressed. OnBrowse alone marks
 * a folder as chosen, and UpdateDefaultButton turns that flag into the button Enter presses, again
 * after the dialog is shown.
 */
#include "app/MCDlgCreateDICOMDIR.h"

#include "app/CHalvoraApp.h"
#include "app/MCEditDisabled.h"
#include "app/MakerInfo.h"
#include "dicom/PathHelpers.h"
#include "platform/HelpPage.h"
#include "platform/MCUserPrompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const char kSelectFolderMessage[] = "Please, select a folder    ";

// Adds a '/' only when one is missing: "/data/ct" becomes "/data/ct/", while "/data/ct/" stays as
// it is.
QString WithTrailingSlash(const QString& strFolder)
{
    return strFolder.endsWith(QLatin1Char('/')) ? strFolder : strFolder + QLatin1Char('/');
}

} // namespace

MCDlgCreateDICOMDIR::MCDlgCreateDICOMDIR(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("NewDicomdirDialog"));
    setWindowTitle(QStringLiteral("New DICOMDIR"));

    auto* folderGroup = new QGroupBox(QStringLiteral("Select Folder"), this);
    m_pFolderEdit = new MCEditDisabled(folderGroup);
    m_pFolderEdit->setObjectName(QStringLiteral("1008"));
    m_pFolderEdit->SetSingleLine();
    m_pFolderEdit->setMinimumWidth(360);
    m_pBrowse = new QPushButton(QStringLiteral("Browse..."), folderGroup);
    m_pBrowse->setObjectName(QStringLiteral("1009"));
    auto* folderLayout = new QHBoxLayout(folderGroup);
    folderLayout->addWidget(m_pFolderEdit, 1);
    folderLayout->addWidget(m_pBrowse);

    auto* destinationGroup = new QGroupBox(QStringLiteral("Destination"), this);
    // Both radio buttons share one group box, so Qt keeps exactly one of them checked.
    m_pSelectedFolder
        = new QRadioButton(QStringLiteral("Create the DICOMDIR at the selected folder"), destinationGroup);
    m_pSelectedFolder->setObjectName(QStringLiteral("1010"));
    m_pOneLevelUp = new QRadioButton(
        QStringLiteral("Create the DICOMDIR at the parent of the selected folder (one level up)"),
        destinationGroup);
    m_pOneLevelUp->setObjectName(QStringLiteral("1011"));
    auto* destinationLayout = new QVBoxLayout(destinationGroup);
    destinationLayout->addWidget(m_pSelectedFolder);
    destinationLayout->addWidget(m_pOneLevelUp);

    auto* optionsGroup = new QGroupBox(QStringLiteral("Options"), this);
    m_pSubfolders = new QCheckBox(QStringLiteral("Include sub-folders"), optionsGroup);
    m_pSubfolders->setObjectName(QStringLiteral("1012"));
    m_pOpen = new QCheckBox(QStringLiteral("Open the DICOMDIR"), optionsGroup);
    m_pOpen->setObjectName(QStringLiteral("1013"));
    auto* optionsLayout = new QVBoxLayout(optionsGroup);
    optionsLayout->addWidget(m_pSubfolders);
    optionsLayout->addWidget(m_pOpen);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Kept so the default can switch between OK and Browse; the button box owns it.
    m_pOk = buttons->button(QDialogButtonBox::Ok);
    QPushButton* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("1014"));
    connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgCreateDICOMDIR::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &MCDlgCreateDICOMDIR::OnHelp);
    connect(m_pBrowse, &QPushButton::clicked, this, &MCDlgCreateDICOMDIR::OnBrowse);
    // Each click copies all four controls into the members at once, not just the one that was
    // clicked.
    for (QAbstractButton* pButton :
        std::initializer_list<QAbstractButton*>{m_pSelectedFolder, m_pOneLevelUp, m_pSubfolders, m_pOpen})
        connect(pButton, &QAbstractButton::clicked, this, &MCDlgCreateDICOMDIR::ReadControls);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folderGroup);
    layout->addWidget(destinationGroup);
    layout->addWidget(optionsGroup);
    layout->addWidget(buttons);

    // The controls start from the member initialisers: one level up, sub-folders included, open
    // off.
    m_pSelectedFolder->setChecked(m_nDestination == kDestinationSelectedFolder);
    m_pOneLevelUp->setChecked(m_nDestination == kDestinationOneLevelUp);
    m_pSubfolders->setChecked(m_bIncludeSubfolders);
    m_pOpen->setChecked(m_bOpenAfterCreation);

    // The current folder, unless the program was started at the file-system
    // root, where no DICOMDIR belongs: then the working folder.
    QString strFolder = GetCurrentFolder();
    if (strFolder == QLatin1String("/"))
        strFolder = CHalvoraApp::GetStartFolder();
    // SetFolder leaves m_bFolderChosen false, so the starting folder shown here does not by itself
    // make OK the default.
    SetFolder(strFolder);
    UpdateDefaultButton();
}

void MCDlgCreateDICOMDIR::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The button box makes its OK button the default when it is shown.
    UpdateDefaultButton();
}

// With no folder chosen yet, Browse becomes the default and OK loses auto-default, so even tabbing
// onto OK does not make Enter press it. After OnBrowse the flag flips and OK takes both roles.
void MCDlgCreateDICOMDIR::UpdateDefaultButton()
{
    QPushButton* pDefault = m_bFolderChosen ? m_pOk : m_pBrowse;
    pDefault->setAutoDefault(true);
    pDefault->setDefault(true);
    m_pOk->setAutoDefault(m_bFolderChosen);
}

void MCDlgCreateDICOMDIR::SetFolder(const QString& strFolder)
{
    m_strFolder = strFolder;
    m_pFolderEdit->setPlainText(m_strFolder);
}

void MCDlgCreateDICOMDIR::ReadControls()
{
    m_nDestination = m_pOneLevelUp->isChecked() ? kDestinationOneLevelUp : kDestinationSelectedFolder;
    m_bIncludeSubfolders = m_pSubfolders->isChecked();
    m_bOpenAfterCreation = m_pOpen->isChecked();
}

void MCDlgCreateDICOMDIR::OnBrowse()
{
    // When the field is empty, the chooser starts at the program's start folder.
    const QString strStart = m_strFolder.isEmpty() ? CHalvoraApp::GetStartFolder() : m_strFolder;
    const QString strChosen = UserPrompt().ChooseFolder(QStringLiteral("Select folder"), strStart);
    // An empty result means the chooser was cancelled; the folder, the flag and the default button
    // stay as they were.
    if (strChosen.isEmpty())
        return;
    SetFolder(WithTrailingSlash(strChosen));
    m_bFolderChosen = true;
    UpdateDefaultButton();
}

void MCDlgCreateDICOMDIR::accept()
{
    // Read again here so the results come from the controls as they stand when OK is pressed.
    ReadControls();
    // On an empty folder the message shows and the dialog stays open, because QDialog::accept is
    // not reached.
    if (m_strFolder.isEmpty()) {
        UserPrompt().MessageBox(QString::fromLatin1(kSelectFolderMessage), QString::fromLatin1(kAppTitle),
            MPromptIcon::Information);
        return;
    }
    QDialog::accept();
}

void MCDlgCreateDICOMDIR::OnHelp()
{
    OpenHelpTopic(QStringLiteral("new-dicomdir"));
}
