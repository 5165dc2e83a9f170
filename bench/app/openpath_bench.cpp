// A series opened the way a user opens it, in a fresh process under
// xvfb-run: the program started as main() starts it (its 3D render thread
// warm, as it is by the time a user has picked a file), File > Open
// DICOMDIR... with the DICOMDIR chosen, "Series 1" chosen in the series
// dialog, then, after the user has read it (--pause, 0.4 s unless given),
// "Open Series" clicked. From the click:
//   document  the frames in the document (the view is told of them next)
//   step      each named step of the way there (platform/StepMarks.h)
//   faults    the process's minor page faults from the click to the
//             document, and cpu its processor time (all threads, user and
//             system, seconds): less disturbed by other work on the machine
//             than the time
// and from the frames in the document:
//   axial     the view's paint after the load on the screen
//   block     the longest the user-interface thread did not run its events,
//             until one second after the first 3D frame
//   first3d   the 3D pane's first frame painted to the screen
//   rss       the peak resident size by then (loadrss: by the document)
//   progress  (a line of its own) when the progress window was shown and
//             hidden, from the click (-1: never)
//   window    the main window's first paint on the screen, from the exec
//             (HALVORA_EXEC_AT: the CLOCK_MONOTONIC seconds at which the
//             caller started the process; -1 without it)
// With HALVORA_SCREENSHOT_DIR set, the screen is saved there at the end.
// With HALVORA_WARM_PROGRAM set, memory is warmed right before the click
// (bench::TouchFreshMemoryApart: the engineering arm of bench/run-open-study).
// Prints "step <name> <ms>" lines, then one line of figures.
//
// With --start, only the start: the figures are then, from the exec, the
// main window's first paint (window) and InitInstance's return (init), and
// the resident size 3 s after the exec (rss3, MB).
//
// Options: --workers N (load workers, set after InitInstance), and where the
// program has them: --late-workers (started by the first load, not once the
// window is up), --no-warm-up (no warm-up before the 3D texture).
// usage: halvora-openpath-bench DICOMDIR [--pause SECONDS] [--start] [--workers N]
//                               [--late-workers] [--no-warm-up]
#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "app/MCDlgOpenSeries.h"
#include "app/MCTreeDicomDir.h"
#include "app/MCWidgetPrompt.h"
#include "bench/load/FreshRead.h"
#include "view/CommandIds.h"
#if __has_include("platform/HugePageRestart.h")
#include "platform/HugePageRestart.h"
#else // an earlier program, built with these sources by bench/run-open-study --before
#include "platform/HugePageMalloc.h"
#endif
#include "platform/Profile.h"
#include "platform/StepMarks.h"
#include "render3d/MCRenderThread.h"
#include "render3d/MCWnd3D.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"
#include "view/MC3DPane.h"
#include "view/MCDlgWaitProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#if __has_include("platform/FreshMemory.h")
#include "platform/FreshMemory.h"
#define HALVORA_BENCH_START_SWITCHES 1
#endif

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>

