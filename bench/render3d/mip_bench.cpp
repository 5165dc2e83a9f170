// MIP frames per second at a viewport size on a raw float volume, drawn by the
// 3D window's renderer into an offscreen framebuffer (run under xvfb-run; Mesa's
// llvmpipe takes its thread count from LP_NUM_THREADS).
// usage: halvora-mip-bench VOLUME.f32 W H D [SIZE] [FRAMES]
// Prints: frames per second, milliseconds of the first frame (texture upload included).
#include "render3d/MCVolumeRenderer.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s VOLUME.f32 W H D [SIZE] [FRAMES]\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), d = std::atoi(argv[4]);
    const int size = argc > 5 ? std::atoi(argv[5]) : 512;
    const int frames = argc > 6 ? std::atoi(argv[6]) : 20;
    std::vector<float> voxels(size_t(w) * size_t(h) * size_t(d));
    std::ifstream in(argv[1], std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(voxels.data()), std::streamsize(voxels.size() * sizeof(float)))) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    if (!context.create()
        || (surface.setFormat(context.format()), surface.create(), !context.makeCurrent(&surface))) {
        std::fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    QOpenGLFramebufferObject fbo(size, size, QOpenGLFramebufferObject::Depth);
    auto* gl = context.functions();
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    MCVolumeRenderer renderer;
    renderer.SetVolume({voxels.data(), w, h, d}, 1.0f, 1.0f, float(d) / float(std::max(w, h)));
    renderer.SetTechnique(kTechniqueMip);
    if (!renderer.Initialize(size, size)) {
        std::fprintf(stderr, "%s\n", qPrintable(renderer.GetError()));
        return 1;
    }
    renderer.Render(fbo.handle());
    gl->glFinish();
    const double first = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    const auto t1 = clock::now();
    for (int i = 0; i < frames; ++i) {
        // Turn a little every frame, as a drag does.
        renderer.Camera().m_fRotY += 0.01f;
        renderer.Camera().UpdateWorldMatrix();
        renderer.Render(fbo.handle());
    }
    gl->glFinish();
    const double seconds = std::chrono::duration<double>(clock::now() - t1).count();
    std::printf("%.2f %.1f\n", frames / seconds, first);
    renderer.Release();
    return 0;
}
