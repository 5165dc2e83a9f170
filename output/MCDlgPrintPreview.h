#pragma once

// The modal "Print Preview" dialog: the study page (an MCPrintView) beside
// the controls that shape it: the printer with its page setup and a "Print"
// button, the five header lines of the page and the two layout flags, all
// kept in the profile ("Info", "Print Layout") and stored on every change.
// A toolbar pages through the page (there is one page). The same class
// prints without showing itself.

#include <QDialog>
#include <QString>

#include <cstdint>

class CHalvoraDoc;
class MCComboPrinters;
class MCPrintView;
class QAction;
class QCheckBox;
class QFormLayout;
class QLineEdit;
class QToolBar;

// The header lines and layout flags of the page as the profile keeps them.
struct MCPrintSettings {
    QString m_strCompany;
    QString m_strAddress;
    QString m_strPhone;
    QString m_strWebPage;
    QString m_strEmail;
    int32_t m_bPrint3DImage = 1;
    int32_t m_bPrintSagittalCoronal = 1;

    // From sections "Info" and "Print Layout", with the defaults for what is
    // missing: empty header lines, both flags set.
    static MCPrintSettings Read();
    // Into a print view.
    void ApplyTo(MCPrintView& view) const;
};

// Page toolbar commands.
enum PrintPreviewCommand : int {
    kPreviewFirstPage = 32918,
    kPreviewPreviousPage = 32919,
    kPreviewPageCounter = 32920,
    kPreviewNextPage = 32921,
    kPreviewLastPage = 32922,
};

inline constexpr char kInstallPrinterFirst[] = "Please install a printer first!      ";
// The same message as printing without preview shows it.
inline constexpr char kInstallPrinterFirstNoPreview[] = " Please install a printer first!      ";

class MCDlgPrintPreview : public QDialog {
    Q_OBJECT
public:
    MCDlgPrintPreview(CHalvoraDoc* pDoc, QWidget* parent = nullptr);
    ~MCDlgPrintPreview() override;

    // Sets the dialog up: the application's printer (its default when none
    // was chosen), the settings from the profile, the page prepared. False,
    // after "Please install a printer first!      ", when there is no
    // printer.
    bool OnInitDialog();
    // Sets up and runs the dialog modally (output/MCPrintDialogs.h); -1 when
    // it could not be set up.
    int DoModal();

    // Prints the document's page on the application's printer through the
    // print dialog, without a preview, with the settings of the profile.
    static void PrintWithoutPreview(CHalvoraDoc* pDoc);

    MCPrintView* GetPrintView() const { return m_pPrintView; }
    MCComboPrinters* GetPrinterCombo() const { return m_pComboPrinters; }
    QLineEdit* GetPageCounter() const { return m_pPageCounter; }
    QAction* GetPageAction(int nId) const;
    // "%d/%d": the current page (from 1) and the page count of the view.
    void UpdatePageCounter();

    // The header lines and flags as the controls hold them.
    MCPrintSettings m_settings;

private:
    // A header line's edit: stored under key, shown and printed as typed, with
    // the sample as its grey hint while it is empty.
    QLineEdit* AddInfoEdit(QFormLayout* form, const char* id, const char* label, QString* pTarget,
        QString MCPrintView::*viewField, const char* key, const char* sample);
    // After a change of printer or page setup: the page prepared again, the
    // counter and the page commands brought up to date.
    void RefreshPage();
    void UpdatePageActions();
    void GoToPage(int nPage);
    void OnFlagChanged();

    CHalvoraDoc* m_pDocument;
    MCPrintView* m_pPrintView = nullptr;
    MCComboPrinters* m_pComboPrinters = nullptr;
    QLineEdit* m_pPageCounter = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QCheckBox* m_pCheck3D = nullptr;
    QCheckBox* m_pCheckSagittalCoronal = nullptr;
    QLineEdit* m_pEdits[5] = {};
};
