/*
 * Builds GUI shapes and text as coloured, textured polygons in screen pixels, clips them on the
 * CPU and hands them to the device or to a recorder. Shapes pass through ClipPolygonToRect and
 * then go out as a fan or are gathered into a triangle list, which saves draw calls. Both ways end
 * in DrawGuiPrimitives, the one place that chooses between drawing now and recording. Textures and
 * render states must be on the device before that call, as they are not passed along. The clip
 * buffers, text batch, markup state and recorder are shared by all callers.
 */
#include "gui/GUIDraw.h"
#include "gui/GUICache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/Device.h"
#include "render/Texture.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

// Work buffers of the clipper; the GUI draws on the main thread only.
GUIVertex g_clipA[kGUIMaxVertices];
GUIVertex g_clipB[kGUIMaxVertices];

// Not owned. Null means that draws go to the device at once.
GUICache* g_recorder = nullptr;

void DrawFan(gfx::Device* device, const GUIVertex* vertices, int32_t count)
{
    // A fan of n corners has n - 2 triangles; a smaller count would turn into a huge unsigned
    // number below.
    if (count < 3)
        return;
    DrawGuiPrimitives(device, gfx::PrimitiveType::TriangleFan, static_cast<uint32_t>(count - 2), vertices);
}

// A text's glyphs as one triangle list, kept between calls so that it is not made anew.
std::vector<GUIVertex> g_textBatch;

// Room for a quad or triangle after ClipPolygonToRect: each of the four edges adds at most
// one corner. (A polygon array of kGUIMaxVertices would be set up anew on every call.)
constexpr int32_t kClippedQuadRoom = 8;

// A fan's triangles (0, i, i + 1) appended to a list, in the fan's order and facing.
void AddFan(std::vector<GUIVertex>& list, const GUIVertex* vertices, int32_t count)
{
    // Five corners give (0,1,2), (0,2,3) and (0,3,4); a count under three adds nothing.
    for (int32_t i = 1; i + 1 < count; ++i) {
        list.push_back(vertices[0]);
        list.push_back(vertices[i]);
        list.push_back(vertices[i + 1]);
    }
}

void DrawList(gfx::Device* device, const std::vector<GUIVertex>& list)
{
    if (list.empty())
        return;
    DrawGuiPrimitives(device, gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(list.size() / 3), list.data());
}

// A rect's corners, turned by the angle round its centre and clipped, in the array (room
// for kClippedQuadRoom); returns how many are left (under three: nothing to draw).
int32_t RectPolygon(GUIVertex* v, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, const GUIRect* clip,
                    const GUITexTransform* transform, float angle)
{
    if (w <= 0 || h <= 0)
        return 0;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fr = static_cast<float>(x + w), fb = static_cast<float>(y + h);
    const float corners[4][2] = {{fx, fy}, {fr, fy}, {fr, fb}, {fx, fb}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i].x = corners[i][0];
        v[i].y = corners[i][1];
        v[i].color = color;
        // Texture coordinates are set before the turn, so the picture turns with the rect. Without
        // a transform the whole texture spans it once.
        if (transform) {
            transform->Apply(v[i]);
        } else {
            v[i].u = uv[i][0];
            v[i].v = uv[i][1];
        }
    }
    if (angle != 0.0f) {
        // The centre is cut to whole pixels: a width of 5 turns round x + 2.
        const float cx = static_cast<float>(x + (w >> 1)), cy = static_cast<float>(y + (h >> 1));
        const float c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < 4; ++i) {
            const float dx = v[i].x - cx, dy = v[i].y - cy;
            // With y running down the screen, a positive angle turns counter-clockwise: at a
            // quarter turn the point (1, 0) from the centre goes to (0, -1), above it.
            v[i].x = cx + dx * c + dy * s;
            v[i].y = cy + dy * c - dx * s;
        }
    }
    // Clipping follows the turn, so the clip rect itself stays upright. The four corners may
    // become as many as eight.
    return ClipPolygonToRect(v, 4, clip);
}

} // namespace

void DrawGuiPrimitives(gfx::Device* device, gfx::PrimitiveType type, uint32_t primitiveCount,
                       const GUIVertex* vertices)
{
    device->SetVertexShader(kGUIVertexFormat);
    // The recorder reads the device's state during this call, so callers must set their texture
    // before it and may clear it only afterwards.
    if (g_recorder)
        g_recorder->Add(device, type, primitiveCount, vertices);
    else
        device->DrawPrimitiveUP(type, primitiveCount, vertices, sizeof(GUIVertex));
}

