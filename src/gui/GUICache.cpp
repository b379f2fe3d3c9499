/*
 * Records a frame's GUI draws and chooses at its end between replaying them and laying down one
 * kept texture. Begin must come first, then an Add for each draw, then End, which compares the new
 * list with the one before. Each Add copies its vertices and notes the device state in force, so a
 * list can be replayed after the callers' buffers and states have changed. The texture is filled
 * only once a list has come twice in a row, which spares changing frames the cost of a second
 * drawing.
 */
#include "gui/GUICache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx = platform::gfx;
using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

namespace {

constexpr uint32_t kAllChannels =
    gfx::kColorWriteRed | gfx::kColorWriteGreen | gfx::kColorWriteBlue | gfx::kColorWriteAlpha;

// A pixel rectangle, right and bottom exclusive.
struct Box {
    int32_t left, top, right, bottom;
    // The test takes in boxes that merely share an edge: 0 to 10 and 10 to 20 touch and can become
    // one quad.
    bool Touches(const Box& o) const
    {
        return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
    }
    // The joint box may cover pixels neither box held. They are zero in the cleared texture, so
    // compositing them changes nothing on the screen.
    void Take(const Box& o)
    {
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }
};

} // namespace

// Clearing a vector keeps its capacity, and End swaps the two lists, so steady frames reuse both
// sets of buffers.
void GUICache::List::Clear()
{
    vertices.clear();
    draws.clear();
    states.clear();
    keepable = true;
}

void GUICache::Begin()
{
    m_list.Clear();
}

// Reads only the states named in the class's tables, the two textures and the operations of stage
// 1. A GUI draw that relies on another state would compare as equal and replay without it, so such
// a state must be added to the tables first.
GUICache::State GUICache::Capture(gfx::Device* device)
{
    State s;
    for (uint32_t i = 0; i < s.textures.size(); ++i)
        device->GetTexture(i, s.textures[i]);
    for (size_t i = 0; i < kRenderStates.size(); ++i)
        device->GetRenderState(kRenderStates[i], s.render[i]);
    for (size_t i = 0; i < kStageStates.size(); ++i)
        device->GetTextureStageState(0, kStageStates[i], s.stage0[i]);
    device->GetTextureStageState(1, TS::ColorOp, s.stage1Color);
    device->GetTextureStageState(1, TS::AlphaOp, s.stage1Alpha);
    return s;
}

void GUICache::Apply(gfx::Device* device, const State& s)
{
    for (uint32_t i = 0; i < s.textures.size(); ++i)
        device->SetTexture(i, s.textures[i].Get());
    for (size_t i = 0; i < kRenderStates.size(); ++i)
        device->SetRenderState(kRenderStates[i], s.render[i]);
    for (size_t i = 0; i < kStageStates.size(); ++i)
        device->SetTextureStageState(0, kStageStates[i], s.stage0[i]);
    device->SetTextureStageState(1, TS::ColorOp, s.stage1Color);
    device->SetTextureStageState(1, TS::AlphaOp, s.stage1Alpha);
}

// The texture holds colour premultiplied by coverage, so a draw it keeps must blend by
// its own alpha over what lies under it, in every channel, without reading depth.
bool GUICache::Keepable(const State& s)
{
    // The state asked for must be in kRenderStates; otherwise the index would be one past the end
    // of the array.
    auto at = [&s](RS state) {
        const auto i = std::find(kRenderStates.begin(), kRenderStates.end(), state) - kRenderStates.begin();
        return s.render[static_cast<size_t>(i)];
    };
    // The alpha test may be on, because it drops the same pixels in the colour pass and in the
    // coverage pass.
    return at(RS::AlphaBlendEnable) != 0 && at(RS::SrcBlend) == gfx::StateValue(gfx::BlendFactor::SrcAlpha) &&
           at(RS::DestBlend) == gfx::StateValue(gfx::BlendFactor::InvSrcAlpha) &&
           at(RS::BlendOp) == gfx::StateValue(gfx::BlendOp::Add) && at(RS::DepthEnable) == 0 &&
           at(RS::ColorWriteEnable) == kAllChannels && at(RS::FogEnable) == 0 &&
           s.stage1Color == gfx::StateValue(gfx::TextureOp::Disable);
}

