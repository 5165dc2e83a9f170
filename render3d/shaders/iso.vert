#version 330 core
// IsoVS with the pass-through geometry stage's work: each vertex gets its
// normal from the volume around its untransformed position, then is
// transformed for the picture. The normal depends on the position alone, so a
// vertex shared by several triangles is computed once for all of them.

layout(location = 0) in vec3 inPosition;

uniform mat4 World;
uniform mat4 View;
uniform mat4 Projection;
uniform sampler3D txVolume;
uniform int MaxX;
uniform int MaxY;
uniform int MaxZ;
// A texel times this is the normalised sample (16-bit levels), or 1.
uniform float SampleScale;

out vec3 normal;

float Sample(vec3 q)
{
    return textureLod(txVolume, q, 0.0).r * SampleScale;
}

// The difference of the samples one grid step ahead and behind (kept inside
// 0..1), not normalised.
vec3 CalculateNormals(vec3 p)
{
    vec3 n;
    vec3 q = p;
    q.x = min(p.x + 1.0 / float(MaxX), 1.0);
    float a = Sample(q);
    q.x = max(q.x - 2.0 / float(MaxX), 0.0);
    n.x = 0.1 + (a - Sample(q)) * (1.0 - 0.1);

    q = p;
    q.y = min(p.y + 1.0 / float(MaxY), 1.0);
    a = Sample(q);
    q.y = max(q.y - 2.0 / float(MaxY), 0.0);
    n.y = 0.1 + (a - Sample(q)) * (1.0 - 0.1);

    q = p;
    q.z = min(p.z + 1.0 / float(MaxZ), 1.0);
    a = Sample(q);
    q.z = max(q.z - 2.0 / float(MaxZ), 0.0);
    n.z = 0.1 + (a - Sample(q)) * (1.0 - 0.1);
    return n;
}

void main()
{
    normal = CalculateNormals(inPosition);
    vec4 clip = Projection * (View * (World * vec4(inPosition, 1.0)));
    // The projection gives depth 0..w; OpenGL clips to -w..w.
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
}
