// Test entry point: a Qt application object exists for the whole run, as in the
// program, so Qt has set the C library locale from the environment (the suite
// runs under de_DE.UTF-8) before any test parses or formats a number.
#include <gtest/gtest.h>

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
