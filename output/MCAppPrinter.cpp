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
    if (setup.m_bPdf) {
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setOutputFileName(QString());
    } else {
        m_printer.setOutputFormat(QPrinter::NativeFormat);
        m_printer.setPrinterName(setup.m_strName);
    }
    if (setup.m_layout.isValid())
        m_printer.setPageLayout(setup.m_layout);
    m_setup = setup;
    m_bFilled = true;
}

MCAppPrinter* GetAppPrinter()
{
    return g_pAppPrinter;
}

void SetAppPrinter(MCAppPrinter* pPrinter)
{
    g_pAppPrinter = pPrinter;
}
