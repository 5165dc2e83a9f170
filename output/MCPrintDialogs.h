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
// gets ".pdf", and a relative one is taken in the home folder, where the
// printer writes it. That file, the one that will be written, is what the
// dialog checks before it closes (Qt's own check of the field would look at
// the name as it stands, in the process's current folder): a folder or a
// file that cannot be written is refused in Qt's words, and a file that
// exists is asked about in the choosers' words; No leaves the dialog open and
// the printer as it was. Printers other than the PDF file keep Qt's checks.
class MCPrintDialog : public QPrintDialog {
public:
    explicit MCPrintDialog(QPrinter* pPrinter, QWidget* pParent = nullptr);

    void accept() override;

private:
    // The Print button: the PDF file's checks (accept), or Qt's for a printer.
    void OnPrint();
};
