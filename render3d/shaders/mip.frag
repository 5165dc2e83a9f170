#version 330 core
// MipPS: the maximum-intensity ray march from the entry point (front target)
// toward the exit point (back target) of this pixel.

in vec3 texC;

uniform sampler2D txFront;
uniform sampler2D txBack;
uniform sampler3D txVolume;
uniform vec3 StepSize;
uniform int Iterations;
uniform vec3 limit;
// A texel times this is the normalised sample (16-bit levels), or 1.
uniform float SampleScale;

out vec4 outColor;

void main()
{
    // The position targets have the picture's size: this pixel's texel.
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec3 front = texelFetch(txFront, pixel, 0).xyz;
    vec3 back = texelFetch(txBack, pixel, 0).xyz;
    vec3 span = back - front;
    float len = length(span);
    // At the outline entry and exit meet: one sample, no direction.
    vec3 stepv = len > 0.0 ? (span / len) * StepSize : vec3(0.0);
    int count = len > 0.0 ? Iterations : 1;
    // Half a voxel below 0 every linear sample reads only the zero border, and
    // a zero never raises the maximum: the march may end there.
    vec3 lowest = -0.5 / vec3(textureSize(txVolume, 0));

    vec3 p = front;
    float r = 0.0;
    for (int i = 0; i < count; ++i) {
        float s = textureLod(txVolume, p, 0.0).r * SampleScale;
        if (s >= limit.x)
            r = max(r, s);
        p += stepv;
        if (any(greaterThan(p, vec3(1.0))) || any(lessThan(p, lowest)))
            break;
    }
    outColor = vec4(r);
}
