/*
 * Builds the preview dialog: a page toolbar, the MCPrintView, the printer list with Properties and
 * Print, five header edits and two layout checkboxes, each writing straight through to m_settings,
 * the view and the profile. OnInitDialog has to run before the dialog is shown: it fills the
 * application's printer, loads the controls without firing their handlers and prepares the view.
 * Page commands and printer changes end in UpdatePageCounter and UpdatePageActions, which read the
 * view's m_nCurrentPage and m_nPageCount.
 */
#include "output/MCDlgPrintPreview.h"

#include "output/MCComboPrinters.h"
#include "output/MCPrintDialogs.h"
#include "output/MCPrintView.h"
#include "platform/MCUserPrompt.h"
#include "platform/Profile.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Profile section of the header lines; kPrintLayout holds the two flags under the keys below.
const QString kInfo = QStringLiteral("Info");
const QString kPrintLayout = QStringLiteral("Print Layout");
const QString kPrint3DKey = QStringLiteral("Print 3D Image");
const QString kSagittalCoronalKey = QStringLiteral("Print Sagittal Coronal");

// Sample header lines, shown as grey hints in the empty fields: what they
// are for, never printed or stored.
const char kSampleCompany[] = "Harbourside Dental Imaging";
const char kSampleAddress[] = "14 Quay Street, 4021 Lindmoor";
const char kSamplePhone[] = "Phone +44 1632 960 123, Fax +44 1632 960 124";
const char kSampleWebPage[] = "www.harbourside-dental.example";
const char kSampleEmail[] = "imaging@harbourside-dental.example";

QString AppTitle()
{
    return QCoreApplication::applicationName();
}

} // namespace

MCPrintSettings MCPrintSettings::Read()
{
    MCPrintSettings s;
    // Lines the user has not written are empty.
    s.m_strCompany = MProfile::GetString(kInfo, QStringLiteral("Company"), QString());
    s.m_strAddress = MProfile::GetString(kInfo, QStringLiteral("Address"), QString());
    s.m_strPhone = MProfile::GetString(kInfo, QStringLiteral("Phone"), QString());
    s.m_strWebPage = MProfile::GetString(kInfo, QStringLiteral("Web Page"), QString());
    s.m_strEmail = MProfile::GetString(kInfo, QStringLiteral("e-mail"), QString());
    // Both flags default to 1 when the profile has no entry, so a fresh profile prints both extra
    // images.
    s.m_bPrint3DImage = MProfile::GetInt(kPrintLayout, kPrint3DKey, 1);
    s.m_bPrintSagittalCoronal = MProfile::GetInt(kPrintLayout, kSagittalCoronalKey, 1);
    return s;
}

// Both OnInitDialog and PrintWithoutPreview go through this, so the preview and a direct print
// take the same values.
void MCPrintSettings::ApplyTo(MCPrintView& view) const
{
    view.m_strCompany = m_strCompany;
    view.m_strAddress = m_strAddress;
    view.m_strPhone = m_strPhone;
    view.m_strWebPage = m_strWebPage;
    view.m_strEmail = m_strEmail;
    view.m_bPrint3DImage = m_bPrint3DImage;
    view.m_bPrintSagittalCoronal = m_bPrintSagittalCoronal;
}

