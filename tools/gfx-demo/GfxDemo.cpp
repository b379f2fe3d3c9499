// gfx-demo: opens a window and draws a lit, textured, rotating cube through the
// device interface; with --features, eight panels of the device layer's features.
//
//   gfx-demo [--features] [--frames N] [--shot FILE.tga] [--size WxH]
//
// With --shot the back buffer is written to FILE.tga after N frames (default 60) and the
// program exits; with --frames alone it exits after N frames; otherwise it runs until the
// window is closed or Escape is pressed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/Device.h"
#include "platform/gfx/GlSystem.h"
#include "platform/gfx/ImageFile.h"
#include "platform/gfx/VertexFormat.h"

#include "FeatureScene.h"

using namespace platform::gfx;

namespace {

struct Options {
    // A negative count means no limit: the frame loops in main test for it. ParseOptions refuses
    // zero and below, so only this default can be negative.
    int frames = -1;
    std::string shot;
    uint32_t width = 640, height = 480;
    bool features = false;
};

// Options may come in any order, and a repeated one overrides the earlier value. An option that
// needs a value but stands last fails its i + 1 < argc test, falls through to the final else and
// is refused like an unknown word.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            // atoi gives 0 for text that does not start with a number, so the test below refuses
            // "abc" as well as "0"; "12x" passes as 12.
            options.frames = std::atoi(argv[++i]);
            if (options.frames <= 0)
                return false;
        } else if (arg == "--features") {
            options.features = true;
        } else if (arg == "--shot" && i + 1 < argc) {
            options.shot = argv[++i];
        } else if (arg == "--size" && i + 1 < argc) {
            unsigned w = 0, h = 0;
            // The lower bound also keeps the height from being zero, which the aspect ratio
            // divides by. A negative number wraps to a huge unsigned value and fails the upper
            // bound.
            if (std::sscanf(argv[++i], "%ux%u", &w, &h) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096)
                return false;
            options.width = w;
            options.height = h;
        } else {
            return false;
        }
    }
    // Done after the loop, so that --frames counts whether it stands before or after --shot. A
    // shot needs a finite count, since it is taken on the last frame.
    if (!options.shot.empty() && options.frames < 0)
        options.frames = 60;
    return true;
}

// The field order must match kCubeFvf: position, normal, then one pair of texture coordinates. The
// size, eight floats or 32 bytes, is also the stride given to SetStreamSource, so a new field
// needs a change to the format too.
struct CubeVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr uint32_t kCubeFvf = kFvfXyz | kFvfNormal | kFvfTex1;

// Six faces, each seen from outside with its corners top-left, top-right, bottom-right,
// bottom-left, so that both triangles run clockwise on the screen (front faces).
const float kFaces[6][4][3] = {
    {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}, // -z
    {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},     // +z
    {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},     // +x
    {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}, // -x
    {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},     // +y
    {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, // -y
};
// In the same face order as kFaces, because BuildCube reads both tables with one index.
const float kNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

// Uses 24 vertices instead of 8, because a corner of the cube belongs to three faces and needs a
// different normal and texture position in each. The 36 indices are six per face. On failure the
// references may be partly filled, and main then draws nothing.
bool BuildCube(Device& device, Ref<VertexBuffer>& vb, Ref<IndexBuffer>& ib)
{
    if (Failed(device.CreateVertexBuffer(24 * sizeof(CubeVertex), kUsageWriteOnly, kCubeFvf, Pool::Managed, vb)) ||
        Failed(device.CreateIndexBuffer(36 * sizeof(uint16_t), kUsageWriteOnly, Format::Index16, Pool::Managed, ib)))
        return false;
    void* data = nullptr;
    if (Failed(vb->Lock(0, 0, &data, 0)))
        return false;
    // Vertices are written in sequence, face by face, so face f starts at vertex 4 * f; the index
    // loop below depends on that.
    auto* v = static_cast<CubeVertex*>(data);
    // One entry per corner in the order of kFaces, so the texture's top-left lands on each face's
    // top-left corner.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int face = 0; face < 6; ++face)
        for (int corner = 0; corner < 4; ++corner) {
            const float* p = kFaces[face][corner];
            const float* n = kNormals[face];
            *v++ = {p[0], p[1], p[2], n[0], n[1], n[2], uv[corner][0], uv[corner][1]};
        }
    vb->Unlock();
    if (Failed(ib->Lock(0, 0, &data, 0)))
        return false;
    auto* index = static_cast<uint16_t*>(data);
    for (uint16_t face = 0; face < 6; ++face) {
        // The first vertex of the face. Face 2 gives b = 8 and the indices 8, 9, 10 and 8, 10, 11:
        // two triangles that share the diagonal and keep the same winding.
        uint16_t b = static_cast<uint16_t>(face * 4);
        const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2), b,
            static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
        std::memcpy(index + face * 6, quad, sizeof quad);
    }
    ib->Unlock();
    return true;
}

