#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "env/ChoppyOceanSpectrum.h"
#include "env/RippleGrid.h"
#include "env/WaterSurfaceMesh.h"
#include "platform/gfx/Device.h"
#include "scene/SceneObject.h"

class qimTexture;
struct MaterialDesc;
// State of the water's drawing passes, owned through qimWater (WaterRender.cpp).
struct WaterRenderState;

// The sea of a level: a periodic FFT ocean laid out as a grid that follows the camera,
// with optional ripples and foam. Owned by the level without being listed in it.
class qimWater : public CSceneObject {
public:
    static constexpr int32_t kBumpFrameCount = 26;
    static constexpr int32_t kSaveBumpFrameCount = 31;
    static constexpr int32_t kMinLog2Size = 2;
    static constexpr int32_t kMaxLog2Size = 8; // 16-bit strip indices

    qimWater(int32_t first = 0, int32_t second = 1);
    ~qimWater() override;

    bool ReleaseDeviceObjects() override;
    bool CreateDeviceObjects(gfx::Device* device, qimScene* scene) override;
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    int32_t Render(gfx::Device* device, qimScene* scene) override;
    void OnCommand(qimScene* scene, int32_t code, void* data) override;

    virtual void RenderGodRays(gfx::Device* device, qimScene* scene);
    // Draws the mirrored scene into the reflection texture; answers the triangles drawn.
    int32_t RenderReflection(gfx::Device* device, qimScene* scene);

    // Discards the current ocean and builds a new one. False, keeping the current one, for
    // a grid exponent outside [2, 8], a world scale <= 0 or other unusable numbers.
    bool Init(float lambda, int32_t log2Size, float amplitude, float windX, float windZ, float lengthX,
              float lengthZ, float heightRange, float worldScale, bool indexTable, bool ripples);
    bool IsInitialised() const { return m_spectrum != nullptr; }

    // The frame moves the plane every frame (to 0, or to the floor under the camera)
    // unless the level script gave the water its own height: then the plane stays
    // there and the surface is drawn at it.
    void SetLevel(float height)
    {
        if (!m_ownLevel)
            m_waterLevel = height;
    }
    void SetOwnLevel(float height)
    {
        m_waterLevel = height;
        m_ownLevel = true;
    }
    bool HasOwnLevel() const { return m_ownLevel; }
    float GetWaterLevel() const { return m_waterLevel; }
    // Height the surface's waves ride on: the own level, else 0.
    float GetSurfaceBase() const { return m_ownLevel ? m_waterLevel : 0.0f; }
    // Height of the last surface vertex in the cell under the point's x/z; 0 before Init.
    float GetHeightAt(const Vec3& point) const;
    // (column, row) of the vertex index table for the cell under (x, z); (0, 0) without it.
    void GetVertexIndexAt(float x, float z, int32_t& column, int32_t& row) const;
    // The console/script name of the vertex index query.
    void GetDisplacementAt(float x, float z, int32_t& dx, int32_t& dz) const { GetVertexIndexAt(x, z, dx, dz); }

    // Rebuilds the surface mesh around the scene's camera with heights scaled by
    // (top - bottom) * 0.01. False before Init or while a build is running (a foam hook
    // that reaches the water again).
    bool BuildSurface(qimScene* scene, float bottom, float top);

    CRippleGrid* GetRippleGrid() const { return m_rippleGrid.get(); }
    const CChoppyOceanSpectrum* GetSpectrum() const { return m_spectrum.get(); }
    const WaterSurfaceMesh& GetMesh() const { return m_mesh; }
    const WaterCellTables& GetCells() const { return m_cells; }
    WaterCellTables& GetCells() { return m_cells; }
    float GetHeightRange() const { return m_heightRange; }
    float GetWorldScale() const { return m_worldScale; }
    float GetCellSize() const;
    bool IsCameraAboveSurface() const { return m_cameraAbove; }
    bool IsUnderwater() const { return m_underwater != 0; }
    // Whether the last frame drew the surface's three images in one shaded pass.
    bool IsSurfaceOnePass() const { return m_surfaceOnePass; }
    // Whether the highlight image in use is known to be black (no sun or planet in it):
    // the one pass then leaves it out.
    bool IsHighlightEmpty() const { return m_highlightEmpty; }
    // Whether, from `eye`, the surface as the last frame drew it (opaque, seen from
    // above) hides everything below `height`.
    bool HidesBelow(const Vec3& eye, float& height) const
    {
        height = m_hiddenBelow;
        return m_hidesBelow && eye.y > GetHeightAt(eye);
    }
    gfx::Texture* GetBlurredReflection() const { return m_blurredReflection.Get(); }
    gfx::VertexBuffer* GetScreenQuad() const { return m_screenQuad.Get(); }
    const gfx::Ref<gfx::Texture>& GetBumpFrame(int32_t index) const { return m_bumpFrames[index]; }