MCDlgPrintPreview::MCDlgPrintPreview(CHalvoraDoc* pDoc, QWidget* parent)
    : QDialog(parent)
    , m_pDocument(pDoc)
{
    setObjectName(QStringLiteral("PrintPreviewDialog"));
    setWindowTitle(QStringLiteral("Print Preview"));
    resize(960, 720);

    auto* pMain = new QVBoxLayout(this);
    m_pToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_pToolBar->setObjectName(QStringLiteral("Standard"));
    m_pToolBar->setIconSize(QSize(16, 16));
    // The table's order is the toolbar's order; the entry without text becomes the read-only page
    // counter instead of an action, so it never gets a triggered handler.
    const struct {
        int nId;
        const char* text;
        const char* icon;
    } pages[] = {
        {kPreviewFirstPage, "First Page", ":/icons/frame-first.svg"},
        {kPreviewPreviousPage, "Previous Page", ":/icons/frame-previous.svg"},
        {kPreviewPageCounter, nullptr, nullptr},
        {kPreviewNextPage, "Next Page", ":/icons/frame-next.svg"},
        {kPreviewLastPage, "Last Page", ":/icons/frame-last.svg"},
    };
    for (const auto& page : pages) {
        if (!page.text) {
            m_pPageCounter = new QLineEdit(m_pToolBar);
            m_pPageCounter->setObjectName(QString::number(kPreviewPageCounter));
            m_pPageCounter->setReadOnly(true);
            m_pPageCounter->setFixedWidth(m_pPageCounter->fontMetrics().averageCharWidth() * 10);
            m_pPageCounter->setAlignment(Qt::AlignCenter);
            m_pToolBar->addWidget(m_pPageCounter);
            continue;
        }
        QAction* action
            = m_pToolBar->addAction(QIcon(QString::fromLatin1(page.icon)), QString::fromLatin1(page.text));
        // The object name is the command id as a string; GetPageAction finds the action again by
        // it.
        action->setObjectName(QString::number(page.nId));
        const int nId = page.nId;
        // The id is captured by value, so one lambda serves all four actions, and every target
        // stays in 0..page count - 1: with 3 pages on index 2, Next stays at 2; Last goes to
        // max(nLast, 0), so an empty view still asks for page 0.
        connect(action, &QAction::triggered, this, [this, nId] {
            if (!m_pPrintView)
                return;
            const int nLast = m_pPrintView->m_nPageCount - 1;
            const int nCurrent = m_pPrintView->m_nCurrentPage;
            switch (nId) {
            case kPreviewFirstPage:
                GoToPage(0);
                break;
            case kPreviewPreviousPage:
                GoToPage(nCurrent > 0 ? nCurrent - 1 : nCurrent);
                break;
            case kPreviewNextPage:
                GoToPage(nCurrent < nLast ? nCurrent + 1 : nCurrent);
                break;
            default:
                GoToPage(std::max(nLast, 0));
                break;
            }
        });
    }
    pMain->addWidget(m_pToolBar);

    auto* pBody = new QHBoxLayout;
    pMain->addLayout(pBody, 1);
    m_pPrintView = new MCPrintView(this);
    m_pPrintView->setObjectName(QStringLiteral("1053"));
    m_pPrintView->setMinimumSize(360, 480);
    pBody->addWidget(m_pPrintView, 1);

    auto* pSide = new QVBoxLayout;
    pBody->addLayout(pSide);
    auto* pPrinterGroup = new QGroupBox(QStringLiteral("Printer"), this);
    auto* pPrinterLayout = new QVBoxLayout(pPrinterGroup);
    // The combo enumerates and fills itself here, before the application printer may be filled;
    // OnInitDialog fills it again.
    m_pComboPrinters = new MCComboPrinters(pPrinterGroup);
    pPrinterLayout->addWidget(m_pComboPrinters);
    auto* pButtons = new QHBoxLayout;
    auto* pProperties = new QPushButton(QStringLiteral("Properties..."), pPrinterGroup);
    pProperties->setObjectName(QStringLiteral("1055"));
    auto* pPrint = new QPushButton(QStringLiteral("Print"), pPrinterGroup);
    pPrint->setObjectName(QStringLiteral("1056"));
    pButtons->addWidget(pProperties);
    pButtons->addWidget(pPrint);
    pPrinterLayout->addLayout(pButtons);
    pSide->addWidget(pPrinterGroup);

    auto* pCompanyGroup = new QGroupBox(QStringLiteral("Company"), this);
    auto* pForm = new QFormLayout(pCompanyGroup);
    // m_pEdits keeps the order of the texts array in OnInitDialog (company, address, phone, web
    // page, e-mail); changing one order without the other loads lines into the wrong fields.
    m_pEdits[0] = AddInfoEdit(pForm, "1077", "Name:", &m_settings.m_strCompany, &MCPrintView::m_strCompany,
        "Company", kSampleCompany);
    m_pEdits[1] = AddInfoEdit(pForm, "1072", "Address:", &m_settings.m_strAddress, &MCPrintView::m_strAddress,
        "Address", kSampleAddress);
    m_pEdits[2] = AddInfoEdit(
        pForm, "1071", "Phone:", &m_settings.m_strPhone, &MCPrintView::m_strPhone, "Phone", kSamplePhone);
    m_pEdits[3] = AddInfoEdit(pForm, "1078", "Web:", &m_settings.m_strWebPage, &MCPrintView::m_strWebPage,
        "Web Page", kSampleWebPage);
    m_pEdits[4] = AddInfoEdit(
        pForm, "1079", "e-mail:", &m_settings.m_strEmail, &MCPrintView::m_strEmail, "e-mail", kSampleEmail);
    pSide->addWidget(pCompanyGroup);

    auto* pLayoutGroup = new QGroupBox(QStringLiteral("Print Layout"), this);
    auto* pChecks = new QVBoxLayout(pLayoutGroup);
    m_pCheck3D = new QCheckBox(QStringLiteral("Print 3D Image"), pLayoutGroup);
    m_pCheck3D->setObjectName(QStringLiteral("1092"));
    m_pCheckSagittalCoronal
        = new QCheckBox(QStringLiteral("Print Sagittal and Coronal Images"), pLayoutGroup);
    m_pCheckSagittalCoronal->setObjectName(QStringLiteral("1093"));
    pChecks->addWidget(m_pCheck3D);
    pChecks->addWidget(m_pCheckSagittalCoronal);
    pSide->addWidget(pLayoutGroup);
    pSide->addStretch(1);
    auto* pClose = new QPushButton(QStringLiteral("Close"), this);
    pClose->setObjectName(QStringLiteral("1"));
    pSide->addWidget(pClose, 0, Qt::AlignRight);

    // Close ends the dialog as accepted; there is nothing left to save, as each change was stored
    // when it was made.
    connect(pClose, &QPushButton::clicked, this, &QDialog::accept);
    // Page setup may change paper or orientation, so the page is prepared again afterwards,
    // whether or not that dialog was accepted.
    connect(pProperties, &QPushButton::clicked, this, [this] {
        m_pComboPrinters->ShowPrinterProperties();
        RefreshPage();
    });
    connect(
        pPrint, &QPushButton::clicked, this, [this] { m_pPrintView->ExecuteCommand(kPrintViewPrintDirect); });
    // A printer change alters the page geometry, so the view is prepared again.
    connect(m_pComboPrinters, &MCComboPrinters::PrinterChanged, this, &MCDlgPrintPreview::RefreshPage);
    // clicked, unlike toggled, fires only on user action, so setChecked in OnInitDialog does not
    // write the profile.
    connect(m_pCheck3D, &QCheckBox::clicked, this, &MCDlgPrintPreview::OnFlagChanged);
    connect(m_pCheckSagittalCoronal, &QCheckBox::clicked, this, &MCDlgPrintPreview::OnFlagChanged);
}

