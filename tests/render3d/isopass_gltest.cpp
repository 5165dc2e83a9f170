// The iso pass under Mesa draws the surface's pieces as indexed triangles, each
// distinct vertex's normal computed once in the vertex shader. Its pictures
// must equal, pixel for pixel, those of the effect's plain form: the whole
// triangle list through a pass-through geometry stage that computes the
// normals of every triangle's three vertices (the reference program below).
#include "GlTestContext.h"

#include "render3d/MCIsoSurfaceBuilder.h"
#include "render3d/MCVolumeEffect.h"
#include "render3d/MCVolumeTexture.h"
#include "support/IsoTriangleList.h"

#include <QFile>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

// Both the renderer's picture and the reference are drawn into this kW by kH framebuffer.
constexpr int kW = 160;
constexpr int kH = 120;
// A different size on each axis, so a swapped axis or stride would move the surface in the
// picture.
constexpr int kVolW = 40, kVolH = 36, kVolD = 28;

const char* const kReferenceVertex = R"(#version 330 core
layout(location = 0) in vec3 inPosition;
out vec3 vPosition;
void main()
{
    vPosition = inPosition;
    gl_Position = vec4(inPosition, 1.0);
}
)";

// For each triangle, emits its three vertices and gives each one a normal from central differences
// in the volume texture: one texel step of 1/Max is taken up and down each axis, clamped to [0,
// 1], and the component is 0.1 + (up - down) * 0.9. A flat region (difference 0) gives 0.1; a full
// step from 0 to 1 gives 1.0. Clip z is rewritten as 2z - w, which maps a depth range of [0, w]
// onto OpenGL's [-w, w].
const char* const kReferenceGeometry = R"(#version 330 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec3 vPosition[];
uniform mat4 World;
uniform mat4 View;
uniform mat4 Projection;
uniform sampler3D txVolume;
uniform int MaxX;
uniform int MaxY;
uniform int MaxZ;
out vec3 normal;
float Sample(vec3 q)
{
    return textureLod(txVolume, q, 0.0).r;
}
vec3 CalculateNormals(vec3 p)
{
    vec3 n;
    vec3 q = p;
    q.x = min(p.x + 1.0 / float(MaxX), 1.0);
    float a = Sample(q);
    q.x = max(q.x - 2.0 / float(MaxX), 0.0);
    n.x = 0.1 + (a - Sample(q)) * (1.0 - 0.1);
    q = p;
    q.y = min(p.y + 1.0 / float(MaxY), 1.0);
    a = Sample(q);
    q.y = max(q.y - 2.0 / float(MaxY), 0.0);
    n.y = 0.1 + (a - Sample(q)) * (1.0 - 0.1);
    q = p;
    q.z = min(p.z + 1.0 / float(MaxZ), 1.0);
    a = Sample(q);
    q.z = max(q.z - 2.0 / float(MaxZ), 0.0);
    n.z = 0.1 + (a - Sample(q)) * (1.0 - 0.1);
    return n;
}
void main()
{
    for (int i = 0; i < 3; ++i) {
        normal = CalculateNormals(vPosition[i]);
        vec4 clip = Projection * (View * (World * vec4(vPosition[i], 1.0)));
        gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
        EmitVertex();
    }
    EndPrimitive();
}
)";

// Ripples through the whole volume: a surface with many pieces and normals
// that turn everywhere.
std::vector<float> RippleVolume()
{
    std::vector<float> voxels(size_t(kVolW) * kVolH * kVolD);
    // With x innermost, voxel index i runs x fastest, then y, then z: index = x + kVolW * (y +
    // kVolH * z).
    size_t i = 0;
    for (int z = 0; z < kVolD; ++z)
        for (int y = 0; y < kVolH; ++y)
            for (int x = 0; x < kVolW; ++x)
                voxels[i++] = float(0.5 + 0.25 * std::sin(0.45 * x + 0.2 * z) * std::cos(0.35 * y - 0.1 * x)
                    + 0.2 * std::sin(0.3 * z + 0.15 * y));
    // The sin * cos term spans ±0.25 and the second term ±0.2, so every value lies in [0.05,
    // 0.95].
    return voxels;
}

} // namespace

