// The recording device: recorded calls, capability profiles, injected failures and
// device loss, as the engine's tests will lean on them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/ImageFile.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/TextureRequirements.h"
#include "platform/gfx/VertexFormat.h"

using namespace platform::gfx;

namespace {

// Holds the recording system and the device made from it. The log belongs to the system, so it can
// still be read after a test has let the device go.
class RecordingTest : public ::testing::Test {
protected:
    // Every test starts on the full profile; a test that needs another one calls MakeDevice again.
    void SetUp() override { MakeDevice(RecordingProfile::Full()); }

    // Replaces both the system and the device, so a test that calls it again gets a new log and
    // asks the new profile from then on. The behavior flag must suit the profile: the minimal one
    // has no hardware vertex processing.
    void MakeDevice(RecordingProfile profile, uint32_t behavior = kCreateHardwareVertexProcessing)
    {
        // The old device is let go before its system is replaced.
        device = nullptr;
        system = CreateRecordingSystem(std::move(profile));
        PresentParams pp;
        pp.backBufferWidth = 800;
        pp.backBufferHeight = 600;
        pp.backBufferFormat = Format::X8R8G8B8;
        Ref<Device> created;
        // ASSERT_EQ needs a function that returns nothing, which is why the device is handed over
        // through a member.
        ASSERT_EQ(system->CreateDevice(0, DeviceType::Hardware, nullptr, behavior, pp, created), kOk);
        // CreateDevice answers with the general device type. The cast relies on this system making
        // recording devices.
        device = Ref<RecordingDevice>(static_cast<RecordingDevice*>(created.Get()));
        // Drops the record of the creation, so that the lists, counts and positions the tests
        // check start with their own calls.
        log().Clear();
    }

    RecordingLog& log() { return system->Log(); }

    Ref<RecordingSystem> system;
    Ref<RecordingDevice> device;
};

TEST_F(RecordingTest, CallsAreRecordedWithReadableArguments)
{
    device->SetRenderState(RenderState::CullMode, CullMode::CounterClockwise);
    device->SetRenderState(RenderState::AlphaRef, 31);
    // The float form is recorded under the same name as the integer form, with the number written
    // as a float. That makes it one of the four SetRenderState calls counted below.
    device->SetRenderStateF(RenderState::FogStart, 50.0f);
    device->SetRenderState(RenderState::TextureFactor, 0xFF808080u);
    device->SetTextureStageState(1, TextureStageState::ColorOp, TextureOp::Modulate);
    device->SetTextureStageState(1, TextureStageState::ColorArg2, TextureArg::Factor | kTexArgComplement);
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, kTexCoordCameraSpaceReflectionVector);
    device->SetTransform(TransformKind::World, MatrixIdentity());
    device->LightEnable(3, false);
    const std::vector<std::string> expected = {
        "SetRenderState(CullMode, CounterClockwise)",
        "SetRenderState(AlphaRef, 31)",
        "SetRenderState(FogStart, 50)",
        "SetRenderState(TextureFactor, 0xFF808080)",
        "SetTextureStageState(1, ColorOp, Modulate)",
        "SetTextureStageState(1, ColorArg2, Factor|Complement)",
        "SetTextureStageState(0, TexCoordIndex, CameraSpaceReflectionVector|0)",
        "SetTransform(World, identity)",
        "LightEnable(3, false)",
    };
    // Compares the whole log, so an extra call or another order would fail as well. The read of a
    // state comes after this point and does not disturb it.
    EXPECT_EQ(log().CallTexts(), expected);
    EXPECT_EQ(log().CountCalls("SetRenderState"), 4u);
    uint32_t value = 0;
    device->GetRenderState(RenderState::AlphaRef, value);
    EXPECT_EQ(value, 31u);
}

TEST_F(RecordingTest, StatesOutsideTheKnownSetAreStoredAndIgnored)
{
    auto odd = static_cast<RenderState>(9999);
    EXPECT_EQ(device->SetRenderState(odd, 7u), kOk);
    uint32_t value = 0;
    EXPECT_EQ(device->GetRenderState(odd, value), kOk);
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(log().HasCall("SetRenderState(RenderState#9999, 7)"));
    // An unknown state is kept, but a texture stage out of range is refused.
    EXPECT_EQ(device->SetTextureStageState(9, TextureStageState::ColorOp, TextureOp::Add), kErrInvalidCall);
}

