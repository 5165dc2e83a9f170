/*
 * Runs the one OpenGL thread the 3D windows share. Get hands out the running instance while some
 * shared_ptr holds it; the constructor makes the surface and starts Run. Run makes the context,
 * builds the effect, draws a warm-up frame and then drains the job queue. Post, WaitReady and
 * WaitWarm meet Run through m_mutex and m_wake: m_bReady and m_ready are set once after the
 * context attempt, m_bWarm after the warm-up, and m_bStop by the destructor.
 */
#include "render3d/MCRenderThread.h"

#include "render3d/MCVolumeEffect.h"
#include "render3d/MCVolumeRenderer.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QThread>

#include <cmath>
#include <vector>

namespace {

QSurfaceFormat ContextFormat()
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setAlphaBufferSize(8);
    return format;
}

std::mutex g_hookMutex;
std::function<void(MRenderJob)> g_jobFaultHook;

// A weak reference, so the thread ends when its last holder drops it, and a later Get starts a new
// one.
std::weak_ptr<MCRenderThread>& Running()
{
    static std::weak_ptr<MCRenderThread> running;
    return running;
}

} // namespace

std::shared_ptr<MCRenderThread> MCRenderThread::Get()
{
    if (std::shared_ptr<MCRenderThread> running = Running().lock())
        return running;
    std::shared_ptr<MCRenderThread> thread(new MCRenderThread);
    Running() = thread;
    return thread;
}

MCRenderThread::MCRenderThread()
{
    // The surface is made here: on some platforms only the user-interface
    // thread may make one. The context is made on the thread itself.
    m_pSurface = std::make_unique<QOffscreenSurface>();
    m_pSurface->setFormat(ContextFormat());
    m_pSurface->create();
    // Run captures this. The destructor waits for the thread before the members go, so Run never
    // runs on a destroyed object.
    m_pThread = QThread::create([this] { Run(); });
    m_pThread->start();
}

MCRenderThread::~MCRenderThread()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the lock so that Run's wait cannot miss it between testing its
        // predicate and sleeping.
        m_bStop = true;
    }
    m_wake.notify_all();
    m_pThread->wait();
    delete m_pThread;
}

const std::optional<QString>& MCRenderThread::WaitReady()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_bReady; });
    return m_ready;
}

void MCRenderThread::WaitWarm()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_bWarm; });
}

void MCRenderThread::SetJobFaultHook(std::function<void(MRenderJob)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_jobFaultHook = std::move(hook);
}

void MCRenderThread::Allocating(MRenderJob kind)
{
    // The hook is copied under the lock and called outside it, so a hook that throws, or that
    // calls SetJobFaultHook, does not do so holding g_hookMutex.
    std::function<void(MRenderJob)> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_jobFaultHook;
    }
    if (hook)
        hook(kind);
}

