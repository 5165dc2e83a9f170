// Start-up and shut-down of the program in a fresh configuration folder: the
// start state of the application, every user option written with its default
// at exit (read back through QSettings and by Python's configparser), clamped
// values, the C number locale, a file on the command line, saves cut short
// before the start, and the load workers started only once the main window
// is on the screen.

#include "AppFixture.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "app/MCInfoBar.h"
#include "app/MainFrameResources.h"
#include "platform/FileSaving.h"
#include "platform/MCUserOptions.h"
#include "platform/Profile.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "support/UserOptionDefaults.h"
#include "view/CHalvoraView.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPrinterInfo>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace halvora::test;

namespace {

// The C library's own formatting of 1.5 in the current numeric locale.
QString CFormat(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return QString::fromLatin1(buffer);
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // An empty configuration folder for the real profile location.
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void firstStartShowsTheStartStateAndQuittingWritesEveryOption()
    {
        // The suite runs under a German locale, in which the C library writes a decimal comma.
        const bool german = CFormat(1.5) == QStringLiteral("1,50");

        CHalvoraApp* app = m_fixture.CreateApp();
        QCOMPARE(theApp, app);
        QVERIFY(app->InitInstance({}));
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());

        // Numbers are formatted the C way from now on, whatever the locale.
        QCOMPARE(CFormat(1.5), QStringLiteral("1.50"));
        if (!german)
            qWarning("the German locale is not installed: the decimal comma was not seen before start-up");

        const MCViewState& state = app->GetView()->State();
        QVERIFY(state.IsShown(kShowAnnotations) && state.IsShown(kShowTextsAndArrows)
            && state.IsShown(kShowMeasurements));
        QVERIFY(state.IsShown(kShowOverlays) && state.IsShown(kShowLines));
        QCOMPARE(app->GetView()->GetMouseTool(), kToolPanoramicLine);
        QCOMPARE(app->GetView()->GetZoomMode(), kZoomInOut);
        QCOMPARE(state.GetZoomPolicy(), kZoomPolicyFitAlways);
        QCOMPARE(state.Styles().m_strAnnotationFontFace, QStringLiteral("Verdana"));
        QCOMPARE(state.Styles().m_nAnnotationFontHeight, 12);
        QCOMPARE(state.Styles().Color(kAnnotationText), 0xFFFFu);
        QCOMPARE(state.Styles().Color(kAnnotationDistance), 255u);
        QCOMPARE(state.Styles().Color(kAnnotationAngle), 255u);
        QCOMPARE(state.Styles().m_bAnnotationFontBold, 0);
        QCOMPARE(state.Styles().m_strMeasurementFontFace, QStringLiteral("Verdana"));

        CMainFrame* frame = app->GetMainWnd();
        QVERIFY(frame);
        QVERIFY(frame->isVisible());
        QVERIFY(frame->windowState() & Qt::WindowMaximized);
        QCOMPARE(frame->GetInfoBar()->GetText(), QStringLiteral("no series loaded"));
        QVERIFY(!frame->Commands().Action(32888)->isEnabled()); // 3D Window
        frame->SetZoomComboValue(1.5);
        // The zoom in the user's own notation, though.
        QCOMPARE(frame->GetZoomCombo()->currentText(),
            QLocale().decimalPoint() == QStringLiteral(",") ? QStringLiteral("150,00 %")
                                                            : QStringLiteral("150.00 %"));
        QVERIFY(frame->Commands().Execute(57664)); // About
        QCOMPARE(m_fixture.m_prompt.m_dialogs, QStringList({"About Halvora"}));

        QuitThroughTheMainWindow();
        const QString iniPath = m_fixture.ProfilePath();
        QVERIFY(QFileInfo::exists(iniPath));

        // Read back through QSettings ...
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.beginGroup("UserOptions");
        QCOMPARE(ini.childKeys().size(), qsizetype(kUserOptionDefaultCount));
        for (const auto& [key, value] : kUserOptionDefaults)
            QCOMPARE(ini.value(key).toString(), QString::fromLatin1(value));
        ini.endGroup();
        QVERIFY(ini.contains("CommandBars/State"));

        // ... and by Python's INI reader, which sees the escaped key names.
        static const char script[] = R"(
import configparser, json, sys, urllib.parse
cp = configparser.ConfigParser(interpolation=None)
cp.optionxform = str
cp.read(sys.argv[1])
print(json.dumps({urllib.parse.unquote(k): v for k, v in cp['UserOptions'].items()}))
)";
        int exitCode = -1;
        const QByteArray out = RunTool(Python(), {"-c", script, iniPath}, &exitCode);
        QCOMPARE(exitCode, 0);
        const QJsonObject stored = QJsonDocument::fromJson(out).object();
        QCOMPARE(stored.size(), qsizetype(kUserOptionDefaultCount));
        for (const auto& [key, value] : kUserOptionDefaults)
            QCOMPARE(stored.value(QLatin1String(key)).toString(), QString::fromLatin1(value));
    }

    void seededValuesAreClampedAndWrittenBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("written");
        QTest::newRow("FontSizeType 5") << "FontSizeType" << QVariant(5) << "1";
        QTest::newRow("FontSizeType -1") << "FontSizeType" << QVariant(-1) << "1";
        QTest::newRow("FontSizeFactor 11") << "FontSizeFactor" << QVariant(11) << "40";
        QTest::newRow("FontSizeFactor 49") << "FontSizeFactor" << QVariant(49) << "40";
        QTest::newRow("FontSizeFactor 12") << "FontSizeFactor" << QVariant(12) << "12";
        QTest::newRow("FontSizeFactor 48") << "FontSizeFactor" << QVariant(48) << "48";
        QTest::newRow("AnnoItalic 256") << "AnnoItalic" << QVariant(256) << "0";
        QTest::newRow("SeriesTemplateFile")
            << "SeriesTemplateFile" << QVariant("/data/tmpl ate.dcm") << "/data/tmpl ate.dcm";
        QTest::newRow("AnnoWeight 700") << "AnnoWeight" << QVariant(700) << "700";
    }
    void seededValuesAreClampedAndWrittenBack()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, written);
        const QString iniPath = m_fixture.ProfilePath();
        {
            QSettings ini(iniPath, QSettings::IniFormat);
            ini.setValue("UserOptions/" + key, stored);
        }
        CHalvoraApp* app = m_fixture.CreateApp();
        QVERIFY(app->InitInstance({}));
        if (key == "AnnoWeight")
            QCOMPARE(app->GetView()->State().Styles().m_bAnnotationFontBold, 1);
        QuitThroughTheMainWindow();
        QSettings ini(iniPath, QSettings::IniFormat);
        QCOMPARE(ini.value("UserOptions/" + key).toString(), written);
    }

    void aFileOnTheCommandLineLoadsNoSeries()
    {
        CHalvoraApp* app = m_fixture.CreateApp();
        QVERIFY(app->InitInstance({PydicomFile("test_files/CT_small.dcm")}));
        QCOMPARE(app->GetMainWnd()->GetInfoBar()->GetText(), QStringLiteral("no series loaded"));
        QCOMPARE(app->GetMainWnd()->GetFrameCombo()->count(), 0);
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        QuitThroughTheMainWindow();
    }

    // Saves into files themselves (each has a second hard link) cut short
    // while the file was torn: the start puts back the old bytes of a file
    // still torn, and names a file that has changed since with the copy of
    // its old bytes, which it leaves; the next start says nothing.
    void savesCutShortAreFinishedAndToldAtTheStart()
    {
        const QString folder = m_fixture.SettingsDir() + QStringLiteral("shared/");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray old(200000, 'o');
        const QByteArray cut(200000, 'n');
        for (const char* name : {"torn.mpr", "changed.mpr"}) {
            const QString path = folder + QLatin1String(name);
            QVERIFY(WriteFile(path, old));
            QCOMPARE(::link(QFile::encodeName(path).constData(),
                         QFile::encodeName(path + QStringLiteral(".2")).constData()),
                0);
            QVERIFY(CutSave(path, old, cut));
        }
        QVERIFY(WriteFile(folder + QStringLiteral("changed.mpr"), "the newer version\n"));

        QVERIFY(m_fixture.StartApp());
        QCOMPARE(ReadAll(folder + QStringLiteral("torn.mpr")), old);
        QCOMPARE(ReadAll(folder + QStringLiteral("changed.mpr")), QByteArray("the newer version\n"));
        const QList<RecordingPrompt::Message>& messages = m_fixture.m_prompt.m_messages;
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, MPromptIcon::Warning);
        const QString prefix = QStringLiteral(
            "A save was cut short and the file has changed since, so its old content was not put back:\n%1 "
            "(old content: ")
                                   .arg(
                                       QFileInfo(folder + QStringLiteral("changed.mpr")).canonicalFilePath());
        QVERIFY2(messages[0].strText.startsWith(prefix) && messages[0].strText.endsWith(QLatin1Char(')')),
            qPrintable(messages[0].strText));
        const QString copy = messages[0].strText.mid(prefix.size()).chopped(1);
        QVERIFY2(copy.startsWith(m_fixture.StateHome() + QStringLiteral("/halvora/")), qPrintable(copy));
        QCOMPARE(ReadAll(copy), old);
        QCOMPARE(QFileInfo(copy).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QuitThroughTheMainWindow();

        m_fixture.m_prompt.m_messages.clear();
        QVERIFY(m_fixture.StartApp());
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        QVERIFY(QFileInfo::exists(copy));
        QuitThroughTheMainWindow();
    }

    // A save cut short whose file a reader holds (a shared lock): the start
    // tells the user that the file is still held and has not been put back,
    // and leaves it; the next start, the reader gone, puts it back and says
    // nothing.
    void saveCutShortOfAHeldFileIsToldAndFinishedLater()
    {
        const QString folder = m_fixture.SettingsDir() + QStringLiteral("held/");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray old(200000, 'o');
        const QByteArray cut(200000, 'n');
        const QString path = folder + QStringLiteral("held.mpr");
        QVERIFY(WriteFile(path, old));
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(path + QStringLiteral(".2")).constData()),
            0);
        QVERIFY(CutSave(path, old, cut));
        const QByteArray torn = ReadAll(path);
        const int nReader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(nReader >= 0);
        struct flock lock { };
        lock.l_type = F_RDLCK;
        QCOMPARE(::fcntl(nReader, F_OFD_SETLK, &lock), 0);

        QVERIFY(m_fixture.StartApp());
        QCOMPARE(ReadAll(path), torn);
        const QList<RecordingPrompt::Message>& messages = m_fixture.m_prompt.m_messages;
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, MPromptIcon::Warning);
        const QString prefix
            = QStringLiteral("A save was cut short and the file is still being written or held by "
                             "another program, so its old content has not been put back; this "
                             "is tried again at the next start:\n%1 (old content: %2/halvora/")
                  .arg(QFileInfo(path).canonicalFilePath(), m_fixture.StateHome());
        QVERIFY2(messages[0].strText.startsWith(prefix), qPrintable(messages[0].strText));
        QuitThroughTheMainWindow();

        ::close(nReader);
        m_fixture.m_prompt.m_messages.clear();
        QVERIFY(m_fixture.StartApp());
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        QCOMPARE(ReadAll(path), old);
        QuitThroughTheMainWindow();
    }

    // The load workers hold up neither InitInstance nor the main window's
    // first paint: none exists when InitInstance returns or when the window
    // is first exposed; they start right after.
    void loadWorkersStartOnceTheWindowIsOnTheScreen()
    {
        CHalvoraApp* app = m_fixture.CreateApp();
        QVERIFY(app->InitInstance({}));
        QCOMPARE(LoadWorkerThreads(), 0);
        app->GetDocument()->GetSeries().SetLoadWorkers(3);
        QWindow* window = app->GetMainWnd()->windowHandle();
        QVERIFY(window);
        int nAtExposure = -1;
        ExposureWatch watch([&] { nAtExposure = LoadWorkerThreads(); });
        window->installEventFilter(&watch);
        QVERIFY(QTest::qWaitForWindowExposed(app->GetMainWnd()));
        QTRY_COMPARE(LoadWorkerThreads(), 3);
        QCOMPARE(nAtExposure, 0);
        window->removeEventFilter(&watch);
        QuitThroughTheMainWindow();
    }

    void smallFunctionsOfTheApplication()
    {
        QCOMPARE(PumpMessages(), 0);
        const QString printer = GetDefaultPrinterName();
        if (QPrinterInfo::defaultPrinter().isNull())
            QCOMPARE(printer, QStringLiteral("Failed"));
        else
            QVERIFY(!printer.isEmpty() && printer.size() <= 31);
    }

