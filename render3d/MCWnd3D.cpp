#include "render3d/MCWnd3D.h"

#include "platform/FileSaving.h"
#include "platform/MCUserPrompt.h"
#include "platform/StepMarks.h"
#include "render3d/MCIsoSurfaceBuilder.h"
#include "render3d/MCRenderThread.h"
#include "render3d/MCVolumeRenderer.h"
#include "render3d/MCVolumeTexture.h"

#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMetaObject>
#include <QMouseEvent>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QScopeGuard>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

namespace {

// The render thread uploads this many slices between two other jobs.
constexpr int kFillSlicesPerStep = 8;
// The side of the largest picture the memory figure counts with.
constexpr int kPictureSide = 1024;

bool SameBytes(const MMatrix4& a, const MMatrix4& b)
{
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

} // namespace

struct MCWnd3D::Picture {
    int nVolume = 0;
    MCTechnique technique = kTechniqueNone;
    float fMipLimit = 0.0f;
    int nSurface = 0;
    int nWidth = 0;
    int nHeight = 0;
    MCVolumeCamera camera;

    bool IsSame(const Picture& o) const
    {
        return nVolume == o.nVolume && technique == o.technique
            && std::memcmp(&fMipLimit, &o.fMipLimit, sizeof(float)) == 0 && nSurface == o.nSurface
            && nWidth == o.nWidth && nHeight == o.nHeight && SameBytes(camera.m_mWorld, o.camera.m_mWorld)
            && SameBytes(camera.m_mView, o.camera.m_mView)
            && SameBytes(camera.m_mProjection, o.camera.m_mProjection);
    }
};

// The window's part on the render thread. The user-interface thread writes
// what it asks for and reads what was done, both under the mutex; the
// renderer, its framebuffer and its texture belong to the render thread.
// Every job holds the scene it works on: the window may go while one runs.
struct MCWnd3D::Scene : std::enable_shared_from_this<Scene> {
    MCRenderThread* pThread = nullptr;
    std::mutex mutex;
    std::condition_variable changed; // a picture drawn, the texture filled, a job failed
    MCWnd3D* pOwner = nullptr; // null once the window is gone
    bool bNotifying = false; // a report to the owner is on its way

    // Asked for.
    Picture asked;
    uint64_t nAsked = 0;
    bool bQueued = false; // a job draws the newest picture asked for
    std::unique_ptr<MCIsoSurface> pSurface;

    // Done.
    QImage image;
    uint64_t nDrawn = 0;
    int nImageVolume = -1;
    int nFillVolume = -1; // the volume the texture progress is of
    int nSlices = 0;
    bool bFilled = false;
    QString strFailure; // why a job of the window failed; empty while none did

    // The render thread's.
    MCVolumeRenderer renderer;
    std::unique_ptr<QOpenGLFramebufferObject> pTarget;
    std::shared_ptr<MCVolumeTexture> pTexture;
    int nVolume = -1;
    bool bInitialized = false;

    // Tells the owner (under the mutex) that something changed.
    void Notify()
    {
        if (pOwner && !bNotifying) {
            bNotifying = true;
            MCWnd3D* owner = pOwner;
            QMetaObject::invokeMethod(
                owner, [owner] { owner->OnSceneChanged(); }, Qt::QueuedConnection);
        }
    }
    bool IsGone()
    {
        std::lock_guard lock(mutex);
        return pOwner == nullptr;
    }
    bool HasFailed()
    {
        std::lock_guard lock(mutex);
        return !strFailure.isEmpty();
    }
    // A job of the window failed: the window is told (the first reason
    // counts), and whoever waits for it stops waiting.
    void Fail(const QString& strReason)
    {
        {
            std::lock_guard lock(mutex);
            if (strFailure.isEmpty())
                strFailure = strReason;
            Notify();
        }
        changed.notify_all();
    }
    // Posts a job of the window to the render thread; its failure fails the
    // window.
    void Post(MRenderJob kind, std::function<void()> job)
    {
        std::weak_ptr<Scene> weak = weak_from_this();
        pThread->Post(
            std::move(job),
            [weak](const QString& strReason) {
                if (std::shared_ptr<Scene> pScene = weak.lock())
                    pScene->Fail(strReason);
            },
            kind);
    }