MCDlgPrintPreview::~MCDlgPrintPreview() = default;

QLineEdit* MCDlgPrintPreview::AddInfoEdit(QFormLayout* form, const char* id, const char* label,
    QString* pTarget, QString MCPrintView::*viewField, const char* key, const char* sample)
{
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setObjectName(QString::fromLatin1(id));
    edit->setPlaceholderText(QString::fromLatin1(sample));
    form->addRow(QString::fromLatin1(label), edit);
    const QString strKey = QString::fromLatin1(key);
    // Every keystroke is stored and shown; the page images stay as they are.
    connect(edit, &QLineEdit::textChanged, this, [this, pTarget, viewField, strKey](const QString& text) {
        *pTarget = text;
        (m_pPrintView->*viewField) = text;
        // The key is the one MCPrintSettings::Read reads back, e.g. "Web Page".
        MProfile::WriteString(kInfo, strKey, text);
        // A repaint only; the printer is not prepared again as RefreshPage does.
        m_pPrintView->update();
    });
    return edit;
}

QAction* MCDlgPrintPreview::GetPageAction(int nId) const
{
    // Null for an id without an action, such as kPreviewPageCounter, which UpdatePageActions never
    // asks for.
    return m_pToolBar->findChild<QAction*>(QString::number(nId));
}

bool MCDlgPrintPreview::OnInitDialog()
{
    // The application printer must be filled before the list is refilled, so the list selects its
    // name instead of the catalogue's default.
    FillAppPrinterWithDefault();
    m_pComboPrinters->FillPrinterList();
    // FillAppPrinterWithDefault falls back to the PDF printer, so this fails only when no
    // application printer is installed.
    if (!GetAppPrinter() || !GetAppPrinter()->IsFilled()) {
        UserPrompt().MessageBox(QString::fromLatin1(kInstallPrinterFirst), AppTitle(), MPromptIcon::Error);
        return false;
    }
    m_settings = MCPrintSettings::Read();
    const QString* texts[] = {&m_settings.m_strCompany, &m_settings.m_strAddress, &m_settings.m_strPhone,
        &m_settings.m_strWebPage, &m_settings.m_strEmail};
    for (int i = 0; i < 5; ++i) {
        // Blocking textChanged keeps the load from running the edit handlers, which would write
        // each line straight back to the profile.
        const QSignalBlocker block(m_pEdits[i]);
        m_pEdits[i]->setText(*texts[i]);
    }
    m_pCheck3D->setChecked(m_settings.m_bPrint3DImage != 0);
    m_pCheckSagittalCoronal->setChecked(m_settings.m_bPrintSagittalCoronal != 0);

    // The view takes the settings and the document before PreparePrinter, and the counter and
    // actions are set from what PreparePrinter leaves.
    m_settings.ApplyTo(*m_pPrintView);
    m_pPrintView->SetDocument(m_pDocument);
    m_pPrintView->PreparePrinter();
    UpdatePageCounter();
    UpdatePageActions();
    return true;
}