QString MCRenderThread::FailureReason(MRenderJob kind)
{
    QString strWhat;
    try {
        // Rethrows the exception being handled. With none, std::terminate follows, so this may
        // only be called inside a catch block.
        throw;
    } catch (const std::bad_alloc&) {
        switch (kind) {
        case MRenderJob::kVolume:
        case MRenderJob::kFill:
            return QStringLiteral("not enough memory for the volume's texture");
        case MRenderJob::kDraw:
            return QStringLiteral("not enough memory to draw the 3D picture");
        case MRenderJob::kRelease:
        case MRenderJob::kQueue:
            return QStringLiteral("not enough memory for the 3D window");
        case MRenderJob::kSurface:
            return QStringLiteral("out of memory while building the iso-surface");
        }
    } catch (const std::exception& e) {
        strWhat = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return strWhat.isEmpty() ? QStringLiteral("the 3D window failed")
                             : QStringLiteral("the 3D window failed: ") + strWhat;
}

bool MCRenderThread::Post(std::function<void()> job, MFailure fail, MRenderJob kind)
{
    try {
        // The hook runs before the lock is taken, so a test can make the queueing itself fail;
        // that exception lands in the catch below.
        Allocating(MRenderJob::kQueue);
        std::lock_guard lock(m_mutex);
        // Once the context attempt is over, a missing context or an effect that left compiler text
        // means the job is dropped, yet Post still reports it as posted.
        if (m_bReady && (!m_ready || !m_ready->isEmpty()))
            return true;
        m_jobs.push_back({std::move(job), fail, kind});
    } catch (...) {
        const QString strReason = FailureReason(MRenderJob::kQueue);
        // Here fail runs on the posting thread and its own exceptions are swallowed, so Post
        // returns false rather than throwing.
        try {
            if (fail)
                fail(strReason);
        } catch (...) {
        }
        return false;
    }
    m_wake.notify_all();
    return true;
}

void MCRenderThread::Run()
{
    QOpenGLContext context;
    context.setFormat(ContextFormat());
    std::optional<QString> ready;
    // Each step needs the one before it, and the version check rejects a context that came back
    // older than 3.3. Any failure leaves ready empty.
    if (m_pSurface->isValid() && context.create() && context.format().version() >= qMakePair(3, 3)
        && context.makeCurrent(m_pSurface.get())) {
        auto pEffect = std::make_shared<MCVolumeEffect>();
        // An empty string means the effect built; otherwise ready holds the compiler's text and
        // the effect is dropped.
        ready = pEffect->Load() ? QString() : pEffect->GetLog();
        if (ready->isEmpty())
            m_pEffect = std::move(pEffect);
    }
    {
        std::lock_guard lock(m_mutex);
        m_ready = ready;
        m_bReady = true;
        // Without a context nothing is drawn, so there is nothing to warm.
        m_bWarm = !m_pEffect;
    }
    m_wake.notify_all();
    if (m_pEffect) {
        WarmUp();
        {
            std::lock_guard lock(m_mutex);
            m_bWarm = true;
        }
        m_wake.notify_all();
        // The jobs, until the last holder lets the thread go and none is left.
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Stop does not end the loop while jobs remain: the queue is drained first, and only
            // an empty queue breaks out.
            m_wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            // A failing job fails alone: the window that posted it is told,
            // the other windows are served on.
            try {
                job.run();
            } catch (...) {
                const QString strReason = FailureReason(job.kind);
                qWarning("3D render job failed: %s", qPrintable(strReason));
                try {
                    if (job.fail)
                        job.fail(strReason);
                } catch (...) {
                }
            }
            // Resetting the job here destroys its captures, which may own GL objects, while the
            // context is still current.
            job = Job{}; // what it held goes with the context current
            lock.lock();
        }
        lock.unlock();
        // The shared programs are released on this thread before the context is let go.
        m_pEffect->Release();
        m_pEffect.reset();
    }
    context.doneCurrent();
}

void MCRenderThread::WarmUp()
{
    // A small ball in both techniques, drawn as a window draws: the same
    // programs, texture form, framebuffer and states. The driver compiles
    // its code for each such combination at its first use.
    constexpr int n = 8;
    std::vector<float> voxels(size_t(n) * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                voxels[size_t((z * n + y) * n + x)]
                    = float(1.0 - std::hypot(x - 3.5, y - 3.5, z - 3.5) / 6.0);
    MCVolumeRenderer renderer;
    renderer.SetEffect(m_pEffect);
    renderer.SetVolume({voxels.data(), n, n, n}, 1.0f, 1.0f, 1.0f);
    MCIsoSurfaceBuilder builder;
    // With one worker the whole build runs on this thread.
    builder.Build(MCIsoVolume{voxels.data(), n, n, n}, kStartIsoValue, 1);
    renderer.SetIsoSurface(builder.TakeSurface());
    if (renderer.Initialize(16, 16)) {
        QOpenGLFramebufferObject target(16, 16, QOpenGLFramebufferObject::Depth);
        for (MCTechnique technique : {kTechniqueIso, kTechniqueMip}) {
            renderer.SetTechnique(technique);
            renderer.Render(target.handle());
            // Reading the picture back waits for the drawing to finish, so WaitWarm returns only
            // after the driver has done its work.
            target.toImage();
        }
    }
    renderer.Release();
}
