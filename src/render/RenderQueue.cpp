/*
 * Collects blended triangles, sorts them back to front and draws them in batches of equal state. A
 * producer calls AddItem or AddTexturedItem, fills the three vertices it gets back and calls
 * Insert, which works out the depth and commits the entry. Flush drops entries cut by the pass
 * plane, has Sort build the order and the batches, and streams each batch through the dynamic
 * buffer. The two counts mark the open slot between an add and its Insert. Flush leaves the
 * entries it drew in the queue, so Reset must follow before new ones are collected.
 */
#include "render/RenderQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/DynamicVB.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace gfx = platform::gfx;
using gfx::BlendFactor;
using gfx::RenderState;
using gfx::TextureArg;
using gfx::TextureOp;
using gfx::TextureStageState;

namespace {

// The next multiple of 16 above count + needed, so some room is left over: 30 and 3 give 48, and
// 30 and 2 also give 48, not 32.
size_t GrownCapacity(size_t count, size_t needed)
{
    return (count + needed + 16) / 16 * 16;
}

// The blend a kind sets. Alpha test -1 leaves it as it stands.
struct KindBlend {
    BlendFactor src;
    BlendFactor dst;
    int32_t alphaTest;
    int32_t blendState; // 0 alpha blend, 1 additive, 2 colour blend
    char stageSet;      // 'A'..'D'
};

// The kind must lie in range, which Flush checks before it asks.
const KindBlend& BlendOfKind(int32_t kind)
{
    // One row serves an even kind and the odd one after it; the two differ in Flush, where odd
    // kinds draw without the depth test. Kind 9 reads row 4 and so stage set B. Row 0 is a
    // placeholder for ApplyMaterialBlend, and its 'M' is not passed to ApplyStageSet.
    static const KindBlend kBlends[CRenderQueue::kKindCount / 2] = {
        {BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, -1, 0, 'M'}, // 0, 1: the material's
        {BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, -1, 0, 'A'}, // 2, 3
        {BlendFactor::SrcColor, BlendFactor::InvSrcColor, 0, 2, 'A'},  // 4, 5
        {BlendFactor::SrcAlpha, BlendFactor::One, 1, 1, 'A'},          // 6, 7
        {BlendFactor::SrcAlpha, BlendFactor::One, 1, 1, 'B'},          // 8, 9
        {BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, 1, 0, 'C'},  // 10, 11
        {BlendFactor::SrcColor, BlendFactor::InvSrcColor, 0, 2, 'C'},  // 12, 13
        {BlendFactor::One, BlendFactor::One, 0, 1, 'C'},               // 14, 15
        {BlendFactor::One, BlendFactor::One, 0, 1, 'D'},               // 16, 17
    };
    return kBlends[kind / 2];
}

// The colour blends are set on each change of kind, even when the cache already holds their
// factors.
bool AlwaysSetsBlend(int32_t kind)
{
    return kind == 4 || kind == 5 || kind == 12 || kind == 13;
}

// Stage set B switches fog off for these kinds, and Flush brings the saved state back once the
// kind changes.
bool IsFogOffKind(int32_t kind)
{
    return kind == 8 || kind == 9;
}

// The device state the flush has set, so that equal states are not set again. The blend
// cache is keyed on the real factors and alpha test, so a kind never inherits another
// kind's blend because both were filed under the same number.
class FlushContext {
public:
    FlushContext(gfx::Device* device, qimScene* scene, bool lit) : m_device(device), m_scene(scene), m_lit(lit) {}

