// The console's frame: the panel sliding down from the top, its frame line and the text.
#include <algorithm>
#include <vector>

#include "render/DynamicVB.h"
#include "render/Material.h"
#include "render/VertexTypes.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ConsoleLayout.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

// The scene's two 24-byte streaming buffers: diffuse vertices for the panel and its frame,
// specular ones for the glyphs.
constexpr int32_t kPanelBuffer = 4;
constexpr int32_t kTextBuffer = 5;
// Shared by every vertex drawn here. The depth test is off while they are drawn, so the order of
// the draws decides what covers what.
constexpr float kDepth = 0.9f;
constexpr uint32_t kFrameColour = 0x969680u;

// Identity world, view and projection for the scope; the scene's own come back at its end,
// also when applying the identity throws.
class IdentityTransforms {
public:
    // The scene's three matrices are copied in the initialiser list, before the body overwrites
    // them. With identity in all three, vertex positions are device coordinates: -1 to 1 on both
    // axes, y upwards.
    IdentityTransforms(qimScene& scene, gfx::Device& device)
        : m_scene(scene), m_device(device), m_world(scene.GetMatrix(0)), m_view(scene.GetMatrix(1)),
          m_projection(scene.GetMatrix(3))
    {
        m_scene.SetMatrix(0, Matrix4::Identity());
        m_scene.SetMatrix(1, Matrix4::Identity());
        m_scene.SetMatrix(3, Matrix4::Identity());
        m_scene.SetTransforms(&m_device);
    }
    ~IdentityTransforms()
    {
        m_scene.SetMatrix(0, m_world);
        m_scene.SetMatrix(1, m_view);
        m_scene.SetMatrix(3, m_projection);
        // A destructor may not let an exception out, as that would end the program, so a failure
        // is swallowed here.
        try {
            m_scene.SetTransforms(&m_device);
        } catch (...) {
            // The next frame sets them again.
        }
    }
    // A copy would put the matrices back a second time, at the end of its own life.
    IdentityTransforms(const IdentityTransforms&) = delete;
    IdentityTransforms& operator=(const IdentityTransforms&) = delete;

private:
    qimScene& m_scene;
    gfx::Device& m_device;
    Matrix4 m_world, m_view, m_projection;
};

void Put(VertexPCT& v, float x, float y, uint32_t colour, float u, float tv)
{
    v.position = Vec3(x, y, kDepth);
    v.color = colour;
    v.u = u;
    v.v = tv;
}

uint32_t WithAlpha(uint32_t rgb, float alpha)
{
    // The fraction is cut off, then the value is held to one byte so that it cannot spill into the
    // colour. With slide 0.5, 0.5 * 200 gives alpha 100.
    const int32_t a = std::clamp(static_cast<int32_t>(alpha), 0, 255);
    return (static_cast<uint32_t>(a) << 24) | (rgb & 0xFFFFFFu);
}

// Binds a streaming buffer to stream 0 with its vertex format.
void BindBuffer(gfx::Device& device, const CDynamicVB* buffer)
{
    if (!buffer || !buffer->GetBuffer())
        return;
    device.SetVertexShader(buffer->GetFVF());
    // The stride is that of VertexPCT for both buffers; panel and glyph vertices differ in what
    // the format makes of the colour field.
    device.SetStreamSource(0, buffer->GetBuffer(), sizeof(VertexPCT));
}

// One character cell to draw. Row 0 is the bottom row, and the unsigned code indexes the 256 glyph
// rectangles directly, also for characters above 127.
struct Glyph {
    int32_t row, column;
    uint8_t code;
};

} // namespace