TEST_F(RecordingTest, DrawsKeepTheirVerticesIndicesAndState)
{
    // Matches the vertex format used below: 12 bytes of position and then the colour at byte
    // offset 12, 16 bytes in total.
    struct V {
        float x, y, z;
        uint32_t color;
    };
    Ref<VertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(V), kUsageWriteOnly, kFvfXyz | kFvfDiffuse, Pool::Default, vb), kOk);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
    // Both x and the colour carry the vertex number, so a recorded vertex shows which one it was.
    for (int i = 0; i < 8; ++i)
        static_cast<V*>(data)[i] = {static_cast<float>(i), 0, 0, 0xFF000000u + static_cast<uint32_t>(i)};
    ASSERT_EQ(vb->Unlock(), kOk);
    Ref<IndexBuffer> ib;
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, Format::Index16, Pool::Default, ib), kOk);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), kOk);

    device->SetVertexShader(kFvfXyz | kFvfDiffuse);
    device->SetStreamSource(0, vb.Get(), sizeof(V));
    // The base vertex 4 is added to every index, so indices 0 to 3 read vertices 4 to 7, the
    // second half of the buffer.
    device->SetIndices(ib.Get(), 4);
    device->SetRenderState(RenderState::DepthEnable, false);
    // Drawing belongs inside a scene.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), kErrInvalidCall);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), kOk);
    // An index beyond the promised vertex range is refused and not recorded as a draw.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 3, 0, 2), kErrInvalidCall);
    // So is a draw that would read past the end of the buffer.
    EXPECT_EQ(device->DrawPrimitive(PrimitiveType::TriangleList, 6, 1), kErrInvalidCall);
    ASSERT_EQ(device->EndScene(), kOk);

    // Four draws were tried and one was accepted; the refused ones leave no draw record.
    ASSERT_EQ(log().Draws().size(), 1u);
    const DrawRecord& d = log().Draws()[0];
    EXPECT_EQ(d.call, "DrawIndexedPrimitive");
    // The smallest index 0 plus the base 4.
    EXPECT_EQ(d.firstVertex, 4u);
    EXPECT_EQ(d.vertexCount, 4u);
    EXPECT_EQ(d.baseVertexIndex, 4u);
    // The indices are recorded as they stand in the buffer, without the base added.
    EXPECT_EQ(d.indices, std::vector<uint32_t>(indices, indices + 6));
    // Vertices are numbered from the start of the recorded range here, so vertex 0 is the buffer's
    // vertex 4, and x repeats that number.
    EXPECT_FLOAT_EQ(d.VertexFloat(0, 0), 4.0f);  // vertex 4 of the buffer
    EXPECT_EQ(d.VertexUint(3, 12), 0xFF000007u); // vertex 7's colour
    EXPECT_EQ(d.Render(RenderState::DepthEnable), 0u);
    EXPECT_EQ(d.renderTarget, "backbuffer");
    EXPECT_TRUE(log().HasCall("DrawIndexedPrimitive(TriangleList, 0, 4, 0, 2)"));
}

TEST_F(RecordingTest, DrawingFromMemoryUnbindsStreamZero)
{
    Ref<VertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, Pool::Default, vb), kOk);
    device->SetStreamSource(0, vb.Get(), 16);
    // Four vertices of four floats, 16 bytes each, which is what a strip of two triangles reads.
    float quad[4][4] = {};
    device->SetVertexShader(kFvfXyzRhw);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 16), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Ref<VertexBuffer> bound;
    // Starts at 1, so that the 0 expected below must have been written by the call.
    uint32_t stride = 1;
    device->GetStreamSource(0, bound, stride);
    EXPECT_FALSE(bound);
    EXPECT_EQ(stride, 0u);
    // The stride must hold a whole vertex of the format.
    ASSERT_EQ(device->BeginScene(), kOk);
    // The format takes four floats, 16 bytes, so a stride of 12 is too short.
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 12), kErrInvalidCall);
    ASSERT_EQ(device->EndScene(), kOk);
}

