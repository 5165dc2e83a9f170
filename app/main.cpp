// Halvora: start-up and shut-down of the program.

#include "app/CHalvoraApp.h"
#include "platform/HugePageRestart.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before anything else: the restart for huge-page malloc, or the
    // caller's environment put back after it.
    RestartWithHugePageMalloc(argv);
    QApplication application(argc, argv);
    // The application object comes after the QApplication and goes before it;
    // the DICOM tables it relies on are constant data.
    CHalvoraApp app;
    if (!app.InitInstance(QCoreApplication::arguments().mid(1)))
        return app.ExitInstance(1);
    return app.ExitInstance(QApplication::exec());
}