// The cache must outlive its time as recorder; passing null ends the recording and returns to
// direct drawing.
void SetGuiRecorder(GUICache* cache)
{
    g_recorder = cache;
}

// Clips at once but draws nothing, so each rect can have its own clip, while all of them share the
// texture and states in force at Draw.
void GUIRectList::Add(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, const GUIRect* clip,
                      const GUITexTransform* transform)
{
    GUIVertex v[kClippedQuadRoom];
    AddFan(m_vertices, v, RectPolygon(v, x, y, w, h, color, clip, transform, 0.0f));
}

void GUIRectList::Draw(gfx::Device* device)
{
    DrawList(device, m_vertices);
    // Emptied for the next batch, with its memory kept.
    m_vertices.clear();
}

// Maps the rect's left and top to 0 and its right and bottom to 1: for x 100 and w 50 the scale
// 0.02 and offset -2 take 100 to 0 and 150 to 1. The sizes are divisors and must not be zero if
// the result is used.
GUITexTransform GUITexTransform::ForRect(float x, float y, float w, float h)
{
    GUITexTransform t;
    t.m[0] = 1.0f / w;
    t.m[1] = 0.0f;
    t.m[2] = 0.0f;
    t.m[3] = 1.0f / h;
    t.m[4] = -x / w;
    t.m[5] = -y / h;
    return t;
}

GUIFont ResolveFont(qimScene* scene, qimTexture* own)
{
    GUIFont font;
    Console* console = scene ? scene->GetConsole() : nullptr;
    if (!console)
        return font;
    // The glyph rects come from the console even when the element has a texture of its own, so
    // that texture must share the console font's layout.
    font.glyphs = console->GetGlyphRects().data();
    font.texture = own && own->GetD3DTexture() ? static_cast<gfx::BaseTexture*>(own->GetD3DTexture())
                                               : static_cast<gfx::BaseTexture*>(console->GetFontTexture());
    return font;
}

void ScreenSize(qimScene* scene, int32_t& width, int32_t& height)
{
    width = height = 0;
    if (!scene)
        return;
    const gfx::PresentParams& params = scene->GetPresentParams();
    width = static_cast<int32_t>(params.backBufferWidth);
    height = static_cast<int32_t>(params.backBufferHeight);
    // In Direct3D a windowed back buffer may be given as 0 by 0 to take the window's size, so the
    // viewport answers instead. A null scene leaves both sizes 0.
    if (width <= 0 || height <= 0) {
        width = static_cast<int32_t>(scene->GetViewport().width);
        height = static_cast<int32_t>(scene->GetViewport().height);
    }
}

// One state for all text, and it outlives each call: bold or italic left on in one string carries
// into the next.
GUIMarkupState& MarkupState()
{
    static GUIMarkupState state;
    return state;
}

// Sets texture times vertex colour, blended by alpha. The blend operation, alpha test, depth test
// and write mask are not set here and stay as the device has them; GUICache::Keepable looks at all
// of these but the alpha test.
void SetGuiRenderStates(gfx::Device* device)
{
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetRenderState(RS::FogEnable, false);
    device->SetRenderState(RS::SpecularEnable, false);
    device->SetTextureStageState(0, TS::ColorOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, TS::ColorArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TS::ColorArg2, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TS::AlphaOp, gfx::TextureOp::Modulate);
    device->SetTextureStageState(0, TS::AlphaArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TS::AlphaArg2, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TS::TexCoordIndex, 0u);
    device->SetTextureStageState(0, TS::TextureTransformFlags, gfx::TextureTransformFlags::Disable);
    device->SetTextureStageState(1, TS::ColorOp, gfx::TextureOp::Disable);
    device->SetTextureStageState(1, TS::AlphaOp, gfx::TextureOp::Disable);
    device->SetRenderState(RS::TextureFactor, 0xFFFFFFFFu);
    device->SetRenderState(RS::AlphaBlendEnable, true);
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RS::DestBlend, gfx::BlendFactor::InvSrcAlpha);
    device->SetTextureStageState(0, TS::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TS::AddressV, gfx::TextureAddress::Wrap);
}