TEST_F(RecordingTest, BufferLocksFollowTheRules)
{
    Ref<VertexBuffer> vb;
    // A vertex takes 12 bytes of position, 12 of normal and two pairs of texture coordinates of 8
    // each, 40 in total. The buffer is therefore 122880 bytes long.
    ASSERT_EQ(device->CreateVertexBuffer(3072 * 40, kUsageDynamic | kUsageWriteOnly, kFvfXyz | kFvfNormal | kFvfTex2,
                  Pool::Default, vb),
        kOk);
    void* data = nullptr;
    struct Case {
        uint32_t offset, size, flags;
        Result expected;
    };
    // The first two locks cover the bytes up to 120000. From there 2880 bytes reach the end at
    // 122880 exactly, and 2881 go one past it. An offset of 122881 starts behind the end, so size
    // 0 does not help.
    const Case cases[] = {
        {0, 40000, kLockDiscard, kOk},
        {40000, 80000, kLockNoOverwrite, kOk},
        {120000, 2880, kLockNoOverwrite, kOk}, // exactly to the end
        {120000, 2881, kLockNoOverwrite, kErrInvalidCall},
        {122881, 0, 0, kErrInvalidCall},
        {100, 0, kLockReadOnly, kOk}, // size 0: to the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
        EXPECT_EQ(vb->Lock(c.offset, c.size, &data, c.flags), c.expected);
        if (c.expected == kOk) {
            EXPECT_NE(data, nullptr);
            EXPECT_EQ(vb->Lock(0, 4, &data, 0), kErrInvalidCall); // one lock at a time
            EXPECT_EQ(vb->Unlock(), kOk);
        } else {
            EXPECT_EQ(data, nullptr);
        }
    }
    // The loop left the buffer unlocked, and an unlock without a lock is refused.
    EXPECT_EQ(vb->Unlock(), kErrInvalidCall);
    auto locks = log().CallTexts("Lock");
    ASSERT_GE(locks.size(), 2u);
    EXPECT_EQ(locks[0], "Lock(vb1, 0, 40000, Discard)");
    // This is the second lock that was refused while the first was held: refused calls are
    // recorded too, and flags of zero are written as 0.
    EXPECT_EQ(locks[1], "Lock(vb1, 0, 4, 0)");
    EXPECT_TRUE(log().HasCall("Lock(vb1, 40000, 80000, NoOverwrite)"));
}

TEST_F(RecordingTest, TheNthCreationCallFailsWithTheInjectedResult)
{
    // The count starts at 1 and runs over all kinds of resources: two vertex buffers pass and the
    // texture is the third. The plan is used up by that failure, so the fourth creation succeeds.
    log().FailCreation(3, kErrOutOfVideoMemory);
    Ref<VertexBuffer> a, b, d;
    Ref<Texture> c;
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, Pool::Default, a), kOk);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, Pool::Default, b), kOk);
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, c), kErrOutOfVideoMemory);
    EXPECT_FALSE(c);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, Pool::Default, d), kOk);
    // The list counts from 0, so the third call is entry 2. The failed call stays in it together
    // with its result.
    EXPECT_EQ(log().Calls()[2].name, "CreateTexture");
    EXPECT_EQ(log().Calls()[2].result, kErrOutOfVideoMemory);

    // Any call can be planned to fail by name, counting from now.
    log().FailCall("Lock", 2, kErrFail);
    void* data = nullptr;
    EXPECT_EQ(a->Lock(0, 0, &data, 0), kOk);
    EXPECT_EQ(a->Unlock(), kOk);
    EXPECT_EQ(a->Lock(0, 0, &data, 0), kErrFail);
    // The lock before had set the pointer, so a failed lock clears it and does not leave the old
    // address behind.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(a->Lock(0, 0, &data, 0), kOk);
    a->Unlock();
}

TEST_F(RecordingTest, CreationOfTheDeviceItselfCanFail)
{
    // Uses a system of its own, since the fixture's device has already been created.
    auto recording = CreateRecordingSystem();
    recording->Log().FailCreation(1, kErrNotAvailable);
    PresentParams pp;
    Ref<Device> created;
    EXPECT_EQ(recording->CreateDevice(0, DeviceType::Hardware, nullptr, 0, pp, created), kErrNotAvailable);
    EXPECT_FALSE(created);
    // The planned failure was used up by the first attempt, so the same call now succeeds.
    EXPECT_EQ(recording->CreateDevice(0, DeviceType::Hardware, nullptr, 0, pp, created), kOk);
    EXPECT_TRUE(created);
    // An adapter that does not exist and a format the card lacks are refused.
    EXPECT_EQ(recording->CreateDevice(1, DeviceType::Hardware, nullptr, 0, pp, created), kErrInvalidCall);
    pp.backBufferFormat = Format::A4R4G4B4;
    EXPECT_EQ(recording->CreateDevice(0, DeviceType::Hardware, nullptr, 0, pp, created), kErrNotAvailable);
}