class IsoPassTest : public QObject {
    Q_OBJECT
private slots:
    // A single context and framebuffer of kW by kH serves every row of the data-driven test.
    void initTestCase() { QVERIFY(m_gl.Create(kW, kH)); }

    void indexedPiecesDrawThePlainTriangleListPicture_data()
    {
        QTest::addColumn<float>("rotX");
        QTest::addColumn<float>("rotY");
        QTest::addColumn<float>("rotZ");
        QTest::addColumn<float>("cameraZ");
        // The start row uses the X angle of pi/2 that InitMatrices gives a fresh camera; the other
        // rows turn about all three axes and move the camera nearer.
        QTest::newRow("start") << float(std::numbers::pi / 2) << 0.0f << 0.0f << -1.5f;
        QTest::newRow("turned") << 0.7f << -1.1f << 0.3f << -1.5f;
        QTest::newRow("near, from below") << -0.4f << 2.6f << -0.8f << -1.1f;
    }
    void indexedPiecesDrawThePlainTriangleListPicture()
    {
        QFETCH(float, rotX);
        QFETCH(float, rotY);
        QFETCH(float, rotZ);
        QFETCH(float, cameraZ);
        const std::vector<float> voxels = RippleVolume();
        const MCIsoVolume volume{voxels.data(), kVolW, kVolH, kVolD};
        MCVolumeRenderer renderer;
        renderer.SetVolume(volume, 0.6f, 0.5f, 0.4f);
        // The reference samples the floats themselves.
        renderer.SetTextureFormat(MCVolumeTexture::Format::kFloat32);
        QVERIFY2(renderer.Initialize(kW, kH), qPrintable(renderer.GetError()));
        renderer.SetTechnique(kTechniqueIso);
        // The renderer gets the surface at kStartIsoValue, and the builder below uses the same
        // value, so both pictures show the same triangles.
        QVERIFY(HandOverIsoSurface(renderer, volume, kStartIsoValue));
        MCVolumeCamera& camera = renderer.Camera();
        // The angles and distance are written straight into the camera fields, and the matrices
        // that both pictures use are then rebuilt from them.
        camera.m_fRotX = rotX;
        camera.m_fRotY = rotY;
        camera.m_fRotZ = rotZ;
        camera.m_fCameraZ = cameraZ;
        camera.UpdateWorldMatrix();
        camera.UpdateViewMatrix();
        const QImage picture = m_gl.Draw(renderer);

        MCIsoSurfaceBuilder builder;
        QVERIFY(builder.Build(volume, kStartIsoValue));
        // More than 20000 vertices, with fewer than half of them distinct, means the indexed draw
        // shares many vertices. The per-vertex normals of the indexed path are therefore really
        // tested against the per-triangle ones.
        QVERIFY(builder.GetVertexCount() > 20000);
        QVERIFY(builder.GetDistinctVertexCount() < builder.GetVertexCount() / 2);
        const QImage reference
            = DrawReference(renderer.Camera(), volume, halvora::test::TriangleList(builder));
        renderer.Release();
        QCOMPARE(picture.size(), reference.size());
        // Equality is exact, pixel for pixel. The requirement that over a tenth of the reference
        // be lit stops two black pictures from passing.
        int nDiffer = 0, nLit = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                nDiffer += picture.pixel(x, y) != reference.pixel(x, y);
                nLit += qRed(reference.pixel(x, y)) > 0;
            }
        QVERIFY(nLit > kW * kH / 10);
        QCOMPARE(nDiffer, 0);
    }

