// The 3D window's drags without a window: angles, camera distance and which
// button ends which drag.
#include <gtest/gtest.h>

#include "render3d/MCVolumeCamera.h"

#include <numbers>

TEST(VolumeCamera, DragsTurnAndZoomByTheHundredthOfARadianPerPixel)
{
    MCVolumeCamera camera;
    camera.InitMatrices(400, 300);
    EXPECT_EQ(camera.m_fRotX, std::numbers::pi_v<float> / 2);
    camera.OnLButtonDown({10, 10});
    EXPECT_TRUE(camera.OnMouseMove({110, 10}));
    EXPECT_EQ(camera.m_fRotY, -1.0f);
    EXPECT_EQ(camera.m_fRotX, std::numbers::pi_v<float> / 2);
    camera.OnLButtonUp();
    EXPECT_FALSE(camera.OnMouseMove({200, 200}));

    camera.OnRButtonDown({0, 0});
    EXPECT_TRUE(camera.OnMouseMove({0, 50}));
    EXPECT_FLOAT_EQ(camera.m_fCameraZ, -2.0f);
    // Releasing the left button does not end the right-button drag.
    camera.OnLButtonUp();
    EXPECT_TRUE(camera.m_bZooming);
    // Pressing either button ends the other's drag.
    camera.OnLButtonDown({0, 50});
    EXPECT_FALSE(camera.m_bZooming);
    EXPECT_TRUE(camera.m_bRotating);

    // New matrices reset the X angle only.
    camera.OnMouseMove({0, 60});
    camera.InitMatrices(400, 300);
    EXPECT_EQ(camera.m_fRotX, std::numbers::pi_v<float> / 2);
    EXPECT_EQ(camera.m_fRotY, -1.0f);
    EXPECT_FLOAT_EQ(camera.m_fCameraZ, -2.0f);
}