// Keeps the part of the polygon where a * x + b * y is greater than c, walking its sides in order
// so that the corners stay in order. Input and output must be different arrays, since corners are
// written while later ones are still to be read.
int32_t ClipPolygonToEdge(const GUIVertex* input, int32_t count, float a, float b, float c, GUIVertex* output)
{
    int32_t out = 0;
    for (int32_t i = 0; i < count; ++i) {
        const GUIVertex& p = input[i];
        // The remainder joins the last corner to the first, closing the polygon.
        const GUIVertex& q = input[(i + 1) % count];
        const float d0 = a * p.x + b * p.y;
        const float d1 = a * q.x + b * q.y;
        // A corner exactly on the edge counts as outside, but the side from it to an inner corner
        // puts a new corner at the same spot. A rect equal to its clip rect therefore keeps four
        // corners.
        const bool in0 = d0 - c > 0.0f;
        const bool in1 = d1 - c > 0.0f;
        if (in0 && out < kGUIMaxVertices)
            output[out++] = p;
        if (in0 != in1 && out < kGUIMaxVertices) {
            // The corners lie on different sides, so d1 - d0 is not zero. From x 5 to x 15 with
            // the edge at 10, t is 5 / 10 = 0.5.
            const float t = (c - d0) / (d1 - d0);
            // The copy gives the new corner p's colour; only position and texture coordinates are
            // interpolated.
            GUIVertex v = p;
            v.x = p.x + (q.x - p.x) * t;
            v.y = p.y + (q.y - p.y) * t;
            v.u = p.u + (q.u - p.u) * t;
            v.v = p.v + (q.v - p.v) * t;
            output[out++] = v;
        }
    }
    return out;
}

// Clips in place and may return more corners than it was given. A convex polygon gains at most one
// per edge, so the array needs room for four more. A null rect leaves it as it is, and 0 means
// that nothing is left.
int32_t ClipPolygonToRect(GUIVertex* vertices, int32_t count, const GUIRect* rect)
{
    if (!rect)
        return count;
    count = std::min(count, kGUIMaxVertices);
    const float x = static_cast<float>(rect->x), y = static_cast<float>(rect->y);
    const float r = static_cast<float>(rect->x + rect->w), bottom = static_cast<float>(rect->y + rect->h);
    std::memcpy(g_clipA, vertices, sizeof(GUIVertex) * static_cast<size_t>(count));
    // The buffers take turns as source and target, and four passes end in g_clipA. The right and
    // bottom limits use negated signs, as x < r is the same as -x > -r.
    count = ClipPolygonToEdge(g_clipA, count, 1.0f, 0.0f, x, g_clipB);
    if (count <= 2)
        return 0;
    count = ClipPolygonToEdge(g_clipB, count, -1.0f, 0.0f, -r, g_clipA);
    if (count <= 2)
        return 0;
    count = ClipPolygonToEdge(g_clipA, count, 0.0f, 1.0f, y, g_clipB);
    if (count <= 2)
        return 0;
    count = ClipPolygonToEdge(g_clipB, count, 0.0f, -1.0f, -bottom, g_clipA);
    if (count <= 2)
        return 0;
    std::memcpy(vertices, g_clipA, sizeof(GUIVertex) * static_cast<size_t>(count));
    return count;
}

// The caller's array is overwritten by the clipping, so its corners must be set again before
// another draw.
void DrawClippedPolygon(gfx::Device* device, GUIVertex* vertices, int32_t count, const GUIRect* clip)
{
    count = ClipPolygonToRect(vertices, count, clip);
    DrawFan(device, vertices, count);
}

void DrawRect(gfx::Device* device, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, const GUIRect* clip,
              const GUITexTransform* transform, float angle)
{
    GUIVertex v[kClippedQuadRoom];
    DrawFan(device, v, RectPolygon(v, x, y, w, h, color, clip, transform, angle));
}

void DrawTriangle(gfx::Device* device, int32_t cx, int32_t cy, int32_t radius, float degrees, uint32_t color,
                  const GUIRect* clip, const GUITexTransform* transform)
{
    GUIVertex v[kClippedQuadRoom];
    const float t = degrees * 0.017453292f;
    const float r = static_cast<float>(radius);
    for (int i = 0; i < 3; ++i) {
        // The corners lie 120 degrees apart. At 0 degrees the first is straight above the centre,
        // at (cx, cy - radius), and larger angles turn it clockwise on the screen.
        const float a = t + static_cast<float>(i) * 120.0f * 0.017453292f;
        v[i].x = static_cast<float>(cx) + r * std::sin(a);
        v[i].y = static_cast<float>(cy) - r * std::cos(a);
        v[i].color = color;
        if (transform)
            transform->Apply(v[i]);
    }
    DrawClippedPolygon(device, v, 3, clip);
}