private:
    // Calls back at a window's first exposure, before the window handles it.
    class ExposureWatch : public QObject {
    public:
        explicit ExposureWatch(std::function<void()> onExposed)
            : m_onExposed(std::move(onExposed))
        {
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Expose && m_onExposed)
                std::exchange(m_onExposed, nullptr)();
            return false;
        }

    private:
        std::function<void()> m_onExposed;
    };

    // The threads of this process that read a series' files.
    static int LoadWorkerThreads()
    {
        int nFound = 0;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "load worker")
                ++nFound;
        }
        return nFound;
    }

    static bool WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // A save of cut into the file at path, killed (in a child process) once
    // the file is torn between old and cut.
    static bool CutSave(const QString& path, const QByteArray& old, const QByteArray& cut)
    {
        static QString s_path;
        static QByteArray s_old;
        static QByteArray s_cut;
        s_path = path;
        s_old = old;
        s_cut = cut;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = ::fork();
        if (child == 0) {
            SetSaveStepHook([] {
                const QByteArray now = ReadAll(s_path);
                if (now != s_old && now != s_cut)
                    ::raise(SIGKILL);
            });
            ReplaceFileContents(s_path, s_cut);
            ::_exit(0);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
    }

    // Closes the main window from inside the event loop, as the user would,
    // and runs the exit step and the destructor.
    void QuitThroughTheMainWindow()
    {
        std::unique_ptr<CHalvoraApp> app = m_fixture.TakeApp();
        CMainFrame* frame = app->GetMainWnd();
        QTimer::singleShot(0, frame, [frame] { frame->close(); });
        const int code = app->ExitInstance(QApplication::exec());
        QCOMPARE(code, 0);
        // Saved when the application was about to quit, alive until the application object goes.
        QVERIFY(g_userOptions);
        QVERIFY(QSettings(m_fixture.ProfilePath(), QSettings::IniFormat).contains("UserOptions/Net Folder"));
        app.reset();
        QVERIFY(!g_userOptions);
        QVERIFY(!theApp);
    }

    AppFixture m_fixture;
};

QTEST_MAIN(StartupTest)
#include "startup_qtest.moc"