    // Jobs (render thread).
    void SetVolume(
        std::shared_ptr<const MCVolumeSource> pVolume, int nGeneration, float sx, float sy, float sz);
    void FillStep(int nGeneration);
    void Draw();
    void Release();
};

void MCWnd3D::Scene::SetVolume(
    std::shared_ptr<const MCVolumeSource> pVolume, int nGeneration, float sx, float sy, float sz)
{
    renderer.SetVolume(std::move(pVolume), sx, sy, sz);
    renderer.AttachTexture(nullptr);
    // The texture is made here (its storage cleared by the driver: the
    // longest single step), then filled slab by slab between other jobs.
    MCRenderThread::Allocating(MRenderJob::kVolume);
    pTexture = MCVolumeTexture::Acquire(renderer.GetVolumeShared());
    nVolume = nGeneration;
    {
        std::lock_guard lock(mutex);
        nFillVolume = nGeneration;
        nSlices = 0;
        bFilled = false;
    }
    FillStep(nGeneration);
}

void MCWnd3D::Scene::FillStep(int nGeneration)
{
    if (nGeneration != nVolume || IsGone() || HasFailed())
        return;
    if (pTexture)
        MCRenderThread::Allocating(MRenderJob::kFill);
    const bool bDone = !pTexture || pTexture->UploadStep(kFillSlicesPerStep);
    if (bDone) {
        if (pTexture)
            MarkStep("3D texture filled");
        renderer.AttachTexture(pTexture);
    }
    {
        std::lock_guard lock(mutex);
        nSlices = pTexture ? pTexture->GetUploadedSlices() : 0;
        bFilled = bDone;
        Notify();
    }
    if (bDone)
        changed.notify_all();
    else
        Post(
            MRenderJob::kFill, [pScene = shared_from_this(), nGeneration] { pScene->FillStep(nGeneration); });
}

void MCWnd3D::Scene::Draw()
{
    Picture picture;
    uint64_t nSerial = 0;
    std::unique_ptr<MCIsoSurface> pNewSurface;
    {
        std::lock_guard lock(mutex);
        bQueued = false;
        if (!pOwner || !strFailure.isEmpty())
            return;
        picture = asked;
        nSerial = nAsked;
        pNewSurface = std::move(pSurface);
    }
    const int w = std::max(picture.nWidth, 1);
    const int h = std::max(picture.nHeight, 1);
    if (!bInitialized) {
        renderer.SetEffect(pThread->Effect());
        bInitialized = renderer.Initialize(w, h, false);
    }
    if (pNewSurface)
        renderer.SetIsoSurface(std::move(pNewSurface));
    QImage image;
    if (bInitialized) {
        renderer.Resize(w, h);
        renderer.Camera() = picture.camera;
        renderer.SetTechnique(picture.technique);
        renderer.m_fMipLimit = picture.fMipLimit;
        MCRenderThread::Allocating(MRenderJob::kDraw);
        if (!pTarget || pTarget->size() != QSize(w, h))
            pTarget = std::make_unique<QOpenGLFramebufferObject>(w, h, QOpenGLFramebufferObject::Depth);
        MarkStep("3D draw");
        renderer.Render(pTarget->handle());
        image = pTarget->toImage().convertToFormat(QImage::Format_RGB32);
        MarkStep("3D drawn");
    }
    {
        std::lock_guard lock(mutex);
        this->image = std::move(image);
        nImageVolume = picture.nVolume;
        nDrawn = nSerial;
        Notify();
    }
    changed.notify_all();
}

void MCWnd3D::Scene::Release()
{
    // Nothing that holds an OpenGL object or the volume outlives this job.
    renderer.Release();
    renderer.AttachTexture(nullptr);
    renderer.SetVolume(nullptr, 1.0f, 1.0f, 1.0f);
    pTarget.reset();
    pTexture.reset();
}

MCWnd3D::MCWnd3D(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

MCWnd3D::~MCWnd3D()
{
    // A surface build still running is stopped and waited for: it reads the
    // volume.
    StopIsoBuild();
    if (m_pScene) {
        {
            std::lock_guard lock(m_pScene->mutex);
            m_pScene->pOwner = nullptr;
        }
        // The render thread lets its objects go when it comes to it.
        std::shared_ptr<Scene> pScene = m_pScene;
        m_pScene->Post(MRenderJob::kRelease, [pScene] { pScene->Release(); });
    }
}

uint64_t MCWnd3D::GetMemoryNeed(uint32_t w, uint32_t h, uint32_t d)
{
    if (w == 0 || h == 0 || d == 0)
        return 0;
    const uint64_t nSlice = uint64_t(w) * uint64_t(h);
    const uint64_t nTexture = nSlice * d * sizeof(uint16_t);
    const uint64_t nSlab = nSlice * kFillSlicesPerStep * sizeof(uint16_t);
    // Every triangle: three indices; about every second vertex is its own.
    const uint64_t nSurface = kSurfaceTriangles * (3 * sizeof(uint32_t) + 3 * sizeof(MFloat3) / 2);
    return nTexture + nSlab + MCIsoSurfaceBuilder::GetWorkingMemory() + 2 * nSurface
        + MCVolumeRenderer::GetDrawingMemory(kPictureSide, kPictureSide);
}

bool MCWnd3D::Create(QWidget* parent, const MRect& rect, bool visible,
    std::shared_ptr<const MCVolumeSource> volume, float scaleX, float scaleY, float scaleZ)
{
    std::shared_ptr<MCRenderThread> pThread = MCRenderThread::Get();
    const std::optional<QString>& ready = pThread->WaitReady();
    if (!ready) {
        m_strFailure = QStringLiteral("no OpenGL 3.3 context");
        return false;
    }
    if (!ready->isEmpty()) {
        UserPrompt().MessageBox(*ready, QStringLiteral("Compilation error"), MPromptIcon::None);
        m_strFailure = QStringLiteral("the 3D effect does not compile");
        return false;
    }
    m_strFailure.clear();
    m_pThread = std::move(pThread);
    m_pScene = std::make_shared<Scene>();
    m_pScene->pThread = m_pThread.get();
    m_pScene->pOwner = this;
    setParent(parent);
    setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    m_technique = kTechniqueIso;
    m_bCreated = true;
    SetVolume(std::move(volume), scaleX, scaleY, scaleZ);
    setVisible(visible);
    return true;
}

void MCWnd3D::SetVolume(
    std::shared_ptr<const MCVolumeSource> volume, float scaleX, float scaleY, float scaleZ)
{
    if (!m_bCreated)
        return;
    // A surface of the old volume being built goes first.
    StopIsoBuild();
    m_bIsoPending = false;
    if (m_pBuilder)
        m_pBuilder->Clear();
    m_pVolume = std::move(volume);
    ++m_nVolume;
    m_nVolumeSurfaces = 0;
    m_nTextureSlices = 0;
    m_bTextureReady = !m_pVolume;
    m_camera.SetScales(scaleX, scaleY, scaleZ);
    {
        std::lock_guard lock(m_pScene->mutex);
        m_pScene->pSurface.reset();
    }
    std::shared_ptr<Scene> pScene = m_pScene;
    m_pScene->Post(MRenderJob::kVolume, [pScene, pVolume = m_pVolume, n = m_nVolume, scaleX, scaleY, scaleZ] {
        pScene->SetVolume(pVolume, n, scaleX, scaleY, scaleZ);
    });
    TakeSceneFailure();
    if (m_pVolume)
        StartIsoBuild();
    update();
}

void MCWnd3D::StartIsoBuild()
{
    if (!m_strFailure.isEmpty())
        return;
    if (m_bIsoBuilding) {
        m_bIsoPending = true;
        return;
    }
    m_bIsoPending = false;
    if (!m_pBuilder) {
        m_pBuilder = std::make_unique<MCIsoSurfaceBuilder>();
        m_pBuilder->SetCancelFlag(&m_bIsoCancel);
    }
    m_bIsoCancel = false;
    m_bIsoBuilding = true;
    const uint64_t nBuild = ++m_nIsoBuild;
    auto build = [builder = m_pBuilder.get(), volume = m_pVolume, iso = m_fIsoValue] {
        builder->Build(*volume, iso);
    };
    try {
        m_isoThread = std::thread([this, build, nBuild] {
            build();
            QMetaObject::invokeMethod(
                this, [this, nBuild] { OnIsoBuilt(nBuild); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: built here.
        build();
        OnIsoBuilt(nBuild);
    }
}

void MCWnd3D::StopIsoBuild()
{
    m_bIsoCancel = true;
    if (m_isoThread.joinable())
        m_isoThread.join();
    m_bIsoBuilding = false;
}

void MCWnd3D::OnIsoBuilt(uint64_t nBuild)
{
    if (!m_bIsoBuilding || nBuild != m_nIsoBuild)
        return; // already finished by FinishPreparation, or stopped
    if (m_isoThread.joinable())
        m_isoThread.join();
    m_bIsoBuilding = false;
    HandOverSurface();
    if (m_bIsoPending)
        StartIsoBuild();
    RequestFrame();
}

void MCWnd3D::HandOverSurface()
{
    // A build that failed (a stopped one is not handed over) fails the window
    // with its reason.
    if (!m_pBuilder->GetError().empty() && !m_bIsoCancel) {
        Fail(QString::fromStdString(m_pBuilder->GetError()));
        return;
    }
    ++m_nIsoBuilds;
    ++m_nVolumeSurfaces;
    MarkStep("3D surface built");
    std::lock_guard lock(m_pScene->mutex);
    m_pScene->pSurface = m_pBuilder->TakeSurface();
}

void MCWnd3D::Fail(const QString& strReason)
{
    if (!m_strFailure.isEmpty())
        return;
    m_strFailure = strReason.isEmpty() ? QStringLiteral("the 3D window failed") : strReason;
    // Nothing more is built or asked for.
    StopIsoBuild();
    m_bIsoPending = false;
    update();
    emit failed(m_strFailure);
}

bool MCWnd3D::IsPrepared() const
{
    return m_bCreated && m_strFailure.isEmpty() && m_pVolume && m_bTextureReady
        && (m_technique != kTechniqueIso || m_nVolumeSurfaces > 0);
}

int MCWnd3D::GetPreparedPercent() const
{
    const int nDepth = m_pVolume ? m_pVolume->GetDepth() : 0;
    if (nDepth == 0)
        return m_nVolumeSurfaces > 0 ? 100 : 0;
    const int nSlices = m_bTextureReady ? nDepth : m_nTextureSlices;
    // The texture counts for three quarters, the surface for the rest.
    return (75 * nSlices / nDepth) + (m_nVolumeSurfaces > 0 ? 25 : 0);
}

void MCWnd3D::FinishPreparation()
{
    if (!m_bCreated || !m_strFailure.isEmpty())
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    if (m_bIsoBuilding) {
        if (m_isoThread.joinable())
            m_isoThread.join();
        m_bIsoBuilding = false;
        HandOverSurface();
        if (m_bIsoPending) {
            m_bIsoPending = false;
            m_pBuilder->Build(*m_pVolume, m_fIsoValue);
            HandOverSurface();
        }
        if (!m_strFailure.isEmpty())
            return;
    }
    if (!m_bTextureReady) {
        {
            std::unique_lock lock(m_pScene->mutex);
            m_pScene->changed.wait(lock, [this] {
                return (m_pScene->nFillVolume == m_nVolume && m_pScene->bFilled)
                    || !m_pScene->strFailure.isEmpty();
            });
            m_nTextureSlices = m_pScene->nSlices;
            m_bTextureReady = m_pScene->strFailure.isEmpty();
        }
        TakeSceneFailure();
    }
}

void MCWnd3D::TakeSceneFailure()
{
    QString strReason;
    {
        std::lock_guard lock(m_pScene->mutex);
        strReason = m_pScene->strFailure;
    }
    if (!strReason.isEmpty() && m_strFailure.isEmpty())
        Fail(strReason);
}

MCWnd3D::Picture MCWnd3D::CurrentPicture() const
{
    Picture picture;
    picture.nVolume = m_nVolume;
    picture.technique = m_technique;
    picture.fMipLimit = m_fMipLimit;
    picture.nSurface = m_technique == kTechniqueIso ? m_nIsoBuilds : 0;
    picture.nWidth = PixelWidth();
    picture.nHeight = PixelHeight();
    picture.camera = m_camera;
    return picture;
}

void MCWnd3D::RequestFrame(bool bForce)
{
    if (!IsPrepared() || (!bForce && !isVisible()))
        return;
    if (!m_bCameraSet) {
        // The start position, for the size the window has when it is first drawn.
        m_camera.InitMatrices(PixelWidth(), PixelHeight());
        m_bCameraSet = true;
    }
    Picture picture = CurrentPicture();
    if (m_pAsked && m_pAsked->IsSame(picture))
        return;
    bool bPost = false;
    {
        std::lock_guard lock(m_pScene->mutex);
        m_pScene->asked = picture;
        m_nAsked = ++m_pScene->nAsked;
        bPost = !m_pScene->bQueued;
        m_pScene->bQueued = true;
    }
    m_pAsked = std::make_unique<Picture>(std::move(picture));
    if (bPost) {
        std::shared_ptr<Scene> pScene = m_pScene;
        m_pScene->Post(MRenderJob::kDraw, [pScene] { pScene->Draw(); });
        TakeSceneFailure();
    }
}

void MCWnd3D::OnSceneChanged()
{
    bool bNewFrame = false;
    bool bFilled = false;
    {
        std::lock_guard lock(m_pScene->mutex);
        m_pScene->bNotifying = false;
        if (m_pScene->nDrawn > m_nImageFrame) {
            m_nImageFrame = m_pScene->nDrawn;
            m_image = m_pScene->image;
            m_nImageVolume = m_pScene->nImageVolume;
            bNewFrame = true;
        }
        if (m_pScene->nFillVolume == m_nVolume) {
            m_nTextureSlices = m_pScene->nSlices;
            bFilled = m_pScene->bFilled && !m_bTextureReady;
        }
    }
    if (bFilled) {
        m_bTextureReady = true;
        RequestFrame();
    }
    if (bNewFrame) {
        ++m_nFrames;
        emit frameRendered();
        update();
    }
    TakeSceneFailure();
}

void MCWnd3D::SetThreshold(float value)
{
    if (!m_bCreated)
        return;
    if (m_technique == kTechniqueMip) {
        m_fMipLimit = value;
        RequestFrame();
    } else {
        m_fIsoValue = value;
        if (m_pVolume)
            StartIsoBuild();
    }
    update();
}

void MCWnd3D::SetTechnique(MCTechnique technique)
{
    m_technique = technique;
    RequestFrame();
    update();
}

QImage MCWnd3D::GrabImage()
{
    if (!m_bCreated)
        return {};
    FinishPreparation();
    if (IsPrepared()) {
        RequestFrame(true);
        {
            std::unique_lock lock(m_pScene->mutex);
            m_pScene->changed.wait(
                lock, [this] { return m_pScene->nDrawn >= m_nAsked || !m_pScene->strFailure.isEmpty(); });
        }
        OnSceneChanged();
        if (IsPrepared())
            return m_image;
    }
    QImage black(std::max(PixelWidth(), 1), std::max(PixelHeight(), 1), QImage::Format_RGB32);
    black.fill(Qt::black);
    return black;
}

bool MCWnd3D::SaveScreenshot(const QString& path, QString* pReason)
{
    const auto fail = [pReason](const QString& strReason) {
        if (pReason)
            *pReason = strReason;
        return false;
    };
    const QImage image = GrabImage();
    if (!m_strFailure.isEmpty())
        return fail(QStringLiteral("The 3D window has no picture: %1").arg(m_strFailure));
    if (image.isNull())
        return fail(QStringLiteral("The 3D window has no picture"));
    // Encoded whole first: the file is replaced only by a complete picture.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, "bmp");
    if (!writer.write(image))
        return fail(QStringLiteral("The picture could not be encoded as BMP: %1").arg(writer.errorString()));
    return ReplaceFileContents(path, encoded.data(), pReason);
}

int MCWnd3D::PixelWidth() const
{
    return qRound(width() * devicePixelRatioF());
}

int MCWnd3D::PixelHeight() const
{
    return qRound(height() * devicePixelRatioF());
}

void MCWnd3D::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black until the texture and the surface are there; a picture of
    // another size (while a new one is drawn) from the top left corner.
    if (!IsPrepared() || m_image.isNull() || m_nImageVolume != m_nVolume) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    QImage image = m_image;
    image.setDevicePixelRatio(devicePixelRatioF());
    painter.drawImage(0, 0, image);
    const QSizeF drawn = image.deviceIndependentSize();
    if (drawn.width() < width())
        painter.fillRect(QRectF(drawn.width(), 0, width() - drawn.width(), height()), Qt::black);
    if (drawn.height() < height())
        painter.fillRect(QRectF(0, drawn.height(), width(), height() - drawn.height()), Qt::black);
}

void MCWnd3D::resizeEvent(QResizeEvent*)
{
    // The projection follows the size; the angles stay.
    m_camera.SetViewportSize(PixelWidth(), PixelHeight());
    RequestFrame();
}

void MCWnd3D::showEvent(QShowEvent*)
{
    RequestFrame();
}

void MCWnd3D::mousePressEvent(QMouseEvent* event)
{
    const MPoint pt{qRound(event->position().x()), qRound(event->position().y())};
    if (event->button() == Qt::LeftButton)
        m_camera.OnLButtonDown(pt);
    else if (event->button() == Qt::RightButton)
        m_camera.OnRButtonDown(pt);
}

void MCWnd3D::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_camera.OnLButtonUp();
    else if (event->button() == Qt::RightButton)
        m_camera.OnRButtonUp();
}

void MCWnd3D::mouseMoveEvent(QMouseEvent* event)
{
    const MPoint pt{qRound(event->position().x()), qRound(event->position().y())};
    if (m_camera.OnMouseMove(pt))
        RequestFrame();
}
