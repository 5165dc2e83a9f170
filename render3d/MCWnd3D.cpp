#include "render3d/MCWnd3D.h"

#include "platform/MCUserPrompt.h"
#include "study/MCWaitCursor.h"

#include <QImageWriter>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <optional>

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
    // The base class destroys the context after this part of the window is
    // gone: its last signal must not reach ReleaseGL then.
    if (QOpenGLContext* pContext = context())
        disconnect(pContext, nullptr, this, nullptr);
    ReleaseGL();
}

bool MCWnd3D::Create(QWidget* parent, const MRect& rect, bool visible, const float* volume, int width,
    int height, int depth, float scaleX, float scaleY, float scaleZ)
{
    static const std::optional<QString> probe = ProbeEffect();
    if (!probe)
        return false;
    if (!probe->isEmpty()) {
        UserPrompt().MessageBox(*probe, QStringLiteral("Compilation error"), MPromptIcon::None);
        return false;
    }
    setParent(parent);
    setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    m_renderer.SetVolume({volume, width, height, depth}, scaleX, scaleY, scaleZ);
    m_renderer.SetTechnique(kTechniqueIso);
    {
        MCWaitCursor waitCursor;
        m_renderer.BuildIsoSurface();
    }
    m_bCreated = true;
    setVisible(visible);
    return true;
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
    m_bGLFailed = !m_renderer.Initialize(PixelWidth(), PixelHeight());
    if (m_bGLFailed)
        qWarning("3D window: %s", qPrintable(m_renderer.GetError()));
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
    m_renderer.Render(defaultFramebufferObject());
    ++m_nFrames;
    emit frameRendered();
}

void MCWnd3D::ReleaseGL()
{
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
        MCWaitCursor waitCursor;
        m_renderer.SetThreshold(value);
        if (!m_renderer.GetIsoError().empty())
            qWarning("3D window: %s", m_renderer.GetIsoError().c_str());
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
