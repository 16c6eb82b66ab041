#include "host/capture/d3d11_state.h"

void d3d11_state_save(ID3D11DeviceContext *context, D3D11SavedState &state)
{
    context->RSGetViewports(&state.viewport_count, state.viewports);
    context->RSGetState(state.rasterizer_state.put());
    context->OMGetBlendState(state.blend_state.put(), state.blend_factor, &state.sample_mask);
    context->OMGetDepthStencilState(state.depth_stencil_state.put(), &state.stencil_reference);
    context->OMGetRenderTargets(1, state.render_target.put(), state.depth_target.put());
    context->PSGetShaderResources(0, 1, state.resource.put());
    context->PSGetSamplers(0, 1, state.sampler.put());
    context->PSGetShader(state.pixel.shader.put(), state.pixel.instances, &state.pixel.instance_count);
    context->VSGetShader(state.vertex.shader.put(), state.vertex.instances, &state.vertex.instance_count);
    context->IAGetPrimitiveTopology(&state.topology);
    context->IAGetIndexBuffer(state.index_buffer.put(), &state.index_format, &state.index_offset);
    context->IAGetVertexBuffers(0, 1, state.vertex_buffer.put(), &state.vertex_stride, &state.vertex_offset);
    context->IAGetInputLayout(state.input_layout.put());
}

void d3d11_state_restore(ID3D11DeviceContext *context, const D3D11SavedState &state)
{
    context->RSSetViewports(state.viewport_count, state.viewports);
    context->RSSetState(state.rasterizer_state);
    context->OMSetBlendState(state.blend_state, state.blend_factor, state.sample_mask);
    context->OMSetDepthStencilState(state.depth_stencil_state, state.stencil_reference);
    context->OMSetRenderTargets(1, state.render_target.address(), state.depth_target);
    context->PSSetShaderResources(0, 1, state.resource.address());
    context->PSSetSamplers(0, 1, state.sampler.address());
    context->PSSetShader(state.pixel.shader, state.pixel.instances, state.pixel.instance_count);
    context->VSSetShader(state.vertex.shader, state.vertex.instances, state.vertex.instance_count);
    context->IASetPrimitiveTopology(state.topology);
    context->IASetIndexBuffer(state.index_buffer, state.index_format, state.index_offset);
    context->IASetVertexBuffers(0, 1, state.vertex_buffer.address(), &state.vertex_stride, &state.vertex_offset);
    context->IASetInputLayout(state.input_layout);
}
