/*
 * Computes and uploads the constant registers of the dot3 and caustic vertex shaders. Both entry
 * points build their matrices, read light 0 from the device and send the values through a
 * ConstantWriter, whose latched result they return. The dot3 set reads world and view back from
 * the device, while the caustic set takes them from its inputs, so the device's transforms must be
 * current before the dot3 call.
 */
#include "render/TemplateShaderConstants.h"

#include <cmath>

#include "render/DeviceMatrix.h"

namespace gfx = platform::gfx;

namespace {

// Sets registers until one fails; the first failure is the result.
class ConstantWriter {
public:
    explicit ConstantWriter(gfx::Device* device) : m_device(device) {}

    void Set(uint32_t reg, float x, float y, float z, float w)
    {
        const float value[4] = {x, y, z, w};
        Set(reg, value, 1);
    }
    void Set(uint32_t reg, const float* values, uint32_t count)
    {
        if (gfx::Succeeded(m_result))
            m_result = m_device->SetVertexShaderConstant(reg, values, count);
    }
    // The matrix's columns into four registers.
    void SetTransposed(uint32_t reg, const gfx::Matrix& m) { Set(reg, gfx::MatrixTranspose(m).Data(), 4); }
    gfx::Result Result() const { return m_result; }

private:
    gfx::Device* m_device;
    gfx::Result m_result = gfx::kOk;
};

// The inverse, or the identity for a singular matrix.
gfx::Matrix InverseOrIdentity(const gfx::Matrix& m)
{
    gfx::Matrix inverse;
    if (!gfx::MatrixInverse(inverse, nullptr, m))
        return gfx::MatrixIdentity();
    return inverse;
}

gfx::Light LightZero(gfx::Device* device)
{
    gfx::Light light;
    device->GetLight(0, light);
    return light;
}

} // namespace

gfx::Result SetDot3ShaderConstants(gfx::Device* device, const Matrix4& projection)
{
    gfx::Matrix world, view;
    device->GetTransform(gfx::TransformKind::World, world);
    device->GetTransform(gfx::TransformKind::View, view);
    // Vectors are rows, so the left factor applies first: a vertex goes through world and then
    // view.
    const gfx::Matrix worldView = world * view;
    const gfx::Matrix inverseWorldView = InverseOrIdentity(worldView);
    const gfx::Light light = LightZero(device);

    ConstantWriter c(device);
    c.Set(0, 0.0f, 0.0f, 0.0f, 0.0f);
    c.Set(1, 1.0f, 1.0f, 1.0f, 255.0f);
    c.SetTransposed(2, worldView * ToDeviceMatrix(projection));
    c.SetTransposed(6, worldView);
    // Sent untransposed, unlike the matrices around it: dot products with the rows multiply a
    // normal by the inverse transpose, which keeps it perpendicular to its surface under uneven
    // scaling.
    c.Set(10, inverseWorldView.Data(), 3);
    c.SetTransposed(13, world);
    c.Set(18, 0.5f, 0.5f, 0.5f, 0.35f);
    c.Set(21, -light.direction[0], -light.direction[1], -light.direction[2], light.range);
    return c.Result();
}

gfx::Result SetCausticShaderConstants(gfx::Device* device, const CausticShaderInputs& inputs)
{
    const gfx::Matrix world = ToDeviceMatrix(inputs.world), view = ToDeviceMatrix(inputs.view),
                      projection = ToDeviceMatrix(inputs.projection);
    const gfx::Matrix worldView = world * view;
    const gfx::Light light = LightZero(device);
    // The light's direction points away from it, hence the negation: (0, -1, 0), shining down,
    // becomes (0, 1, 0). The object-space copy is normalised because a scaled world changes its
    // length; a scale of 2 would halve it.
    const gfx::Vector3 towardsLight{-light.direction[0], -light.direction[1], -light.direction[2]};
    // (direction, 0) times the inverse world: the direction in object space.
    const gfx::Vector3 objectLight = gfx::Vec3Normalize(gfx::Vec3TransformNormal(towardsLight, InverseOrIdentity(world)));

    float colour[4];
    if (inputs.bumpPass) {
        // White light (1, 1, 1) gives 3 x 2 / 15 = 0.4.
        const float s = (light.diffuse.r + light.diffuse.g + light.diffuse.b) * 2.0f / 15.0f;
        colour[0] = colour[1] = colour[2] = colour[3] = s;
    } else {
        colour[0] = 0.3f * light.diffuse.r;
        colour[1] = 0.3f * light.diffuse.g;
        colour[2] = 0.3f * light.diffuse.b;
        colour[3] = 0.3f;
    }

    ConstantWriter c(device);
    c.Set(0, 0.0f, 0.0f, 0.0f, 0.0f);
    c.Set(1, 1.0f, 0.5f, 0.2f, 0.05f);
    c.SetTransposed(4, worldView * projection);
    c.SetTransposed(8, worldView);
    c.SetTransposed(12, world);
    c.Set(19, objectLight.x, objectLight.y, objectLight.z, 0.0f);
    c.Set(20, towardsLight.x, towardsLight.y, towardsLight.z, 0.0f);
    c.Set(21, colour, 1);
    c.Set(22, 0.0f, 0.0f, 0.0f, 0.0f);
    c.Set(23, 0.5f, inputs.fogEnd, 1.0f / (inputs.fogEnd - 1.0f), 1.0f / 512.0f);
    // The two time terms stay within 0.125 and 0.1 of zero and repeat after 2 pi seconds, about
    // 6.3.
    c.Set(24, 0.0007f, 0.0007f, 0.125f * std::sin(inputs.time), 0.1f * std::cos(inputs.time));
    c.SetTransposed(28, projection);
    return c.Result();
}
