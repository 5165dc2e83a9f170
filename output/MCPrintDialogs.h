#pragma once

// How printing runs its modal dialogs (the print dialog, the page setup, the
// print preview). The application routes them through its prompt service so
// that tests answer them at once; without a runner they run with exec().

#include <functional>

class QDialog;

using MPrintDialogRunner = std::function<int(QDialog&)>;

// Runs the dialog modally through the installed runner; returns its result.
int RunPrintDialog(QDialog& dialog);
// Installs a runner; an empty one restores QDialog::exec.
void SetPrintDialogRunner(MPrintDialogRunner runner);
