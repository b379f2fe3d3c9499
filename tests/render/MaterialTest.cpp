/*
 * Checks what a material writes to the device, by filling the first texture stages with junk,
 * applying the material and reading the device's state back. Whatever still reads as junk was left
 * alone by that pass, so the tests pin down both what is set and what is not. Other tests follow a
 * material's seven stages through naming, lookup in the scene, release and cloning, and its
 * description from attachment to the device material. The description is held by pointer, so later
 * edits to it show in the next pass.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "render/Material.h"
#include "render/Texture.h"
#include "RenderTestSupport.h"

namespace {

using TS = gfx::TextureStageState;

class MaterialTest : public SceneDeviceTest {
protected:
    void SetUp() override
    {
        SceneDeviceTest::SetUp();
        // Each name gets a device texture of its own, because Bound tells them apart by comparing
        // pointers.
        for (const char* name : {"base", "detail", "bump", "lightmap", "paint", "junk"}) {
            gfx::Ref<gfx::Texture> texture;
            ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, texture), gfx::kOk);
            textures[name].reset(qimTexture::WrapD3DTexture(texture.Get()));
        }
        // Green is 0.25, unlike the other channels, so a mix-up of channels would show when it is
        // read back. Power 0 means no specular light until a test raises it.
        desc.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
        desc.power = 0.0f;
        desc.mipmaplodbias = 0.5f;
        desc.maxmiplevel = 2;
    }
    void TearDown() override
    {
        // Released ahead of the base class's teardown, as they were made on its device.
        textures.clear();
        SceneDeviceTest::TearDown();
    }

    // The name must be one from SetUp: the map's operator[] would add an empty entry for any
    // other, and Bound would then dereference a null pointer.
    qimTexture* Tex(const std::string& name) { return textures[name].get(); }

    // The name of the texture bound to a stage: one of ours, "none" or "?".
    std::string Bound(uint32_t stage)
    {
        gfx::Ref<gfx::BaseTexture> bound;
        device->GetTexture(stage, bound);
        if (!bound)
            return "none";
        for (auto& [name, texture] : textures) {
            if (texture->GetD3DTexture() == bound.Get())
                return name;
        }
        // Something is bound, but it is none of the fixture's textures.
        return "?";
    }

    // Marks stages 0 to 2 so that a later read shows whether Apply wrote there. Only the texture,
    // the two operations and the coordinate index are marked; other states keep what an earlier
    // pass left.
    void FillStagesWithJunk()
    {
        for (uint32_t stage = 0; stage < 3; ++stage) {
            Tex("junk")->SetOnStage(device.Get(), stage);
            device->SetTextureStageState(stage, TS::ColorOp, 0xEEu);
            device->SetTextureStageState(stage, TS::AlphaOp, 0xEEu);
            device->SetTextureStageState(stage, TS::TexCoordIndex, 0xEEu);
        }
    }

    std::map<std::string, std::unique_ptr<qimTexture>> textures;
    MaterialDesc desc;
};

uint32_t Op(gfx::TextureOp op)
{
    return static_cast<uint32_t>(op);
}
uint32_t Arg(gfx::TextureArg arg)
{
    return static_cast<uint32_t>(arg);
}
// Must stay equal to the value FillStagesWithJunk writes, or the checks for stages left alone
// would fail.
constexpr uint32_t kUntouched = 0xEE;

} // namespace

// One row for each choice Apply makes: the pass kind, whether the bump map is held off, the paint
// variant, and which stages have a texture.
TEST_F(MaterialTest, StagesBindByPassKindKeepBaseVariantLightmapAndBump)
{
    struct Case {
        const char* what;
        int32_t kind;
        bool keepBase;
        int32_t variant;
        bool lightmap, bump, paint, base;
        // The texture names are those Bound returns: "junk" means the stage's texture was not
        // touched, "none" that it was unbound.
        const char* stage0;
        const char* stage1;
        const char* stage2;
        uint32_t colorOp0, alphaOp0, colorOp1, alphaOp1, colorOp2;
    };
    using O = gfx::TextureOp;
    // A stage whose colour operation is Disable ends the chain, so what follows may keep its junk.
    // Without a lightmap the level pass stops at stage 1 and never writes stage 2. With one, stage
    // 1 is in use and stage 2 has to be unbound and disabled. The mesh pass disables stage 2 but
    // leaves its texture bound.
    const Case cases[] = {
        {"level pass without lightmap", 0, false, 0, false, false, false, true, "base", "none", "junk",
         Op(O::Modulate), Op(O::Modulate), Op(O::Disable), Op(O::Disable), kUntouched},
        {"level pass with lightmap", 0, false, 0, true, false, false, true, "base", "lightmap", "none",
         Op(O::Modulate), Op(O::Modulate), Op(O::Modulate), Op(O::SelectArg1), Op(O::Disable)},
        {"level pass leaves stage 0 alone while a bump map waits", 0, false, 0, false, true, false, true, "junk",
         "none", "junk", Op(O::Modulate), Op(O::Modulate), Op(O::Disable), Op(O::Disable), kUntouched},
        {"mesh pass", 1, false, 0, true, false, false, true, "base", "none", "junk", Op(O::Modulate), Op(O::Modulate),
         Op(O::Disable), Op(O::Disable), Op(O::Disable)},
        {"mesh pass with bump map", 1, false, 0, false, true, false, true, "bump", "junk", "junk",
         Op(O::DotProduct3), Op(O::Disable), Op(O::Modulate), Op(O::SelectArg1), kUntouched},
        {"mesh pass with bump map kept off", 1, true, 0, false, true, false, true, "base", "none", "junk",
         Op(O::Modulate), Op(O::Modulate), Op(O::Disable), Op(O::Disable), Op(O::Disable)},
        {"paint variant", 1, false, 1, false, false, true, true, "paint", "none", "junk", Op(O::Modulate),
         Op(O::Modulate), Op(O::Disable), Op(O::Disable), Op(O::Disable)},
        {"paint variant without paint", 1, false, 1, false, false, false, true, "base", "none", "junk",
         Op(O::Modulate), Op(O::Modulate), Op(O::Disable), Op(O::Disable), Op(O::Disable)},
        {"paint only in variant 1", 1, false, 0, false, false, true, true, "base", "none", "junk", Op(O::Modulate),
         Op(O::Modulate), Op(O::Disable), Op(O::Disable), Op(O::Disable)},
        {"no base texture draws untextured", 0, false, 0, false, false, false, false, "none", "none", "junk",
         Op(O::Modulate), Op(O::Modulate), Op(O::Disable), Op(O::Disable), kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMaterial material;
        // First: attaching a description renames stages 4 to 6 and forgets their textures.
        material.SetMaterialDesc(&desc);
        if (c.base)
            material.SetStage(CMaterial::kStageBase, "base", Tex("base"));
        // Set in every case and expected in none: neither pass binds the detail texture.
        material.SetStage(CMaterial::kStageDetail, "detail", Tex("detail"));
        if (c.bump)
            material.SetStage(CMaterial::kStageBump, "bump", Tex("bump"));
        if (c.lightmap)
            material.SetStage(CMaterial::kStageLightmap, "lightmap", Tex("lightmap"));
        if (c.paint)
            material.SetStage(CMaterial::kStagePaint, "paint", Tex("paint"));
        // Comes last before Apply, so that every difference from the junk is Apply's doing.
        FillStagesWithJunk();
        // True in the row without a base texture too: drawing untextured is not a failure.
        EXPECT_TRUE(material.Apply(device.Get(), c.kind, c.keepBase, c.variant));

        EXPECT_EQ(Bound(0), c.stage0);
        EXPECT_EQ(Bound(1), c.stage1);
        EXPECT_EQ(Bound(2), c.stage2);
        EXPECT_EQ(StageState(0, TS::ColorOp), c.colorOp0);
        EXPECT_EQ(StageState(0, TS::AlphaOp), c.alphaOp0);
        EXPECT_EQ(StageState(1, TS::ColorOp), c.colorOp1);
        EXPECT_EQ(StageState(1, TS::AlphaOp), c.alphaOp1);
        EXPECT_EQ(StageState(2, TS::ColorOp), c.colorOp2);
    }
}

TEST_F(MaterialTest, PassKindsSetTheirArgumentsFiltersAndMipSettings)
{
    CMaterial material;
    material.SetStage(CMaterial::kStageBase, "base", Tex("base"));
    material.SetStage(CMaterial::kStageLightmap, "lightmap", Tex("lightmap"));
    // Changed before the first Apply; the values differ from those in SetUp, so a leftover default
    // cannot pass the checks.
    desc.mipmaplodbias = -0.75f;
    desc.maxmiplevel = 3;
    material.SetMaterialDesc(&desc);

    FillStagesWithJunk();
    material.Apply(device.Get(), CMaterial::kPassLevel, false, 0);
    // Stage states are 32-bit integers, so the bias is stored as the bits of the float: -0.75
    // reads back as 0xBF400000.
    EXPECT_EQ(StageState(0, TS::MipMapLodBias), gfx::FloatBits(-0.75f));
    EXPECT_EQ(StageState(0, TS::MaxMipLevel), 3u);
    EXPECT_EQ(StageState(0, TS::MipFilter), static_cast<uint32_t>(gfx::TextureFilter::Linear));
    EXPECT_EQ(StageState(0, TS::ColorArg1), Arg(gfx::TextureArg::Texture));
    // The level pass takes its second alpha argument from the current colour, the mesh pass below
    // from the texture factor, so the factor can scale a mesh's alpha but not the level's.
    EXPECT_EQ(StageState(0, TS::AlphaArg2), Arg(gfx::TextureArg::Current));
    EXPECT_EQ(StageState(0, TS::TexCoordIndex), 0u);
    EXPECT_EQ(StageState(0, TS::TextureTransformFlags), 0u);
    EXPECT_EQ(StageState(1, TS::MipMapLodBias), gfx::FloatBits(-0.75f));
    EXPECT_EQ(StageState(1, TS::MaxMipLevel), 3u);
    // Together with SelectArg1 this passes the alpha of stage 0 through, so the lightmap's own
    // alpha has no effect.
    EXPECT_EQ(StageState(1, TS::AlphaArg1), Arg(gfx::TextureArg::Current));

    // Filled again, or the coordinate index the level pass set on stage 1 would hide that the mesh
    // pass leaves it alone.
    FillStagesWithJunk();
    material.Apply(device.Get(), CMaterial::kPassMesh, false, 0);
    // The level pass left Linear here and the junk does not cover this state, so Point proves that
    // the mesh pass writes it.
    EXPECT_EQ(StageState(0, TS::MipFilter), static_cast<uint32_t>(gfx::TextureFilter::Point));
    EXPECT_EQ(StageState(0, TS::AlphaArg2), Arg(gfx::TextureArg::Factor));
    EXPECT_EQ(StageState(0, TS::AddressU), static_cast<uint32_t>(gfx::TextureAddress::Wrap));
    EXPECT_EQ(StageState(0, TS::TexCoordIndex), 0u);
    EXPECT_EQ(StageState(1, TS::TexCoordIndex), kUntouched);

    // The bump pass: the bump map lights by the diffuse colour, the base comes on stage 1.
    material.SetStage(CMaterial::kStageBump, "bump", Tex("bump"));
    FillStagesWithJunk();
    material.Apply(device.Get(), CMaterial::kPassMesh, false, 0);
    EXPECT_EQ(StageState(0, TS::ColorArg2), Arg(gfx::TextureArg::Diffuse));
    // The base moves to stage 1 and reads the second texture pair of the vertex, so a mesh with a
    // bump map needs coordinates there.
    EXPECT_EQ(StageState(1, TS::TexCoordIndex), 1u);
    // Stage 0 has its alpha operation disabled in this pass, so the alpha has to come from the
    // base texture here.
    EXPECT_EQ(StageState(1, TS::AlphaArg1), Arg(gfx::TextureArg::Texture));
    EXPECT_EQ(StageState(1, TS::AddressV), static_cast<uint32_t>(gfx::TextureAddress::Wrap));
}

TEST_F(MaterialTest, DeviceMaterialAndSpecularFollowTheDescription)
{
    CMaterial material;
    material.SetMaterialDesc(&desc);
    // 0.001 stands just above the limit: any power over zero turns specular light on, however
    // small.
    for (float power : {0.0f, 0.001f, 16.0f}) {
        SCOPED_TRACE(power);
        // Edited after it was attached. The material keeps the pointer and not a copy, so the next
        // Apply sees the new power.
        desc.power = power;
        material.Apply(device.Get(), 1, false, 0);
        gfx::Material set;
        ASSERT_EQ(device->GetMaterial(set), gfx::kOk);
        EXPECT_EQ(set.diffuse.g, 0.25f);
        EXPECT_EQ(set.power, power);
        // The local viewer goes on and off with specular light; the two must agree for each power.
        const uint32_t on = power > 0.0f ? 1u : 0u;
        EXPECT_EQ(RenderState(gfx::RenderState::SpecularEnable), on);
        EXPECT_EQ(RenderState(gfx::RenderState::LocalViewer), on);
    }
}

TEST_F(MaterialTest, WithoutADescriptionItDrawsWithDefault)
{
    CMaterial material;
    // Changed in the scene's own entry. Apply is handed only the device, yet finds this
    // description because the material has none of its own.
    scene->GetOrCreateMaterial("default")->diffuse = {0.125f, 0.0f, 0.0f, 1.0f};
    material.Apply(device.Get(), 0, false, 0);
    gfx::Material set;
    device->GetMaterial(set);
    EXPECT_EQ(set.diffuse.r, 0.125f);

    // Not even "default": the values it has when no script defines it.
    scene->ClearMaterials();
    // The same material again: the lookup happens at each Apply, so the 0.125 from before must be
    // gone and the built-in values take its place.
    material.Apply(device.Get(), 0, false, 0);
    device->GetMaterial(set);
    EXPECT_EQ(set.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(set.ambient.r, 0.15f);
}

TEST_F(MaterialTest, DirectStagesSurviveReleaseAndNamedOnesAreFoundAgain)
{
    // No pixels are given; the test needs only a texture with an identity. The row length is 4
    // bytes for one texel.
    qimTexture* brick = qimTexture::FromPixels("brick", 1, 1, 4, nullptr, gfx::Format::A8R8G8B8,
                                               gfx::Format::A8R8G8B8, 1);
    // From here on the test does not delete it; it is the texture that "brick" is looked up as.
    scene->RegisterTexture(brick);
    CMaterial material;
    // A null texture makes the stage a named one, to be looked up later; a texture given here
    // makes it direct.
    EXPECT_TRUE(material.SetStage(CMaterial::kStageBase, "brick", nullptr));
    EXPECT_TRUE(material.SetStage(CMaterial::kStageLightmap, "lmap", Tex("lightmap")));
    // Stages run from 0 to 6, so 7 and -1 are the nearest values outside and are refused.
    EXPECT_FALSE(material.SetStage(7, "x", nullptr));
    EXPECT_FALSE(material.SetStage(-1, "x", nullptr));
    EXPECT_FALSE(material.IsStageDirect(CMaterial::kStageBase));
    EXPECT_TRUE(material.IsStageDirect(CMaterial::kStageLightmap));
    // Naming a stage looks nothing up; the texture appears only after CreateDeviceObjects.
    EXPECT_EQ(material.GetStageTexture(CMaterial::kStageBase), nullptr);
    // Reading a stage out of range is harmless: an empty name and a null texture come back.
    EXPECT_EQ(material.GetStageName(9), "");
    EXPECT_EQ(material.GetStageTexture(9), nullptr);

    ASSERT_TRUE(material.CreateDeviceObjects(device.Get(), scene.get()));
    EXPECT_EQ(material.GetStageTexture(CMaterial::kStageBase), brick);
    EXPECT_EQ(material.GetStageTexture(CMaterial::kStageLightmap), Tex("lightmap"));

    // Release drops the textures found by name but keeps the names, so a second
    // CreateDeviceObjects can find them again. Direct textures stay, since there would be no way
    // to look them up.
    ASSERT_TRUE(material.ReleaseDeviceObjects());
    EXPECT_EQ(material.GetStageTexture(CMaterial::kStageBase), nullptr);
    EXPECT_EQ(material.GetStageName(CMaterial::kStageBase), "brick");
    EXPECT_EQ(material.GetStageTexture(CMaterial::kStageLightmap), Tex("lightmap"));

    // A name nobody loaded stays empty-handed.
    material.SetStage(CMaterial::kStageDetail, "missing", nullptr);
    // A missing texture does not make the call fail, so a caller has to check the stage itself.
    // This call also finds "brick" again, which the copy below relies on.
    ASSERT_TRUE(material.CreateDeviceObjects(device.Get(), scene.get()));
    EXPECT_EQ(material.GetStageTexture(CMaterial::kStageDetail), nullptr);

    // A copy (the loader's lightmap materials) shares stages and description.
    material.SetMaterialDesc(&desc);
    // Clone returns an object the caller owns.
    std::unique_ptr<CMaterial> copy(material.Clone());
    // The very same pointer: an edit to the description shows in the original and in the copy.
    EXPECT_EQ(copy->GetMaterialDesc(), &desc);
    EXPECT_EQ(copy->GetStageTexture(CMaterial::kStageBase), brick);
    EXPECT_TRUE(copy->IsStageDirect(CMaterial::kStageLightmap));
    EXPECT_FALSE(copy->IsRenderable());
    EXPECT_FALSE(copy->IsUpdatable());
}

TEST_F(MaterialTest, DescriptionNamesTheEnvironmentReflectionAndPaintStages)
{
    CMaterial material;
    material.SetStage(CMaterial::kStageEnvironment, "old env", Tex("junk"));
    material.SetStage(CMaterial::kStagePaint, "old paint", nullptr);
    desc.envmapname = "sky";
    desc.reflectmapname = "chrome";
    desc.paintmapname = "";

    // A null description renames nothing, so the old names survive.
    material.SetMaterialDesc(nullptr);
    EXPECT_EQ(material.GetStageName(CMaterial::kStageEnvironment), "old env");
    EXPECT_EQ(material.GetMaterialDesc(), nullptr);

    material.SetMaterialDesc(&desc);
    EXPECT_EQ(material.GetMaterialDesc(), &desc);
    EXPECT_EQ(material.GetStageName(CMaterial::kStageEnvironment), "sky");
    EXPECT_EQ(material.GetStageName(CMaterial::kStageReflection), "chrome");
    // An empty name in the description replaces the old one too; it does not mean "keep what is
    // there".
    EXPECT_EQ(material.GetStageName(CMaterial::kStagePaint), "");
    // Renaming forgets even a texture that was given directly, so it must be set again after the
    // description is attached.
    EXPECT_EQ(material.GetStageTexture(CMaterial::kStageEnvironment), nullptr);
    // The direct flag stays: the environment stage keeps whatever it is given directly.
    EXPECT_TRUE(material.IsStageDirect(CMaterial::kStageEnvironment));
    EXPECT_FALSE(material.IsStageDirect(CMaterial::kStageReflection));
}
