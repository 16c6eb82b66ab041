// RGB to limited-range BT.709 YUV. The sampler slot stays empty, which means linear filtering and clamped addressing.

SamplerState source_sampler : register(s0);
Texture2D source : register(t0);

struct Fragment {
    float4 position : SV_POSITION;
    float2 texcoord : TEXCOORD;
    float flip : COLOR;
};

Fragment pipeline_vs(float2 position : POSITION, float2 texcoord : TEXCOORD, float flip : COLOR)
{
    Fragment fragment;
    fragment.position = float4(position, 0.0, 1.0);
    fragment.texcoord = float2(texcoord.x, flip > 0.0 ? 1.0 - texcoord.y : texcoord.y);
    fragment.flip = flip;
    return fragment;
}

float luma_ps(Fragment fragment) : SV_TARGET
{
    float3 rgb = source.Sample(source_sampler, fragment.texcoord).rgb;
    return dot(rgb, float3(0.183, 0.614, 0.062)) + 0.0625;
}

// The chroma plane fills only the viewport's top left quarter. Doubling the coordinate spreads it over the whole
// source and lands between four texels, which the filter then averages.
float2 chroma_ps(Fragment fragment) : SV_TARGET
{
    float2 texcoord = 2.0 * fragment.texcoord - float2(0.0, fragment.flip > 0.0 ? 1.0 : 0.0);
    float3 rgb = source.Sample(source_sampler, texcoord).rgb;
    return float2(dot(rgb, float3(-0.101, -0.339, 0.439)), dot(rgb, float3(0.439, -0.399, -0.040))) + 0.5;
}

float4 copy_ps(Fragment fragment) : SV_TARGET
{
    return source.Sample(source_sampler, fragment.texcoord);
}