// A checkerboard with a border and a marked top-left corner, so that orientation shows.
bool BuildTexture(Device& device, Ref<Texture>& texture)
{
    const uint32_t size = 64;
    if (Failed(device.CreateTexture(size, size, 0, 0, Format::A8R8G8B8, Pool::Managed, texture)))
        return false;
    // Each level is drawn from the pattern itself instead of being reduced from the level above,
    // so every level the texture reports gets its contents here.
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        SurfaceDesc desc;
        LockedRect locked;
        if (Failed(texture->GetLevelDesc(level, desc)) || Failed(texture->LockRect(level, locked, nullptr, 0)))
            return false;
        // Maps a texel of this level back to full-size coordinates. On the 16-texel level the
        // scale is 4, so x = 3 takes the pattern's colour at 12. One scale serves both axes
        // because the texture is square.
        uint32_t scale = size / desc.width;
        for (uint32_t y = 0; y < desc.height; ++y) {
            // The pitch is in bytes and may exceed desc.width * 4, so the row is found through a
            // byte pointer before the cast to texels.
            auto* row = static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch));
            for (uint32_t x = 0; x < desc.width; ++x) {
                uint32_t tx = x * scale, ty = y * scale;
                // The border wins over the marked corner, and the corner over the squares. At (10,
                // 10) the sum 1 + 1 is even and picks the blue square, but the point lies inside
                // the corner mark and turns red.
                uint32_t color = ((tx / 8 + ty / 8) % 2) ? 0xFFF0D060 : 0xFF3070C0;
                if (tx < 4 || ty < 4 || tx >= size - 4 || ty >= size - 4)
                    color = 0xFF202020;
                else if (tx < 20 && ty < 20)
                    color = 0xFFD03030;
                row[x] = color;
            }
        }
        texture->UnlockRect(level);
    }
    return true;
}

// Called once before the frame loop. The device keeps these states, so each frame has to set only
// the world matrix.
void SetUpStates(Device& device, uint32_t width, uint32_t height)
{
    device.SetRenderState(RenderState::DepthEnable, true);
    device.SetRenderState(RenderState::Lighting, true);
    device.SetRenderState(RenderState::Ambient, 0xFF383838u);
    // Drops triangles that run counter-clockwise on the screen, which are the cube's far sides
    // given the winding of kFaces.
    device.SetRenderState(RenderState::CullMode, CullMode::CounterClockwise);
    // Multiplies the texel by the colour that reaches the stage, so the lighting shades the
    // checkerboard.
    device.SetTextureStageState(0, TextureStageState::ColorOp, TextureOp::Modulate);
    device.SetTextureStageState(0, TextureStageState::ColorArg1, TextureArg::Texture);
    device.SetTextureStageState(0, TextureStageState::ColorArg2, TextureArg::Current);
    device.SetTextureStageState(0, TextureStageState::MinFilter, TextureFilter::Linear);
    device.SetTextureStageState(0, TextureStageState::MagFilter, TextureFilter::Linear);
    device.SetTextureStageState(0, TextureStageState::MipFilter, TextureFilter::Linear);

    Material material;
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    // The highlight depends on this colour and its power together with the light's specular colour
    // and SpecularEnable below.
    material.specular = {0.6f, 0.6f, 0.6f, 1};
    material.power = 24.0f;
    device.SetMaterial(material);
    device.SetRenderState(RenderState::SpecularEnable, true);
    Light light;
    light.type = LightType::Directional;
    light.diffuse = {1.0f, 0.97f, 0.9f, 1};
    light.specular = {1, 1, 1, 1};
    // The direction in which the light travels: to the right, down and away from the eye, so the
    // sides turned to the viewer are lit. The vector's length is about 1.05, and normalizing gives
    // roughly (0.48, -0.67, 0.57).
    Vector3 direction = Vec3Normalize({0.5f, -0.7f, 0.6f});
    light.direction[0] = direction.x;
    light.direction[1] = direction.y;
    light.direction[2] = direction.z;
    device.SetLight(0, light);
    device.LightEnable(0, true);

    // The eye is about 4.85 from the centre and a cube corner about 1.73, so however the cube
    // turns it stays well between the near plane at 0.1 and the far plane at 100.
    device.SetTransform(TransformKind::View, MatrixLookAtLH({0, 1.8f, -4.5f}, {0, 0, 0}, {0, 1, 0}));
    device.SetTransform(TransformKind::Projection,
        MatrixPerspectiveFovLH(0.9f, static_cast<float>(width) / static_cast<float>(height), 0.1f, 100.0f));
}

} // namespace

