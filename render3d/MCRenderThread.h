#pragma once

// The thread that makes every OpenGL call of the 3D windows. It owns an
// OpenGL 3.3 core context that shares nothing with a context of the
// user-interface thread, on an offscreen surface; the windows draw into
// framebuffers of that context, read their pictures back and paint them as
// images. The user-interface thread therefore never waits for the renderer
// (Mesa's software renderer serialises its contexts' drawing and holds locks
// shared by a share group while it makes a texture), and the top-level
// window stays a plain raster window.
//
// Jobs run one after the other in the order they were posted, with the
// context current. A job that fails (out of memory for a framebuffer, a
// texture or the queue, or any other exception) fails only itself: whoever
// posted it is told why, and the thread goes on with the next job. The context's programs (the effect) are
// built once and shared by every window's renderer; right after, the thread draws a tiny volume with both
// techniques so that the driver has compiled its drawing code before the first real frame.
//
// One thread serves all windows (the study view's 3D pane and the 3D
// dialog share it, and with it their volume texture): Get() starts it on
// the user-interface thread at the first call and hands out the running one
// while anyone holds it; the last holder's release runs the jobs still
// queued and ends it.

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class MCVolumeEffect;
class QOffscreenSurface;
class QThread;

// What a job does: the reason of its failure says it. kSurface is the
// iso-surface build, which runs on a thread of its window's (its allocations
// run the fault hook too).
enum class MRenderJob { kVolume, kFill, kDraw, kRelease, kQueue, kSurface };

class MCRenderThread {
public:
    // Told why a job failed (on the render thread; for kQueue on the thread
    // that posted).
    using MFailure = std::function<void(const QString& strReason)>;

    // The running thread, or a new one (user-interface thread only).
    static std::shared_ptr<MCRenderThread> Get();

    ~MCRenderThread();
    MCRenderThread(const MCRenderThread&) = delete;
    MCRenderThread& operator=(const MCRenderThread&) = delete;

    // Waits until the context is made: empty when no OpenGL 3.3 core context
    // can be made here, "" when the effect built, otherwise the compiler's
    // text.
    const std::optional<QString>& WaitReady();
    // Waits until the first drawing after the start is done as well
    // (benchmarks).
    void WaitWarm();
    // Runs job on the thread with the context current, after every job posted
    // before it. Without a context jobs are dropped. When the job throws,
    // fail gets the reason. False, with fail told, when the job cannot be
    // queued (no memory for it).
    bool Post(std::function<void()> job, MFailure fail = {}, MRenderJob kind = MRenderJob::kDraw);
    // Tests: called where a job of the kind allocates its large parts (and
    // by every Post, with kQueue, before it queues); it may throw to make the
    // allocation fail there. Null for none.
    static void SetJobFaultHook(std::function<void(MRenderJob)> hook);
    // Where a job allocates: runs the hook.
    static void Allocating(MRenderJob kind);
    // The reason a job of that kind failed with the exception being handled.
    static QString FailureReason(MRenderJob kind);
    // On the thread, within a job: the programs every renderer draws with.
    const std::shared_ptr<MCVolumeEffect>& Effect() const { return m_pEffect; }

private:
    MCRenderThread();
    void Run();
    void WarmUp();

    std::unique_ptr<QOffscreenSurface> m_pSurface;
    QThread* m_pThread = nullptr;
    std::shared_ptr<MCVolumeEffect> m_pEffect; // the thread's own
    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Job {
        std::function<void()> run;
        MFailure fail;
        MRenderJob kind;
    };
    std::deque<Job> m_jobs;
    bool m_bStop = false;
    bool m_bReady = false;
    bool m_bWarm = false;
    std::optional<QString> m_ready;
};
