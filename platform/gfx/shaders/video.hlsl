cbuffer VS_CONSTANT_BUFFER : register(b0)
{
    float width;
    float height;
    float vp_height;
    float pad0;
    uint4 effects;
    float4 levels;
    uint planes;
    uint rotation;
    uint conversion;
    uint pad1;
};

SamplerState ss : register(s0);
Texture2D tex0 : register(t0);
Texture2D tex1 : register(t1);
Texture2D tex2 : register(t2);

#define SAMPLE(plane, uv) plane.Sample(ss, uv)
#include "video.inc"

struct Fragment {
    float4 position : SV_POSITION;
    float2 texcoord : TEXCOORD;
};

Fragment video_vs(float2 position : POSITION, float2 texcoord : TEXCOORD)
{
    Fragment fragment;
    fragment.position = float4(position, 0.0, 1.0);
    fragment.texcoord = texcoord;
    return fragment;
}

float4 video_ps(Fragment fragment) : SV_TARGET
{
    return video_color(fragment.texcoord);
}
