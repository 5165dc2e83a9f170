#pragma once

// The application's printer: the one device that the print preview measures,
// direct printing prints on and the print dialog edits, together with what
// the print system said of the printer it was set up for (name, spooler,
// port). The application owns one and installs it; until a printer has been
// chosen it is empty, and the print paths then fill it with the system's
// default printer.

#include <QPageLayout>
#include <QPrinter>
#include <QString>

// A printer as opening it gives it: its names and its default page settings.
struct MCPrinterSetup {
    QString m_strName;
    QString m_strSpooler; // the print system serving it; empty for none
    QString m_strPort; // where the print system sends its jobs; empty when unknown
    bool m_bPdf = false; // writes PDF files instead of going to a queue
    QPageLayout m_layout; // invalid: the printer's own
};

class MCAppPrinter {
public:
    MCAppPrinter();
    MCAppPrinter(const MCAppPrinter&) = delete;
    MCAppPrinter& operator=(const MCAppPrinter&) = delete;

    QPrinter& Printer() { return m_printer; }
    // Whether a printer has been set up (by a choice or as the default).
    bool IsFilled() const { return m_bFilled; }
    const MCPrinterSetup& Setup() const { return m_setup; }
    // The printer becomes the one described: its queue (or PDF output into
    // the PDF file, when one was chosen) and its page settings.
    void Apply(const MCPrinterSetup& setup);
    // The file PDF output goes to, as Print Setup chose it; it holds until the
    // program ends. Empty: each job asks for its file.
    const QString& PdfFile() const { return m_strPdfFile; }
    void SetPdfFile(const QString& strFile);

private:
    QPrinter m_printer;
    MCPrinterSetup m_setup;
    QString m_strPdfFile;
    bool m_bFilled = false;
};

// The installed printer (not owned); null while none is installed.
MCAppPrinter* GetAppPrinter();
void SetAppPrinter(MCAppPrinter* pPrinter);
