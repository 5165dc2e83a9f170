#pragma once

// The printer list of the print preview: the printers in their enumeration
// order (never sorted), the one the application prints on selected. Choosing
// a printer in the list, with the mouse or the keyboard, makes it the
// application's printer at once; when it cannot be opened the list goes back
// to the printer that stays in use, so the list always shows the printer that
// will be used.

#include "output/MCEnumPrinters.h"

#include <QComboBox>

class MCComboPrinters : public QComboBox {
    Q_OBJECT
public:
    // Enumerates the printers and fills the list.
    explicit MCComboPrinters(QWidget* parent = nullptr);

    // The names in enumeration order; the application printer's (its default
    // when none was chosen yet) selected when it is listed, else none. Names
    // are matched whole, without regard to case.
    void FillPrinterList();
    // The page setup of the application's printer for the selected printer
    // (nothing without a selection or printer).
    void ShowPrinterProperties();

    const MCEnumPrinters& Printers() const { return m_printers; }

signals:
    // The application's printer became another one.
    void PrinterChanged();

private:
    void OnActivated(int nIndex);

    MCEnumPrinters m_printers;
    int m_nSelected = -1;
};