namespace {

// As much as bench/run-open-study's warm-up touches.
constexpr size_t kWarmMegabytes = 1536;
// How long the user reads the series dialog before the click.
int g_nPauseMs = 400;

// CLOCK_MONOTONIC seconds now, and when the caller started this process.
double MonotonicNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
const double g_dExecAt = [] {
    const char* pszAt = std::getenv("HALVORA_EXEC_AT");
    return pszAt != nullptr ? std::atof(pszAt) : -1.0;
}();
// ms since the exec; -1 when unknown.
double MsSinceExec()
{
    return g_dExecAt > 0.0 ? (MonotonicNow() - g_dExecAt) * 1000.0 : -1.0;
}

double ResidentMB()
{
    long nPages = 0;
    long nResident = 0;
    if (std::FILE* pFile = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(pFile, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(pFile);
    }
    return double(nResident) * 4096.0 / 1048576.0;
}

QElapsedTimer g_clock;

double Now()
{
    return double(g_clock.nsecsElapsed()) / 1e6;
}

struct Step {
    const char* pszName;
    double dMs;
};
std::array<Step, 64> g_steps;
std::atomic<size_t> g_nSteps{0};
double g_dDocumentMs = -1.0;
bool g_bMessage = false;
// The process's minor faults and processor time at the click and at the document.
struct Usage {
    long nFaults = 0;
    double dCpu = 0.0;
};
Usage g_atClick;
Usage g_atDocument;

Usage UsageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {usage.ru_minflt, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

void RecordStep(const char* pszStep)
{
    const double t = Now();
    const size_t n = g_nSteps.fetch_add(1);
    if (n < g_steps.size())
        g_steps[n] = {pszStep, t};
    if (std::string_view(pszStep) == "click")
        g_atClick = UsageNow();
    if (std::string_view(pszStep) == "frames in the document" && g_dDocumentMs < 0.0) {
        g_dDocumentMs = t;
        g_atDocument = UsageNow();
    }
}

double PeakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The program's own prompt, except that the file dialog is answered with the
// DICOMDIR and the series dialog gets "Series 1" chosen and "Open Series"
// clicked once it is on the screen. A message is noted, not shown.
class ClickingPrompt final : public MCWidgetPrompt {
public:
    explicit ClickingPrompt(QString strDicomdir)
        : m_strDicomdir(std::move(strDicomdir))
    {
    }
    int MessageBox(const QString& text, const QString&, MPromptIcon, MPromptButtons) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        g_bMessage = true;
        return kPromptOk;
    }
    bool OpenUrl(const QString& url) override { return m_qt.OpenUrl(url); }
    QStringList ChooseFilesToOpen(const QString&, const QString&, const QString&, bool) override
    {
        return {m_strDicomdir};
    }
    QString ChooseFolder(const QString& c, const QString& f) override { return m_qt.ChooseFolder(c, f); }
    QString ChooseFileToSave(const QString& n, const QString& f, const QString& filter, int& q) override
    {
        return m_qt.ChooseFileToSave(n, f, filter, q);
    }
    QString ChooseTextFileToSave(
        const QString& c, const QString& p, const QString& f, const QString& s) override
    {
        return m_qt.ChooseTextFileToSave(c, p, f, s);
    }
    int TrackPopupMenu(const QList<MPopupItem>& items, MPoint pt) override
    {
        return m_qt.TrackPopupMenu(items, pt);
    }
    bool ChooseColor(MColorRef& c, MCustomColors& custom) override { return m_qt.ChooseColor(c, custom); }
    bool ChooseFont(MPromptFont& font) override { return m_qt.ChooseFont(font); }
    int ExecDialog(QDialog& dialog) override
    {
        if (auto* pSeries = qobject_cast<MCDlgOpenSeries*>(&dialog)) {
            const QList<QTreeWidgetItem*> items = pSeries->GetTree()->findItems(
                QStringLiteral("Series 1:"), Qt::MatchStartsWith | Qt::MatchRecursive);
            if (items.size() == 1)
                pSeries->GetTree()->setCurrentItem(items.first());
            // The user reads the dialog before clicking. In the engineering
            // arm the memory the load will take is then warmed (see
            // bench::TouchFreshMemory).
            QTimer::singleShot(g_nPauseMs, pSeries, [pSeries] {
                bench::TouchFreshMemoryApart(kWarmMegabytes);
                g_nSteps = 0;
                RecordStep("click");
                pSeries->GetOpenButton()->click();
            });
        }
        return m_qt.ExecDialog(dialog);
    }

private:
    QString m_strDicomdir;
    MCQtPrompt m_qt;
};

// Calls back once a paint of the watched widget for which ready() holds has
// reached the screen (the next events run after the flush).
class PaintWatch final : public QObject {
public:
    PaintWatch(std::function<bool(QObject*)> ready, std::function<void()> onPainted)
        : m_ready(std::move(ready))
        , m_onPainted(std::move(onPainted))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_bSeen && m_ready(watched)) {
            m_bSeen = true;
            QTimer::singleShot(0, this, [this] { m_onPainted(); });
        }
        return false;
    }

private:
    std::function<bool(QObject*)> m_ready;
    std::function<void()> m_onPainted;
    bool m_bSeen = false;
};

