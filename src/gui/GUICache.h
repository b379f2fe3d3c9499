#pragma once
// The GUI's pixels kept between frames. A frame's GUI draws are taken into a list; while
// a frame lists the same draws as the one before, the pixels they left in a texture are
// laid over the screen in one draw instead of drawing the windows again layer by layer.
#include <array>
#include <cstdint>
#include <vector>

#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"

class GUICache {
public:
    GUICache() = default;
    GUICache(const GUICache&) = delete;
    GUICache& operator=(const GUICache&) = delete;

    // Starts a frame's list.
    void Begin();
    // Adds a draw of pre-transformed GUI vertices under the device's present state.
    void Add(gfx::Device* device, gfx::PrimitiveType type, uint32_t primitiveCount, const GUIVertex* vertices);
    // Ends the frame. A list the same as the last frame's is laid over the screen from the
    // texture, drawn into it first when it was not kept yet; a changed list, or one the
    // texture cannot hold (another blending, a depth test), is drawn straight to the screen
    // as it came. Leaves the device state as the walk left it.
    void End(gfx::Device* device);
    // Lets go of the texture (a lost device, a new screen size).
    void Release();

    // How the last End drew: from the kept pixels, drawn anew into them, or straight.
    enum class Outcome : uint8_t { None, Kept, Redrawn, Direct };
    Outcome LastOutcome() const { return m_outcome; }

    // The render and stage states a GUI draw reads.
    static constexpr std::array<gfx::RenderState, 12> kRenderStates = {gfx::RenderState::AlphaBlendEnable,
        gfx::RenderState::SrcBlend, gfx::RenderState::DestBlend, gfx::RenderState::BlendOp,
        gfx::RenderState::AlphaTestEnable, gfx::RenderState::AlphaFunc, gfx::RenderState::AlphaRef,
        gfx::RenderState::TextureFactor, gfx::RenderState::DepthEnable, gfx::RenderState::ColorWriteEnable,
        gfx::RenderState::FogEnable, gfx::RenderState::SpecularEnable};
    static constexpr std::array<gfx::TextureStageState, 13> kStageStates = {gfx::TextureStageState::ColorOp,
        gfx::TextureStageState::ColorArg1, gfx::TextureStageState::ColorArg2, gfx::TextureStageState::AlphaOp,
        gfx::TextureStageState::AlphaArg1, gfx::TextureStageState::AlphaArg2, gfx::TextureStageState::AddressU,
        gfx::TextureStageState::AddressV, gfx::TextureStageState::MagFilter, gfx::TextureStageState::MinFilter,
        gfx::TextureStageState::MipFilter, gfx::TextureStageState::TexCoordIndex,
        gfx::TextureStageState::TextureTransformFlags};

private:
    struct State {
        std::array<gfx::Ref<gfx::BaseTexture>, 2> textures;
        std::array<uint32_t, kRenderStates.size()> render{};
        std::array<uint32_t, kStageStates.size()> stage0{};
        uint32_t stage1Color = 0, stage1Alpha = 0;
        bool operator==(const State&) const = default;
    };
    struct Draw {
        gfx::PrimitiveType type = gfx::PrimitiveType::TriangleList;
        uint32_t primitives = 0, first = 0, count = 0, state = 0;
        bool operator==(const Draw&) const = default;
    };
    struct List {
        std::vector<GUIVertex> vertices;
        std::vector<Draw> draws;
        std::vector<State> states;
        bool keepable = true;
        void Clear();
    };

    static State Capture(gfx::Device* device);
    static void Apply(gfx::Device* device, const State& state);
    static bool Keepable(const State& state);
    static bool Same(const List& a, const List& b);
    enum class Pass : uint8_t { Screen, Colour, Coverage };
    static void Replay(gfx::Device* device, const List& list, Pass pass);
    bool Redraw(gfx::Device* device, uint32_t width, uint32_t height);
    // The quads that lay the texture over the screen: the boxes of m_kept's draws, those
    // that meet made one. Made once for each list kept.
    void MakeQuads(uint32_t width, uint32_t height);
    void Composite(gfx::Device* device);

    List m_list, m_kept;            // this frame's draws, the last frame's
    uint32_t m_width = 0, m_height = 0; // the screen m_kept was drawn on
    bool m_valid = false;           // the texture holds m_kept's pixels
    gfx::Ref<gfx::Texture> m_texture;
    std::vector<GUIVertex> m_quads;
    uint32_t m_textureWidth = 0, m_textureHeight = 0;
    Outcome m_outcome = Outcome::None;
};
