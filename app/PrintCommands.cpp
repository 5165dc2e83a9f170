// File > Print, File > Print Preview and File > Print Setup, and the
// application's printer they print on.

#include "app/CHalvoraApp.h"

#include "app/CMainFrame.h"
#include "app/MCWidgetPrompt.h"
#include "output/MCAppPrinter.h"
#include "output/MCDlgPrintPreview.h"
#include "output/MCEnumPrinters.h"
#include "output/MCPrintDialogs.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"
#include "view/ViewZoomCommands.h"

void CHalvoraApp::RegisterPrintCommands()
{
    m_pPrinter = std::make_unique<MCAppPrinter>();
    SetAppPrinter(m_pPrinter.get());
    // The print dialogs run through the prompt service like the shell's own.
    SetPrintDialogRunner([](QDialog& dialog) { return WidgetPrompt().ExecDialog(dialog); });

    MCCommandTable& commands = m_pMainFrame->Commands();
    const auto needsImage
        = [this](MCCmdUI& ui) { ui.Enable(m_pView && m_pView->Zoom().OnUpdateNeedsImage()); };
    commands.SetHandler(
        kCmdFilePrint,
        [this] {
            if (m_pDocument)
                MCDlgPrintPreview::PrintWithoutPreview(m_pDocument.get());
        },
        needsImage);
    commands.SetHandler(
        kCmdFilePrintPreview,
        [this] {
            if (!m_pDocument)
                return;
            MCDlgPrintPreview dialog(m_pDocument.get(), m_pMainFrame.get());
            dialog.DoModal();
        },
        needsImage);
    // Print Setup has no update rule: a printer can be set up before any
    // study is open.
    commands.SetHandler(kCmdFilePrintSetup, [this] { RunPrintSetup(m_pMainFrame.get()); });
}

void CHalvoraApp::ReleasePrinter()
{
    if (GetAppPrinter() == m_pPrinter.get())
        SetAppPrinter(nullptr);
    SetPrintDialogRunner({});
    m_pPrinter.reset();
}