    void Stage(uint32_t stage, TextureStageState state, uint32_t value)
    {
        m_device->SetTextureStageState(stage, state, value);
    }
    void Op(uint32_t stage, TextureStageState op, TextureOp value, TextureStageState arg1State, TextureArg arg1,
            TextureStageState arg2State, TextureArg arg2)
    {
        Stage(stage, op, gfx::StateValue(value));
        Stage(stage, arg1State, gfx::StateValue(arg1));
        Stage(stage, arg2State, gfx::StateValue(arg2));
    }
    void ColorOp(uint32_t stage, TextureOp op, TextureArg a1, TextureArg a2)
    {
        Op(stage, TextureStageState::ColorOp, op, TextureStageState::ColorArg1, a1, TextureStageState::ColorArg2, a2);
    }
    void AlphaOp(uint32_t stage, TextureOp op, TextureArg a1, TextureArg a2)
    {
        Op(stage, TextureStageState::AlphaOp, op, TextureStageState::AlphaArg1, a1, TextureStageState::AlphaArg2, a2);
    }
    void AlphaSelect(uint32_t stage, TextureArg a1)
    {
        Stage(stage, TextureStageState::AlphaOp, gfx::StateValue(TextureOp::SelectArg1));
        Stage(stage, TextureStageState::AlphaArg1, gfx::StateValue(a1));
    }
    void DisableStage(uint32_t stage)
    {
        Stage(stage, TextureStageState::ColorOp, gfx::StateValue(TextureOp::Disable));
        Stage(stage, TextureStageState::AlphaOp, gfx::StateValue(TextureOp::Disable));
    }
    // Zero bias and level 0 leave the whole mip chain in use. The bias is a float in a 32-bit
    // integer state, so its bits are passed, not its converted value.
    void MipStates(uint32_t stage)
    {
        Stage(stage, TextureStageState::MipMapLodBias, gfx::FloatBits(0.0f));
        Stage(stage, TextureStageState::MaxMipLevel, 0u);
        Stage(stage, TextureStageState::MipFilter, gfx::StateValue(gfx::TextureFilter::Linear));
    }
    void ClampStage(uint32_t stage)
    {
        Stage(stage, TextureStageState::AddressU, gfx::StateValue(gfx::TextureAddress::Clamp));
        Stage(stage, TextureStageState::AddressV, gfx::StateValue(gfx::TextureAddress::Clamp));
    }
    // Sets A and C: the texture combined with the factor by `op`, on stage 0 alone or,
    // through stage 1, after stage 0 has modulated it with the lighting.
    void FactorStages(TextureOp op, bool throughStage1)
    {
        MipStates(0);
        if (throughStage1) {
            ColorOp(0, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current);
            // Alpha comes from the texture alone here, so the lighting changes just the colour;
            // the factor reaches alpha on stage 1.
            AlphaSelect(0, TextureArg::Texture);
            ColorOp(1, op, TextureArg::Current, TextureArg::Factor);
            AlphaOp(1, op, TextureArg::Current, TextureArg::Factor);
            // Disabling the stage after the last one used ends the chain, so leftover states
            // further up have no effect.
            DisableStage(2);
        } else {
            ColorOp(0, op, TextureArg::Texture, TextureArg::Factor);
            AlphaOp(0, op, TextureArg::Texture, TextureArg::Factor);
            DisableStage(1);
        }
        m_device->SetTexture(1, nullptr);
    }
    // Sets B and D: stage 0 combines the texture with the factor by `op`, stage 1
    // modulates that with its clamped texture.
    void TwoTextureStages(TextureOp op)
    {
        MipStates(0);
        MipStates(1);
        ColorOp(0, op, TextureArg::Texture, TextureArg::Factor);
        AlphaOp(0, op, TextureArg::Texture, TextureArg::Factor);
        ColorOp(1, TextureOp::Modulate, TextureArg::Current, TextureArg::Texture);
        AlphaSelect(1, TextureArg::Current);
        // Clamping outlives the batch; Flush sets stage 1 back to wrap at its end.
        ClampStage(1);
        DisableStage(2);
        m_device->SetTexture(1, nullptr);
        m_device->SetTexture(2, nullptr);
    }

    // Writes the blend to the device and to the cache together. A negative alphaTest touches
    // neither, so the cache still matches the device.
    void SetBlend(BlendFactor src, BlendFactor dst, int32_t alphaTest)
    {
        m_device->SetRenderState(RenderState::SrcBlend, src);
        m_device->SetRenderState(RenderState::DestBlend, dst);
        m_blendKnown = true;
        m_src = src;
        m_dst = dst;
        if (alphaTest >= 0) {
            m_device->SetRenderState(RenderState::AlphaTestEnable, alphaTest != 0);
            m_alphaTest = alphaTest;
        }
    }
    // True until the first SetBlend, as the device's factors are not known before. Take kinds 14,
    // 2, 10: kind 2 leaves alpha testing off after 14, so kind 10 has the same factors as 2 but
    // still differs through its alpha test of 1.
    bool BlendDiffers(const KindBlend& blend) const
    {
        if (!m_blendKnown || m_src != blend.src || m_dst != blend.dst)
            return true;
        return blend.alphaTest >= 0 && blend.alphaTest != m_alphaTest;
    }

