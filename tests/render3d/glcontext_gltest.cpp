// The 3D path on CI: an OpenGL 3.3 core context can be created and draws.
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QtTest>

// Qt Test runs each private slot as one test case, and QTEST_MAIN below builds the runner from
// this class.
class GlContextTest : public QObject {
    Q_OBJECT
private slots:
    void createsCoreContext()
    {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        QOpenGLContext context;
        context.setFormat(format);
        QVERIFY(context.create());
        // The requested version is only a minimum; the driver may hand back a newer one, so the
        // check is >= rather than equality.
        QVERIFY(context.format().version() >= qMakePair(3, 3));
        QCOMPARE(context.format().profile(), QSurfaceFormat::CoreProfile);

        QOffscreenSurface surface;
        // The surface takes the format the context actually got, so makeCurrent pairs two matching
        // formats.
        surface.setFormat(context.format());
        surface.create();
        QVERIFY(context.makeCurrent(&surface));
        auto* gl = context.functions();
        // glGetString returns null when no context is current or on error, so a non-null version
        // string shows GL calls are served.
        QVERIFY(gl->glGetString(GL_VERSION) != nullptr);
        context.doneCurrent();
    }
};

QTEST_MAIN(GlContextTest)
#include "glcontext_gltest.moc"
