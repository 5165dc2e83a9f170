/*
 * Keeps the application's high-resolution QPrinter in step with the setup last applied, and holds
 * the pointer to the installed instance that GetAppPrinter returns.
 */
#include "output/MCAppPrinter.h"

namespace {

MCAppPrinter* g_pAppPrinter = nullptr;

} // namespace

MCAppPrinter::MCAppPrinter()
    : m_printer(QPrinter::HighResolution)
{
}

void MCAppPrinter::Apply(const MCPrinterSetup& setup)
{
    // A queue setup leaves the output file name as it was; only a PDF setup takes m_strPdfFile,
    // which may be empty.
    if (setup.m_bPdf) {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setOutputFileName(m_strPdfFile);
    } else {
        m_printer.setOutputFormat(QPrinter::NativeFormat);
        m_printer.setPrinterName(setup.m_strName);
    }
    if (setup.m_layout.isValid())
        m_printer.setPageLayout(setup.m_layout);
    m_setup = setup;
    m_bFilled = true;
}

void MCAppPrinter::SetPdfFile(const QString& strFile)
{
    m_strPdfFile = strFile;
    // Otherwise the file waits until a PDF setup is applied.
    if (m_setup.m_bPdf)
        m_printer.setOutputFileName(m_strPdfFile);
}

MCAppPrinter* GetAppPrinter()
{
    return g_pAppPrinter;
}

void SetAppPrinter(MCAppPrinter* pPrinter)
{
    g_pAppPrinter = pPrinter;
}
