#version 330 core
// PositionPS: the volume coordinate of the cube face drawn at this pixel.

in vec3 texC;
out vec4 outColor;

void main()
{
    outColor = vec4(texC, 1.0);
}
