#include "render3d/MCWnd3D.h"

#include "platform/MCUserPrompt.h"
#include "study/MCWaitCursor.h"

#include <QImageWriter>
#include <QMetaObject>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QThread>

#include <atomic>
#include <optional>
#include <system_error>

namespace {

QSurfaceFormat WindowFormat()
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setAlphaBufferSize(8);
    return format;
}

// Whether the effect builds in a context of the window's format: "" when it
// does, the compiler's text when it does not; nothing without a context.
std::optional<QString> ProbeEffect()
{
    QOpenGLContext context;
    context.setFormat(WindowFormat());
    if (QOpenGLContext* share = QOpenGLContext::globalShareContext())
        context.setShareContext(share);
    if (!context.create() || context.format().version() < qMakePair(3, 3))
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    MCVolumeEffect effect;
    const bool bBuilt = effect.Load();
    QString log = bBuilt ? QString() : effect.GetLog();
    effect.Release();
    context.doneCurrent();
    return log;
}

// The filling thread uploads this many slices at a time (it can be stopped
// between them).
constexpr int kFillSlicesPerStep = 8;

const std::optional<QString>& Probe()
{
    static const std::optional<QString> probe = ProbeEffect();
    return probe;
}

} // namespace

MCWnd3D::MCWnd3D(QWidget* parent)
    : QOpenGLWidget(parent)
{
    setFormat(WindowFormat());
    // The framebuffer keeps its picture between frames, so that a repaint
    // with nothing changed draws nothing (a frame of MIP or of a large
    // surface costs a software renderer a good part of a second).
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setMouseTracking(false);
}

MCWnd3D::~MCWnd3D()
{
    // A surface build still running is stopped and waited for: it reads the
    // volume and writes the renderer's builder.
    m_renderer.CancelIsoBuild();
    JoinIsoBuild();
    StopFilling();
    // The base class destroys the context after this part of the window is
    // gone: its last signal must not reach ReleaseGL then.
    if (QOpenGLContext* pContext = context())
        disconnect(pContext, nullptr, this, nullptr);
    ReleaseGL();
}

bool MCWnd3D::IsOpenGLAvailable()
{
    return Probe().has_value();
}

bool MCWnd3D::Create(QWidget* parent, const MRect& rect, bool visible,
    std::shared_ptr<const MCVolumeSource> volume, float scaleX, float scaleY, float scaleZ)
{
    const std::optional<QString>& probe = Probe();
    if (!probe)
        return false;
    if (!probe->isEmpty()) {
        UserPrompt().MessageBox(*probe, QStringLiteral("Compilation error"), MPromptIcon::None);
        return false;
    }
    setParent(parent);
    setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    m_renderer.SetTechnique(kTechniqueIso);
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
    if (m_renderer.IsIsoBuilding()) {
        m_renderer.CancelIsoBuild();
        JoinIsoBuild();
        m_renderer.EndIsoBuild();
    }
    m_bIsoPending = false;
    StopFilling();
    m_renderer.SetVolume(std::move(volume), scaleX, scaleY, scaleZ);
    m_bTextureReady = false;
    if (m_bGLInitialized && !m_bGLFailed) {
        makeCurrent();
        m_renderer.AttachTexture(nullptr);
        doneCurrent();
        StartFilling();
    }
    if (m_renderer.GetVolume())
        StartIsoBuild();
    update();
}

