#pragma once

// The volume rendering effect: the GLSL programs of the two techniques,
// compiled from the program's resources, and the state of each pass.
//
// "RenderMIP" has three passes over the unit cube: P0 writes the entry point
// of every pixel's ray (back faces culled) into the front target, P1 its exit
// point (front faces culled) into the back target, P2 marches from entry to
// exit and keeps the largest sample at or above the limit, blended over the
// picture. "RenderISO" draws the iso-surface triangles in one pass, with each
// vertex's normal computed from the volume in the vertex shader (once per
// vertex shared by several triangles) and six lights.
// Front faces are clockwise on the screen.

#include <QString>

#include <memory>

class QOpenGLContext;
class QOpenGLShaderProgram;

enum MCTechnique : int {
    kTechniqueNone = 0,
    kTechniqueMip = 1, // "RenderMIP"
    kTechniqueIso = 2, // "RenderISO"
};

// The iso value a window starts with (its slider in the middle).
inline constexpr float kStartIsoValue = 0.5f;

enum class MCCull { None, Back, Front };

// The fixed-function state of one pass. Additive blending is colour = source
// x source alpha + destination x (1 - source alpha); the picture's alpha is
// kept (it is cleared to 1), so the picture stays opaque.
struct MCPassState {
    const char* pszName;
    MCCull cull;
    bool bAdditiveBlend;
    bool bDepthTest;
};

inline constexpr MCPassState kMipPasses[3] = {
    {"P0", MCCull::Back, false, false},
    {"P1", MCCull::Front, false, false},
    {"P2", MCCull::Back, true, true},
};
inline constexpr MCPassState kIsoPass = {"P0", MCCull::None, false, true};

class MCVolumeEffect {
public:
    MCVolumeEffect();
    ~MCVolumeEffect();
    MCVolumeEffect(const MCVolumeEffect&) = delete;
    MCVolumeEffect& operator=(const MCVolumeEffect&) = delete;

    // Compiles and links the three programs in the current context; false with
    // the compiler's text in GetLog().
    bool Load();
    const QString& GetLog() const { return m_strLog; }
    // Deletes the programs (the context that built them current).
    void Release();

    QOpenGLShaderProgram* PositionProgram() const { return m_pPosition.get(); } // P0, P1
    QOpenGLShaderProgram* MipProgram() const { return m_pMip.get(); } // P2
    QOpenGLShaderProgram* IsoProgram() const { return m_pIso.get(); }

    // Sets culling, blending and depth test of a pass in the current context.
    static void ApplyPassState(const MCPassState& pass);

private:
    std::unique_ptr<QOpenGLShaderProgram> m_pPosition;
    std::unique_ptr<QOpenGLShaderProgram> m_pMip;
    std::unique_ptr<QOpenGLShaderProgram> m_pIso;
    QString m_strLog;
};