int MCDlgPrintPreview::DoModal()
{
    // The dialog is never shown here; the message box has already been shown.
    if (!OnInitDialog())
        return -1;
    return RunPrintDialog(*this);
}

void MCDlgPrintPreview::RefreshPage()
{
    m_pPrintView->PreparePrinter();
    UpdatePageCounter();
    UpdatePageActions();
}

// Both flags are taken from the checkboxes, whichever was clicked, stored as 0 or 1, shown and
// written to the profile.
void MCDlgPrintPreview::OnFlagChanged()
{
    m_settings.m_bPrint3DImage = m_pCheck3D->isChecked() ? 1 : 0;
    m_settings.m_bPrintSagittalCoronal = m_pCheckSagittalCoronal->isChecked() ? 1 : 0;
    m_pPrintView->m_bPrint3DImage = m_settings.m_bPrint3DImage;
    m_pPrintView->m_bPrintSagittalCoronal = m_settings.m_bPrintSagittalCoronal;
    m_pPrintView->update();
    MProfile::WriteInt(kPrintLayout, kPrint3DKey, m_settings.m_bPrint3DImage);
    MProfile::WriteInt(kPrintLayout, kSagittalCoronalKey, m_settings.m_bPrintSagittalCoronal);
}

void MCDlgPrintPreview::GoToPage(int nPage)
{
    // Only a change of page repaints; the counter and commands are refreshed even when the page is
    // unchanged.
    if (nPage != m_pPrintView->m_nCurrentPage) {
        m_pPrintView->m_nCurrentPage = nPage;
        m_pPrintView->update();
    }
    UpdatePageCounter();
    UpdatePageActions();
}

void MCDlgPrintPreview::UpdatePageCounter()
{
    // E.g. index 0 of 1 page shows "1/1".
    if (m_pPageCounter)
        m_pPageCounter->setText(
            QStringLiteral("%1/%2").arg(m_pPrintView->m_nCurrentPage + 1).arg(m_pPrintView->m_nPageCount));
}

void MCDlgPrintPreview::UpdatePageActions()
{
    // With one page (index 0 of 1) bBack and bOn are both false, so all four commands are
    // disabled; with 3 pages on index 1 all four are enabled.
    const bool bBack = m_pPrintView->m_nCurrentPage > 0;
    const bool bOn = m_pPrintView->m_nCurrentPage < m_pPrintView->m_nPageCount - 1;
    GetPageAction(kPreviewFirstPage)->setEnabled(bBack);
    GetPageAction(kPreviewPreviousPage)->setEnabled(bBack);
    GetPageAction(kPreviewNextPage)->setEnabled(bOn);
    GetPageAction(kPreviewLastPage)->setEnabled(bOn);
}

// The same printer check as OnInitDialog, with its own message, then printing from a throw-away
// view.
void MCDlgPrintPreview::PrintWithoutPreview(CHalvoraDoc* pDoc)
{
    FillAppPrinterWithDefault();
    if (!GetAppPrinter() || !GetAppPrinter()->IsFilled()) {
        UserPrompt().MessageBox(
            QString::fromLatin1(kInstallPrinterFirstNoPreview), AppTitle(), MPromptIcon::Error);
        return;
    }
    const MCPrintSettings settings = MCPrintSettings::Read();
    // A null document is caught only after the check, so the missing-printer message still appears
    // for it.
    if (!pDoc)
        return;
    // A view of its own for this one job, never shown.
    MCPrintView view;
    settings.ApplyTo(view);
    view.SetDocument(pDoc);
    // The job makes the page images itself, once the print dialog is accepted.
    view.ExecuteCommand(kPrintViewPrint);
}