void MCWnd3D::StartIsoBuild()
{
    if (m_renderer.IsIsoBuilding()) {
        m_bIsoPending = true;
        return;
    }
    m_bIsoPending = false;
    m_renderer.BeginIsoBuild();
    try {
        m_isoThread = std::thread([this] {
            m_renderer.RunIsoBuild();
            QMetaObject::invokeMethod(this, &MCWnd3D::OnIsoBuilt, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: built here.
        m_renderer.RunIsoBuild();
        OnIsoBuilt();
    }
}

void MCWnd3D::JoinIsoBuild()
{
    if (m_isoThread.joinable())
        m_isoThread.join();
}

void MCWnd3D::OnIsoBuilt()
{
    if (!m_renderer.IsIsoBuilding())
        return; // already finished by FinishPreparation
    JoinIsoBuild();
    m_renderer.EndIsoBuild();
    if (!m_renderer.GetIsoError().empty())
        qWarning("3D window: %s", m_renderer.GetIsoError().c_str());
    if (m_bIsoPending)
        StartIsoBuild();
    update();
}

// The thread that fills the texture, with a context of its own that shares
// the window's: Mesa's first touch of a new texture (hundreds of MB made and
// cleared) and the slices' upload never hold the user-interface thread.
struct MCWnd3D::Filler {
    QThread* pThread = nullptr;
    std::unique_ptr<QOpenGLContext> pContext;
    std::unique_ptr<QOffscreenSurface> pSurface;
    std::atomic<bool> bCancel{false};
    std::atomic<int> nSlices{0};
    std::shared_ptr<MCVolumeTexture> pTexture;
};

void MCWnd3D::StartFilling()
{
    std::shared_ptr<const MCVolumeSource> pVolume = m_renderer.GetVolumeShared();
    if (!pVolume)
        return;
    auto pFiller = std::make_unique<Filler>();
    pFiller->pSurface = std::make_unique<QOffscreenSurface>();
    pFiller->pSurface->setFormat(context()->format());
    pFiller->pSurface->create();
    pFiller->pContext = std::make_unique<QOpenGLContext>();
    pFiller->pContext->setFormat(context()->format());
    pFiller->pContext->setShareContext(context());
    if (!pFiller->pSurface->isValid() || !pFiller->pContext->create()) {
        // No second context: filled here, at once.
        makeCurrent();
        std::shared_ptr<MCVolumeTexture> pTexture
            = MCVolumeTexture::Acquire(pVolume, m_renderer.GetTextureFormat());
        while (pTexture && !pTexture->UploadStep(64)) { }
        m_renderer.AttachTexture(std::move(pTexture));
        doneCurrent();
        m_bTextureReady = true;
        return;
    }
    Filler* f = pFiller.get();
    const MCVolumeTexture::Format format = m_renderer.GetTextureFormat();
    QThread* pGuiThread = thread();
    f->pThread = QThread::create([this, f, pVolume, format, pGuiThread] {
        if (f->pContext->makeCurrent(f->pSurface.get())) {
            f->pTexture = MCVolumeTexture::Acquire(pVolume, format);
            while (f->pTexture && !f->bCancel && !f->pTexture->UploadStep(kFillSlicesPerStep))
                f->nSlices = f->pTexture->GetUploadedSlices();
            if (f->bCancel)
                f->pTexture.reset(); // deleted while a context of the group is current
            f->pContext->doneCurrent();
        }
        f->pContext->moveToThread(pGuiThread);
        if (!f->bCancel)
            QMetaObject::invokeMethod(this, &MCWnd3D::OnFilled, Qt::QueuedConnection);
    });
    f->pContext->moveToThread(f->pThread);
    m_pFiller = std::move(pFiller);
    f->pThread->start();
}

void MCWnd3D::StopFilling()
{
    if (!m_pFiller)
        return;
    m_pFiller->bCancel = true;
    m_pFiller->pThread->wait();
    delete m_pFiller->pThread;
    m_pFiller.reset();
}

void MCWnd3D::OnFilled()
{
    if (!m_pFiller)
        return;
    m_pFiller->pThread->wait();
    std::shared_ptr<MCVolumeTexture> pTexture = std::move(m_pFiller->pTexture);
    delete m_pFiller->pThread;
    m_pFiller.reset();
    if (m_bGLInitialized && !m_bGLFailed) {
        makeCurrent();
        m_renderer.AttachTexture(std::move(pTexture));
        doneCurrent();
    }
    m_bTextureReady = true;
    update();
}

bool MCWnd3D::IsPrepared() const
{
    return m_bCreated && m_bGLInitialized && m_renderer.GetVolume() && m_bTextureReady
        && (m_renderer.GetTechnique() != kTechniqueIso || m_renderer.GetIsoBuildCount() > 0);
}

int MCWnd3D::GetPreparedPercent() const
{
    const MCVolumeSource* pVolume = m_renderer.GetVolume();
    const int nDepth = pVolume ? pVolume->GetDepth() : 0;
    if (nDepth == 0)
        return m_renderer.GetIsoBuildCount() > 0 ? 100 : 0;
    const int nSlices = m_bTextureReady ? nDepth : m_pFiller ? m_pFiller->nSlices.load() : 0;
    // The texture counts for three quarters, the surface for the rest.
    return (75 * nSlices / nDepth) + (m_renderer.GetIsoBuildCount() > 0 ? 25 : 0);
}

void MCWnd3D::FinishPreparation()
{
    if (!m_bCreated)
        return;
    MCWaitCursor waitCursor;
    if (!m_bGLInitialized)
        grabFramebuffer(); // makes the context
    if (m_renderer.IsIsoBuilding()) {
        JoinIsoBuild();
        m_renderer.EndIsoBuild();
        if (m_bIsoPending) {
            m_bIsoPending = false;
            m_renderer.BuildIsoSurface();
        }
    }
    if (m_pFiller) {
        m_pFiller->pThread->wait();
        OnFilled();
    }
}

int MCWnd3D::PixelWidth() const
{
    return qRound(width() * devicePixelRatioF());
}

int MCWnd3D::PixelHeight() const
{
    return qRound(height() * devicePixelRatioF());
}

void MCWnd3D::initializeGL()
{
    if (!m_bCreated)
        return;
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MCWnd3D::ReleaseGL, Qt::UniqueConnection);
    m_renderer.ForgetPicture();
    m_bGLFailed = !m_renderer.Initialize(PixelWidth(), PixelHeight(), false);
    m_bGLInitialized = true;
    m_bTextureReady = false;
    if (m_bGLFailed) {
        qWarning("3D window: %s", qPrintable(m_renderer.GetError()));
        return;
    }
    StartFilling();
}

void MCWnd3D::resizeGL(int, int)
{
    // The position targets and the projection follow the size; the volume
    // texture, the surface and the angles stay. The framebuffer is a new one.
    m_renderer.Resize(PixelWidth(), PixelHeight());
    m_renderer.ForgetPicture();
}

void MCWnd3D::paintGL()
{
    // Showing the window, or the view repainting around it, asks for frames
    // that would only draw the same picture again.
    if (m_renderer.IsPictureCurrent(defaultFramebufferObject()))
        return;
    if (!IsPrepared()) {
        // Black until the texture and the surface are there.
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_renderer.ForgetPicture();
        return;
    }
    m_renderer.Render(defaultFramebufferObject());
    ++m_nFrames;
    emit frameRendered();
}

void MCWnd3D::ReleaseGL()
{
    StopFilling();
    m_bGLInitialized = false;
    if (!m_renderer.IsInitialized() || !context())
        return;
    makeCurrent();
    m_renderer.Release();
    doneCurrent();
}

void MCWnd3D::SetThreshold(float value)
{
    if (!m_bCreated)
        return;
    if (m_renderer.GetTechnique() == kTechniqueMip) {
        m_renderer.SetThreshold(value);
    } else {
        m_renderer.m_fIsoValue = value;
        if (m_renderer.GetVolume())
            StartIsoBuild();
    }
    update();
}

void MCWnd3D::SetTechnique(MCTechnique technique)
{
    m_renderer.SetTechnique(technique);
    update();
}

QImage MCWnd3D::GrabImage()
{
    if (!m_bCreated)
        return {};
    FinishPreparation();
    return grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

bool MCWnd3D::SaveScreenshot(const QString& path)
{
    const QImage image = GrabImage();
    if (image.isNull())
        return false;
    QImageWriter writer(path, "bmp");
    return writer.write(image);
}

void MCWnd3D::mousePressEvent(QMouseEvent* event)
{
    const MPoint pt{qRound(event->position().x()), qRound(event->position().y())};
    if (event->button() == Qt::LeftButton)
        m_renderer.Camera().OnLButtonDown(pt);
    else if (event->button() == Qt::RightButton)
        m_renderer.Camera().OnRButtonDown(pt);
}

void MCWnd3D::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_renderer.Camera().OnLButtonUp();
    else if (event->button() == Qt::RightButton)
        m_renderer.Camera().OnRButtonUp();
}

void MCWnd3D::mouseMoveEvent(QMouseEvent* event)
{
    const MPoint pt{qRound(event->position().x()), qRound(event->position().y())};
    if (m_renderer.Camera().OnMouseMove(pt))
        update();
}