void GUICache::Add(gfx::Device* device, gfx::PrimitiveType type, uint32_t primitiveCount, const GUIVertex* vertices)
{
    const uint32_t count = gfx::PrimitiveVertexCount(type, primitiveCount);
    if (!device || !vertices || count == 0)
        return;
    State state = Capture(device);
    // Only the last state is compared, so draws under A, A, B, A store three states: A, B, A.
    // Neighbouring draws with equal state share one entry.
    if (m_list.states.empty() || !(m_list.states.back() == state)) {
        // One draw that cannot be kept marks the whole list, since the texture replaces all of the
        // frame's draws together.
        if (!Keepable(state))
            m_list.keepable = false;
        m_list.states.push_back(std::move(state));
    }
    Draw draw;
    draw.type = type;
    draw.primitives = primitiveCount;
    // An index and not a pointer, as the vector may move its storage while it grows. It must be
    // read before the insert below.
    draw.first = static_cast<uint32_t>(m_list.vertices.size());
    draw.count = count;
    draw.state = static_cast<uint32_t>(m_list.states.size() - 1);
    m_list.vertices.insert(m_list.vertices.end(), vertices, vertices + count);
    m_list.draws.push_back(draw);
}

// The vertices are compared as bytes, so 0.0 and -0.0 count as different; the price is only a
// frame drawn straight. The size test comes before memcmp, so that it never reads past the shorter
// list.
bool GUICache::Same(const List& a, const List& b)
{
    return a.draws == b.draws && a.states == b.states && a.vertices.size() == b.vertices.size() &&
           std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(GUIVertex)) == 0;
}

void GUICache::Replay(gfx::Device* device, const List& list, Pass pass)
{
    // No draw has this index, so the first draw applies its state.
    uint32_t applied = ~0u;
    for (const Draw& draw : list.draws) {
        if (draw.state != applied) {
            Apply(device, list.states[draw.state]);
            applied = draw.state;
            // The pass's changes must follow Apply each time, because Apply sets the write mask
            // and source factor back to the recorded ones.
            if (pass == Pass::Coverage) {
                // a + A (1 - a): the same in whatever order the layers come.
                device->SetRenderState(RS::ColorWriteEnable, gfx::kColorWriteAlpha);
                // With the source factor left at SrcAlpha, an alpha of 0.5 would be stored as
                // 0.25. With One, two layers of 0.5 give 0.5 + 0.5 * 0.5 = 0.75.
                device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::One);
            } else if (pass == Pass::Colour) {
                // c a + C (1 - a) from black: the colour premultiplied by coverage.
                device->SetRenderState(RS::ColorWriteEnable,
                                       gfx::kColorWriteRed | gfx::kColorWriteGreen | gfx::kColorWriteBlue);
            }
        }
        device->DrawPrimitiveUP(draw.type, draw.primitives, &list.vertices[draw.first], sizeof(GUIVertex));
    }
}

// Fills the texture from m_kept and makes the quads for it. On false the screen is still the
// target, and End draws the list straight instead.
bool GUICache::Redraw(gfx::Device* device, uint32_t width, uint32_t height)
{
    if (!m_texture || width != m_textureWidth || height != m_textureHeight) {
        // The old texture is let go before the new one is made. If that fails, the pointer stays
        // null and the next call tries again, even at the same size.
        m_texture = nullptr;
        m_textureWidth = width;
        m_textureHeight = height;
        if (gfx::Failed(device->CreateTexture(width, height, 1, gfx::kUsageRenderTarget, gfx::Format::A8R8G8B8,
                                              gfx::Pool::Default, m_texture)))
            m_texture = nullptr;
    }
    gfx::Ref<gfx::Surface> surface, screen, depth;
    if (!m_texture || gfx::Failed(m_texture->GetSurfaceLevel(0, surface)) || !surface ||
        gfx::Failed(device->GetRenderTarget(screen)))
        return false;
    device->GetDepthStencilSurface(depth);
    // In Direct3D a change of render target resets the viewport, so the screen's is saved here and
    // set again after the target is put back.
    gfx::Viewport viewport;
    device->GetViewport(viewport);
    if (gfx::Failed(device->SetRenderTarget(surface.Get(), nullptr)))
        return false;
    device->SetRenderState(RS::ColorWriteEnable, kAllChannels);
    // Zero in all four channels is the start both passes need: black colour and no coverage.
    device->Clear(0, nullptr, gfx::kClearTarget, 0u, 1.0f, 0);
    // The passes write separate channels and blend by source alpha, so neither depends on what the
    // other wrote.
    Replay(device, m_kept, Pass::Colour);
    Replay(device, m_kept, Pass::Coverage);
    device->SetRenderTarget(screen.Get(), depth.Get());
    device->SetViewport(viewport);
    MakeQuads(width, height);
    return true;
}

