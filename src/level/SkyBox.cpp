/*
 * Draws a level's sky as a cube of six textured faces centred on the camera. CreateDeviceObjects
 * finds the level description, fills one vertex buffer with the cube and copies the six material
 * indices of the chosen sky record. Render draws nothing until that buffer exists; it then draws
 * face by face and puts back the scene's view matrix and the depth, clip plane and addressing
 * states it changed. ReleaseDeviceObjects drops the buffer, after which the objects must be
 * created again before the sky shows.
 */
#include "level/SkyBox.h"

#include <cstring>
#include <string>

#include "core/ErrorReport.h"
#include "level/LevelDescription.h"
#include "level/LevelGeometry.h"
#include "platform/gfx/RenderStates.h"
#include "platform/gfx/VertexFormat.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

// The members must follow kVertexFormat: 12 bytes of position, 4 of colour and 8 of texture
// coordinates make 24, and the unused 8 fill the stride of 32.
struct SkyVertex {
    float x, y, z;
    uint32_t diffuse;
    float u, v;
    uint32_t unused[2];
};
static_assert(sizeof(SkyVertex) == qimSkyBox::kVertexStride);

// Unit-cube corners and texture coordinates, four per face as a strip.
const float kCube[qimSkyBox::kVertexCount][5] = {
    {-1, -1, -1, 1, 1}, {-1, 1, -1, 1, 0}, {-1, -1, 1, 0, 1}, {-1, 1, 1, 0, 0}, // left
    {1, -1, 1, 1, 1},   {1, 1, 1, 1, 0},   {1, -1, -1, 0, 1}, {1, 1, -1, 0, 0}, // right
    {1, 1, 1, 0, 1},    {-1, 1, 1, 1, 1},  {1, 1, -1, 0, 0},  {-1, 1, -1, 1, 0}, // top
    {1, -1, 1, 0, 0},   {1, -1, -1, 0, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 1, 1}, // bottom
    {-1, -1, 1, 1, 1},  {-1, 1, 1, 1, 0},  {1, -1, 1, 0, 1},  {1, 1, 1, 0, 0}, // front
    {-1, -1, -1, 0, 1}, {1, -1, -1, 1, 1}, {-1, 1, -1, 0, 0}, {1, 1, -1, 1, 0}, // back
};
// Scales the corners to -100 and 100, so the faces lie 100 units from the camera and the corners
// about 173. With depth off this does not decide what covers the sky, but it must fit between the
// near and far planes.
constexpr float kCubeSize = 100.0f;

// Thrown and caught inside CreateDeviceObjects. The text points to string literals, so nothing has
// to be freed.
struct SkyBoxError {
    const char* text;
};

} // namespace

qimSkyBox::qimSkyBox(int32_t index) : m_index(index) {}

qimSkyBox::~qimSkyBox()
{
    ReleaseDeviceObjects();
}

bool qimSkyBox::InitialUpdate(qimScene* /*scene*/, CLoadedLevel* level)
{
    m_level = level;
    return true;
}

bool qimSkyBox::Update(qimScene* /*scene*/)
{
    return true;
}

bool qimSkyBox::ReleaseDeviceObjects()
{
    m_vertexBuffer = nullptr;
    return true;
}

CLevelDescription* qimSkyBox::FindDescription(qimScene* scene) const
{
    // The owning level's description, so a level loaded in the background or re-created
    // after a device reset shows its own sky.
    if (m_level) {
        // Once an owning level is set there is no fallback: without geometry the result is null,
        // and the current level's sky is not shown in its place.
        CLevelData* geometry = m_level->GetGeometry();
        return geometry ? geometry->GetLevelDescription() : nullptr;
    }
    return GetCurrentLevelData(scene);
}

