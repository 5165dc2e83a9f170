#version 330 core
// IsoVS: the iso-surface vertex as it is, in volume coordinates.

layout(location = 0) in vec3 inPosition;

out vec3 vPosition;

void main()
{
    vPosition = inPosition;
    gl_Position = vec4(inPosition, 1.0);
}