    // The level material of an index, null for none or one beyond the level's list.
    CMaterial* LevelMaterial(uint32_t index) const
    {
        if (index == CRenderQueue::kNoMaterial)
            return nullptr;
        CLoadedLevel* level = m_scene->GetCurrentLevel();
        return level ? level->GetMaterial(static_cast<int32_t>(index)) : nullptr;
    }

    // Kinds 0 and 1: the blend from the material's description, then its stages.
    void ApplyMaterialBlend(uint16_t material)
    {
        CMaterial* levelMaterial = LevelMaterial(material);
        const MaterialDesc* desc = levelMaterial ? levelMaterial->GetMaterialDesc() : nullptr;
        // A missing material or description counts as mode 0. A mode other than 0 or 1 leaves the
        // blend and the blend state of the batch before.
        const int32_t mix = desc ? desc->mixmode : 0;
        if (mix == 0) {
            SetBlend(BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, -1);
            m_blendState = 0;
        } else if (mix == 1) {
            SetBlend(BlendFactor::One, BlendFactor::One, -1);
            m_blendState = 1;
        }
        // The queue never puts a texture on stage 1, so the base stays on stage 0.
        m_scene->SetStageTexture(m_device, levelMaterial ? material : CRenderQueue::kNoMaterial, 1, true, 0);
        // Comes after SetStageTexture, so alpha is taken from the first argument whatever op that
        // call left.
        Stage(0, TextureStageState::AlphaOp, gfx::StateValue(TextureOp::SelectArg1));
    }

    // Must run after SetBlendState, because set C reads the blend state: kinds 10 to 13 go through
    // stage 1, while the additive kinds 14 and 15 use stage 0 alone. Set A goes by the lighting
    // flag instead.
    void ApplyStageSet(char set)
    {
        switch (set) {
        case 'A':
            FactorStages(TextureOp::Modulate, m_lit);
            break;
        case 'B':
            TwoTextureStages(TextureOp::Modulate);
            m_device->SetRenderState(RenderState::FogEnable, false);
            break;
        case 'C':
            FactorStages(TextureOp::Add, m_blendState != 1);
            break;
        case 'D':
            TwoTextureStages(TextureOp::Add);
            break;
        default:
            break;
        }
    }

    // Stage 0's texture of an entry of kinds 2..17: its own, else its material's base.
    void BindEntryTexture(const RenderQueueEntry& entry)
    {
        qimTexture* texture = entry.texture;
        if (!texture) {
            if (CMaterial* material = LevelMaterial(entry.material))
                texture = material->GetStageTexture(CMaterial::kStageBase);
        }
        // With no texture to be found the stage is cleared, or the batch would show the one bound
        // before it.
        if (texture)
            texture->SetOnStage(m_device, 0);
        else
            m_device->SetTexture(0, nullptr);
    }

    int32_t BlendState() const { return m_blendState; }
    void SetBlendState(int32_t state) { m_blendState = state; }
    bool Lit() const { return m_lit; }

private:
    gfx::Device* m_device;
    qimScene* m_scene;
    bool m_lit;
    bool m_blendKnown = false;
    BlendFactor m_src = BlendFactor::One;
    BlendFactor m_dst = BlendFactor::Zero;
    int32_t m_alphaTest = 1; // the flush switches alpha testing on first
    // Not additive, so a first batch whose material sets no blend keeps the lighting on in a lit
    // scene.
    int32_t m_blendState = 2;
};

} // namespace

// Makes room for that many triangles beyond the committed ones. Growing can move both arrays, so a
// call between AddItem and the filling of its vertices would leave the producer with a dangling
// pointer.
void CRenderQueue::Reserve(int32_t triangles)
{
    if (triangles <= 0)
        return;
    const size_t n = static_cast<size_t>(triangles);
    const size_t vertexCount = static_cast<size_t>(m_vertexCount);
    if (m_vertices.size() - vertexCount < 3 * n)
        m_vertices.resize(GrownCapacity(vertexCount, 3 * n));
    const size_t entryCount = static_cast<size_t>(m_entryCount);
    if (m_entries.size() - entryCount < n)
        m_entries.resize(GrownCapacity(entryCount, n));
}