// Exits with 2 for bad arguments, 1 for a failure and 0 when the run ends normally, which includes
// closing the window early.
int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: gfx-demo [--features] [--frames N] [--shot FILE.tga] [--size WxH]\n");
        return 2;
    }
    Ref<System> system = CreateGlSystem();
    if (!system) {
        std::fprintf(stderr, "gfx-demo: no display\n");
        return 1;
    }
    NativeWindow window = CreateGlWindow("gfx-demo", options.width, options.height, true);
    if (!window) {
        std::fprintf(stderr, "gfx-demo: cannot open a window\n");
        return 1;
    }
    // Starts as failure and becomes 0 only once there is something to draw, so the set-up branches
    // need only print their message.
    int status = 1;
    {
        PresentParams pp;
        pp.backBufferWidth = options.width;
        pp.backBufferHeight = options.height;
        pp.backBufferFormat = Format::A8R8G8B8;
        pp.deviceWindow = window;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = Format::D24S8;
        // Declared before the buffers and the texture, so it leaves scope after them. The
        // enclosing block ends before DestroyGlWindow, so these references are gone before the
        // window is.
        Ref<Device> device;
        Ref<VertexBuffer> vb;
        Ref<IndexBuffer> ib;
        Ref<Texture> texture;
        if (Result r = system->CreateDevice(0, DeviceType::Hardware, window, kCreateHardwareVertexProcessing, pp, device);
            Failed(r)) {
            std::fprintf(stderr, "gfx-demo: device creation failed (%s)\n", ResultName(r));
        } else if (options.features) {
            FeatureScene scene;
            if (scene.Build(*device)) {
                status = 0;
                // Counting starts at 1, so frame == options.frames marks the last frame, the one
                // to capture. Closing the window before then ends the loop without a picture.
                for (int frame = 1; options.frames < 0 || frame <= options.frames; ++frame) {
                    if (PollWindowClose())
                        break;
                    // Time comes from the frame number, not a clock, so frame 60 is at 3.0 on any
                    // machine and shots can be compared.
                    float time = 0.05f * static_cast<float>(frame);
                    if (Result drawn = scene.Draw(*device, time, options.width, options.height); Failed(drawn)) {
                        std::fprintf(stderr, "gfx-demo: draw failed (%s)\n", ResultName(drawn));
                        status = 1;
                        break;
                    }
                    if (!options.shot.empty() && frame == options.frames) {
                        Image image;
                        // Captured before Present, since the back buffer need not keep its
                        // contents afterwards.
                        if (Failed(CaptureBackBuffer(*device, image)) || !WriteTga24(options.shot, image)) {
                            std::fprintf(stderr, "gfx-demo: cannot write %s\n", options.shot.c_str());
                            status = 1;
                        }
                    }
                    device->Present(nullptr, nullptr);
                }
            }
        } else if (!BuildCube(*device, vb, ib) || !BuildTexture(*device, texture)) {
            std::fprintf(stderr, "gfx-demo: cannot build the cube\n");
        } else {
            SetUpStates(*device, options.width, options.height);
            // The texture, format, stream and indices are bound once, as nothing in the loop below
            // replaces them.
            device->SetTexture(0, texture.Get());
            device->SetVertexShader(kCubeFvf);
            device->SetStreamSource(0, vb.Get(), sizeof(CubeVertex));
            device->SetIndices(ib.Get(), 0);
            status = 0;
            for (int frame = 1; options.frames < 0 || frame <= options.frames; ++frame) {
                if (PollWindowClose())
                    break;
                // The turn about x runs at 0.55 of the turn about y, so the cube tumbles and shows
                // different faces over time. Frame 60 has the angle 2.4.
                float angle = 0.6f + 0.03f * static_cast<float>(frame);
                device->SetTransform(TransformKind::World, MatrixRotationX(angle * 0.55f) * MatrixRotationY(angle));
                device->Clear(0, nullptr, kClearTarget | kClearDepth, 0xFF182030, 1.0f, 0);
                device->BeginScene();
                Result drawn = device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 24, 0, 12);
                // Ends the scene before the result is tested, so a failed draw does not leave it
                // open.
                device->EndScene();
                if (Failed(drawn)) {
                    std::fprintf(stderr, "gfx-demo: draw failed (%s)\n", ResultName(drawn));
                    status = 1;
                    break;
                }
                if (!options.shot.empty() && frame == options.frames) {
                    Image image;
                    if (Failed(CaptureBackBuffer(*device, image)) || !WriteTga24(options.shot, image)) {
                        std::fprintf(stderr, "gfx-demo: cannot write %s\n", options.shot.c_str());
                        status = 1;
                    }
                }
                device->Present(nullptr, nullptr);
            }
        }
    }
    DestroyGlWindow(window);
    return status;
}