TEST_F(RecordingTest, LossReachesTheCallerUntilAResetSucceeds)
{
    // One object from each pool: the default-pool buffer must be let go before a reset, while the
    // managed texture may stay.
    Ref<VertexBuffer> dynamic;
    Ref<Texture> managed;
    ASSERT_EQ(device->CreateVertexBuffer(1024, kUsageDynamic, 0, Pool::Default, dynamic), kOk);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, managed), kOk);
    // Moves the state away from its starting value, so that the reset can be seen to undo it.
    device->SetRenderState(RenderState::AlphaRef, 99u);
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);

    log().SimulateLoss();
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceLost);
    EXPECT_EQ(device->Present(nullptr, nullptr), kErrDeviceLost);
    // The same parameters serve for every reset below, so the different results come from the
    // state of the device alone.
    PresentParams pp = device->Params();
    EXPECT_EQ(device->Reset(pp), kErrDeviceLost); // too early

    log().SimulateRegain();
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceNotReset);
    // A default-pool object still alive makes the reset fail.
    EXPECT_EQ(device->Reset(pp), kErrInvalidCall);
    // This was the last reference to the buffer, and with it the obstacle to the reset is gone.
    dynamic = nullptr;
    // Counted from now, so the two resets tried before do not use it up. The failed reset leaves
    // the device waiting for another one.
    log().FailCall("Reset", 1, kErrDriverInternal);
    EXPECT_EQ(device->Reset(pp), kErrDriverInternal);
    EXPECT_EQ(device->TestCooperativeLevel(), kErrDeviceNotReset);
    EXPECT_EQ(device->Reset(pp), kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);
    EXPECT_EQ(device->Present(nullptr, nullptr), kOk);
    // The reset brought the states back to a new device's; managed objects lived through it.
    uint32_t value = 1;
    device->GetRenderState(RenderState::AlphaRef, value);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(device->SetTexture(0, managed.Get()), kOk);
}

TEST_F(RecordingTest, ProfilesAnswerCapabilityQuestionsBothWays)
{
    Caps full;
    ASSERT_EQ(system->GetDeviceCaps(0, DeviceType::Hardware, full), kOk);
    EXPECT_TRUE(full.devCaps & kDevCapsHwTransformAndLight);
    EXPECT_TRUE(full.textureOpCaps & TextureOpCapBit(TextureOp::BumpEnvMap));
    EXPECT_GE(full.vertexShaderVersion, VertexShaderVersion(1, 1));
    EXPECT_EQ(full.maxActiveLights, 8u);
    EXPECT_EQ(system->CheckDeviceFormat(0, DeviceType::Hardware, Format::X8R8G8B8, kUsageDepthStencil,
                  ResourceType::Surface, Format::D32),
        kOk);
    EXPECT_EQ(system->CheckDepthStencilMatch(0, DeviceType::Hardware, Format::X8R8G8B8, Format::A8R8G8B8, Format::D24S8),
        kOk);

    // This replaces the system as well, so the questions to it below are answered by the minimal
    // profile.
    MakeDevice(RecordingProfile::Minimal(), kCreateSoftwareVertexProcessing);
    Caps minimal;
    ASSERT_EQ(device->GetDeviceCaps(minimal), kOk);
    EXPECT_FALSE(minimal.devCaps & kDevCapsHwTransformAndLight);
    EXPECT_FALSE(minimal.textureOpCaps & TextureOpCapBit(TextureOp::BumpEnvMap));
    EXPECT_TRUE(minimal.textureOpCaps & TextureOpCapBit(TextureOp::Modulate));
    EXPECT_EQ(ShaderVersionNumber(minimal.vertexShaderVersion), 0u);
    EXPECT_EQ(system->CheckDeviceFormat(0, DeviceType::Hardware, Format::R5G6B5, kUsageDepthStencil,
                  ResourceType::Surface, Format::D32),
        kErrNotAvailable);
    // Power-of-two textures only, up to 256.
    Ref<Texture> t;
    // 100 is not a power of two. 512 in the next call is one, but it is above the limit of 256.
    EXPECT_EQ(device->CreateTexture(100, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, t), kErrInvalidCall);
    EXPECT_EQ(device->CreateTexture(512, 512, 1, 0, Format::A8R8G8B8, Pool::Managed, t), kErrInvalidCall);
    EXPECT_EQ(device->CreateTexture(128, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, t), kOk);
    // No hardware transform: a hardware-processing device cannot be made.
    PresentParams pp;
    pp.backBufferFormat = Format::X8R8G8B8;
    Ref<Device> other;
    EXPECT_EQ(system->CreateDevice(0, DeviceType::Hardware, nullptr, kCreateHardwareVertexProcessing, pp, other),
        kErrInvalidCall);

    // A profile can be tuned field by field.
    RecordingProfile strict = RecordingProfile::Full();
    // With this rule on, a 16-bit target refuses the deeper D24S8 buffer and takes D16.
    strict.depthMustMatchColorBits = true;
    auto tuned = CreateRecordingSystem(strict);
    EXPECT_EQ(tuned->CheckDepthStencilMatch(0, DeviceType::Hardware, Format::R5G6B5, Format::R5G6B5, Format::D24S8),
        kErrNotAvailable);
    EXPECT_EQ(tuned->CheckDepthStencilMatch(0, DeviceType::Hardware, Format::R5G6B5, Format::R5G6B5, Format::D16), kOk);
}