// The first edge colour goes to the top and right, the second to the bottom and left, so swapping
// them turns a raised box into a sunk one. A colour of 0 leaves its part out.
void DrawBevelBox(gfx::Device* device, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint32_t firstEdge,
                  uint32_t secondEdge, const GUIRect* clip, const GUITexTransform* transform)
{
    if (w <= 0 || h <= 0)
        return;
    // Kept between calls to reuse its memory; Draw empties it before the function returns.
    static GUIRectList box;
    if (fill)
        box.Add(x, y, w, h, fill, clip, transform);
    if (firstEdge)
        box.Add(x, y, w, 1, firstEdge, clip, transform);
    if (secondEdge) {
        box.Add(x, y + h - 1, w, 1, secondEdge, clip, transform);
        box.Add(x, y, 1, h, secondEdge, clip, transform);
    }
    // Added last, so the right edge lies over the bottom one at their common corner, just as the
    // left edge lies over the top one.
    if (firstEdge)
        box.Add(x + w - 1, y, 1, h, firstEdge, clip, transform);
    box.Draw(device);
}

void DrawMarkupText(gfx::Device* device, gfx::BaseTexture* font, const GlyphRect* glyphs, int32_t x, int32_t y,
                    int32_t glyphWidth, int32_t glyphHeight, int32_t advance, const char* text, uint32_t color,
                    const GUIRect* clip)
{
    if (glyphWidth < 1 || glyphHeight < 1 || !text || !*text || !glyphs)
        return;
    device->SetVertexShader(kGUIVertexFormat);
    device->SetTexture(0, font);
    GUIMarkupState& state = MarkupState();
    GUIVertex v[kClippedQuadRoom];
    for (const char* p = text; *p; ++p) {
        if (*p == '\\') {
            // Reading one ahead is within the string, as at worst it is the closing zero. A
            // backslash before any other character is drawn as a glyph.
            const char next = p[1];
            if (next == 'B' || next == 'b' || next == 'I' || next == 'i') {
                if (next == 'B')
                    state.bold = true;
                else if (next == 'b')
                    state.bold = false;
                else if (next == 'I')
                    ++state.italic;
                else
                    --state.italic;
                ++p;
                continue;
            }
        }
        // The cast keeps characters above 127 from becoming negative indices where char is signed.
        const GlyphRect& g = glyphs[static_cast<unsigned char>(*p)];
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        const float fr = fx + static_cast<float>(glyphWidth), fb = fy + static_cast<float>(glyphHeight);
        // Only the upper corners shift: a glyph 20 wide at italic depth 1 leans 6 pixels to the
        // right. The depth is a count, so nested italics lean further.
        const float shear = static_cast<float>(state.italic) * static_cast<float>(glyphWidth) * 0.3f;
        const float pos[4][2] = {{fx + shear, fy}, {fr + shear, fy}, {fr, fb}, {fx, fb}};
        const float uv[4][2] = {{g.left, g.top}, {g.right, g.top}, {g.right, g.bottom}, {g.left, g.bottom}};
        for (int i = 0; i < 4; ++i) {
            v[i] = GUIVertex{};
            v[i].x = pos[i][0];
            v[i].y = pos[i][1];
            v[i].color = color;
            v[i].u = uv[i][0];
            v[i].v = uv[i][1];
        }
        const int32_t n = ClipPolygonToRect(v, 4, clip);
        // The pen moves before the test below, so a glyph that is clipped away still takes up its
        // place.
        x += advance;
        if (n < 3)
            continue;
        AddFan(g_textBatch, v, n);
        // Bold is a second copy of the clipped glyph, one pixel to the right.
        if (state.bold) {
            for (int32_t i = 0; i < n; ++i)
                v[i].x += 1.0f;
            AddFan(g_textBatch, v, n);
        }
    }
    // The whole text in one draw, glyph after glyph as they were laid.
    DrawList(device, g_textBatch);
    // The batch is shared, so glyphs left in it would be drawn again with the next text.
    g_textBatch.clear();
    // Unbound only after the batch is drawn, as a recorder notes the bound texture at that moment.
    // Plain fills that follow are then not textured with the font.
    device->SetTexture(0, nullptr);
}
