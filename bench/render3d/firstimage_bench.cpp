// The first image of a series as a user meets it, in a fresh process under
// xvfb-run: the study view in a main window, the 3D render thread started
// and ready before the first series (as the program's start leaves it while
// the user picks a series), the series loaded, then
//   axial   when the view's first paint after the load has reached the screen
//   block   the longest the user-interface thread did not run its events,
//           from the load's end until one second after the first 3D frame
//   first3d when the 3D pane's first frame was painted to the screen
//   rss     the peak resident size of the process by then
//   loadrss the peak resident size when the load had ended (before any 3D)
//   same    whether the main window kept its native window (no re-creation)
// All times in ms from the moment the load had all its frames.
// usage: halvora-firstimage-bench SERIES_FOLDER
#include "app/MC3DPaneFactory.h"
#include "platform/HugePageRestart.h"
#include "render3d/MCRenderThread.h"
#include "render3d/MCWnd3D.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QElapsedTimer g_clock;
double g_dLoadedMs = -1.0; // when OnSeriesLoaded began: the frames exist
double g_dAxialMs = -1.0;

double Now()
{
    return double(g_clock.nsecsElapsed()) / 1e6;
}

class TimedView final : public CHalvoraView {
public:
    void OnSeriesLoaded(CHalvoraDoc& doc) override
    {
        g_dLoadedMs = Now();
        CHalvoraView::OnSeriesLoaded(doc);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        CHalvoraView::paintEvent(event);
        // The paint is flushed to the screen before the next events run. The
        // view's first paint after a load shares its flush with the info bar
        // and the slider, which can drop part of it; the second, on its own,
        // is the one the user is sure to see.
        if (g_dLoadedMs >= 0.0 && ++m_nPaintsAfterLoad == 2)
            QTimer::singleShot(0, [] {
                if (g_dAxialMs < 0.0)
                    g_dAxialMs = Now();
            });
    }

private:
    int m_nPaintsAfterLoad = 0;
};

// Calls back once the first paint of a 3D window that has a frame has
// reached the screen.
class FirstFramePaint final : public QObject {
public:
    explicit FirstFramePaint(std::function<void()> onPainted)
        : m_onPainted(std::move(onPainted))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* wnd = qobject_cast<MCWnd3D*>(watched);
        if (event->type() == QEvent::Paint && wnd && wnd->GetFrameCount() > 0 && !m_bSeen) {
            m_bSeen = true;
            QTimer::singleShot(0, this, [this] { m_onPainted(); });
        }
        return false;
    }

private:
    std::function<void()> m_onPainted;
    bool m_bSeen = false;
};

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    RestartWithHugePageMalloc(argv);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SERIES_FOLDER\n", argv[0]);
        return 2;
    }
    QMainWindow frame;
    CHalvoraDoc doc;
    doc.SetVolumeMemoryNeed(Get3DMemoryNeed);
    auto* view = new TimedView;
    view->Pane3D().Set3DPaneFactory(Make3DPane);
    view->SetDocument(&doc);
    doc.SetView(view);
    frame.setCentralWidget(view);
    const std::shared_ptr<MCRenderThread> render3D = Start3DRendering();
    frame.resize(1600, 1000);
    frame.show();
    const WId nativeWindow = frame.winId();
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    CFileNames names;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        names.AddUnique(dir.filePath(name));
    CDicomDir tree;
    tree.AddFiles(names, QString());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    render3D->WaitWarm();

    g_clock.start();
    if (!doc.LoadSeries(std::move(tree), 0, 0, 0)) {
        std::fprintf(stderr, "no series\n");
        return 1;
    }
    const double dLoadEndMs = Now();
    rusage loaded{};
    getrusage(RUSAGE_SELF, &loaded);
    // The longest stretch between two runs of a 1 ms timer.
    double dLast = Now();
    double dLongest = dLoadEndMs - g_dLoadedMs;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double t = Now();
        dLongest = std::max(dLongest, t - dLast);
        dLast = t;
    });
    beat.start();
    // The 3D pane's first frame: its first paint with a frame, flushed to
    // the screen before the next events run.
    double dFirst3DMs = -1.0;
    FirstFramePaint firstPaint([&] {
        if (dFirst3DMs < 0.0)
            dFirst3DMs = Now();
    });
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!view->Pane3D().Get3DPane())
            return;
        view->Pane3D().Get3DPane()->GetWidget()->installEventFilter(&firstPaint);
        watch.stop();
    });
    watch.start();
    // With HALVORA_SCREENSHOT_DIR: the screen just after the axial image,
    // while 3D is built, and after the first 3D frame.
    const QString shots = qEnvironmentVariable("HALVORA_SCREENSHOT_DIR");
    int nShot = 0;
    auto shoot = [&](const char* name) {
        if (!shots.isEmpty())
            frame.screen()->grabWindow(0).save(
                QStringLiteral("%1/%2-%3.png").arg(shots).arg(nShot).arg(name));
        ++nShot;
    };
    while ((dFirst3DMs < 0.0 || Now() < dFirst3DMs + 1000.0) && Now() < 60000.0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (nShot == 0 && g_dAxialMs >= 0.0)
            shoot("axial");
        else if (nShot == 1 && Now() > g_dAxialMs + 400.0)
            shoot("building");
        else if (nShot == 2 && dFirst3DMs >= 0.0 && Now() > dFirst3DMs + 200.0)
            shoot("first3d");
    }
    beat.stop();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("axial %.1f block %.1f first3d %.1f rss %.1f same %d loadrss %.1f frames %u\n",
        g_dAxialMs - g_dLoadedMs, dLongest, dFirst3DMs - g_dLoadedMs, double(usage.ru_maxrss) / 1024.0,
        frame.winId() == nativeWindow, double(loaded.ru_maxrss) / 1024.0, doc.GetFrameCount());
    return dFirst3DMs < 0.0 ? 1 : 0;
}
