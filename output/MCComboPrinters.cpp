/*
 * Shows the MCEnumPrinters names in a combo box and turns the user's pick into the application's
 * printer through SelectPrinter, going back to the earlier selection when that fails; m_nSelected
 * remembers the index in effect.
 */
#include "output/MCComboPrinters.h"

#include "output/MCPrintDialogs.h"

#include <QApplication>
#include <QPageSetupDialog>

MCComboPrinters::MCComboPrinters(QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("1054"));
    FillPrinterList();
    connect(this, &QComboBox::activated, this, &MCComboPrinters::OnActivated);
}

void MCComboPrinters::FillPrinterList()
{
    clear();
    for (int i = 0; i < m_printers.m_nCount; ++i)
        addItem(m_printers.GetPrinterName(i));
    const MCAppPrinter* pPrinter = GetAppPrinter();
    const QString strCurrent
        = pPrinter && pPrinter->IsFilled() ? pPrinter->Setup().m_strName : m_printers.DefaultPrinterName();
    m_nSelected = m_printers.FindPrinter(strCurrent);
    setCurrentIndex(m_nSelected);
}

void MCComboPrinters::OnActivated(int nIndex)
{
    MCAppPrinter* pPrinter = GetAppPrinter();
    // Picking the entry that is already selected still applies it while the application printer is
    // unfilled, so the first choice always sets it up.
    if (nIndex != m_nSelected || (pPrinter && !pPrinter->IsFilled())) {
        if (pPrinter && m_printers.SelectPrinter(*pPrinter, nIndex)) {
            m_nSelected = nIndex;
            emit PrinterChanged();
        } else {
            // Also taken when no application printer is installed.
            setCurrentIndex(m_nSelected);
        }
    }
    // Focus moves to the list's parent widget, or to the active window when it has none.
    if (QWidget* owner = parentWidget() ? parentWidget() : QApplication::activeWindow())
        owner->setFocus();
}

void MCComboPrinters::ShowPrinterProperties()
{
    MCAppPrinter* pPrinter = GetAppPrinter();
    if (currentIndex() < 0 || currentText().isEmpty() || !pPrinter)
        return;
    QPageSetupDialog dialog(&pPrinter->Printer(), window());
    RunPrintDialog(dialog);
}