// Calls back once the first exposure of a window has been painted and put on
// the screen (the events posted meanwhile run after that).
class ExposureWatch final : public QObject {
public:
    explicit ExposureWatch(std::function<void()> onPainted)
        : m_onPainted(std::move(onPainted))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && m_onPainted) {
            QTimer::singleShot(0, this, std::exchange(m_onPainted, nullptr));
        }
        return false;
    }

private:
    std::function<void()> m_onPainted;
};

// When the watched window was last shown and hidden (Now(), -1 before).
class ShowWatch final : public QObject {
public:
    double m_dShownMs = -1.0;
    double m_dHiddenMs = -1.0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            m_dShownMs = Now();
        else if (event->type() == QEvent::Hide)
            m_dHiddenMs = Now();
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    RestartWithHugePageMalloc(argv);
    QApplication qapp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
            "usage: %s DICOMDIR [--pause SECONDS] [--start] [--workers N] [--late-workers] "
            "[--no-warm-up]\n",
            argv[0]);
        return 2;
    }
    bool bStartOnly = false;
    int nWorkers = 0;
    bool bLateWorkers = false;
    bool bNoWarmUp = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc)
            g_nPauseMs = int(std::atof(argv[++i]) * 1000.0);
        else if (std::strcmp(argv[i], "--start") == 0)
            bStartOnly = true;
        else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc)
            nWorkers = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--late-workers") == 0)
            bLateWorkers = true;
        else if (std::strcmp(argv[i], "--no-warm-up") == 0)
            bNoWarmUp = true;
    }
#ifdef HALVORA_BENCH_START_SWITCHES
    if (bNoWarmUp)
        AllowFreshMemoryWarmUp(false);
#else
    if (bLateWorkers || bNoWarmUp) {
        std::fprintf(stderr, "this program has no such switch\n");
        return 2;
    }
