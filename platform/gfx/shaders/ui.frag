#version 450

layout(set = 0, binding = 0) uniform sampler2D tex;

layout(location = 0) in vec2 frag_uv;
layout(location = 1) in vec4 frag_col;
layout(location = 0) out vec4 fragcolor;

void main()
{
    fragcolor = frag_col * texture(tex, frag_uv);
}
