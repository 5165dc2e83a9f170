/*
 * Keeps one process-wide runner that RunInspectDialog uses for every inspect dialog, falling back
 * to QDialog::exec when none is installed.
 */
#include "inspect/MCInspectDialogs.h"

#include <QDialog>

namespace {

MInspectDialogRunner& Runner()
{
    static MInspectDialogRunner s_runner;
    return s_runner;
}

} // namespace

int RunInspectDialog(QDialog& dialog)
{
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

void SetInspectDialogRunner(MInspectDialogRunner runner)
{
    Runner() = std::move(runner);
}