#endif
    g_clock.start();
    // Settings of its own, as on a first start.
    QTemporaryDir settings;
    MProfile::SetFileForTesting({});
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The program goes to its working folder when it asks for a file.
    ClickingPrompt prompt(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    auto pApp = std::make_unique<CHalvoraApp>();
    CHalvoraApp& app = *pApp;
    app.SetPrompt(&prompt);
#ifdef HALVORA_BENCH_START_SWITCHES
    app.SetLoadWorkersAtStart(!bLateWorkers);
#endif
    if (!app.InitInstance({})) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    const double dInitMs = MsSinceExec();
    if (nWorkers > 0)
        app.GetDocument()->GetSeries().SetLoadWorkers(nWorkers);
    double dWindowMs = -1.0;
    ExposureWatch windowPainted([&dWindowMs] { dWindowMs = MsSinceExec(); });
    if (QWindow* pWindow = app.GetMainWnd()->windowHandle())
        pWindow->installEventFilter(&windowPainted);
    if (bStartOnly) {
        // The start alone: the window on the screen, then what the process
        // holds once the start's work is done.
        while (dWindowMs < 0.0 && g_clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        while (MsSinceExec() < 3000.0 && g_clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("start window=%.1f init=%.1f rss3=%.1f\n", dWindowMs, dInitMs, ResidentMB());
        std::fflush(stdout);
        std::_Exit(dWindowMs < 0.0 ? 1 : 0);
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // The progress window, made ahead of the first load.
    ShowWatch progress;
    if (auto* pProgress = app.GetMainWnd()->findChild<MCDlgWaitProgress*>())
        pProgress->installEventFilter(&progress);
    MCRenderThread::Get()->WaitWarm();
    SetStepRecorder(&RecordStep);

    // The paints after the load: the view's second one (the first shares its
    // flush with the info bar and the slider) and the 3D pane's first with a
    // frame.
    double dAxialMs = -1.0;
    double dFirst3DMs = -1.0;
    int nViewPaints = 0;
    PaintWatch axial(
        [&](QObject*) { return g_dDocumentMs >= 0.0 && ++nViewPaints == 2; }, [&] { dAxialMs = Now(); });
    app.GetView()->installEventFilter(&axial);
    PaintWatch first3D(
        [](QObject* watched) {
            auto* pWnd = qobject_cast<MCWnd3D*>(watched);
            return pWnd && pWnd->GetFrameCount() > 0;
        },
        [&] { dFirst3DMs = Now(); });
    double dLongest = 0.0;
    double dLast = -1.0;
    double dLoadRss = 0.0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double t = Now();
        if (g_dDocumentMs < 0.0)
            return;
        if (dLast < 0.0) {
            // The first beat after the load: the stretch since the frames
            // were in the document counts too.
            dLoadRss = PeakRssMB();
            dLast = g_dDocumentMs;
        }
        dLongest = std::max(dLongest, t - dLast);
        dLast = t;
        if (auto* pPane = app.GetView()->Pane3D().Get3DPane();
            pPane && !pPane->GetWidget()->property("watched").isValid()) {
            pPane->GetWidget()->setProperty("watched", true);
            pPane->GetWidget()->installEventFilter(&first3D);
        }
    });
    beat.start();

    QTimer::singleShot(0, [&] { app.GetMainWnd()->Commands().Execute(kCmdOpenDicomdir); });
    while ((dFirst3DMs < 0.0 || Now() < dFirst3DMs + 1000.0) && Now() < 120000.0 && !g_bMessage)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    beat.stop();
    SetStepRecorder(nullptr);
    // With HALVORA_SCREENSHOT_DIR: the screen as the user sees it by then.
    if (const QString shots = qEnvironmentVariable("HALVORA_SCREENSHOT_DIR"); !shots.isEmpty())
        app.GetMainWnd()->screen()->grabWindow(0).save(shots + QStringLiteral("/opened.png"));

    const size_t nSteps = std::min(g_nSteps.load(), g_steps.size());
    const double dClick = nSteps > 0 ? g_steps[0].dMs : 0.0;
    for (size_t i = 0; i < nSteps; ++i)
        std::printf("step %s|%.2f\n", g_steps[i].pszName, g_steps[i].dMs - dClick);
    // The same stretch on the monotonic clock (for perf report --time).
    const double dBase = double(g_clock.msecsSinceReference());
    std::printf(
        "window click=%.6f document=%.6f\n", (dBase + dClick) / 1000.0, (dBase + g_dDocumentMs) / 1000.0);
    const auto sinceClick = [dClick](double dMs) { return dMs < 0.0 ? -1.0 : dMs - dClick; };
    std::printf("progress shown=%.1f hidden=%.1f\n", sinceClick(progress.m_dShownMs),
        sinceClick(progress.m_dHiddenMs));
    CHalvoraDoc* pDoc = app.GetDocument();
    std::printf("openpath document=%.2f axial=%.1f block=%.1f first3d=%.1f rss=%.1f loadrss=%.1f frames=%u "
                "window=%.1f faults=%ld cpu=%.4f\n",
        g_dDocumentMs - dClick, dAxialMs - g_dDocumentMs, dLongest, dFirst3DMs - g_dDocumentMs, PeakRssMB(),
        dLoadRss, pDoc ? pDoc->GetFrameCount() : 0u, dWindowMs, g_atDocument.nFaults - g_atClick.nFaults,
        g_atDocument.dCpu - g_atClick.dCpu);
    std::fflush(stdout);
    // The process ends here: closing a 500-frame study is not what is timed.
    std::_Exit(dFirst3DMs < 0.0 || g_dDocumentMs < 0.0 ? 1 : 0);
}