// Builds the quads from m_kept's vertices. No two boxes may overlap in the end, because the
// texture would be blended twice where they did.
void GUICache::MakeQuads(uint32_t width, uint32_t height)
{
    m_quads.clear();
    // Only where the list drew: the boxes of its draws, those that meet made one.
    std::vector<Box> boxes;
    for (const Draw& draw : m_kept.draws) {
        float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
        for (uint32_t i = draw.first; i < draw.first + draw.count; ++i) {
            const GUIVertex& v = m_kept.vertices[i];
            l = std::min(l, v.x);
            t = std::min(t, v.y);
            r = std::max(r, v.x);
            b = std::max(b, v.y);
        }
        // Rounds outward with a pixel to spare: a draw from 10.5 to 20.25 gives 10 to 22. The
        // clamps below bring the far sides back to the screen.
        Box box{static_cast<int32_t>(std::floor(std::max(l, 0.0f))), static_cast<int32_t>(std::floor(std::max(t, 0.0f))),
                static_cast<int32_t>(std::ceil(std::min(r, static_cast<float>(width)))) + 1,
                static_cast<int32_t>(std::ceil(std::min(b, static_cast<float>(height)))) + 1};
        box.right = std::min(box.right, static_cast<int32_t>(width));
        box.bottom = std::min(box.bottom, static_cast<int32_t>(height));
        // Drops draws wholly off the screen: a right side of -5 becomes -4, which is not beyond
        // the left side of 0.
        if (box.right <= box.left || box.bottom <= box.top)
            continue;
        boxes.push_back(box);
        // The new box grows with each merge and may then reach boxes already passed, so the search
        // starts over until none touches it. Each merge removes a box, so the loop ends.
        for (bool merged = true; merged;) {
            merged = false;
            Box& last = boxes.back();
            for (size_t i = 0; i + 1 < boxes.size(); ++i) {
                if (boxes[i].Touches(last)) {
                    last.Take(boxes[i]);
                    // The erase moves the newest box down a slot and ends the life of the
                    // reference to it, so the loop is left at once and the reference taken anew.
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(i));
                    merged = true;
                    break;
                }
            }
        }
    }
    // Texel x is read at pixel x under either pixel-centre convention.
    const float su = 1.0f / static_cast<float>(width), sv = 1.0f / static_cast<float>(height);
    m_quads.reserve(boxes.size() * 6);
    for (const Box& box : boxes) {
        GUIVertex c[4];
        const float xs[4] = {static_cast<float>(box.left), static_cast<float>(box.right), static_cast<float>(box.right),
                             static_cast<float>(box.left)};
        const float ys[4] = {static_cast<float>(box.top), static_cast<float>(box.top), static_cast<float>(box.bottom),
                             static_cast<float>(box.bottom)};
        for (int i = 0; i < 4; ++i) {
            c[i].x = xs[i];
            c[i].y = ys[i];
            c[i].color = 0xffffffffu;
            // At pixel 10 the texture position is 10.25 when sampled at 10.0 and 10.75 when
            // sampled at 10.5; both lie in texel 10, which point filtering picks.
            c[i].u = (xs[i] + 0.25f) * su;
            c[i].v = (ys[i] + 0.25f) * sv;
        }
        for (int i : {0, 1, 2, 0, 2, 3})
            m_quads.push_back(c[i]);
    }
}

