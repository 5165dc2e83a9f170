/*
 * Compiles the three shader programs from the library's resources and sets the fixed state each
 * drawing pass asks for. Load builds every program before keeping any, Release drops them, and
 * ApplyPassState works on whatever context is current on the calling thread.
 */
#include "render3d/MCVolumeEffect.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <utility>

// Kept outside any namespace, because Q_INIT_RESOURCE cannot be used inside one. Load calls it
// before reading any shader file.
static void InitRender3dResources()
{
    // The shaders live in this static library's resource file.
    Q_INIT_RESOURCE(render3d);
}

namespace {

struct ShaderStage {
    QOpenGLShader::ShaderTypeBit type;
    const char* pszFile;
};

// Builds one program from its stages; false with the text of what failed.
bool BuildProgram(QOpenGLShaderProgram& program, std::initializer_list<ShaderStage> stages, QString& log)
{
    for (const ShaderStage& stage : stages) {
        const QString path = QStringLiteral(":/render3d/shaders/") + QLatin1String(stage.pszFile);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            log = QStringLiteral("%1: not found").arg(path);
            return false;
        }
        if (!program.addShaderFromSourceCode(stage.type, file.readAll())) {
            // A compile error names the file and adds the program's log; a missing file reports
            // its full resource path instead.
            log = QStringLiteral("%1: %2").arg(QLatin1String(stage.pszFile), program.log());
            return false;
        }
    }
    // Bound before linking, so the vertex input inPosition is attribute 0 in every program.
    program.bindAttributeLocation("inPosition", 0);
    if (!program.link()) {
        log = program.log();
        return false;
    }
    return true;
}

} // namespace

MCVolumeEffect::MCVolumeEffect() = default;
MCVolumeEffect::~MCVolumeEffect() = default;

bool MCVolumeEffect::Load()
{
    InitRender3dResources();
    m_strLog.clear();
    auto position = std::make_unique<QOpenGLShaderProgram>();
    auto mip = std::make_unique<QOpenGLShaderProgram>();
    auto iso = std::make_unique<QOpenGLShaderProgram>();
    // The programs are built into locals and kept only if all three link. On failure m_strLog
    // holds the first error, and the member programs stay as they were.
    if (!BuildProgram(*position,
            {{QOpenGLShader::Vertex, "position.vert"}, {QOpenGLShader::Fragment, "position.frag"}}, m_strLog)
        || !BuildProgram(
            *mip, {{QOpenGLShader::Vertex, "position.vert"}, {QOpenGLShader::Fragment, "mip.frag"}}, m_strLog)
        || !BuildProgram(
            *iso, {{QOpenGLShader::Vertex, "iso.vert"}, {QOpenGLShader::Fragment, "iso.frag"}}, m_strLog))
        return false;
    m_pPosition = std::move(position);
    m_pMip = std::move(mip);
    m_pIso = std::move(iso);
    return true;
}

void MCVolumeEffect::Release()
{
    m_pPosition.reset();
    m_pMip.reset();
    m_pIso.reset();
}

void MCVolumeEffect::ApplyPassState(const MCPassState& pass)
{
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    // Clockwise triangles count as front faces, so Back culls the counter-clockwise ones.
    gl->glFrontFace(GL_CW);
    if (pass.cull == MCCull::None) {
        gl->glDisable(GL_CULL_FACE);
    } else {
        gl->glEnable(GL_CULL_FACE);
        gl->glCullFace(pass.cull == MCCull::Back ? GL_BACK : GL_FRONT);
    }
    if (pass.bAdditiveBlend) {
        gl->glEnable(GL_BLEND);
        gl->glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Colour is blended over the target by source alpha, while the target's alpha stays as it
        // is (source factor zero, destination factor one).
        gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    } else {
        gl->glDisable(GL_BLEND);
    }
    if (pass.bDepthTest) {
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_LESS);
        gl->glDepthMask(GL_TRUE);
    } else {
        gl->glDisable(GL_DEPTH_TEST);
        // Depth writes are turned off together with the test, so a pass without the depth test
        // leaves the depth buffer as it was.
        gl->glDepthMask(GL_FALSE);
    }
}
