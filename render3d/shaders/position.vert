#version 330 core
// PositionVS: the unit cube in volume coordinates, transformed for the picture.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexCoord; // part of the cube's vertex format; not read

uniform mat4 World;
uniform mat4 View;
uniform mat4 Projection;

out vec3 texC;

void main()
{
    // The matrices are stored row by row for row vectors: as column-major
    // uniforms they are transposed, so M * v here is v x M.
    vec4 clip = Projection * (View * (World * vec4(inPosition, 1.0)));
    texC = inPosition;
    // The projection gives depth 0..w; OpenGL clips to -w..w.
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
}