// Opens the next slot without counting it: until Insert commits it, another call hands out the
// same slot again. The three vertices may hold values from earlier use, so the producer has to
// write them in full.
VertexPNT2* CRenderQueue::AddItem(uint32_t material, int32_t kind, uint32_t textureFactor)
{
    // A producer that did not reserve still gets room rather than a write past the end.
    if (static_cast<size_t>(m_entryCount) >= m_entries.size() ||
        m_vertices.size() - static_cast<size_t>(m_vertexCount) < 3)
        Reserve(1);
    RenderQueueEntry& entry = m_entries[static_cast<size_t>(m_entryCount)];
    entry.firstVertex = m_vertexCount;
    entry.depth = 0.0f;
    entry.textureFactor = textureFactor;
    entry.texture = nullptr;
    entry.kind = kind;
    // Larger numbers become kNoMaterial before the cast; otherwise 0x12345 would wrap to 0x2345
    // and name some other material.
    entry.material = material > kNoMaterial ? kNoMaterial : static_cast<uint16_t>(material);
    return &m_vertices[static_cast<size_t>(m_vertexCount)];
}

VertexPNT2* CRenderQueue::AddTexturedItem(qimTexture* texture, int32_t kind, uint32_t textureFactor)
{
    VertexPNT2* vertices = AddItem(kNoMaterial, kind, textureFactor);
    // Set after AddItem, which clears the texture. The count has not moved yet, so it still names
    // the open slot.
    m_entries[static_cast<size_t>(m_entryCount)].texture = texture;
    return vertices;
}

// Commits the open slot and returns the new entry count. The vertices must be filled by now, since
// the depth is taken from them.
int32_t CRenderQueue::Insert(const Matrix4& view)
{
    if (static_cast<size_t>(m_entryCount) >= m_entries.size() ||
        m_vertices.size() - static_cast<size_t>(m_vertexCount) < 3)
        return m_entryCount; // nothing was opened
    RenderQueueEntry& entry = m_entries[static_cast<size_t>(m_entryCount)];
    const VertexPNT2* v = &m_vertices[static_cast<size_t>(entry.firstVertex)];
    // One depth stands for the whole triangle: corners at view z 10, 12 and 14 sort as 12.
    const Vec3 centroid = (v[0].position + v[1].position + v[2].position) * 0.33333334f;
    float depth = (centroid * view).z;
    // A NaN depth would break the sort's ordering; such a triangle is drawn last.
    if (std::isnan(depth))
        depth = -std::numeric_limits<float>::infinity();
    entry.depth = depth;
    m_vertexCount += 3;
    return ++m_entryCount;
}

namespace {

// Two entries can share a draw call when these four fields match; depth and vertices are free to
// differ.
bool SameState(const RenderQueueEntry& a, const RenderQueueEntry& b)
{
    return a.textureFactor == b.textureFactor && a.texture == b.texture && a.kind == b.kind &&
           a.material == b.material;
}

} // namespace

// The joined box can cover ground that neither box touched. That may prevent a merge, but it does
// not let an entry slip past one it overlaps.
void CRenderQueue::ScreenBox::Take(const ScreenBox& o)
{
    left = std::min(left, o.left);
    bottom = std::min(bottom, o.bottom);
    right = std::max(right, o.right);
    top = std::max(top, o.top);
}