// Lays the quads over the screen. Each render state, stage state and texture set here is among
// those Capture reads, which is how End can put them back.
void GUICache::Composite(gfx::Device* device)
{
    // Empty when all the kept draws lay off the screen.
    if (m_quads.empty())
        return;
    device->SetTexture(0, m_texture.Get());
    device->SetTexture(1, nullptr);
    device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TS::AddressU, gfx::TextureAddress::Clamp);
    device->SetTextureStageState(0, TS::AddressV, gfx::TextureAddress::Clamp);
    device->SetTextureStageState(0, TS::MagFilter, gfx::TextureFilter::Point);
    device->SetTextureStageState(0, TS::MinFilter, gfx::TextureFilter::Point);
    device->SetTextureStageState(0, TS::MipFilter, gfx::TextureFilter::None);
    device->SetTextureStageState(0, TS::TexCoordIndex, 0u);
    device->SetTextureStageState(0, TS::TextureTransformFlags, gfx::TextureTransformFlags::Disable);
    device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::Disable);
    device->SetRenderState(RS::AlphaBlendEnable, true);
    // The colour is already multiplied by coverage, so it is added whole: stored 0.5 with alpha
    // 0.5 over a screen value of 0.2 gives 0.5 + 0.2 * 0.5 = 0.6.
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::One);
    device->SetRenderState(RS::DestBlend, gfx::BlendFactor::InvSrcAlpha);
    device->SetRenderState(RS::BlendOp, gfx::BlendOp::Add);
    // An alpha test left on by the last draw could drop the faint pixels.
    device->SetRenderState(RS::AlphaTestEnable, false);
    device->SetRenderState(RS::DepthEnable, false);
    device->SetRenderState(RS::ColorWriteEnable, kAllChannels);
    device->SetRenderState(RS::FogEnable, false);
    device->SetRenderState(RS::SpecularEnable, false);
    device->SetVertexShader(kGUIVertexFormat);
    device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(m_quads.size() / 3),
                            m_quads.data(), sizeof(GUIVertex));
}

void GUICache::End(gfx::Device* device)
{
    m_outcome = Outcome::None;
    // Forgetting the kept list here means the next frame with draws cannot match and is drawn
    // straight.
    if (!device || m_list.draws.empty()) {
        m_valid = false;
        m_kept.Clear();
        return;
    }
    // Taken before any drawing, as replaying and compositing both change these states.
    const State after = Capture(device);
    gfx::Viewport viewport;
    device->GetViewport(viewport);
    device->SetVertexShader(kGUIVertexFormat);
    // The quads use the same coordinates for texture and screen, so the viewport must start at the
    // origin.
    const bool keepable = m_list.keepable && viewport.x == 0 && viewport.y == 0 && viewport.width > 0 &&
                          viewport.height > 0;
    const bool same = keepable && Same(m_list, m_kept) && viewport.width == m_width && viewport.height == m_height;
    // For lists L, L, L, M the outcomes run Direct, Redrawn, Kept, Direct, provided that the
    // texture can be filled.
    if (same && !m_valid) {
        // The same two frames running: worth keeping from now on.
        m_valid = Redraw(device, viewport.width, viewport.height);
        m_outcome = Outcome::Redrawn;
    } else if (same) {
        m_outcome = Outcome::Kept;
    }
    // m_valid is tested again because Redraw may just have failed; the frame must then still be
    // drawn from its list.
    if (same && m_valid) {
        Composite(device);
    } else {
        // A list that changes from frame to frame is drawn as it comes, not kept.
        Replay(device, m_list, Pass::Screen);
        m_outcome = Outcome::Direct;
        m_valid = false;
        m_width = viewport.width;
        m_height = viewport.height;
        // A swap saves copying the vertices. The older list now in m_list is emptied by the next
        // Begin.
        std::swap(m_kept, m_list);
    }
    Apply(device, after);
}

// Clearing the kept list as well as the texture makes the next frame with draws go straight to the
// screen; a texture is made again only when a later frame repeats it.
void GUICache::Release()
{
    m_texture = nullptr;
    m_valid = false;
    m_kept.Clear();
    m_quads.clear();
    m_width = m_height = 0;
    m_textureWidth = m_textureHeight = 0;
}
