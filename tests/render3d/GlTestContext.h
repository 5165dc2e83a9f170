#pragma once

// An OpenGL 3.3 core context on an offscreen surface with a framebuffer of a
// given size, for drawing the volume without a window (xvfb-run, Mesa), and
// the iso-surface handed to a renderer as a window hands it over.

#include "render3d/MCIsoSurfaceBuilder.h"
#include "render3d/MCVolumeRenderer.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <memory>
#include <vector>

// The surface of volume (an MCVolumeSource or MCIsoVolume) at isoValue built
// and handed to the renderer, as a window's build thread does; false when the
// build failed.
template <class Volume>
bool HandOverIsoSurface(MCVolumeRenderer& renderer, const Volume& volume, float isoValue)
{
    MCIsoSurfaceBuilder builder;
    const bool bBuilt = builder.Build(volume, isoValue);
    renderer.SetIsoSurface(builder.TakeSurface());
    return bBuilt;
}

struct GlTestContext {
    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;

    bool Create(int w, int h)
    {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        context.setFormat(format);
        if (!context.create())
            return false;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface))
            return false;
        fbo = std::make_unique<QOpenGLFramebufferObject>(w, h, QOpenGLFramebufferObject::Depth);
        return fbo->isValid();
    }
    // One frame of the renderer into the framebuffer, read back (top row first).
    QImage Draw(MCVolumeRenderer& renderer)
    {
        renderer.Render(fbo->handle());
        return fbo->toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

// A w x h x d volume of one value.
inline std::vector<float> ConstantVolume(int w, int h, int d, float value)
{
    return std::vector<float>(size_t(w) * size_t(h) * size_t(d), value);
}
