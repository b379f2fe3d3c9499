#pragma once
// Screen-space drawing for the GUI: clipped rectangles, triangles, bevelled boxes and
// one line of markup text, sent as triangle fans or lists of pre-transformed vertices.
#include <cstdint>
#include <vector>

#include "gui/GUIElement.h"

struct GlyphRect;
namespace platform::gfx {
class BaseTexture;
enum class PrimitiveType : uint32_t;
}

// 28 bytes: x, y, z, rhw, diffuse, u, v.
struct GUIVertex {
    float x = 0.0f, y = 0.0f, z = 1.0f, rhw = 1.0f;
    uint32_t color = 0;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(GUIVertex) == 28);

inline constexpr uint32_t kGUIVertexFormat = 0x144; // XYZRHW | DIFFUSE | TEX1
inline constexpr int32_t kGUIMaxVertices = 4096;

// Texture coordinates from a screen position: u = m0 x + m1 y + m4, v = m2 x + m3 y + m5.
struct GUITexTransform {
    float m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

    // Maps the rectangle onto 0..1.
    static GUITexTransform ForRect(float x, float y, float w, float h);
    void Apply(GUIVertex& v) const
    {
        v.u = m[0] * v.x + m[1] * v.y + m[4];
        v.v = m[2] * v.x + m[3] * v.y + m[5];
    }
};

// Bold and italic of the markup text; they carry over from one text to the next.
struct GUIMarkupState {
    bool bold = false;
    int32_t italic = 0;
};
GUIMarkupState& MarkupState();

// A font texture with its 256 glyph rectangles.
struct GUIFont {
    gfx::BaseTexture* texture = nullptr;
    const GlyphRect* glyphs = nullptr;
};
// The element's texture when it has a device texture, else the console's font; the
// glyph rectangles are the console's. Empty without a scene or console.
GUIFont ResolveFont(qimScene* scene, qimTexture* own);

// The back buffer's size in pixels (0 x 0 without a device).
void ScreenSize(qimScene* scene, int32_t& width, int32_t& height);

void SetGuiRenderStates(gfx::Device* device);

class GUICache;
// Every GUI draw goes through here: to the device, or into the cache's list while one is
// set (the GUI manager sets it for its walk over the windows).
void DrawGuiPrimitives(gfx::Device* device, gfx::PrimitiveType type, uint32_t primitiveCount,
                       const GUIVertex* vertices);
void SetGuiRecorder(GUICache* cache);

// One pass against the half-plane a x + b y > c; returns the output count.
int32_t ClipPolygonToEdge(const GUIVertex* input, int32_t count, float a, float b, float c, GUIVertex* output);
// Clips a convex polygon in place (room for count + 4 vertices: each edge adds at most
// one); 0 when fewer than three vertices remain. A null rect keeps the polygon.
int32_t ClipPolygonToRect(GUIVertex* vertices, int32_t count, const GUIRect* rect);
// Clips and draws a polygon as a fan; the array needs room for count + 4 vertices.
void DrawClippedPolygon(gfx::Device* device, GUIVertex* vertices, int32_t count, const GUIRect* clip);

void DrawRect(gfx::Device* device, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, const GUIRect* clip,
              const GUITexTransform* transform, float angle);
// Rects drawn one after another under the same state, sent to the device as one triangle
// list: a frame's edges or a box with its bevel in one draw instead of one each.
class GUIRectList {
public:
    // As DrawRect would draw it, unturned.
    void Add(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, const GUIRect* clip,
             const GUITexTransform* transform);
    // Draws what was added, in order, and empties the list.
    void Draw(gfx::Device* device);

private:
    std::vector<GUIVertex> m_vertices;
};
void DrawTriangle(gfx::Device* device, int32_t cx, int32_t cy, int32_t radius, float degrees, uint32_t color,
                  const GUIRect* clip, const GUITexTransform* transform);
// Fill, then top (first edge), bottom and left (second edge), right (first edge); a colour
// of 0 is not drawn.
void DrawBevelBox(gfx::Device* device, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint32_t firstEdge,
                  uint32_t secondEdge, const GUIRect* clip, const GUITexTransform* transform);
// One line of text, a glyph per byte: "\B" "\b" bold on and off, "\I" "\i" italic up and down.
void DrawMarkupText(gfx::Device* device, gfx::BaseTexture* font, const GlyphRect* glyphs, int32_t x, int32_t y,
                    int32_t glyphWidth, int32_t glyphHeight, int32_t advance, const char* text, uint32_t color,
                    const GUIRect* clip);
