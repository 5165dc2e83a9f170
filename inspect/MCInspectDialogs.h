#pragma once

// How the header viewer runs its modal dialogs (the item list of a sequence,
// the numeric values). The application routes them through its prompt service
// so that tests answer them at once; without a runner they run with exec().

#include <functional>

class QDialog;

using MInspectDialogRunner = std::function<int(QDialog&)>;

// Runs the dialog modally through the installed runner; returns its result.
int RunInspectDialog(QDialog& dialog);
// Installs a runner; an empty one restores QDialog::exec.
void SetInspectDialogRunner(MInspectDialogRunner runner);