int32_t Console::Render(gfx::Device* device, qimScene* scene)
{
    // Stepped before the tests below, so the slide goes on even in frames that cannot draw.
    m_slide = StepConsoleSlide(m_slide, m_open);
    if (m_slide <= 0.0f || !device || !scene)
        return 0;
    const float h = ConsolePanelHeight(m_consoleHeight, m_textHeight, m_slide);
    // Has to stay alive until the last draw; the scene's matrices come back when the function
    // returns. It is made after the early return, so a closed console leaves them alone.
    const IdentityTransforms identity(*scene, *device);
    int32_t triangles = 0;

    // Panel and frame: vertex colour, blended by its alpha, over everything.
    CDynamicVB* panel = scene->GetDynamicVB(kPanelBuffer);
    device->SetRenderState(RS::AlphaBlendEnable, true);
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RS::DestBlend, gfx::BlendFactor::InvSrcAlpha);
    device->SetRenderState(RS::DepthEnable, false);
    device->SetRenderState(RS::DepthWriteEnable, false);
    BindBuffer(*device, panel);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TS::ColorArg2, gfx::TextureArg::Factor);
    device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::SelectArg1);
    device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::Disable);
    // A white factor makes the Modulate stage hand the vertex colour on unchanged.
    device->SetRenderState(RS::TextureFactor, 0xFFFFFFFFu);

    // The top edge stays at 1 and only this one moves: h = 1 puts it at 0, the middle of the
    // screen.
    const float bottom = 1.0f - h;
    uint32_t start = 0;
    if (panel) {
        // Lock24 also sets `start`, the first vertex for the draw call. When the lock gives null,
        // this part is left out and the rest goes on.
        if (auto* v = static_cast<VertexPCT*>(panel->Lock24(4, start))) {
            // Strip order: bottom left, top left, bottom right, top right. That is why the corner
            // indices run 2, 0, 3, 1.
            Put(v[0], -1.0f, bottom, m_corners[2], 0.0f, 0.0f);
            Put(v[1], -1.0f, 1.0f, m_corners[0], 0.0f, 1.0f);
            Put(v[2], 1.0f, bottom, m_corners[3], 1.0f, 0.0f);
            Put(v[3], 1.0f, 1.0f, m_corners[1], 1.0f, 1.0f);
            panel->Unlock();
            if (gfx::Succeeded(device->DrawPrimitive(gfx::PrimitiveType::TriangleStrip, start, 2)))
                triangles += 2;
        }
        if (auto* v = static_cast<VertexPCT*>(panel->Lock24(5, start))) {
            // The frame fades with the slide, reaching alpha 200 along the lower edge and 180
            // along the upper one when fully open.
            const uint32_t low = WithAlpha(kFrameColour, m_slide * 200.0f);
            const uint32_t high = WithAlpha(kFrameColour, m_slide * 180.0f);
            // Set 0.01 inside the panel. Five vertices make four lines, the last repeating the
            // first to close the frame; lines do not add to the triangle count.
            Put(v[0], -0.99f, bottom + 0.01f, low, 0.0f, 0.0f);
            Put(v[1], -0.99f, 0.99f, high, 0.0f, 0.0f);
            Put(v[2], 0.99f, 0.99f, high, 0.0f, 0.0f);
            Put(v[3], 0.99f, bottom + 0.01f, low, 0.0f, 0.0f);
            Put(v[4], -0.99f, bottom + 0.01f, low, 0.0f, 0.0f);
            panel->Unlock();
            device->DrawPrimitive(gfx::PrimitiveType::LineStrip, start, 4);
        }
    }

    // Follows the current height, so rows appear as the panel opens; while less than one row fits,
    // the text part is skipped.
    const int32_t rowCount = ConsoleVisibleRows(m_textHeight, h);
    if (rowCount > 0) {
        // Text: the font texture's colour and alpha, plus the vertex specular (0).
        CDynamicVB* text = scene->GetDynamicVB(kTextBuffer);
        BindBuffer(*device, text);
        device->SetTexture(0, m_fontTexture.Get());
        device->SetTextureStageState(0, TS::MipFilter, gfx::TextureFilter::Point);
        device->SetTextureStageState(0, TS::MaxMipLevel, 0u);
        // The state takes a 32-bit integer, so the float is passed by its bit pattern.
        device->SetTextureStageState(0, TS::MipMapLodBias, gfx::FloatBits(CMaterial::TextureLodBiasOffset()));
        device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::Modulate);
        device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Texture);
        device->SetTextureStageState(0, TS::ColorArg2, gfx::TextureArg::Factor);
        device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Texture);
        // The panel had stage 1 switched off. Here it adds the specular colour, and stage 2
        // becomes the one that ends the chain.
        device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Add);
        device->SetTextureStageState(1, TS::ColorArg1, gfx::TextureArg::Current);
        device->SetTextureStageState(1, TS::ColorArg2, gfx::TextureArg::Specular);
        device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::SelectArg1);
        device->SetTextureStageState(1, TS::AlphaArg1, gfx::TextureArg::Current);
        device->SetTextureStageState(2, TS::ColorOp, gfx::TextureOp::Disable);
        device->SetTextureStageState(2, TS::AlphaOp, gfx::TextureOp::Disable);
        device->SetRenderState(RS::TextureFactor, 0xFFFFFFFFu);

        // Steps only in frames that draw text, so the blink stands still while the console is
        // closed. It comes before the layout, which uses the new flag.
        StepConsoleBlink(m_blinkCounter, m_blink);
        ConsoleTextLayout layout;
        {
            // The lock covers only the layout, which makes its own strings; everything after works
            // on those and not on the shared lines.
            CScopedLock lock = LockLines();
            layout = LayoutConsoleText(Lines(), m_textWidth, rowCount, m_cursor, m_blink);
        }

        // Row by row, left to right; the underscore under the cursor goes first.
        std::vector<Glyph> glyphs;
        glyphs.reserve(layout.GlyphCount());
        for (std::size_t r = 0; r < layout.rows.size(); ++r) {
            const std::string& row = layout.rows[r];
            const int32_t rowIndex = static_cast<int32_t>(r);
            int32_t columns = static_cast<int32_t>(row.size());
            // A cursor beyond the row's last character still gets a cell, otherwise its underscore
            // would be lost.
            if (rowIndex == layout.cursorRow)
                columns = std::max(columns, layout.cursorColumn + 1);
            for (int32_t j = 0; j < columns; ++j) {
                if (rowIndex == layout.cursorRow && j == layout.cursorColumn)
                    glyphs.push_back({rowIndex, j, static_cast<uint8_t>('_')});
                if (j < static_cast<int32_t>(row.size()))
                    glyphs.push_back({rowIndex, j, static_cast<uint8_t>(row[static_cast<std::size_t>(j)])});
            }
        }

        // Six vertices a glyph. A capacity of 1000 gives 166 glyphs a batch, so 400 glyphs go out
        // as 166, 166 and 68. A missing or tiny buffer gives 0, which the loop condition must
        // catch, as the loop would not advance.
        const std::size_t perBatch = text ? text->GetCapacity() / 6 : 0;
        // 1.96 is the full width of 2 less a margin of 0.02 on each side. With 80 columns a cell
        // is 0.0245 wide and the last one ends at 0.98.
        const float gw = 1.96f / static_cast<float>(m_textWidth);
        const float gh = 1.96f / static_cast<float>(m_textHeight);
        for (std::size_t first = 0; perBatch > 0 && first < glyphs.size(); first += perBatch) {
            const std::size_t count = std::min(perBatch, glyphs.size() - first);
            auto* v = static_cast<VertexPCT*>(text->Lock24(static_cast<uint32_t>(count * 6), start));
            if (!v)
                break;
            for (std::size_t i = 0; i < count; ++i, v += 6) {
                const Glyph& g = glyphs[first + i];
                const GlyphRect& t = m_glyphs[g.code];
                const float left = static_cast<float>(g.column) * gw + 0.02f - 1.0f, right = left + gw;
                // Row 0 stands 0.02 above the panel's lower edge and higher rows go up, so the
                // text moves with the slide.
                const float low = 1.02f - h + static_cast<float>(g.row) * gh, high = low + gh;
                // Two triangles with the shared diagonal written twice. The colour 0 is the
                // specular that stage 1 adds, so the glyph keeps the texture's colour.
                Put(v[0], left, low, 0, t.left, t.bottom);
                Put(v[1], left, high, 0, t.left, t.top);
                Put(v[2], right, low, 0, t.right, t.bottom);
                Put(v[3], right, low, 0, t.right, t.bottom);
                Put(v[4], left, high, 0, t.left, t.top);
                Put(v[5], right, high, 0, t.right, t.top);
            }
            text->Unlock();
            if (gfx::Succeeded(device->DrawPrimitive(gfx::PrimitiveType::TriangleList, start,
                                                     static_cast<uint32_t>(count * 2))))
                triangles += static_cast<int32_t>(count * 2);
        }
    }

    // Both depth states end up on, whatever they were before; the blend and texture states stay as
    // set above.
    device->SetRenderState(RS::DepthEnable, true);
    device->SetRenderState(RS::DepthWriteEnable, true);
    return triangles;
}
