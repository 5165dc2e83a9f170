/*
 * Lists the catalogue's printers plus a trailing PDF printer in parallel string lists, and turns a
 * choice into an MCPrinterSetup that MCAppPrinter::Apply puts on the device. PrinterCatalog gives
 * a test-installed catalogue or a CUPS one built on first use. FillAppPrinterWithDefault and
 * RunPrintSetup work on the installed MCAppPrinter and take PdfPrinterSetup when a queue cannot be
 * opened.
 */
#include "output/MCEnumPrinters.h"

#include "output/MCPrintDialogs.h"
#include "platform/Profile.h"

#include <QLocale>
#include <QPageSize>
#include <QPrinterInfo>

namespace {

const QString kSection = QStringLiteral("PrinterConfig");

// CUPS's queues through Qt's printer information.
class MCCupsCatalog final : public MCPrinterCatalog {
public:
    QList<MCPrinterEntry> Printers() const override
    {
        QList<MCPrinterEntry> entries;
        // Queues without a name are dropped; the location fills the second field, and share name
        // and port stay empty.
        for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
            if (!info.printerName().isEmpty())
                entries.append({info.printerName(), info.location(), QString(), QString()});
        }
        return entries;
    }
    QString DefaultPrinterName() const override { return QPrinterInfo::defaultPrinterName(); }
    bool OpenPrinter(const QString& strName, MCPrinterSetup* pSetup) const override
    {
        const QPrinterInfo info = QPrinterInfo::printerInfo(strName);
        if (info.isNull())
            return false;
        // The queue's own defaults, as a printer set up for it reports them.
        const QPrinter printer(info, QPrinter::HighResolution);
        if (!printer.isValid())
            return false;
        pSetup->m_strName = info.printerName();
        pSetup->m_strSpooler = QStringLiteral("CUPS");
        pSetup->m_strPort.clear();
        pSetup->m_bPdf = false;
        pSetup->m_layout = printer.pageLayout();
        return true;
    }
};

MCPrinterCatalog* g_pCatalog = nullptr;

} // namespace

MCPrinterCatalog& PrinterCatalog()
{
    // Built on first call; an installed catalogue takes over without destroying it, and
    // SetPrinterCatalog(nullptr) brings it back.
    static MCCupsCatalog s_cups;
    return g_pCatalog ? *g_pCatalog : s_cups;
}

void SetPrinterCatalog(MCPrinterCatalog* pCatalog)
{
    g_pCatalog = pCatalog;
}

