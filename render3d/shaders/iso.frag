#version 330 core
// IsoPS: six directional lights, each clamped to 0..1 before the sum; opaque.

in vec3 normal;

uniform vec4 vLightDir[6];
uniform vec4 vLightColor[6];

out vec4 outColor;

void main()
{
    vec4 color = vec4(0.0);
    for (int i = 0; i < 6; ++i)
        color += clamp(dot(vLightDir[i].xyz, normal) * vLightColor[i], 0.0, 1.0);
    color.a = 1.0;
    outColor = color;
}
