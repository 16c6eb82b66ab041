#version 450
#extension GL_GOOGLE_include_directive : require

layout(set = 0, binding = 0) uniform sampler2D tex0;
layout(set = 0, binding = 1) uniform sampler2D tex1;
layout(set = 0, binding = 2) uniform sampler2D tex2;

layout(std140, set = 0, binding = 3) uniform cb
{
    float width;
    float height;
    float vp_height;
    float pad0;
    uvec4 effects;
    vec4 levels;
    uint planes;
    uint rotation;
    uint conversion;
    uint pad1;
};

layout(location = 0) in vec2 frag_texcoord;
layout(location = 0) out vec4 fragcolor;

#define float2 vec2
#define float3 vec3
#define float4 vec4
#define SAMPLE texture
#include "video.inc"

void main()
{
    fragcolor = video_color(frag_texcoord);
}
