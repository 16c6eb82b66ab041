cbuffer vertex_buffer : register(b0)
{
    row_major float4x4 proj;
};

SamplerState sampler0 : register(s0);
Texture2D texture0 : register(t0);

struct Fragment {
    float4 position : SV_POSITION;
    float4 color : COLOR;
    float2 texcoord : TEXCOORD;
};

Fragment ui_vs(float2 position : POSITION, float2 texcoord : TEXCOORD, float4 color : COLOR)
{
    Fragment fragment;
    fragment.position = mul(float4(position, 0.0, 1.0), proj);
    fragment.color = color;
    fragment.texcoord = texcoord;
    return fragment;
}

float4 ui_ps(Fragment fragment) : SV_TARGET
{
    return fragment.color * texture0.Sample(sampler0, fragment.texcoord);
}
