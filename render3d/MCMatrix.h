#pragma once

// 4 x 4 float matrices in the 3D window's convention: left-handed, row
// vectors (a point is transformed as p x M), composed left to right, stored
// row by row. The helpers build the same matrices as the usual Direct3D-style
// matrix library: translation, scaling, rotations, a look-at view and a
// perspective projection whose depth runs from 0 at the near plane to 1 at
// the far plane.

struct MMatrix4 {
    float m[4][4] = {};

    const float* Data() const { return &m[0][0]; }
    friend MMatrix4 operator*(const MMatrix4& a, const MMatrix4& b);
};

struct MVector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

MMatrix4 MatrixIdentity();
MMatrix4 MatrixTranslation(float x, float y, float z);
MMatrix4 MatrixScaling(float x, float y, float z);
// Rotations by an angle in radians, clockwise when looking along the axis
// toward the origin (left-handed).
MMatrix4 MatrixRotationX(float angle);
MMatrix4 MatrixRotationY(float angle);
MMatrix4 MatrixRotationZ(float angle);
// The view from eye toward at with the given up direction.
MMatrix4 MatrixLookAtLH(const MVector4& eye, const MVector4& at, const MVector4& up);
// Vertical field of view in radians, aspect = width / height.
MMatrix4 MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