// Wider by the margin on every side (six pixels at 800 wide, more than a pixel on any
// screen the game opens); the whole screen when a corner lies behind the eye.
CRenderQueue::ScreenBox CRenderQueue::BoxOnScreen(const VertexPNT2* v, const Matrix4& viewProjection)
{
    // The screen is 2 units wide after the divide, so 1/64 is 1/128 of its width, or 6.25 pixels
    // of 800.
    constexpr float kMargin = 1.0f / 64.0f;
    // Starts inside out, so the first corner sets all four sides.
    ScreenBox box{1e30f, 1e30f, -1e30f, -1e30f};
    const auto& m = viewProjection.m;
    for (int i = 0; i < 3; ++i) {
        const Vec3& p = v[i].position;
        const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
        // Written as a negated test so that a NaN w also ends here. Dividing by a w at or below
        // zero would put the corner in a wrong place.
        if (!(w > 1e-6f))
            return ScreenBox{};
        const float x = (p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0]) / w;
        const float y = (p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1]) / w;
        box.left = std::min(box.left, x - kMargin);
        box.right = std::max(box.right, x + kMargin);
        box.bottom = std::min(box.bottom, y - kMargin);
        box.top = std::max(box.top, y + kMargin);
    }
    // A NaN coordinate loses each min and max and changes nothing. If an axis got no number at
    // all, the box is still inside out and the whole screen is used.
    if (!(box.left <= box.right && box.bottom <= box.top))
        return ScreenBox{};
    return box;
}

// Fills m_order with entry indices in drawing order and m_batches with the length of each run in
// it. Take A, B and C, far to near, where A and C share a state. If C misses B on screen it joins
// A, giving A, C, B with batches 2 and 1; if it meets B, three batches of 1 remain.
void CRenderQueue::Sort(uint32_t bufferVertices, const Matrix4* viewProjection)
{
    m_order.clear();
    m_batches.clear();
    m_order.reserve(m_entries.size());
    m_batches.reserve(m_entries.size());
    for (int32_t i = 0; i < m_entryCount; ++i)
        m_order.push_back(i);
    // Farthest first; a stable sort keeps equal depths in the order they were queued.
    std::stable_sort(m_order.begin(), m_order.end(), [this](int32_t a, int32_t b) {
        return m_entries[static_cast<size_t>(a)].depth > m_entries[static_cast<size_t>(b)].depth;
    });

    // Triangles that share no pixel come out the same in either order: an entry goes back
    // to the latest batch of its state when no batch after that one meets its box. Only a
    // few batches back, so that the walk stays short. Without the view x projection every
    // box is the whole screen, and a batch is a run of consecutive entries.
    constexpr size_t kLookBack = 16;
    // The list is not shrunk, so the groups keep the memory of their member lists from one call to
    // the next; groupCount tells how many are in use.
    m_groups.resize(std::max(m_groups.size(), m_order.size()));
    size_t groupCount = 0;
    for (int32_t index : m_order) {
        const RenderQueueEntry& entry = m_entries[static_cast<size_t>(index)];
        const ScreenBox box = viewProjection
                                  ? BoxOnScreen(&m_vertices[static_cast<size_t>(entry.firstVertex)], *viewProjection)
                                  : ScreenBox{};
        // A target equal to groupCount means that no batch was found and a new one is opened.
        size_t target = groupCount;
        for (size_t back = 0; back < std::min(groupCount, kLookBack); ++back) {
            const size_t g = groupCount - 1 - back;
            GroupState& group = m_groups[g];
            // The state is tested before the box because overlap with the batch being joined does
            // no harm: the entry is appended behind its members. A batch stops taking entries at
            // the buffer's size; with 3000 vertices the 1000th triangle still joins and the next
            // does not.
            if (SameState(entry, m_entries[static_cast<size_t>(group.first)]) &&
                static_cast<uint64_t>(group.members.size()) * 3 < bufferVertices) {
                target = g;
                break;
            }
            // The entry has to be drawn after this batch, so the walk may not go past it.
            if (group.box.Meets(box))
                break;
        }
        if (target == groupCount) {
            GroupState& group = m_groups[groupCount++];
            group.first = index;
            group.box = box;
            group.members.clear();
            group.members.push_back(index);
        } else {
            // Later entries are tested against the whole batch, so its box must cover the new
            // member too.
            m_groups[target].box.Take(box);
            m_groups[target].members.push_back(index);
        }
    }
    // The depth order has been used up by now, and the same list takes the final order, group
    // after group.
    m_order.clear();
    for (size_t g = 0; g < groupCount; ++g) {
        m_order.insert(m_order.end(), m_groups[g].members.begin(), m_groups[g].members.end());
        m_batches.push_back(static_cast<int32_t>(m_groups[g].members.size()));
    }
}

