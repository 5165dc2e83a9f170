#pragma once

// How printing runs its modal dialogs (the print dialog, the page setup, the
// print preview). The application routes them through its prompt service so
// that tests answer them at once; without a runner they run with exec(). And
// the print dialog itself, which names the PDF file as the file choosers do.

#include <QPrintDialog>

#include <functional>

class QDialog;

using MPrintDialogRunner = std::function<int(QDialog&)>;

// Runs the dialog modally through the installed runner; returns its result.
int RunPrintDialog(QDialog& dialog);
// Installs a runner; an empty one restores QDialog::exec.
void SetPrintDialogRunner(MPrintDialogRunner runner);

// The print dialog of File > Print and File > Print Setup: Qt's, with the
// PDF file named in it as the program's file choosers name a file. A name
// given without an extension (typed, or chosen with the dialog's browse)
// gets ".pdf" before the dialog closes, and a file of that name that exists
// is asked about in the choosers' words first: No leaves the dialog open and
// the printer as it was. Qt's dialog asks about the name in its field as it
// stands; that one is not asked about twice.
class MCPrintDialog : public QPrintDialog {
public:
    explicit MCPrintDialog(QPrinter* pPrinter, QWidget* pParent = nullptr);

    void accept() override;
};
