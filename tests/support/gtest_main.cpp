// Test entry point: a Qt application object exists for the whole run, as in the
// program, so Qt has set the C library locale from the environment (the suite
// runs under de_DE.UTF-8) before any test parses or formats a number; the
// user's state folder is one of the run's own.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#ifdef HALVORA_TEST_GUI
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    // The private files of saves (copies of old bytes) go to a state folder of
    // the run's own, never the user's.
    const QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Default sanitizer options (read only when a sanitizer runtime is linked in).
extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    // Leaks inside system libraries that are not ours to fix.
    return "leak:libfontconfig\nleak:libQt6Core\nleak:libQt6Gui\nleak:libdbus\nleak:libglib\n";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

} // extern "C"