// Removes triangles whose three corners are all cut by the pass plane; one with a corner left
// stays whole. Entries are packed in place, which works because kept does not run ahead of i. The
// vertices do not move, so firstVertex stays valid.
void CRenderQueue::DropCutEntries(const qimScene& scene)
{
    if (!scene.HasPassClipPlane())
        return;
    int32_t kept = 0;
    for (int32_t i = 0; i < m_entryCount; ++i) {
        const RenderQueueEntry& entry = m_entries[static_cast<size_t>(i)];
        const VertexPNT2* v = &m_vertices[static_cast<size_t>(entry.firstVertex)];
        if (scene.IsCutByPassPlane(v[0].position, 0.0f) && scene.IsCutByPassPlane(v[1].position, 0.0f) &&
            scene.IsCutByPassPlane(v[2].position, 0.0f))
            continue;
        m_entries[static_cast<size_t>(kept++)] = entry;
    }
    m_entryCount = kept;
}

// Returns the number of triangles sorted for drawing, counting those of skipped batches too. The
// result is 0 when there is nothing to draw or no device or scene, and -1 when the vertex shader
// cannot be set.
int32_t CRenderQueue::Flush(gfx::Device* device, qimScene* scene, CDynamicVB* buffer)
{
    if (m_entryCount == 0 || !device || !scene)
        return 0;
    DropCutEntries(*scene);
    if (m_entryCount == 0)
        return 0;
    const uint32_t bufferVertices =
        buffer && buffer->GetCapacity() ? buffer->GetCapacity() : kDefaultBufferVertices;
    const Matrix4 viewProjection = scene->GetMatrix(1) * scene->GetMatrix(3);
    Sort(bufferVertices, &viewProjection);

    // Queued positions are multiplied straight by the view in Insert, so no object transform may
    // be applied to them here.
    scene->SetMatrix(0, Matrix4::Identity());
    scene->SetTransforms(device);
    if (gfx::Failed(device->SetVertexShader(kFvfVertexPNT2)))
        return -1;
    device->SetStreamSource(0, buffer ? buffer->GetBuffer() : nullptr, sizeof(VertexPNT2));

    // Blended triangles must not hide one another through the depth buffer; the sort settles their
    // order. With culling off both sides are drawn.
    device->SetRenderState(RenderState::DepthWriteEnable, false);
    device->SetRenderState(RenderState::CullMode, gfx::CullMode::None);
    device->SetRenderState(RenderState::AlphaBlendEnable, true);
    device->SetRenderState(RenderState::AlphaTestEnable, true);
    // Passing at alpha 1 and above drops just the pixels whose alpha is zero.
    device->SetRenderState(RenderState::AlphaFunc, gfx::CompareFunc::GreaterEqual);
    device->SetRenderState(RenderState::AlphaRef, 1u);
    uint32_t fog = 0;
    device->GetRenderState(RenderState::FogEnable, fog);
    // Kinds 0 and 1 go through no stage set, so textures and ops left on the higher stages by
    // earlier drawing must be cleared up front.
    for (uint32_t stage = 1; stage <= 2; ++stage) {
        device->SetTexture(stage, nullptr);
        device->SetTextureStageState(stage, TextureStageState::ColorOp, TextureOp::Disable);
        device->SetTextureStageState(stage, TextureStageState::AlphaOp, TextureOp::Disable);
    }

    const bool lit = scene->IsSkyDomeEnabled();
    if (lit) {
        device->SetRenderState(RenderState::Lighting, true);
        device->LightEnable(0, true);
    } else {
        device->SetRenderState(RenderState::Lighting, false);
    }
    FlushContext context(device, scene, lit);
    // -1: no material bound by the queue yet (0xFFFF is a material choice of its own).
    int32_t cachedMaterial = -1;
    // Matches no kind, so the first batch counts as a change and gets its full setup.
    int32_t previousKind = kKindCount;

    size_t position = 0;
    for (int32_t batchSize : m_batches) {
        const size_t first = position;
        // Moved on before any continue, so a skipped batch does not shift the ones after it.
        position += static_cast<size_t>(batchSize);
        const RenderQueueEntry& e = m_entries[static_cast<size_t>(m_order[first])];
        const int32_t kind = e.kind;
        if (kind < 0 || kind >= kKindCount)
            continue; // producers queue only known kinds

        // From kind 8 to 9 this sets the saved fog state and stage set B then switches fog off
        // again; from 8 to 10 the saved state stays.
        if (kind != previousKind && IsFogOffKind(previousKind))
            device->SetRenderState(RenderState::FogEnable, fog);

        const KindBlend& blend = BlendOfKind(kind);
        if (kind <= 1) {
            // Kinds 0 and 1 share this cache, so going from one to the other with the same
            // material changes just the depth test.
            if (e.material != cachedMaterial) {
                context.ApplyMaterialBlend(e.material);
                cachedMaterial = e.material;
            }
        } else if (kind != previousKind) {
            // The stage set about to be applied overwrites the material's stages, so the next
            // entry of kind 0 or 1 has to bind its material again.
            cachedMaterial = -1;
            if (AlwaysSetsBlend(kind) || context.BlendDiffers(blend))
                context.SetBlend(blend.src, blend.dst, blend.alphaTest);
            context.SetBlendState(blend.blendState);
        }

        if (kind != previousKind && kind >= 2)
            context.ApplyStageSet(blend.stageSet);

        // Batches of one kind can differ in texture and factor, so both are set for each batch.
        if (kind >= 2) {
            context.BindEntryTexture(e);
            device->SetRenderState(RenderState::TextureFactor, e.textureFactor);
        }
        device->SetRenderState(RenderState::DepthEnable, (kind & 1) == 0);
        // Recorded before the lock, because the device already holds this kind's states even if
        // the batch is then not drawn.
        previousKind = kind;

        uint32_t start = 0;
        auto* out = buffer ? static_cast<VertexPNT2*>(buffer->Lock(3 * static_cast<uint32_t>(batchSize), start))
                           : nullptr;
        if (!out)
            continue; // no room from the device: this batch is not drawn
        // Members of a batch lie scattered in m_vertices, so they are copied together to be drawn
        // in one call.
        for (size_t i = first; i < position; ++i) {
            const RenderQueueEntry& entry = m_entries[static_cast<size_t>(m_order[i])];
            std::memcpy(out, &m_vertices[static_cast<size_t>(entry.firstVertex)], 3 * sizeof(VertexPNT2));
            out += 3;
        }
        buffer->Unlock();

        // Additive batches are drawn unlit even in a lit scene, so this is decided anew for each
        // batch.
        device->SetRenderState(RenderState::Lighting, lit && context.BlendState() != 1);
        device->DrawPrimitive(gfx::PrimitiveType::TriangleList, start, static_cast<uint32_t>(batchSize));
    }

    if (lit) {
        device->LightEnable(0, false);
        device->SetRenderState(RenderState::Lighting, false);
        device->SetRenderState(RenderState::SpecularEnable, false);
        device->SetRenderState(RenderState::LocalViewer, false);
    }
    // The last batch may have been of kind 8 or 9, with no later one to bring the fog back.
    device->SetRenderState(RenderState::FogEnable, fog);
    device->SetTextureStageState(1, TextureStageState::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(1, TextureStageState::AddressV, gfx::TextureAddress::Wrap);
    // From here on fixed values are set, not the ones found on entry. The blend factors, the
    // texture factor and the stage 0 states stay as the last batch left them.
    device->SetRenderState(RenderState::DepthEnable, true);
    device->SetRenderState(RenderState::AlphaTestEnable, false);
    device->SetRenderState(RenderState::AlphaBlendEnable, false);
    device->SetRenderState(RenderState::CullMode, gfx::CullMode::CounterClockwise);
    device->SetRenderState(RenderState::DepthWriteEnable, true);
    return static_cast<int32_t>(m_order.size());
}

// Keeps the arrays, so the next round of producers can fill them without new allocations.
void CRenderQueue::Reset()
{
    m_vertexCount = 0;
    m_entryCount = 0;
}

// Swapping with an empty vector gives the memory back, which clear() need not do. The counts go to
// zero as well, so a later AddItem sees no room and reserves it again.
void CRenderQueue::Free()
{
    Reset();
    std::vector<VertexPNT2>().swap(m_vertices);
    std::vector<RenderQueueEntry>().swap(m_entries);
    std::vector<int32_t>().swap(m_order);
    std::vector<int32_t>().swap(m_batches);
    std::vector<GroupState>().swap(m_groups);
}