TEST_F(RecordingTest, ResourcesAreCountedAndMayOutliveTheirDevice)
{
    EXPECT_EQ(log().LiveResourceCount(), 0u);
    Ref<Texture> texture;
    Ref<Surface> level;
    // Zero levels asks for the full chain: 64, 32, 16, 8, 4, 2 and 1 wide make seven.
    ASSERT_EQ(device->CreateTexture(64, 32, 0, 0, Format::A8R8G8B8, Pool::Managed, texture), kOk);
    EXPECT_EQ(texture->GetLevelCount(), 7u);
    SurfaceDesc desc;
    // The height reaches 1 a level earlier than the width and stays there, so the last level is 1
    // by 1 and not 1 by 0.
    ASSERT_EQ(texture->GetLevelDesc(6, desc), kOk);
    EXPECT_EQ(desc.width, 1u);
    EXPECT_EQ(desc.height, 1u);
    ASSERT_EQ(texture->GetSurfaceLevel(1, level), kOk);
    EXPECT_EQ(level->GetDesc().width, 32u);
    texture = nullptr; // the level surface keeps its texture alive
    // The texture and its level surface count as one resource, which goes when the last reference
    // to either is dropped.
    EXPECT_EQ(log().LiveResourceCount(), 1u);
    level = nullptr;
    EXPECT_EQ(log().LiveResourceCount(), 0u);

    Ref<VertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, Pool::Default, vb), kOk);
    // The number runs on over all kinds of resources: the texture had 1, so the buffer gets 2.
    EXPECT_EQ(log().LiveResourceNames(), std::vector<std::string>{"vb2"});
    // The buffer must still lock and unlock without its device, and the log must still see it go.
    device = nullptr; // the device goes first
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), kOk);
    EXPECT_EQ(vb->Unlock(), kOk);
    vb = nullptr;
    EXPECT_EQ(log().LiveResourceCount(), 0u);
}

