/*
 * Builds the matrices declared in MCMatrix.h with plain float arithmetic. Each builder starts from
 * a zeroed or identity matrix and writes only its own entries. The three-component helpers use x,
 * y and z and ignore w.
 */
#include "render3d/MCMatrix.h"

#include <cmath>

namespace {

MVector4 Normalize3(const MVector4& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector comes back unchanged, so a look-at with eye equal to at gets zero axes
    // instead of a division by zero.
    return length > 0.0f ? MVector4{v.x / length, v.y / length, v.z / length, 0.0f} : v;
}

MVector4 Cross3(const MVector4& a, const MVector4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float Dot3(const MVector4& a, const MVector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

// Row i of a times column j of b. With row vectors, p x (a x b) applies a first, so Translation *
// Scaling translates and then scales.
MMatrix4 operator*(const MMatrix4& a, const MMatrix4& b)
{
    MMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

MMatrix4 MatrixIdentity()
{
    MMatrix4 r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

MMatrix4 MatrixTranslation(float x, float y, float z)
{
    MMatrix4 r = MatrixIdentity();
    // The offset sits in the bottom row, where a row vector's w of 1 picks it up.
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

MMatrix4 MatrixScaling(float x, float y, float z)
{
    MMatrix4 r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    r.m[3][3] = 1.0f;
    return r;
}

MMatrix4 MatrixRotationX(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    MMatrix4 r = MatrixIdentity();
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

MMatrix4 MatrixRotationY(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    MMatrix4 r = MatrixIdentity();
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

MMatrix4 MatrixRotationZ(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    MMatrix4 r = MatrixIdentity();
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

MMatrix4 MatrixLookAtLH(const MVector4& eye, const MVector4& at, const MVector4& up)
{
    const MVector4 zaxis = Normalize3({at.x - eye.x, at.y - eye.y, at.z - eye.z, 0.0f});
    // x = up cross z and y = z cross x form a left-handed orthonormal basis. y needs no
    // normalizing because z and x are unit length and perpendicular.
    const MVector4 xaxis = Normalize3(Cross3(up, zaxis));
    const MVector4 yaxis = Cross3(zaxis, xaxis);
    MMatrix4 r;
    r.m[0][0] = xaxis.x;
    r.m[1][0] = xaxis.y;
    r.m[2][0] = xaxis.z;
    r.m[0][1] = yaxis.x;
    r.m[1][1] = yaxis.y;
    r.m[2][1] = yaxis.z;
    r.m[0][2] = zaxis.x;
    r.m[1][2] = zaxis.y;
    r.m[2][2] = zaxis.z;
    // The last row moves the eye to the origin: each entry is minus the eye's projection on that
    // axis.
    r.m[3][0] = -Dot3(xaxis, eye);
    r.m[3][1] = -Dot3(yaxis, eye);
    r.m[3][2] = -Dot3(zaxis, eye);
    r.m[3][3] = 1.0f;
    return r;
}

MMatrix4 MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    MMatrix4 r;
    r.m[0][0] = xScale;
    r.m[1][1] = yScale;
    // After division by w, depth maps near to 0 and far to 1. With near 0.1 and far 100, m22 is
    // about 1.001 and m32 about -0.1001, so z = 0.1 gives 0 and z = 100 gives 100 / 100 = 1.
    r.m[2][2] = zFar / (zFar - zNear);
    // Copies view z into w for the perspective divide.
    r.m[2][3] = 1.0f;
    r.m[3][2] = -zNear * zFar / (zFar - zNear);
    return r;
}