MCPrinterSetup PdfPrinterSetup()
{
    MCPrinterSetup setup;
    setup.m_strName = QString::fromLatin1(kPdfPrinterName);
    setup.m_bPdf = true;
    // Letter for the US measurement system, A4 for every other locale.
    const QPageSize::PageSizeId paper
        = QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
    setup.m_layout = QPageLayout(QPageSize(paper), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    return setup;
}

MCEnumPrinters::MCEnumPrinters()
{
    EnumeratePrinters();
}

MCEnumPrinters::~MCEnumPrinters() = default;

void MCEnumPrinters::EnumeratePrinters()
{
    QList<MCPrinterEntry> entries = PrinterCatalog().Printers();
    // The PDF printer always comes last, so the list is never empty and SelectPrinter can tell it
    // by its index.
    entries.append({QString::fromLatin1(kPdfPrinterName), QString(), QString(), QString()});
    for (const MCPrinterEntry& entry : entries) {
        m_listNames.append(entry.m_strName);
        m_listShareNames.append(entry.m_strShareName);
        m_listLocations.append(entry.m_strLocation);
        m_listPorts.append(entry.m_strPort);
        ++m_nCount;
    }
}

QString MCEnumPrinters::GetPrinterName(int nIndex) const
{
    return nIndex >= 0 && nIndex < m_nCount ? m_listNames.at(nIndex) : QStringLiteral("Error");
}

QString MCEnumPrinters::GetPortName(int nIndex) const
{
    return nIndex >= 0 && nIndex < m_nCount ? m_listPorts.at(nIndex) : QStringLiteral("Error");
}

int MCEnumPrinters::FindPrinter(const QString& strName) const
{
    for (int i = 0; i < m_nCount; ++i) {
        // The first match wins; e.g. "office" finds a queue listed as "Office".
        if (m_listNames.at(i).compare(strName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString MCEnumPrinters::DefaultPrinterName() const
{
    const QString strDefault = PrinterCatalog().DefaultPrinterName();
    const int nIndex = strDefault.isEmpty() ? -1 : FindPrinter(strDefault);
    // The listed spelling is returned: a catalogue default "office" matching "Office" gives
    // "Office"; an empty or unlisted default gives the PDF printer.
    return nIndex >= 0 ? m_listNames.at(nIndex) : QString::fromLatin1(kPdfPrinterName);
}

bool MCEnumPrinters::SelectPrinter(MCAppPrinter& printer, int nIndex) const
{
    if (nIndex < 0 || nIndex >= m_nCount)
        return false;
    MCPrinterSetup setup;
    const QString strName = m_listNames.at(nIndex);
    // The PDF setup is taken only at the last index with that exact name, so a queue named "PDF
    // file" elsewhere in the list is opened as a queue.
    if (nIndex == m_nCount - 1 && strName == QLatin1String(kPdfPrinterName))
        setup = PdfPrinterSetup();
    else if (!PrinterCatalog().OpenPrinter(strName, &setup))
        return false;
    // Apply comes first, because SavePrinterConfig reads the setup back from the printer and
    // writes nothing until it is filled.
    printer.Apply(setup);
    SavePrinterConfig(printer);
    return true;
}

bool MCEnumPrinters::SavePrinterConfig(const MCAppPrinter& printer)
{
    if (!printer.IsFilled())
        return false;
    const MCPrinterSetup& setup = printer.Setup();
    const bool bLandscape
        = setup.m_layout.isValid() && setup.m_layout.orientation() == QPageLayout::Landscape;
    MProfile::WriteString(kSection, QStringLiteral("PrinterName"), setup.m_strName);
    MProfile::WriteString(kSection, QStringLiteral("Spooler"), setup.m_strSpooler);
    MProfile::WriteString(kSection, QStringLiteral("Port"), setup.m_strPort);
    MProfile::WriteInt(kSection, QStringLiteral("Landscape"), bLandscape ? 2 : 1);
    return true;
}

bool FillAppPrinterWithDefault()
{
    MCAppPrinter* pPrinter = GetAppPrinter();
    if (!pPrinter)
        return false;
    // A printer already chosen is kept untouched; the default is only a first fill.
    if (pPrinter->IsFilled())
        return true;
    const MCEnumPrinters printers;
    const QString strDefault = printers.DefaultPrinterName();
    MCPrinterSetup setup;
    // The PDF printer, or a default queue that cannot be opened, both end in the PDF setup, so the
    // printer is always filled once this returns true.
    if (strDefault == QLatin1String(kPdfPrinterName) || !PrinterCatalog().OpenPrinter(strDefault, &setup))
        setup = PdfPrinterSetup();
    pPrinter->Apply(setup);
    return true;
}

bool RunPrintSetup(QWidget* pParent)
{
    MCAppPrinter* pPrinter = GetAppPrinter();
    if (!pPrinter || !FillAppPrinterWithDefault())
        return false;
    QPrinter& printer = pPrinter->Printer();
    MCPrintDialog dialog(&printer, pParent);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    if (RunPrintDialog(dialog) != QDialog::Accepted)
        return false;
    // The dialog may have switched between a queue and PDF output, or to
    // another queue: keep the record of the printer in step with the device.
    MCPrinterSetup setup = pPrinter->Setup();
    // PDF output keeps the record if it was already PDF, else takes the PDF defaults; a queue that
    // differs from the record, or replaces PDF, is reopened for its names, or, failing that,
    // recorded by name alone with no spooler or port.
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        if (!setup.m_bPdf)
            setup = PdfPrinterSetup();
    } else if (setup.m_bPdf || printer.printerName() != setup.m_strName) {
        MCPrinterSetup opened;
        if (PrinterCatalog().OpenPrinter(printer.printerName(), &opened)) {
            setup = opened;
        } else {
            setup = MCPrinterSetup();
            setup.m_strName = printer.printerName();
        }
    }
    // The dialog's page settings win over the defaults the reopened queue gave.
    setup.m_layout = printer.pageLayout();
    // The PDF file chosen here is where PDF output goes from now on.
    const QString strPdfFile
        = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    // An empty file name keeps the earlier PDF file; setting it before Apply makes Apply send a
    // PDF setup to the new file.
    if (!strPdfFile.isEmpty())
        pPrinter->SetPdfFile(strPdfFile);
    pPrinter->Apply(setup);
    return true;
}
