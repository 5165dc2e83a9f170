// Time from a loaded series to the first 3D frame of the study view's pane
// (float volume, iso-surface, texture upload, first draw, shown on the
// screen), under xvfb-run.
// usage: halvora-firstframe-bench SERIES_FOLDER
// Prints the milliseconds of the steps from the series loaded.
#include "app/MC3DPaneFactory.h"
#include "render3d/MCWnd3D.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdio>

namespace {

class TimedView final : public CHalvoraView {
public:
    void OnSeriesLoaded(CHalvoraDoc& doc) override
    {
        m_timer.start();
        CHalvoraView::OnSeriesLoaded(doc);
        m_nSeriesLoadedMs = m_timer.nsecsElapsed() / 1e6;
    }
    QElapsedTimer m_timer;
    double m_nSeriesLoadedMs = 0.0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SERIES_FOLDER\n", argv[0]);
        return 2;
    }
    CHalvoraDoc doc;
    TimedView view;
    view.m_create3DPane = Make3DPane;
    view.SetDocument(&doc);
    doc.SetView(&view);
    view.resize(1600, 1000);
    view.show();
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    CFileNames names;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        names.AddUnique(dir.filePath(name));
    CDicomDir tree;
    tree.AddFiles(names, QString());
    QElapsedTimer load;
    load.start();
    if (!doc.LoadSeries(tree, 0, 0, 0) || !view.Get3DPane()) {
        std::fprintf(stderr, "no series or no 3D window\n");
        return 1;
    }
    const double loadMs = load.nsecsElapsed() / 1e6;
    auto* wnd = static_cast<MCWnd3D*>(view.Get3DPane()->GetWidget());
    // The first frame is on the screen once the window's top level has shown
    // it (composed and swapped); frames drawn before that are counted.
    const int framesInLoad = wnd->GetFrameCount();
    double drawnMs = framesInLoad > 0 ? view.m_nSeriesLoadedMs : -1.0;
    double shownMs = -1.0;
    QObject::connect(wnd, &MCWnd3D::frameRendered, [&] {
        if (drawnMs < 0.0) {
            QOpenGLContext::currentContext()->functions()->glFinish();
            drawnMs = view.m_timer.nsecsElapsed() / 1e6;
        }
    });
    QObject::connect(wnd, &QOpenGLWidget::frameSwapped, [&] {
        if (shownMs < 0.0 && wnd->GetFrameCount() > 0)
            shownMs = view.m_timer.nsecsElapsed() / 1e6;
    });
    while (shownMs < 0.0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf(
        "series of %u frames %u x %u: whole load %.0f ms; from series loaded: volume, iso-surface and "
        "window %.0f ms, first 3D frame drawn by %.0f ms, on screen at %.0f ms (%d frames drawn; %zu iso "
        "vertices)\n",
        doc.GetFrameCount(), doc.m_nVolumeWidth, doc.m_nVolumeHeight, loadMs, view.m_nSeriesLoadedMs, drawnMs,
        shownMs, wnd->GetFrameCount(), wnd->Renderer().GetIsoVertexCount());
    return 0;
}