bool qimSkyBox::CreateDeviceObjects(gfx::Device* device, qimScene* scene)
{
    ReleaseDeviceObjects();
    if (!device)
        return false;
    try {
        CLevelDescription* description = FindDescription(scene);
        if (!description)
            throw SkyBoxError{"Cant' get level description!\n"};
        // A level without this sky is no error: the call succeeds without a buffer and Render
        // returns 0. The negative test has to precede the cast, which would turn -1 into a huge
        // index.
        if (m_index < 0 || static_cast<uint32_t>(m_index) >= description->skyBoxCount || !description->skyBoxes)
            return true;
        if (gfx::Failed(device->CreateVertexBuffer(kVertexCount * kVertexStride, gfx::kUsageWriteOnly, kVertexFormat,
                                                   gfx::Pool::Default, m_vertexBuffer)))
            throw SkyBoxError{"Can't create vertex buffer for sky box"};
        if (scene)
            scene->AddNamedObject("qimSkyBox", m_vertexBuffer.Get());
        void* data = nullptr;
        if (gfx::Failed(m_vertexBuffer->Lock(0, kVertexCount * kVertexStride, &data, 0)) || !data)
            throw SkyBoxError{"Can't lock vertex buffer for skybox"};
        auto* vertices = static_cast<SkyVertex*>(data);
        for (uint32_t i = 0; i < kVertexCount; ++i) {
            vertices[i] = SkyVertex{kCube[i][0] * kCubeSize, kCube[i][1] * kCubeSize, kCube[i][2] * kCubeSize,
                                    0xFFFFFFFFu, kCube[i][3], kCube[i][4], {0, 0}};
        }
        m_vertexBuffer->Unlock();
        const KRV_SKYBOX_T& record = description->skyBoxes[m_index];
        // The order has to match the faces in kCube, because Render pairs material n with the four
        // vertices from n * 4.
        const uint16_t materials[6] = {record.left, record.right, record.top, record.bottom, record.front, record.back};
        std::memcpy(m_materials, materials, sizeof m_materials);
        return true;
    } catch (const SkyBoxError& error) {
        DebugPrint("qimLib: %s\n", error.text);
    } catch (...) {
        DebugPrint("qimLib: General sky box reseting error\n");
    }
    // Both handlers end here, so a buffer that was created but could not be locked is dropped and
    // Render cannot draw its undefined contents.
    ReleaseDeviceObjects();
    return false;
}

int32_t qimSkyBox::Render(gfx::Device* device, qimScene* scene)
{
    if (!m_vertexBuffer || !device || !scene)
        return 0;
    const Matrix4 view = scene->GetMatrix(1);
    Matrix4 rotation = view;
    // Without its translation the view keeps the cube centred on the camera, so the sky turns but
    // gets no nearer.
    rotation.SetTranslation(Vec3(0.0f, 0.0f, 0.0f));
    scene->SetMatrix(1, rotation);
    scene->SetMatrix(0, Matrix4::Identity());
    scene->SetTransforms(device);
    // Put back before the early return below, so a failure cannot leave the scene with the
    // rotation-only view.
    scene->SetMatrix(1, view);

    if (gfx::Failed(device->SetVertexShader(kVertexFormat)) ||
        gfx::Failed(device->SetStreamSource(0, m_vertexBuffer.Get(), kVertexStride)))
        return -1;
    uint32_t clipPlanes = 0, depth = 0, addressU = 0, addressV = 0;
    device->GetRenderState(gfx::RenderState::ClipPlaneEnable, clipPlanes);
    device->GetRenderState(gfx::RenderState::DepthEnable, depth);
    device->SetRenderState(gfx::RenderState::ClipPlaneEnable, 0);
    device->SetRenderState(gfx::RenderState::DepthEnable, 0);
    device->GetTextureStageState(0, gfx::TextureStageState::AddressU, addressU);
    device->GetTextureStageState(0, gfx::TextureStageState::AddressV, addressV);
    // Clamping keeps texture filtering from blending in the opposite edge of the image, which
    // would show as seams along the cube's edges.
    const auto clamp = static_cast<uint32_t>(gfx::TextureAddress::Clamp);
    device->SetTextureStageState(0, gfx::TextureStageState::AddressU, clamp);
    device->SetTextureStageState(0, gfx::TextureStageState::AddressV, clamp);
    for (uint32_t face = 0; face < 6; ++face) {
        const uint16_t material = m_materials[face];
        scene->SetStageTexture(device, material == 0xFFFF ? CRenderQueue::kNoMaterial : material, 0, false, 0);
        // Four vertices make a strip of two triangles, so face 2 starts at vertex 8.
        device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, face * 4, 2);
    }
    device->SetRenderState(gfx::RenderState::DepthEnable, depth);
    device->SetTextureStageState(0, gfx::TextureStageState::AddressU, addressU);
    device->SetTextureStageState(0, gfx::TextureStageState::AddressV, addressV);
    device->SetRenderState(gfx::RenderState::ClipPlaneEnable, clipPlanes);
    return 12;
}