    // Fold detection on the foam timers for a frame of dt seconds with FOAM_BUBBLES = b.
    void DetectFolds(float dt, float bubbles);
    // "savebump": 31 height frames of a fresh spectrum under folder/.
    bool SaveBumpFrames(const std::string& folder, float wind, float scale, float min, float timestep) const;

private:
    void FreeOcean();
    void ReleaseSurfaceBuffers();
    // The foam pass's triangle list in its index buffer, set on the device (none when no
    // triangle has foam); false when the buffer cannot be had.
    bool PrepareFoamIndices(gfx::Device* device, uint32_t& triangles);
    bool BuildSurfaceMeshAt(const Vec3& camera, float bottom, float top, qimScene* scene, bool allocate);
    // The reflection blurred into the blurred image, when there is one.
    void RefreshBlur(gfx::Device* device, qimScene* scene);
    // Frees H31's render state (WaterRender.cpp).
    static void DeleteRenderState(WaterRenderState* state);

    // Reflection passes.
    uint32_t m_reflectInterval = 0;
    uint32_t m_parity = 0;
    float m_nextTurn = 0.0f; // scene time of the images' next turn

    std::unique_ptr<CRippleGrid> m_rippleGrid;
    bool m_cameraAbove = true;
    uint8_t m_underwater = 0;
    bool m_surfaceOnePass = false;
    bool m_highlightEmpty = false;
    bool m_hidesBelow = false;
    float m_hiddenBelow = 0.0f;

    gfx::Ref<gfx::Texture> m_bumpTexture; // "WaterBump"
    gfx::Ref<gfx::Texture> m_reflection;
    gfx::Ref<gfx::Texture> m_blurredReflection; // "WaterBlur"
    gfx::Ref<gfx::Texture> m_refraction;
    gfx::Ref<gfx::Texture> m_highlight;
    gfx::Ref<gfx::VertexBuffer> m_screenQuad; // x, y, z, u, v
    bool m_blurInOnePass = false;             // the device's stages allow it

    float m_waterLevel = 0.0f;
    bool m_ownLevel = false;
    MaterialDesc* m_material1 = nullptr;
    MaterialDesc* m_material2 = nullptr;
    float m_heightRange = 300.0f;
    float m_worldScale = 300.0f;

    std::unique_ptr<CChoppyOceanSpectrum> m_spectrum;
    WaterSurfaceMesh m_mesh;
    WaterCellTables m_cells;
    bool m_building = false;

    qimTexture* m_oceanTexture = nullptr;
    qimTexture* m_foamTexture = nullptr;
    std::array<gfx::Ref<gfx::Texture>, kBumpFrameCount> m_bumpFrames;
    gfx::Ref<gfx::VertexBuffer> m_surfaceVB; // 36-byte vertices
    gfx::Ref<gfx::IndexBuffer> m_surfaceIB;  // 16-bit
    gfx::Ref<gfx::IndexBuffer> m_foamIB;     // 16-bit list, refilled every frame
    std::vector<uint8_t> m_foamy;            // per surface vertex: foam shows there
    std::vector<uint16_t> m_foamIndices;

    WaterRenderState* m_renderState = nullptr;
};

// Whether the water's alternating images take a turn at scene time `now` (seconds); moves
// `nextTurn` on when they do. At 30 frames a second or fewer every frame has one; faster,
// turns come 30 times a second, so each image is still redrawn 15 times a second.
bool TakeWaterImageTurn(float now, float& nextTurn);
// Eight stages that can each take a sample and add it on: the blur is then one pass.
bool BlursInOnePass(gfx::Device* device);
// The reflection blurred into the blurred image, over half of what that held: in one pass,
// or else in eight.
void BlurReflection(gfx::Device* device, qimScene* scene, gfx::Texture* reflection, gfx::Texture* blurred,
                    gfx::VertexBuffer* quad, bool onePass);
