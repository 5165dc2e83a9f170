#pragma once

// The model and camera of the 3D window and its mouse drags, without a
// window: a left-button drag turns the volume (X by the vertical, Y by the
// horizontal movement, 0.01 radian per pixel), a right-button drag moves the
// camera along z by the vertical and turns about Z by the horizontal movement.
// No limits apply. The matrices follow MCMatrix's convention.

#include "platform/PlatformTypes.h"
#include "render3d/MCMatrix.h"

class MCVolumeCamera {
public:
    // Extent of the volume along each axis (the document's axis scales).
    void SetScales(float x, float y, float z);
    // The start position for a w x h picture: the volume turned a quarter turn
    // about X (the Y and Z angles and the camera z keep their values), seen
    // from (0, 0, camera z) toward the origin.
    void InitMatrices(int w, int h);
    // The projection for a new picture size; angles and camera stay.
    void SetViewportSize(int w, int h);

    // Pressing either button ends the other's drag; a release ends only its own.
    void OnLButtonDown(MPoint pt);
    void OnLButtonUp();
    void OnRButtonDown(MPoint pt);
    void OnRButtonUp();
    // One drag step to pt; true when the matrices changed.
    bool OnMouseMove(MPoint pt);

    void UpdateWorldMatrix();
    void UpdateViewMatrix();

    bool m_bRotating = false;
    bool m_bZooming = false;
    float m_fRotX = 0.0f;
    float m_fRotY = 0.0f;
    float m_fRotZ = 0.0f;
    float m_fCameraZ = -1.5f;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    float m_fScaleZ = 1.0f;
    MPoint m_ptLastMouse;
    MMatrix4 m_mTranslate;
    MMatrix4 m_mScale;
    MMatrix4 m_mWorld;
    MMatrix4 m_mView;
    MMatrix4 m_mProjection;
};
