/*
 * Builds the texture matrix for reflection lookups and restores the device states once the pass is
 * done.
 */
#include "render/EnvironmentPass.h"

#include "platform/gfx/RenderStates.h"

Matrix4 ReflectionTextureMatrix(const Matrix4& view)
{
    // Row vectors meet the view first and the turn second.
    Matrix4 texture = view * Matrix4::RotationY(4.71238898f);
    for (int i = 0; i < 3; ++i) {
        // Row 3 holds the camera's translation, which must not shift a direction; clearing column
        // 3 as well leaves w unchanged.
        texture.m[3][i] = 0.0f;
        texture.m[i][3] = 0.0f;
    }
    texture.m[3][3] = 1.0f;
    return texture;
}

void EndEnvironmentPass(gfx::Device* device)
{
    using gfx::RenderState;
    using gfx::TextureStageState;
    device->SetTextureStageState(0, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, 0u);
    device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, gfx::TextureTransformFlags::Disable);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::DepthWriteEnable, true);
}