TEST_F(RecordingTest, SurfacesCopyBetweenFormatsAndLockTopDown)
{
    Ref<Surface> source, dest;
    ASSERT_EQ(device->CreateImageSurface(4, 2, Format::R5G6B5, source), kOk);
    ASSERT_EQ(device->CreateImageSurface(4, 2, Format::A8R8G8B8, dest), kOk);
    LockedRect locked;
    ASSERT_EQ(source->LockRect(locked, nullptr, 0), kOk);
    auto* row0 = static_cast<uint16_t*>(locked.bits);
    // Steps to the second row by the pitch in bytes, since a row may be longer than its pixels.
    // The cast to bytes is needed for that, as adding to a uint16_t pointer would count in pixels.
    auto* row1 = static_cast<uint16_t*>(static_cast<void*>(static_cast<uint8_t*>(locked.bits) + locked.pitch));
    row0[0] = 0xF800; // red, top left
    row1[3] = 0x001F; // blue, bottom right
    ASSERT_EQ(source->UnlockRect(), kOk);
    // No rectangles and a count of 0 copy the whole surface.
    ASSERT_EQ(device->CopyRects(source.Get(), nullptr, 0, dest.Get(), nullptr), kOk);
    Image image;
    ASSERT_EQ(ReadSurface(*device, dest.Get(), image), kOk);
    // The five red bits, all set, widen to 0xFF. The source has no alpha, so the copy makes the
    // pixels opaque, including the black ones that were not written.
    EXPECT_EQ(image.Argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.Argb(3, 1), 0xFF0000FFu);
    EXPECT_EQ(image.Argb(1, 0), 0xFF000000u);
    // The back buffer is not lockable unless asked for; copying from it is the way.
    Ref<Surface> back;
    ASSERT_EQ(device->GetBackBuffer(0, back), kOk);
    EXPECT_EQ(back->LockRect(locked, nullptr, kLockReadOnly), kErrInvalidCall);
    Rect rect{0, 0, 4, 2};
    EXPECT_EQ(device->CopyRects(back.Get(), &rect, 1, dest.Get(), nullptr), kOk);
    // Five pixels fit the back buffer but not the destination, which is four wide.
    Rect tooBig{0, 0, 5, 2};
    EXPECT_EQ(device->CopyRects(back.Get(), &tooBig, 1, dest.Get(), nullptr), kErrInvalidCall);
}

TEST_F(RecordingTest, RenderTargetsAndDepthSurfacesSwapWithTheViewport)
{
    Ref<Surface> depth;
    ASSERT_EQ(device->CreateDepthStencilSurface(800, 600, Format::D24S8, 0, depth), kOk);
    // A depth buffer swapped in keeps the colour target.
    ASSERT_EQ(device->SetRenderTarget(nullptr, depth.Get()), kOk);
    Ref<Surface> current;
    device->GetDepthStencilSurface(current);
    EXPECT_EQ(current, depth);
    EXPECT_EQ(device->Clear(0, nullptr, kClearDepth | kClearStencil, 0, 1.0f, 0), kOk);

    Ref<Texture> target;
    ASSERT_EQ(device->CreateTexture(256, 256, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, target), kOk);
    Ref<Surface> level;
    ASSERT_EQ(target->GetSurfaceLevel(0, level), kOk);
    // The two null arguments differ in meaning: a null target keeps the current one, but a null
    // depth buffer takes the depth buffer away.
    ASSERT_EQ(device->SetRenderTarget(level.Get(), nullptr), kOk);
    Viewport vp;
    device->GetViewport(vp);
    // Setting a target also sets the viewport to its size, without a call to do so.
    EXPECT_EQ(vp.width, 256u);
    EXPECT_EQ(device->Clear(0, nullptr, kClearDepth, 0, 1.0f, 0), kErrInvalidCall); // no depth now
    // A depth buffer smaller than the target, or a target that is not one, is refused.
    Ref<Surface> small;
    ASSERT_EQ(device->CreateDepthStencilSurface(128, 128, Format::D16, 0, small), kOk);
    // The 256 by 256 texture is still the target, so a depth buffer of 128 by 128 is too small.
    EXPECT_EQ(device->SetRenderTarget(nullptr, small.Get()), kErrInvalidCall);
    Ref<Surface> image;
    ASSERT_EQ(device->CreateImageSurface(16, 16, Format::A8R8G8B8, image), kOk);
    // The surface was not made with the render target usage.
    EXPECT_EQ(device->SetRenderTarget(image.Get(), nullptr), kErrInvalidCall);
    // The depth surface created first took number 1, so the texture is tex2, and its level is
    // given in brackets.
    EXPECT_TRUE(log().HasCall("SetRenderTarget(tex2[0], null)"));
}