private:
    // The triangle list through the reference program, with the iso pass's
    // state, lights and the volume texture.
    QImage DrawReference(
        const MCVolumeCamera& camera, const MCIsoVolume& volume, const std::vector<MFloat3>& list)
    {
        QOpenGLExtraFunctions* gl = m_gl.context.extraFunctions();
        QOpenGLShaderProgram program;
        QFile fragment(QStringLiteral(":/render3d/shaders/iso.frag"));
        // The reference reuses the renderer's own fragment shader from the resource file. On a
        // read, compile or link failure it returns an empty image, which then fails the size
        // comparison.
        if (!fragment.open(QIODevice::ReadOnly)
            || !program.addShaderFromSourceCode(QOpenGLShader::Vertex, kReferenceVertex)
            || !program.addShaderFromSourceCode(QOpenGLShader::Geometry, kReferenceGeometry)
            || !program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment.readAll())) {
            qWarning("%s", qPrintable(program.log()));
            return {};
        }
        // The binding must be made before link() so that inPosition sits at location 0, the
        // attribute fed by glVertexAttribPointer below.
        program.bindAttributeLocation("inPosition", 0);
        if (!program.link())
            return {};
        // The reference reads the samples themselves: a float texture.
        const std::shared_ptr<MCVolumeTexture> texture = MCVolumeTexture::Acquire(
            std::make_shared<MCFloatVolume>(volume.pVoxels, volume.nWidth, volume.nHeight, volume.nDepth),
            MCVolumeTexture::Format::kFloat32);
        // Upload steps are repeated until UploadStep reports the fill done. If Acquire gives no
        // texture, the loop is skipped and texture 0 is bound.
        while (texture && !texture->UploadStep(64)) { }
        GLuint vao = 0, vbo = 0;
        gl->glGenVertexArrays(1, &vao);
        gl->glBindVertexArray(vao);
        gl->glGenBuffers(1, &vbo);
        gl->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        gl->glBufferData(
            GL_ARRAY_BUFFER, GLsizeiptr(list.size() * sizeof(MFloat3)), list.data(), GL_STATIC_DRAW);
        gl->glEnableVertexAttribArray(0);
        // Tightly packed positions: a stride of one MFloat3 and an offset of 0 into the bound
        // buffer.
        gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MFloat3), nullptr);

        // The reference draws into the same test framebuffer, cleared to opaque black and to depth
        // 1, so its background matches the renderer's.
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_gl.fbo->handle());
        gl->glViewport(0, 0, kW, kH);
        gl->glDepthMask(GL_TRUE);
        gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->glClearDepthf(1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        program.bind();
        // The matrices are passed untransposed (GL_FALSE), in the layout the camera stores them.
        gl->glUniformMatrix4fv(program.uniformLocation("World"), 1, GL_FALSE, camera.m_mWorld.Data());
        gl->glUniformMatrix4fv(program.uniformLocation("View"), 1, GL_FALSE, camera.m_mView.Data());
        gl->glUniformMatrix4fv(
            program.uniformLocation("Projection"), 1, GL_FALSE, camera.m_mProjection.Data());
        // Sampler 0 matches the GL_TEXTURE0 unit the volume texture is bound to below.
        program.setUniformValue("txVolume", 0);
        program.setUniformValue("MaxX", kIsoGridX);
        program.setUniformValue("MaxY", kIsoGridY);
        program.setUniformValue("MaxZ", kIsoGridZ);
        // Six lights along the positive and negative axes, each with the same colour.
        const GLfloat lightDir[6][4]
            = {{0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}};
        GLfloat lightColor[6][4];
        for (auto& color : lightColor) {
            const GLfloat c[4] = {0.7f, 0.75f, 0.4f, 1.0f};
            std::copy(std::begin(c), std::end(c), color);
        }
        gl->glUniform4fv(program.uniformLocation("vLightDir"), 6, &lightDir[0][0]);
        gl->glUniform4fv(program.uniformLocation("vLightColor"), 6, &lightColor[0][0]);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_3D, texture ? texture->GetId() : 0);
        // The renderer's iso-pass state is applied, so depth and blending match the picture under
        // test.
        MCVolumeEffect::ApplyPassState(kIsoPass);
        gl->glDrawArrays(GL_TRIANGLES, 0, GLsizei(list.size()));
        gl->glBindTexture(GL_TEXTURE_3D, 0);
        gl->glDisable(GL_DEPTH_TEST);
        program.release();
        gl->glBindVertexArray(0);
        gl->glDeleteBuffers(1, &vbo);
        gl->glDeleteVertexArrays(1, &vao);
        // Converted to ARGB32 before pixel-by-pixel comparison with the renderer's picture.
        return m_gl.fbo->toImage().convertToFormat(QImage::Format_ARGB32);
    }

    GlTestContext m_gl;
};

QTEST_MAIN(IsoPassTest)
#include "isopass_gltest.moc"
