/*
 * Keeps the world, view and projection matrices of the 3D view in step with mouse drags. The
 * button handlers choose between rotating and zooming. OnMouseMove turns each pixel of movement
 * into a change of angle or camera distance and then rebuilds the matrices.
 */
#include "render3d/MCVolumeCamera.h"

#include <algorithm>
#include <numbers>

namespace {

constexpr float kRadiansPerPixel = 0.01f;

} // namespace

void MCVolumeCamera::SetScales(float x, float y, float z)
{
    m_fScaleX = x;
    m_fScaleY = y;
    m_fScaleZ = z;
}

void MCVolumeCamera::InitMatrices(int w, int h)
{
    m_mTranslate = MatrixTranslation(-0.5f, -0.5f, -0.5f);
    m_mScale = MatrixScaling(m_fScaleX, m_fScaleY, m_fScaleZ);
    m_fRotX = std::numbers::pi_v<float> / 2.0f;
    // The world matrix first moves the unit cube's centre to the origin, then scales, then turns.
    // Only the X quarter turn applies here; the Y and Z angles come in at the next
    // UpdateWorldMatrix.
    m_mWorld = m_mTranslate * m_mScale * MatrixRotationX(m_fRotX);
    UpdateViewMatrix();
    SetViewportSize(w, h);
}

void MCVolumeCamera::SetViewportSize(int w, int h)
{
    // Sizes below 1 count as 1, so a 0 x 0 picture gives aspect 1 rather than a division by zero.
    const float aspect = float(std::max(w, 1)) / float(std::max(h, 1));
    m_mProjection = MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 4.0f, aspect, 0.1f, 100.0f);
}

void MCVolumeCamera::UpdateWorldMatrix()
{
    m_mWorld = m_mTranslate * m_mScale * MatrixRotationX(m_fRotX) * MatrixRotationY(m_fRotY)
        * MatrixRotationZ(m_fRotZ);
}

void MCVolumeCamera::UpdateViewMatrix()
{
    m_mView
        = MatrixLookAtLH({0.0f, 0.0f, m_fCameraZ, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
}

void MCVolumeCamera::OnLButtonDown(MPoint pt)
{
    m_ptLastMouse = pt;
    m_bRotating = true;
    m_bZooming = false;
}

void MCVolumeCamera::OnLButtonUp()
{
    m_bRotating = false;
}

void MCVolumeCamera::OnRButtonDown(MPoint pt)
{
    m_ptLastMouse = pt;
    m_bZooming = true;
    m_bRotating = false;
}

void MCVolumeCamera::OnRButtonUp()
{
    m_bZooming = false;
}

bool MCVolumeCamera::OnMouseMove(MPoint pt)
{
    const int dx = pt.x - m_ptLastMouse.x;
    const int dy = pt.y - m_ptLastMouse.y;
    m_ptLastMouse = pt;
    if (m_bRotating) {
        m_fRotX -= float(dy) * kRadiansPerPixel;
        m_fRotY -= float(dx) * kRadiansPerPixel;
        UpdateWorldMatrix();
        return true;
    }
    if (m_bZooming) {
        // Dragging down 10 pixels moves the camera from -1.5 to -1.6, farther from the origin it
        // looks at.
        m_fCameraZ -= float(dy) * kRadiansPerPixel;
        m_fRotZ -= float(dx) * kRadiansPerPixel;
        UpdateWorldMatrix();
        UpdateViewMatrix();
        return true;
    }
    return false;
}
