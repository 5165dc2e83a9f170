#pragma once

// The printers the print preview offers and how one becomes the
// application's printer. The print system's queues come from a catalogue
// (CUPS through QPrinterInfo; tests install their own); a "PDF file"
// printer, which writes the page to a PDF file, follows them always, as a
// desktop's print-to-PDF printer does. Choosing a printer opens it for its
// default settings, makes the application's printer that printer and writes
// the choice to the profile section "PrinterConfig" (which nothing reads).

#include "output/MCAppPrinter.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// One printer as the print system lists it.
struct MCPrinterEntry {
    QString m_strName;
    QString m_strLocation;
    QString m_strShareName;
    QString m_strPort;
};

// The print system's printers.
class MCPrinterCatalog {
public:
    virtual ~MCPrinterCatalog() = default;
    // The queues, in a stable order.
    virtual QList<MCPrinterEntry> Printers() const = 0;
    // The default queue's name; empty when there is none.
    virtual QString DefaultPrinterName() const = 0;
    // Opens a queue by name for its default settings; false when it cannot be
    // opened or gives none.
    virtual bool OpenPrinter(const QString& strName, MCPrinterSetup* pSetup) const = 0;
};

// The installed catalogue: CUPS's queues unless a test installed another.
MCPrinterCatalog& PrinterCatalog();
// Installs a catalogue (not owned; tests); null restores the system's.
void SetPrinterCatalog(MCPrinterCatalog* pCatalog);

// The printer that writes PDF files.
inline constexpr char kPdfPrinterName[] = "PDF file";
// The default settings of the PDF printer: the locale's paper, portrait, no
// margins.
MCPrinterSetup PdfPrinterSetup();

class MCEnumPrinters {
public:
    // Enumerates at once.
    MCEnumPrinters();
    virtual ~MCEnumPrinters();

    // The catalogue's printers, then the PDF printer.
    void EnumeratePrinters();
    // Name and port of a printer; "Error" outside the list.
    QString GetPrinterName(int nIndex) const;
    QString GetPortName(int nIndex) const;
    // Index of a printer by its name (compared without case); -1 for none.
    int FindPrinter(const QString& strName) const;
    // The default printer's name: the catalogue's default queue when it is
    // listed, else the PDF printer.
    QString DefaultPrinterName() const;

    // Opens printer nIndex and makes it the application's printer, then
    // writes "PrinterConfig". False, with the printer and the profile left as
    // they were, when it cannot be opened.
    bool SelectPrinter(MCAppPrinter& printer, int nIndex) const;
    // Writes "PrinterName", "Spooler", "Port" and "Landscape" (1 portrait, 2
    // landscape) of the printer's setup; false, and nothing written, for a
    // printer that was never set up.
    static bool SavePrinterConfig(const MCAppPrinter& printer);

    int m_nCount = 0;
    QStringList m_listNames;
    QStringList m_listLocations;
    QStringList m_listShareNames;
    QStringList m_listPorts;
};

// Sets the application's printer up as the default printer when no printer
// has been chosen yet (as the print paths expect). False when there is no
// application printer or the default cannot be opened.
bool FillAppPrinterWithDefault();

// File > Print Setup: the print dialog on the application's printer (set up
// as the default first). Accepting makes the printer and page settings chosen
// there the application's printer for the preview and the print jobs, and a
// PDF file named there the file of every PDF job until the program ends; the
// profile is not written. False when it was cancelled or there is no printer.
bool RunPrintSetup(QWidget* pParent);