TEST_F(RecordingTest, VertexShadersAreRecordedWhereTheProfileHasThem)
{
    const uint32_t declaration[] = {0x20000000, 0x40020000, 0x40020001, 0x40010002, 0xFFFFFFFF};
    const uint32_t code[] = {0xFFFE0101, 0x0000FFFF};
    uint32_t handle = 0;
    ASSERT_EQ(device->CreateVertexShader(declaration, code, handle, 0), kOk);
    // SetVertexShader takes format codes as well as shader handles, and this bit marks the value
    // as a handle.
    EXPECT_TRUE(handle & kFvfReserved0);
    EXPECT_EQ(device->SetVertexShader(handle), kOk);
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in constants of four floats, so 2 uses the whole array. The log writes them in
    // groups of four.
    EXPECT_EQ(device->SetVertexShaderConstant(4, constants, 2), kOk);
    EXPECT_TRUE(log().HasCall("SetVertexShaderConstant(4, 2, 1 2 3 4, 5 6 7 8)"));
    // Two constants from 95 would reach 96, and the call is refused.
    EXPECT_EQ(device->SetVertexShaderConstant(95, constants, 2), kErrInvalidCall);
    EXPECT_EQ(device->DeleteVertexShader(handle), kOk);
    // The shader was the current one when it was deleted, and its handle is still refused
    // afterwards.
    EXPECT_EQ(device->SetVertexShader(handle), kErrInvalidCall);

    MakeDevice(RecordingProfile::Minimal(), 0);
    EXPECT_EQ(device->CreateVertexShader(declaration, code, handle, 0), kErrInvalidCall);
}

TEST_F(RecordingTest, TextureRequirementsFollowTheProfile)
{
    // The request comes first, then the result and the values it is expected to be changed to.
    struct Case {
        uint32_t width, height, levels, usage;
        Format format;
        Result result;
        uint32_t outWidth, outHeight, outLevels;
        Format outFormat;
    };
    // Zero and the default value both ask for 256, and an unknown format becomes A8R8G8B8. A width
    // of 4096 is cut to 2048. The request for 99 levels is cut to the 7 that a 64 by 64 texture
    // has.
    const Case full[] = {
        {100, 60, 0, 0, Format::A8R8G8B8, kOk, 100, 60, 7, Format::A8R8G8B8},
        {0, kDefaultValue, 3, 0, Format::Unknown, kOk, 256, 256, 3, Format::A8R8G8B8},
        {4096, 16, 1, 0, Format::DXT5, kOk, 2048, 16, 1, Format::DXT5},
        {64, 64, 99, kUsageRenderTarget, Format::R8G8B8, kOk, 64, 64, 7, Format::X8R8G8B8},
    };
    // Sizes go up to the next power of two before the limit applies: 100 by 60 becomes 128 by 64,
    // which gives 8 levels instead of 7, and 1000 ends at 256. A missing format is replaced by one
    // that the profile has. V8U8 finds no replacement, and its values come back unchanged.
    const Case minimal[] = {
        {100, 60, 0, 0, Format::A8R8G8B8, kOk, 128, 64, 8, Format::A8R8G8B8},
        {1000, 3, 1, 0, Format::L8, kOk, 256, 4, 1, Format::L8},
        {64, 64, 1, 0, Format::DXT1, kOk, 64, 64, 1, Format::A8R8G8B8},
        {64, 64, 1, kUsageRenderTarget, Format::A8R8G8B8, kOk, 64, 64, 1, Format::X8R8G8B8},
        {64, 64, 1, 0, Format::V8U8, kErrNotAvailable, 64, 64, 1, Format::V8U8},
    };
    // Reads the device member at the time of the call, so the second run uses the device that
    // MakeDevice has put there in between.
    auto run = [&](const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(i);
            // The check writes its corrections through the pointers it is given, so it gets copies
            // and the table stays as it is.
            uint32_t w = c.width, h = c.height, n = c.levels;
            Format f = c.format;
            ASSERT_EQ(CheckTextureRequirements(*device, &w, &h, &n, c.usage, &f, Pool::Managed), c.result);
            EXPECT_EQ(w, c.outWidth);
            EXPECT_EQ(h, c.outHeight);
            EXPECT_EQ(n, c.outLevels);
            EXPECT_EQ(f, c.outFormat);
        }
    };
    run(full, std::size(full));
    MakeDevice(RecordingProfile::Minimal(), kCreateSoftwareVertexProcessing);
    run(minimal, std::size(minimal));
}

} // namespace
