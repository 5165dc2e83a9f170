#include "output/MCPrintDialogs.h"

#include <QDialog>

namespace {

MPrintDialogRunner& Runner()
{
    static MPrintDialogRunner s_runner;
    return s_runner;
}

} // namespace

int RunPrintDialog(QDialog& dialog)
{
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

void SetPrintDialogRunner(MPrintDialogRunner runner)
{
    Runner() = std::move(runner);
}
