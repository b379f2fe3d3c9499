// State application and draws of the OpenGL device.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/GlDevice.h"
#include "platform/gfx/PixelFormat.h"

namespace platform::gfx {
namespace {

// Where pixel centres sit, as a fraction of a pixel from a pixel's top-left corner.
// The engine puts them on integers, GL half a pixel in; a hair less than a half keeps
// edges that run exactly through centres on the engine's side of the fill rule (left and
// top edges in, right and bottom edges out).
constexpr float kPixelShift = 0.5f - 1.0f / 64.0f;

// Raw state values arrive as plain integers. One that matches no named case falls to GL_ALWAYS, so
// an unset or unknown function lets every fragment through instead of rejecting it.
GLenum MapCompare(uint32_t v)
{
    switch (static_cast<CompareFunc>(v)) {
    case CompareFunc::Never: return GL_NEVER;
    case CompareFunc::Less: return GL_LESS;
    case CompareFunc::Equal: return GL_EQUAL;
    case CompareFunc::LessEqual: return GL_LEQUAL;
    case CompareFunc::Greater: return GL_GREATER;
    case CompareFunc::NotEqual: return GL_NOTEQUAL;
    case CompareFunc::GreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The two factors that stand for a pair, BothSrcAlpha and BothInvSrcAlpha, have no case here and
// come back as GL_ONE. ApplyRenderStates overrides source and destination together when it meets
// one of them.
GLenum MapBlend(uint32_t v)
{
    switch (static_cast<BlendFactor>(v)) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcColor: return GL_SRC_COLOR;
    case BlendFactor::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DestAlpha: return GL_DST_ALPHA;
    case BlendFactor::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::DestColor: return GL_DST_COLOR;
    case BlendFactor::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

GLenum MapBlendOp(uint32_t v)
{
    switch (static_cast<BlendOp>(v)) {
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// The clamping operations stop at the ends of the stencil range, while the plain Increment and
// Decrement wrap round. With 8 stencil bits, incrementing 255 gives 255 under GL_INCR and 0 under
// GL_INCR_WRAP.
GLenum MapStencilOp(uint32_t v)
{
    switch (static_cast<StencilOp>(v)) {
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrementClamp: return GL_INCR;
    case StencilOp::DecrementClamp: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Increment: return GL_INCR_WRAP;
    case StencilOp::Decrement: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// The default is a triangle list, the form that FlushHeldDraw also uses for every held batch.
GLenum MapPrimitive(PrimitiveType t)
{
    switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// Clamp means clamp to edge, so the border colour is not blended in at the rim of a texture; only
// Border reads that colour. MirrorOnce needs an extension and degrades to edge clamping without
// it, which is the same picture inside 0..1.
GLint MapAddress(uint32_t v)
{
    switch (static_cast<TextureAddress>(v)) {
    case TextureAddress::Mirror: return GL_MIRRORED_REPEAT;
    case TextureAddress::Clamp: return GL_CLAMP_TO_EDGE;
    case TextureAddress::Border: return GL_CLAMP_TO_BORDER;
    case TextureAddress::MirrorOnce: return g_gl.mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE_EXT : GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Relies on the order of TextureFilter: Linear and every value above it count as linear, so a
// filter added to the enum has to go on the proper side of Linear.
bool IsLinear(uint32_t filter) { return filter >= static_cast<uint32_t>(TextureFilter::Linear); }

void Color4(const ColorValue& c, float out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// One argument of a stage as a GL combine source and operand.
struct CombineSource {
    GLenum source;
    GLenum operand;
};

// Splits a stage argument into what is read (the bits under the select mask) and how it is read
// (the complement and alpha-replicate flags). For example, a texture argument with the complement
// flag in a colour stage gives GL_TEXTURE with GL_ONE_MINUS_SRC_COLOR, and adding alpha replicate
// turns the operand into GL_ONE_MINUS_SRC_ALPHA.
CombineSource MapArg(uint32_t arg, bool alphaChannel)
{
    GLenum source;
    switch (static_cast<TextureArg>(arg & kTexArgSelectMask)) {
    // On unit 0 GL defines the previous result as the primary colour, so Current in the first
    // stage reads the vertex colour without a case of its own.
    case TextureArg::Current: source = GL_PREVIOUS; break;
    case TextureArg::Texture: source = GL_TEXTURE; break;
    case TextureArg::Factor: source = GL_CONSTANT; break;
    case TextureArg::Temp: source = GL_PREVIOUS; break;
    default: source = GL_PRIMARY_COLOR; break; // diffuse; specular has no combine source
    }
    bool complement = (arg & kTexArgComplement) != 0;
    GLenum operand;
    // The alpha half of a combiner accepts only alpha operands, so an alpha channel takes this
    // branch whatever the replicate flag says.
    if (alphaChannel || (arg & kTexArgAlphaReplicate))
        operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    else
        operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    return {source, operand};
}

// Sets the colour or alpha half of a unit's combiner for a stage operation.
void SetupCombine(bool alpha, uint32_t op, uint32_t arg1, uint32_t arg2)
{
    // Both halves share the code below; only the GL names differ. They are picked once here, so
    // the operation table has to be written just once. The unit that is changed is whichever one
    // is active when the function is called.
    auto pick = [alpha](GLenum alphaName, GLenum colorName) { return alpha ? alphaName : colorName; };
    const GLenum combineName = pick(GL_COMBINE_ALPHA, GL_COMBINE_RGB);
    const GLenum scaleName = pick(GL_ALPHA_SCALE, GL_RGB_SCALE);
    const GLenum sourceNames[3] = {pick(GL_SRC0_ALPHA, GL_SRC0_RGB), pick(GL_SRC1_ALPHA, GL_SRC1_RGB),
        pick(GL_SRC2_ALPHA, GL_SRC2_RGB)};
    const GLenum operandNames[3] = {pick(GL_OPERAND0_ALPHA, GL_OPERAND0_RGB), pick(GL_OPERAND1_ALPHA, GL_OPERAND1_RGB),
        pick(GL_OPERAND2_ALPHA, GL_OPERAND2_RGB)};

    GLenum combine = GL_MODULATE;
    GLfloat scale = 1.0f;
    // Two arguments come from the stage. The third is used only by GL_INTERPOLATE, whose cases
    // each replace it with the alpha that does the blending, so this entry is just a valid filler
    // for the others.
    CombineSource s[3] = {MapArg(arg1, alpha), MapArg(arg2, alpha), {GL_PREVIOUS, GL_SRC_ALPHA}};
    switch (static_cast<TextureOp>(op)) {
    // In the colour half this same case would copy the previous alpha into the colour channels, so
    // it suits the alpha half of a stage that is otherwise active.
    case TextureOp::Disable:
        // A colour stage whose alpha is switched off passes the alpha on.
        combine = GL_REPLACE;
        s[0] = {GL_PREVIOUS, GL_SRC_ALPHA};
        break;
    case TextureOp::SelectArg1: combine = GL_REPLACE; break;
    case TextureOp::SelectArg2:
        combine = GL_REPLACE;
        s[0] = s[1];
        break;
    case TextureOp::Modulate2x: scale = 2.0f; break;
    case TextureOp::Modulate4x: scale = 4.0f; break;
    case TextureOp::Add: combine = GL_ADD; break;
    case TextureOp::AddSigned: combine = GL_ADD_SIGNED; break;
    case TextureOp::AddSigned2x:
        combine = GL_ADD_SIGNED;
        scale = 2.0f;
        break;
    case TextureOp::Subtract: combine = GL_SUBTRACT; break;
    // GL_INTERPOLATE gives source0 * k + source1 * (1 - k), with k from the third source. With a
    // diffuse alpha of 0.25 the result is a quarter of the first argument and three quarters of
    // the second. The three blend cases after this one differ only in where k comes from.
    case TextureOp::BlendDiffuseAlpha:
        combine = GL_INTERPOLATE;
        s[2] = {GL_PRIMARY_COLOR, GL_SRC_ALPHA};
        break;
    case TextureOp::BlendTextureAlpha:
        combine = GL_INTERPOLATE;
        s[2] = {GL_TEXTURE, GL_SRC_ALPHA};
        break;
    case TextureOp::BlendFactorAlpha:
        combine = GL_INTERPOLATE;
        s[2] = {GL_CONSTANT, GL_SRC_ALPHA};
        break;
    case TextureOp::BlendCurrentAlpha:
        combine = GL_INTERPOLATE;
        s[2] = {GL_PREVIOUS, GL_SRC_ALPHA};
        break;
    case TextureOp::DotProduct3:
        if (alpha) {
            combine = GL_REPLACE; // the colour half writes alpha too
            s[0] = {GL_PREVIOUS, GL_SRC_ALPHA};
        } else {
            combine = GL_DOT3_RGBA;
        }
        break;
    default: break; // modulate, and what the combiner cannot express
    }
    glTexEnvi(GL_TEXTURE_ENV, combineName, static_cast<GLint>(combine));
    // All three sources are written even when the operation reads fewer, so nothing from the
    // unit's previous stage setup is left in place.
    for (int i = 0; i < 3; ++i) {
        glTexEnvi(GL_TEXTURE_ENV, sourceNames[i], static_cast<GLint>(s[i].source));
        glTexEnvi(GL_TEXTURE_ENV, operandNames[i], static_cast<GLint>(s[i].operand));
    }
    // Written even when it is 1, because a scale of 2 or 4 left by an earlier operation would
    // otherwise still brighten this one.
    glTexEnvf(GL_TEXTURE_ENV, scaleName, scale);
}

} // namespace

// ---------------------------------------------------------------------------------
void GlDevice::InvalidateStateCache()
{
    // Puts each cache into a state that no real request equals, so the next draw sends everything
    // to GL again. It is needed whenever GL state may have changed without these caches knowing.
    // Nothing is sent from here; a cache added to the device needs its own impossible value in
    // this list, or it keeps trusting what GL may no longer hold.
    m_appliedValid = false;
    m_projectionMode = -1;
    m_modelViewValid = false;
    m_lightsDirty = true;
    m_materialDirty = true;
    m_lightingOn = -1;
    m_colorMaterial = ~0u;
    m_appliedSpecular = ~0u;
    // ApplyViewport compares whole viewports, so one that cannot occur, with negative depths and
    // the largest possible origin, forces the next call through.
    m_appliedViewport = Viewport{~0u, ~0u, 0, 0, -1.0f, -1.0f};
    m_boundTexture.fill(~0u);
    m_enabledTarget.fill(~0u);
    for (auto& c : m_appliedCombine)
        c.fill(~0u);
    m_appliedFactor.fill(~0ull);
    m_boundVertexProgram = ~0u;
    m_boundFragmentProgram = ~0u;
    m_constantsDirty = true;
    m_clipPlanesOn = ~0u;
}

void GlDevice::MarkRendered()
{
    // A null target or one of another class gives a null pointer here and is passed over.
    if (auto* target = dynamic_cast<GlSurface*>(m_renderTarget.Get()))
        target->Rendered();
    // The back buffer can live in the window or in a texture. This records which of the two now
    // has the newest picture, decided by what was bound while the draw ran.
    if (m_renderTarget == m_backBuffer)
        m_backIn = m_windowBound ? BackCopy::Window : BackCopy::Texture;
}

GLuint GlDevice::WhiteTexture()
{
    // Created on first use and then kept, so later calls only return the name. The first call
    // binds on unit 0 and makes that unit active, which is why ApplyTextureStages calls it before
    // it starts walking the units.
    if (!m_white) {
        const uint8_t white[4] = {255, 255, 255, 255};
        glGenTextures(1, &m_white);
        BindTextureForUpload(GL_TEXTURE_2D, m_white);
        // With only level 0 present, the maximum level and a filter without mipmaps keep the
        // texture complete. GL treats an incomplete texture as if texturing were off for that
        // unit.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, white);
    }
    return m_white;
}

void GlDevice::ForgetTexture(GLuint name)
{
    // Held triangles may still sample this texture, so they are drawn while the name is valid. For
    // that reason this has to run before the name is deleted.
    FlushHeldDraw();
    // GL may hand a deleted name out again. Were it left in the cache, a new texture with the same
    // number would look already bound and the bind would be skipped.
    for (auto& bound : m_boundTexture)
        if (bound == name)
            bound = ~0u;
}

void GlDevice::BindTextureForUpload(GLenum target, GLuint name)
{
    // An upload changes texels that held triangles may be about to read, so those triangles are
    // drawn first with the old contents.
    FlushHeldDraw();
    g_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(target, name);
    // Keeps the cache true to what was just bound. Unit 0 stays active on return, so callers can
    // go straight on with calls that act on the bound texture.
    m_boundTexture[0] = name;
}

Result GlDevice::SetLight(uint32_t index, const Light& light)
{
    // Lights are not compared with what GL has; the mark makes the next lit draw send all of them.
    // It is set before the base class can refuse the call, so a refused call costs one needless
    // reload at most.
    m_lightsDirty = true;
    return DeviceBase::SetLight(index, light);
}

Result GlDevice::LightEnable(uint32_t index, bool enable)
{
    m_lightsDirty = true;
    return DeviceBase::LightEnable(index, enable);
}

Result GlDevice::SetMaterial(const Material& material)
{
    // ApplyLighting reads this mark and sends the material at the next draw that uses GL's own
    // lighting; until then the mark simply stays set.
    m_materialDirty = true;
    return DeviceBase::SetMaterial(material);
}

// ---------------------------------------------------------------------------------
void GlDevice::ApplyViewport()
{
    // Compares the viewport alone. The row flip below also depends on m_windowBound and the back
    // buffer height, so a change of either must come with a reset of m_appliedViewport.
    const Viewport& vp = m_state.viewport;
    if (std::memcmp(&vp, &m_appliedViewport, sizeof vp) == 0)
        return;
    // The window counts its rows from the bottom.
    const GLint y = m_windowBound ? static_cast<GLint>(m_params.backBufferHeight) - static_cast<GLint>(vp.y + vp.height)
                                  : static_cast<GLint>(vp.y);
    glViewport(static_cast<GLint>(vp.x), y, static_cast<GLsizei>(vp.width), static_cast<GLsizei>(vp.height));
    m_appliedViewport = vp;
    // LoadProjection must therefore run after this in a draw. The reset also makes it send the
    // depth range again, which comes from the same viewport.
    m_projectionMode = -1; // the clip-space fix-up depends on the size
}

void GlDevice::LoadProjection(bool pretransformed)
{
    // Both kinds of matrix divide by the size, so an empty viewport counts as one pixel here and
    // gives no infinities.
    const Viewport& vp = m_state.viewport;
    float w = static_cast<float>(std::max(1u, vp.width));
    float h = static_cast<float>(std::max(1u, vp.height));
    if (pretransformed) {
        // This matrix depends on nothing but the viewport, and ApplyViewport resets the mode when
        // that changes, so mode 1 alone proves it is still loaded. Mode 0 stands for a transformed
        // projection and -1 for unknown.
        if (m_projectionMode == 1)
            return;
        // Screen pixels of the render target straight to GL's clip space: depth 0..1
        // as given, rows counted from the top like GL's window rows here.
        Matrix m;
        m.m[0][0] = 2.0f / w;
        m.m[1][1] = 2.0f / h;
        m.m[2][2] = 2.0f;
        // Maps a pixel to clip space with the centre shift included. With a viewport at 0 that is
        // 640 wide, pixel 0 gives 0.484375 * 2 / 640 - 1, which GL's viewport turns back into
        // window position 0.484375, just short of the first pixel's centre at 0.5.
        m.m[3][0] = (kPixelShift - static_cast<float>(vp.x)) * 2.0f / w - 1.0f;
        m.m[3][1] = (kPixelShift - static_cast<float>(vp.y)) * 2.0f / h - 1.0f;
        m.m[3][2] = -1.0f;
        m.m[3][3] = 1.0f;
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(m.Data());
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Pretransformed depth is already final, so the viewport's depth range must not scale it a
        // second time.
        glDepthRange(0.0, 1.0);
        // The identity has replaced the world-view matrix, so the next transformed draw has to
        // load its own again even if neither world nor view has changed.
        m_modelViewValid = false;
        m_projectionMode = 1;
        return;
    }
    const Matrix& projection = m_state.Transform(TransformKind::Projection);
    // The mode check matters as much as the comparison: a pretransformed draw or a viewport change
    // in between leaves m_appliedProjection equal to the wanted matrix while GL holds something
    // else or needs a new fix-up.
    if (m_projectionMode == 0 && std::memcmp(&projection, &m_appliedProjection, sizeof projection) == 0)
        return;
    // The engine's clip space to GL's, once: y turned over (render targets keep their
    // top row first), depth from 0..w to -w..w, and pixel centres moved onto GL's.
    Matrix fix;
    fix.m[0][0] = 1.0f;
    fix.m[1][1] = -1.0f;
    fix.m[2][2] = 2.0f;
    // The shift sits in the row multiplied by w, so after the division by w it is the same
    // fraction of a pixel at any depth. Clip space is 2 units across, so one pixel is 2 / w of it.
    fix.m[3][0] = 2.0f * kPixelShift / w;
    fix.m[3][1] = 2.0f * kPixelShift / h;
    fix.m[3][2] = -1.0f;
    fix.m[3][3] = 1.0f;
    Matrix m = projection * fix;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m.Data());
    glMatrixMode(GL_MODELVIEW);
    glDepthRange(vp.minZ, vp.maxZ);
    // The engine's matrix is remembered, not the corrected one, because the next call compares
    // before it multiplies.
    m_appliedProjection = projection;
    m_projectionMode = 0;
}

void GlDevice::LoadModelView(bool pretransformed, bool lighting)
{
    if (pretransformed)
        return; // LoadProjection left the identity in place
    const Matrix& view = m_state.Transform(TransformKind::View);
    const Matrix& world = m_state.Transform(TransformKind::World);
    // An invalid cache counts as both changed. Otherwise the two are tracked apart, because a new
    // view also moves the lights while a new world matrix leaves them alone.
    bool viewChanged = !m_modelViewValid || std::memcmp(&view, &m_appliedView, sizeof view) != 0;
    bool worldChanged = !m_modelViewValid || std::memcmp(&world, &m_appliedWorld, sizeof world) != 0;
    glMatrixMode(GL_MODELVIEW);
    // GL multiplies a light's position and direction by the modelview current at the moment they
    // are set, and keeps the result. A new view therefore needs the lights set again even when no
    // light has changed.
    if (lighting && (viewChanged || m_lightsDirty)) {
        // Lights are given in world space: set them under the view alone.
        glLoadMatrixf(view.Data());
        SetupLights();
        m_lightsDirty = false;
        // The view alone is loaded now, so the product below must be loaded even if the world
        // matrix is the same as before.
        worldChanged = true;
    }
    if (viewChanged || worldChanged) {
        // Row vectors times world times view are GL's column-vector modelview as stored.
        Matrix worldView = world * view;
        glLoadMatrixf(worldView.Data());
        m_appliedView = view;
        m_appliedWorld = world;
        m_modelViewValid = true;
    }
}

void GlDevice::SetupLights()
{
    // Packs the enabled lights into GL's light numbers from 0 up, in ascending order of their
    // engine index. If lights 2, 5 and 9 are on they become GL lights 0, 1 and 2. Those beyond the
    // limit are dropped, highest index first. The modelview must hold the view alone when this
    // runs.
    uint32_t used = 0;
    uint32_t limit = std::min(8u, m_caps.maxActiveLights);
    for (const auto& [index, slot] : m_state.lights) {
        if (!slot.enabled)
            continue;
        if (used >= limit)
            break;
        const Light& l = slot.light;
        GLenum id = GL_LIGHT0 + used;
        float color[4];
        Color4(l.ambient, color);
        glLightfv(id, GL_AMBIENT, color);
        Color4(l.diffuse, color);
        glLightfv(id, GL_DIFFUSE, color);
        Color4(l.specular, color);
        glLightfv(id, GL_SPECULAR, color);
        if (l.type == LightType::Directional) {
            // GL wants the direction towards a directional light, so the engine's direction of
            // travel is negated. The 0 in w marks it as infinitely far away.
            float towards[4] = {-l.direction[0], -l.direction[1], -l.direction[2], 0.0f};
            glLightfv(id, GL_POSITION, towards);
            // The same GL light may have been a spot or had attenuation in an earlier setup, so
            // the fields that a directional light does not use are put back to neutral values.
            glLightf(id, GL_SPOT_CUTOFF, 180.0f);
            glLightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
            glLightf(id, GL_LINEAR_ATTENUATION, 0.0f);
            glLightf(id, GL_QUADRATIC_ATTENUATION, 0.0f);
        } else {
            float position[4] = {l.position[0], l.position[1], l.position[2], 1.0f};
            glLightfv(id, GL_POSITION, position);
            if (l.type == LightType::Spot) {
                glLightfv(id, GL_SPOT_DIRECTION, l.direction);
                // GL's cutoff is the angle from the axis in degrees, while phi spans the whole
                // cone in radians. A phi of 1.5708 gives 0.7854 * 57.29578, or 45 degrees. GL
                // accepts 0 to 90 besides the special 180, hence the clamp.
                float cutoff = std::clamp(l.phi * 0.5f * 57.29578f, 0.0f, 90.0f);
                glLightf(id, GL_SPOT_CUTOFF, cutoff);
                glLightf(id, GL_SPOT_EXPONENT, std::clamp(l.falloff, 0.0f, 128.0f));
            } else {
                glLightf(id, GL_SPOT_CUTOFF, 180.0f);
            }
            // Attenuation divides the light, so three zeros would divide by zero; a constant of 1
            // leaves the light at full strength at any distance.
            bool none = l.attenuation0 == 0.0f && l.attenuation1 == 0.0f && l.attenuation2 == 0.0f;
            glLightf(id, GL_CONSTANT_ATTENUATION, none ? 1.0f : l.attenuation0);
            glLightf(id, GL_LINEAR_ATTENUATION, l.attenuation1);
            glLightf(id, GL_QUADRATIC_ATTENUATION, l.attenuation2);
        }
        glEnable(id);
        ++used;
    }
    // Turns off the lights that the previous setup used beyond this one. Going from 5 lights to 3
    // disables GL lights 3 and 4.
    for (uint32_t i = used; i < m_glLightsUsed; ++i)
        glDisable(GL_LIGHT0 + i);
    m_glLightsUsed = used;
}

void GlDevice::ApplyRenderStates()
{
    using RS = RenderState;
    // Each state is sent only when it differs from m_applied, the values from the previous call.
    // States that share one GL call are tested together and sent together. Code elsewhere that
    // changes one of these GL states has to restore it or call InvalidateStateCache, since the
    // comparison would not notice.
    const auto& cur = m_state.renderStates;
    auto changed = [&](RS s) {
        uint32_t i = static_cast<uint32_t>(s);
        return !m_appliedValid || m_applied[i] != cur[i];
    };
    auto value = [&](RS s) { return cur[static_cast<uint32_t>(s)]; };

    if (changed(RS::DepthEnable))
        value(RS::DepthEnable) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (changed(RS::DepthWriteEnable))
        glDepthMask(value(RS::DepthWriteEnable) ? GL_TRUE : GL_FALSE);
    if (changed(RS::DepthFunc))
        glDepthFunc(MapCompare(value(RS::DepthFunc)));
    if (changed(RS::AlphaTestEnable))
        value(RS::AlphaTestEnable) ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
    // Only the low eight bits of the reference count, scaled to GL's 0..1 range: 128 becomes about
    // 0.502.
    if (changed(RS::AlphaFunc) || changed(RS::AlphaRef))
        glAlphaFunc(MapCompare(value(RS::AlphaFunc)), static_cast<float>(value(RS::AlphaRef) & 0xFF) / 255.0f);
    if (changed(RS::AlphaBlendEnable))
        value(RS::AlphaBlendEnable) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if (changed(RS::SrcBlend) || changed(RS::DestBlend)) {
        uint32_t src = value(RS::SrcBlend);
        GLenum s = MapBlend(src), d = MapBlend(value(RS::DestBlend));
        // For these two source values the pair is fixed and the destination state is ignored.
        if (src == StateValue(BlendFactor::BothSrcAlpha)) {
            s = GL_SRC_ALPHA;
            d = GL_ONE_MINUS_SRC_ALPHA;
        } else if (src == StateValue(BlendFactor::BothInvSrcAlpha)) {
            s = GL_ONE_MINUS_SRC_ALPHA;
            d = GL_SRC_ALPHA;
        }
        glBlendFunc(s, d);
    }
    if (changed(RS::BlendOp))
        g_gl.BlendEquation(MapBlendOp(value(RS::BlendOp)));
    // With culling on, GL_BACK is what gets dropped and the front face is the winding to keep.
    // Culling the engine's clockwise triangles, which GL counts as counter-clockwise, therefore
    // makes GL_CW the front.
    if (changed(RS::CullMode)) {
        // Render targets keep their top row first, so GL sees the engine's screen
        // numbers as they are: a triangle clockwise on the engine's screen (y down)
        // is counter-clockwise by GL's reckoning (y up).
        switch (static_cast<CullMode>(value(RS::CullMode))) {
        case CullMode::Clockwise:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(GL_CW);
            break;
        case CullMode::CounterClockwise:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(GL_CCW);
            break;
        default: glDisable(GL_CULL_FACE); break;
        }
    }
    if (changed(RS::FillMode)) {
        uint32_t mode = value(RS::FillMode);
        glPolygonMode(GL_FRONT_AND_BACK, mode == StateValue(FillMode::Point)       ? GL_POINT
                                         : mode == StateValue(FillMode::Wireframe) ? GL_LINE
                                                                                   : GL_FILL);
    }
    if (changed(RS::ShadeMode))
        glShadeModel(value(RS::ShadeMode) == StateValue(ShadeMode::Flat) ? GL_FLAT : GL_SMOOTH);
    if (changed(RS::DitherEnable))
        value(RS::DitherEnable) ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
    if (changed(RS::ColorWriteEnable)) {
        uint32_t mask = value(RS::ColorWriteEnable);
        glColorMask((mask & kColorWriteRed) != 0, (mask & kColorWriteGreen) != 0, (mask & kColorWriteBlue) != 0,
            (mask & kColorWriteAlpha) != 0);
    }
    if (changed(RS::StencilEnable))
        value(RS::StencilEnable) ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    if (changed(RS::StencilFunc) || changed(RS::StencilRef) || changed(RS::StencilMask))
        glStencilFunc(MapCompare(value(RS::StencilFunc)), static_cast<GLint>(value(RS::StencilRef)),
            value(RS::StencilMask));
    if (changed(RS::StencilFail) || changed(RS::StencilDepthFail) || changed(RS::StencilPass))
        glStencilOp(MapStencilOp(value(RS::StencilFail)), MapStencilOp(value(RS::StencilDepthFail)),
            MapStencilOp(value(RS::StencilPass)));
    if (changed(RS::StencilWriteMask))
        glStencilMask(value(RS::StencilWriteMask));
    if (changed(RS::DepthBias)) {
        uint32_t bias = value(RS::DepthBias);
        if (bias) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // The bias is negated because a negative offset lowers the depth: a bias of 2 pulls
            // filled polygons two of the smallest depth steps towards the viewer. The slope factor
            // stays 0, so the tilt of a surface has no influence.
            glPolygonOffset(0.0f, -static_cast<float>(bias));
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }
    if (changed(RS::NormalizeNormals))
        value(RS::NormalizeNormals) ? glEnable(GL_NORMALIZE) : glDisable(GL_NORMALIZE);
    if (changed(RS::LocalViewer))
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, value(RS::LocalViewer) ? GL_TRUE : GL_FALSE);
    if (changed(RS::Ambient)) {
        float ambient[4];
        Color4(ColorFromArgb(value(RS::Ambient)), ambient);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    }
    if (changed(RS::PointSize))
        glPointSize(std::clamp(m_state.RenderFloat(RS::PointSize), 1.0f, m_caps.maxPointSize));
    // Recorded once at the end, because several states are tested more than once above and have to
    // see the old values until all the calls are made.
    m_applied = cur;
    m_appliedValid = true;
}

// Unlit vertices add their specular colour when asked; lit ones get GL's own sum. The
// fixed vertex program writes a zero secondary colour unless it hands the specular over,
// and adding zero to every pixel is not free, so the sum is on only then. Translated
// shaders scale their own, so with them it stays on.
void GlDevice::ApplyColorSum(bool pretransformed, const VertexLayout& layout, bool shader, bool specularOut)
{
    // The three cases differ in who produces the secondary colour. Without any program, vertices
    // that GL lights are left out, and the others need both the render state and a specular field
    // in the vertex layout.
    const bool lit = !pretransformed && m_state.Render(RenderState::Lighting);
    bool on;
    if (shader)
        on = true;
    else if (g_gl.vertexProgram)
        on = specularOut;
    else
        on = !lit && m_state.Render(RenderState::SpecularEnable) && layout.specularOffset >= 0;
    on ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
}

void GlDevice::ApplyLighting(bool enabled, const VertexLayout& layout)
{
    if (static_cast<int>(enabled) != m_lightingOn) {
        enabled ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
        // While lighting was off, LoadModelView may have recorded a new view without setting the
        // lights under it. Marking them dirty has them placed again, which is why this method runs
        // before LoadModelView in Draw.
        if (enabled)
            m_lightsDirty = true;
        m_lightingOn = enabled;
    }
    if (!enabled)
        return;
    using RS = RenderState;
    GLenum want = 0;
    // Finds which material property should follow the vertex colour; 0 means none. GL tracks only
    // one choice at a time, so ambient and diffuse come first and emission is considered only when
    // neither of them is asked for.
    if (m_state.Render(RS::ColorVertex) && layout.diffuseOffset >= 0) {
        auto fromVertex = [&](RS s) { return m_state.Render(s) == StateValue(MaterialSource::Color1); };
        bool diffuse = fromVertex(RS::DiffuseMaterialSource), ambient = fromVertex(RS::AmbientMaterialSource);
        if (diffuse && ambient)
            want = GL_AMBIENT_AND_DIFFUSE;
        else if (diffuse)
            want = GL_DIFFUSE;
        else if (ambient)
            want = GL_AMBIENT;
        else if (fromVertex(RS::EmissiveMaterialSource))
            want = GL_EMISSION;
    }
    if (want != m_colorMaterial) {
        if (want) {
            // The property is chosen before tracking is enabled, because enabling at once copies
            // the current colour into whatever property is selected.
            glColorMaterial(GL_FRONT_AND_BACK, want);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            glDisable(GL_COLOR_MATERIAL);
        }
        m_colorMaterial = want;
        m_materialDirty = true; // tracking overwrote the material
    }
    uint32_t specular = m_state.Render(RS::SpecularEnable) ? 1u : 0u;
    if (specular != m_appliedSpecular) {
        m_appliedSpecular = specular;
        m_materialDirty = true;
    }
    if (m_materialDirty) {
        const Material& m = m_state.material;
        float color[4];
        Color4(m.ambient, color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, color);
        Color4(m.diffuse, color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, color);
        // With specular off the material gets a default colour in its place. That makes the switch
        // part of what is sent, so a change of it marks the material dirty above.
        Color4(specular ? m.specular : ColorValue{}, color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, color);
        Color4(m.emissive, color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, color);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
        m_materialDirty = false;
    }
}

void GlDevice::ApplySampler(GlTextureCore& core, uint32_t stage)
{
    using TS = TextureStageState;
    // In GL these settings belong to the texture object and not to the unit, so the cache travels
    // with the texture. Moving it to another stage with the same settings sends nothing. The
    // texture must already be bound to the active unit.
    GlSamplerCache& c = core.sampler;
    GLenum target = core.target;
    uint32_t u = m_state.Stage(stage, TS::AddressU), v = m_state.Stage(stage, TS::AddressV);
    uint32_t w = m_state.Stage(stage, TS::AddressW);
    if (u != c.addressU) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, MapAddress(u));
        c.addressU = u;
    }
    if (v != c.addressV) {
        glTexParameteri(target, GL_TEXTURE_WRAP_T, MapAddress(v));
        c.addressV = v;
    }
    if (target == GL_TEXTURE_CUBE_MAP && w != c.addressW) {
        glTexParameteri(target, GL_TEXTURE_WRAP_R, MapAddress(w));
        c.addressW = w;
    }
    uint32_t mag = m_state.Stage(stage, TS::MagFilter), min = m_state.Stage(stage, TS::MinFilter);
    uint32_t mip = m_state.Stage(stage, TS::MipFilter);
    if (mag != c.mag) {
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, IsLinear(mag) ? GL_LINEAR : GL_NEAREST);
        c.mag = mag;
    }
    if (min != c.min || mip != c.mip) {
        GLint filter;
        bool linear = IsLinear(min);
        // One GL value covers both the filter within a level and the choice between levels. A
        // texture with a single level ignores the mip filter, since GL would otherwise be told to
        // use levels that are not there.
        if (mip == StateValue(TextureFilter::None) || core.memory.LevelCount() == 1)
            filter = linear ? GL_LINEAR : GL_NEAREST;
        else if (mip == StateValue(TextureFilter::Point))
            filter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else
            filter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
        c.min = min;
        c.mip = mip;
    }
    // Held to the last existing level: asking for level 7 of a texture with 5 levels gives 4.
    // LevelCount must be at least 1, or the subtraction wraps.
    uint32_t maxLevel = std::min(m_state.Stage(stage, TS::MaxMipLevel), core.memory.LevelCount() - 1);
    if (maxLevel != c.maxLevel) {
        // The most detailed level used: GL's base level.
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(maxLevel));
        c.maxLevel = maxLevel;
    }
    uint32_t bias = m_state.Stage(stage, TS::MipMapLodBias);
    if (bias != c.lodBias) {
        // The state array holds integers, so the bias is stored as the bits of a float and turned
        // back here.
        glTexParameterf(target, GL_TEXTURE_LOD_BIAS, BitsFloat(bias));
        c.lodBias = bias;
    }
    uint32_t border = m_state.Stage(stage, TS::BorderColor);
    if (border != c.border) {
        float color[4];
        Color4(ColorFromArgb(border), color);
        glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, color);
        c.border = border;
    }
}

void GlDevice::ApplyCombiner(uint32_t stage)
{
    using TS = TextureStageState;
    // The six values that define both halves of the combiner are cached together per unit; if one
    // differs, all are sent. The caller has already made the unit active, because glTexEnv acts on
    // the active one.
    std::array<uint32_t, 6> want = {m_state.Stage(stage, TS::ColorOp), m_state.Stage(stage, TS::ColorArg1),
        m_state.Stage(stage, TS::ColorArg2), m_state.Stage(stage, TS::AlphaOp), m_state.Stage(stage, TS::AlphaArg1),
        m_state.Stage(stage, TS::AlphaArg2)};
    if (want != m_appliedCombine[stage]) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        SetupCombine(false, want[0], want[1], want[2]);
        SetupCombine(true, want[3], want[4], want[5]);
        m_appliedCombine[stage] = want;
    }
    // The texture factor is one colour that every stage sees.
    uint32_t factor = m_state.Render(RenderState::TextureFactor);
    // GL keeps this colour separately for each unit, so it is cached per unit and a new factor is
    // sent once to each active stage.
    if (m_appliedFactor[stage] != factor) {
        float color[4];
        Color4(ColorFromArgb(factor), color);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
        m_appliedFactor[stage] = factor;
    }
}

void GlDevice::ApplyTextureStages(uint32_t active, const FragmentKey* program, bool shaded)
{
    // Made first: making it binds on unit 0, which must not happen inside the walk.
    if (active)
        WhiteTexture();
    // Walks every unit and not just the active ones, so those past the last stage have their
    // target switched off. Units below active always end up with some texture bound.
    for (uint32_t unit = 0; unit < m_textureUnits; ++unit) {
        g_gl.ActiveTexture(GL_TEXTURE0 + unit);
        GLenum target = 0;
        GLuint name = 0;
        GlTextureCore* core = nullptr;
        if (unit < active) {
            BaseTexture* texture = m_state.textures[unit].Get();
            // Finds the GL side of whichever texture class is set; an empty stage matches neither.
            // A texture that has no GL name yet is treated like an empty one.
            if (auto* t = dynamic_cast<GlTexture*>(texture))
                core = &t->Core();
            else if (auto* c = dynamic_cast<GlCubeTexture*>(texture))
                core = &c->Core();
            if (core && core->name) {
                target = core->target;
                name = core->name;
            } else {
                // A stage without a texture still combines: its texture reads as white.
                core = nullptr;
                target = GL_TEXTURE_2D;
                name = WhiteTexture();
            }
        }
        if (m_enabledTarget[unit] != target) {
            // An unknown state turns both targets off; a known one turns off just its own. The old
            // target must go before the new one comes on, because GL lets an enabled cube map win
            // over a 2D texture on the same unit.
            if (m_enabledTarget[unit] == ~0u) {
                glDisable(GL_TEXTURE_2D);
                glDisable(GL_TEXTURE_CUBE_MAP);
            } else if (m_enabledTarget[unit]) {
                glDisable(m_enabledTarget[unit]);
            }
            if (target)
                glEnable(target);
            m_enabledTarget[unit] = target;
        }
        if (!target)
            continue;
        // One remembered name per unit is enough for both targets, because a GL texture name
        // belongs to the target it was first bound to.
        if (m_boundTexture[unit] != name) {
            glBindTexture(target, name);
            m_boundTexture[unit] = name;
        }
        if (core) {
            ApplySampler(*core, unit);
            core->DropMemoryCopy();
        }
        // When a program computes the colour GL ignores the combiners, so they are left as they
        // are and their cache stays valid.
        if (!program && !shaded)
            ApplyCombiner(unit);
    }
    g_gl.ActiveTexture(GL_TEXTURE0);
    if (shaded)
        return;
    if (!program) {
        // Without this a program from an earlier draw would still be in force and the combiners
        // just set up would have no effect.
        UseFragmentProgram(0);
        return;
    }
    // The bytes of the key serve as the lookup name, padding included. Two equal keys must
    // therefore be equal byte for byte, or the same program is compiled again.
    std::string id(reinterpret_cast<const char*>(program), sizeof *program);
    auto it = m_fragmentPrograms.find(id);
    if (it == m_fragmentPrograms.end())
        it = m_fragmentPrograms.emplace(id, CompileProgram(GL_FRAGMENT_PROGRAM_ARB, BuildFragmentProgram(*program))).first;
    UseFragmentProgram(it->second);
    float factor[4];
    Color4(ColorFromArgb(m_state.Render(RenderState::TextureFactor)), factor);
    g_gl.ProgramEnvParameter4fv(GL_FRAGMENT_PROGRAM_ARB, 0, factor);
    // The matrices are not part of the key, so stages that differ only in them share one program
    // and get their numbers here.
    for (uint32_t i = 0; i < program->stageCount; ++i)
        if (static_cast<TextureOp>(program->stages[i].colorOp) == TextureOp::BumpEnvMap)
            LoadBumpMatrix(i);
}

void GlDevice::LoadBumpMatrix(uint32_t stage)
{
    using TS = TextureStageState;
    // The four values are float bits in the state array and travel as one vector, in the order 00,
    // 01, 10, 11, to the slot that belongs to the stage.
    const float matrix[4] = {BitsFloat(m_state.Stage(stage, TS::BumpEnvMat00)),
                             BitsFloat(m_state.Stage(stage, TS::BumpEnvMat01)),
                             BitsFloat(m_state.Stage(stage, TS::BumpEnvMat10)),
                             BitsFloat(m_state.Stage(stage, TS::BumpEnvMat11))};
    g_gl.ProgramEnvParameter4fv(GL_FRAGMENT_PROGRAM_ARB, kFragmentBumpMatrices + stage, matrix);
}

Result GlDevice::ApplyPixelShader(PixelShaderRecord& shader, const FogPlan& fog, bool vertexShader)
{
    using TS = TextureStageState;
    // Beyond the shader's code, the program depends on the fog mode, on which textures are cube
    // maps and on which coordinates are divided. One shader can therefore own several programs,
    // each compiled the first time its combination is drawn.
    PixelProgramKey key;
    key.fogMode = fog.mode;
    for (uint32_t n = 0; n < kPixelTextures; ++n) {
        if (!((shader.code.texturesUsed >> n) & 1))
            continue;
        key.cube[n] = dynamic_cast<GlCubeTexture*>(m_state.textures[n].Get()) ? 1 : 0;
        // Projected coordinates are divided by the last of the count; the fixed vertex
        // program has already moved that one to w.
        const uint32_t flags = m_state.Stage(n, TS::TextureTransformFlags);
        const uint32_t count = flags & 0xFF;
        // With a vertex shader, projection with a count of 3 divides by the third coordinate; with
        // the fixed pipeline the same flags give 4, the w. A count below 2 leaves no coordinate to
        // divide by, so the flag is then ignored.
        if ((flags & kTextureTransformProjected) && count >= 2)
            key.divide[n] = static_cast<uint8_t>(vertexShader ? count : 4);
    }
    std::string id(reinterpret_cast<const char*>(&key), sizeof key);
    auto it = shader.programs.find(id);
    if (it == shader.programs.end())
        it = shader.programs.emplace(id, CompileProgram(GL_FRAGMENT_PROGRAM_ARB, TranslatePixelShader(shader.code, key)))
                 .first;
    // A program that failed to compile stays in the map as 0, so later draws with the same key
    // fail here at once and are not compiled again.
    if (!it->second)
        return kErrInvalidCall;
    UseFragmentProgram(it->second);
    // Environment parameters are shared by all fragment programs, and the stage programs write to
    // them too, so the constants are sent on every draw.
    for (uint32_t i = 0; i < kPixelShaderConstants; ++i)
        g_gl.ProgramEnvParameter4fv(GL_FRAGMENT_PROGRAM_ARB, kPixelShaderConstantParams + i,
                                    &m_state.pixelShaderConstants[i * 4]);
    for (const ShaderInstruction& ins : shader.code.instructions)
        if (ins.op == ShaderOp::TexBem)
            LoadBumpMatrix(ins.dest.index);
    return kOk;
}

// ---------------------------------------------------------------------------------
Result GlDevice::Draw(PrimitiveType type, uint32_t primitiveCount, const DrawSource& source, const IndexSource* indices,
    uint32_t minIndex)
{
    // Everything drawn earlier has to reach GL first, or this draw would land underneath it. The
    // flush itself comes back through this method, with its triangle count already set to 0.
    FlushHeldDraw();
    VertexShaderRecord* shader = nullptr;
    VertexLayout layout;
    // One field holds two kinds of value. With this bit set it is the handle of a created shader;
    // without it the bits describe a vertex format. A shader without a function supplies only a
    // layout and runs through the fixed pipeline.
    if (m_state.vertexShader & kFvfReserved0) {
        auto it = m_shaders.find(m_state.vertexShader);
        if (it == m_shaders.end() || it->second.declaration.streamSize[0] > source.stride)
            return kErrInvalidCall;
        if (it->second.hasFunction)
            shader = &it->second;
        else
            layout = it->second.layout;
    } else {
        layout = DecodeVertexFormat(m_state.vertexShader);
    }
    if (!shader && !layout.valid)
        return kErrInvalidCall;
    MakeCurrent();
    PrepareTarget();
    // From here on there are three vertex paths: a translated shader, a generated program, and
    // GL's fixed pipeline. GL's own lighting is used only in the last one, because the first two
    // compute their colours in the program.
    bool pretransformed = !shader && layout.pretransformed;
    bool programs = g_gl.vertexProgram;
    bool lighting = !pretransformed && !programs && m_state.Render(RenderState::Lighting) != 0;
    // These three run in this order because ApplyViewport resets the projection mode that
    // LoadProjection then checks.
    ApplyViewport();
    LoadProjection(pretransformed);
    ApplyRenderStates();

    // The fragment side first: whether the stages need a program decides what the
    // vertex side hands over.
    uint32_t active = ActiveStages();
    PixelShaderRecord* pixel = nullptr;
    if (m_state.pixelShader) {
        auto it = m_pixelShaders.find(m_state.pixelShader);
        if (it == m_pixelShaders.end())
            return kErrInvalidCall;
        pixel = &it->second;
        // The shader's t registers decide which stages sample, not their operations.
        active = 0;
        // Counts up to the highest register used, not the number of them. Using registers 0 and 2
        // gives the bits 101 and so 3 active stages; if stage 1 has no texture it gets the white
        // one.
        while (pixel->code.texturesUsed >> active)
            ++active;
    }
    FogPlan fog = ApplyFog(shader != nullptr, pretransformed);
    FragmentKey stages = BuildFragmentKey(active, fog);
    bool fragmentProgram = !pixel && g_gl.fragmentProgram && !CombinerCanExpress(stages);
    bool specularOut = pixel || fragmentProgram || m_state.Render(RenderState::SpecularEnable) != 0;
    ApplyColorSum(pretransformed, layout, shader != nullptr, specularOut);
    if (shader) {
        ApplyClipPlanes(false);
        if (Result r = ApplyShaderProgram(*shader, fog, specularOut); Failed(r))
            return r;
    } else if (programs) {
        DisableShaderAttributes();
        ApplyClipPlanes(!pretransformed);
        ApplyFixedVertexProgram(layout, pretransformed, specularOut, fog.source, active);
        LoadModelView(pretransformed, false);
    } else {
        ApplyClipPlanes(!pretransformed);
        // Goes before LoadModelView, which places the lights that this call may have marked dirty.
        ApplyLighting(lighting, layout);
        LoadModelView(pretransformed, lighting);
    }
    ApplyTextureStages(active, fragmentProgram ? &stages : nullptr, pixel != nullptr);
    if (pixel)
        if (Result r = ApplyPixelShader(*pixel, fog, shader != nullptr); Failed(r))
            return r;

    const uint32_t stride = source.stride;
    const uint8_t* base = source.base;
    // glVertexPointer remembers the buffer bound when it is called. The converted positions below
    // live in ordinary memory, so no buffer may be bound while their pointer is set.
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    if (shader) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        for (uint32_t unit = 0; unit < m_textureUnits; ++unit) {
            g_gl.ClientActiveTexture(GL_TEXTURE0 + unit);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        g_gl.ClientActiveTexture(GL_TEXTURE0);
        g_gl.BindBuffer(GL_ARRAY_BUFFER, source.buffer);
        SetShaderAttributes(*shader, base, stride);
    } else {
        if (pretransformed) {
            // x, y, z, 1/w in screen space become homogeneous points, so that the
            // division by w gives them back and the interpolation stays
            // perspective-correct.
            m_positions.assign(static_cast<size_t>(source.vertexCount) * 4, 0.0f);
            // The count runs from vertex 0, but indices never reach below minIndex, so those
            // entries stay zero. Slots keep their numbers, so the same indices fit both this array
            // and the untouched vertex data.
            for (uint32_t i = minIndex; i < source.vertexCount; ++i) {
                float v[4];
                std::memcpy(v, source.cpu + static_cast<size_t>(i) * stride, sizeof v);
                // With x = 100 and 1/w = 0.5, w is 2 and x is stored as 200, which the division
                // turns back into 100. A value that is zero, negative, infinite or not a number
                // cannot be inverted usefully, so such a vertex gets w = 1 and its coordinates
                // pass through unchanged.
                float w = (v[3] > 0.0f && std::isfinite(v[3])) ? 1.0f / v[3] : 1.0f;
                float* out = &m_positions[static_cast<size_t>(i) * 4];
                out[0] = v[0] * w;
                out[1] = v[1] * w;
                out[2] = v[2] * w;
                out[3] = w;
            }
            glVertexPointer(4, GL_FLOAT, 0, m_positions.data());
        }
        // Bound after the positions and before the other pointers, so a single draw can take
        // converted positions from memory and the remaining attributes from the vertex buffer.
        g_gl.BindBuffer(GL_ARRAY_BUFFER, source.buffer);
        if (!pretransformed)
            glVertexPointer(3, GL_FLOAT, static_cast<GLsizei>(stride), base);
        glEnableClientState(GL_VERTEX_ARRAY);

        if (layout.normalOffset >= 0 && !pretransformed) {
            glNormalPointer(GL_FLOAT, static_cast<GLsizei>(stride), base + layout.normalOffset);
            glEnableClientState(GL_NORMAL_ARRAY);
        } else {
            glDisableClientState(GL_NORMAL_ARRAY);
            // GL leaves the current normal undefined after a draw that used a normal array, so it
            // has to be set. A zero normal gives no diffuse light, which leaves the ambient and
            // emissive parts.
            glNormal3f(0.0f, 0.0f, 0.0f);
        }
        if (layout.diffuseOffset >= 0) {
            // The colour's bytes lie in memory as blue, green, red, alpha, and GL_BGRA lets GL
            // read them in place with no converted copy.
            glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stride), base + layout.diffuseOffset);
            glEnableClientState(GL_COLOR_ARRAY);
        } else {
            // No vertex colour: white.
            glDisableClientState(GL_COLOR_ARRAY);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (layout.specularOffset >= 0) {
            g_gl.SecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stride), base + layout.specularOffset);
            glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        } else {
            glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        }
        for (uint32_t unit = 0; unit < m_textureUnits; ++unit) {
            g_gl.ClientActiveTexture(GL_TEXTURE0 + unit);
            // The generated program reads set n from array n; GL's own pipeline reads the
            // set a stage names from the stage's unit.
            uint32_t set = programs ? unit : (m_state.Stage(unit, TextureStageState::TexCoordIndex) & 0xFFFF);
            bool wanted = programs || (m_enabledTarget[unit] && m_enabledTarget[unit] != ~0u);
            if (wanted && set < layout.texSets && layout.texOffset[set] >= 0) {
                glTexCoordPointer(static_cast<GLint>(layout.texFloats[set]), GL_FLOAT, static_cast<GLsizei>(stride),
                    base + layout.texOffset[set]);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            } else {
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            }
        }
        g_gl.ClientActiveTexture(GL_TEXTURE0);
    }

    GLenum mode = MapPrimitive(type);
    GLsizei count = static_cast<GLsizei>(PrimitiveVertexCount(type, primitiveCount));
    if (indices) {
        g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->buffer);
        glDrawElements(mode, count, indices->type, indices->base);
        ++m_glDraws;
        // Left unbound so that a later draw with indices in ordinary memory does not have its
        // pointer taken as an offset into this buffer.
        g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        glDrawArrays(mode, 0, count);
        ++m_glDraws;
    }
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    MarkRendered();
    return kOk;
}

namespace {

const uint8_t* Offset(GLuint buffer, const uint8_t* memory, size_t offset)
{
    // With a GL buffer bound the pointer arguments are byte offsets into it.
    return buffer ? reinterpret_cast<const uint8_t*>(offset) : memory + offset;
}

} // namespace

Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    const StreamBinding& s = m_state.streams[0];
    if (Result r = CheckDrawCall(m_inScene, s.stride, type, primitiveCount, m_caps.maxPrimitiveCount); Failed(r))
        return r;
    auto* vb = dynamic_cast<GlVertexBuffer*>(s.buffer.Get());
    if (!vb)
        return kErrInvalidCall;
    uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    // Worked out in 64 bits so that a huge start vertex cannot wrap round and pass. Start 4 with
    // two listed triangles needs 10 vertices; at a stride of 20 the buffer must hold 200 bytes.
    if ((static_cast<uint64_t>(startVertex) + count) * s.stride > vb->Memory().Size())
        return kErrInvalidCall;
    size_t offset = static_cast<size_t>(startVertex) * s.stride;
    DrawSource source;
    source.buffer = vb->Name();
    // The memory copy is passed along with the GL buffer because Draw reads pretransformed
    // positions on the CPU. Both point at the start vertex, so drawing begins at 0.
    source.cpu = vb->Memory().Bytes() + offset;
    source.base = Offset(source.buffer, vb->Memory().Bytes(), offset);
    source.stride = s.stride;
    source.vertexCount = count;
    return Draw(type, primitiveCount, source, nullptr, 0);
}

Result GlDevice::DrawIndexedPrimitive(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
    uint32_t primitiveCount)
{
    const StreamBinding& s = m_state.streams[0];
    if (Result r = CheckDrawCall(m_inScene, s.stride, type, primitiveCount, m_caps.maxPrimitiveCount); Failed(r))
        return r;
    auto* vb = dynamic_cast<GlVertexBuffer*>(s.buffer.Get());
    auto* ib = dynamic_cast<GlIndexBuffer*>(m_state.indices.Get());
    if (!vb || !ib || vertexCount == 0)
        return kErrInvalidCall;
    Format format = ib->GetDesc().format;
    uint32_t indexSize = format == Format::Index16 ? 2 : 4;
    uint32_t indexCount = PrimitiveVertexCount(type, primitiveCount);
    if ((static_cast<uint64_t>(startIndex) + indexCount) * indexSize > ib->Memory().Size())
        return kErrInvalidCall;
    uint64_t base = m_state.baseVertexIndex;
    // The last vertex that may be used is base + minIndex + vertexCount - 1. A base of 100, a
    // minimum of 0 and 4 vertices at a stride of 32 need 104 * 32 = 3328 bytes.
    if ((base + minIndex + vertexCount) * s.stride > vb->Memory().Size())
        return kErrInvalidCall;
    // Indices outside the promised range would read past the vertices.
    if (Result r = CheckIndices(ib->Memory().Bytes(), format, startIndex, indexCount, minIndex, vertexCount); Failed(r))
        return r;
    // The base vertex moves the attribute pointers, which GL 2.1 lets every index share.
    size_t offset = static_cast<size_t>(base) * s.stride;
    DrawSource source;
    source.buffer = vb->Name();
    source.cpu = vb->Memory().Bytes() + offset;
    source.base = Offset(source.buffer, vb->Memory().Bytes(), offset);
    source.stride = s.stride;
    // The indices are passed to GL unchanged and count from the base vertex, so the range starts
    // at 0 and includes the unused vertices below minIndex.
    source.vertexCount = minIndex + vertexCount;
    IndexSource index;
    index.buffer = ib->Name();
    index.base = Offset(index.buffer, ib->Memory().Bytes(), static_cast<size_t>(startIndex) * indexSize);
    index.type = format == Format::Index16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    index.count = indexCount;
    return Draw(type, primitiveCount, source, &index, minIndex);
}

Result GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride)
{
    if (Result r = CheckDrawCall(m_inScene, stride, type, primitiveCount, m_caps.maxPrimitiveCount); Failed(r))
        return r;
    if (!vertices)
        return kErrInvalidCall;
    // A draw from the caller's memory leaves stream 0 and the indices unset, but only once its
    // arguments have passed. Draw takes its vertices from the DrawSource, so triangles already
    // held are not affected.
    m_state.streams[0] = StreamBinding{};
    m_state.indices = nullptr;
    // Holding copies the vertices, so the caller may reuse its memory as soon as this returns. The
    // path below draws before returning and needs no copy.
    if (HoldDraw(type, primitiveCount, static_cast<const uint8_t*>(vertices), stride))
        return kOk;
    DrawSource source;
    source.cpu = source.base = static_cast<const uint8_t*>(vertices);
    source.stride = stride;
    source.vertexCount = PrimitiveVertexCount(type, primitiveCount);
    return Draw(type, primitiveCount, source, nullptr, 0);
}

Result GlDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
    uint32_t primitiveCount, const void* indices, Format indexFormat, const void* vertices, uint32_t stride)
{
    if (Result r = CheckDrawCall(m_inScene, stride, type, primitiveCount, m_caps.maxPrimitiveCount); Failed(r))
        return r;
    if (!vertices || !indices || vertexCount == 0)
        return kErrInvalidCall;
    uint32_t indexCount = PrimitiveVertexCount(type, primitiveCount);
    // Checked before any binding is cleared, so a refused call leaves the state as it was.
    if (Result r = CheckIndices(indices, indexFormat, 0, indexCount, minIndex, vertexCount); Failed(r))
        return r;
    m_state.streams[0] = StreamBinding{};
    m_state.indices = nullptr;
    DrawSource source;
    source.cpu = source.base = static_cast<const uint8_t*>(vertices);
    source.stride = stride;
    // As in DrawIndexedPrimitive, the vertices are addressed from index 0, so the caller's pointer
    // must reach back to vertex 0 even when minIndex is larger.
    source.vertexCount = minIndex + vertexCount;
    IndexSource index;
    index.base = static_cast<const uint8_t*>(indices);
    index.type = indexFormat == Format::Index16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    index.count = indexCount;
    return Draw(type, primitiveCount, source, &index, minIndex);
}

// ---------------------------------------------------------------------------------
// Held screen-space draws.
namespace {

bool SameLights(const std::map<uint32_t, LightSlot>& a, const std::map<uint32_t, LightSlot>& b)
{
    if (a.size() != b.size())
        return false;
    // Both maps are sorted by index, so walking them in step pairs the same light in each. A
    // bitwise comparison may call equal lights different, which only ends a batch early.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.enabled != j->second.enabled ||
            std::memcmp(&i->second.light, &j->second.light, sizeof(Light)) != 0)
            return false;
    return true;
}

// Whether a draw under b gives what it gives under a.
bool SameDrawState(const DeviceState& a, const DeviceState& b)
{
    // Errs towards different: a needless mismatch costs one more GL draw, while a missed one would
    // paint held triangles with the wrong state. A field added to DeviceState that affects drawing
    // has to be compared here as well.
    if (a.renderStates != b.renderStates || a.otherRenderStates != b.otherRenderStates ||
        a.stageStates != b.stageStates || a.otherStageStates != b.otherStageStates || a.textures != b.textures ||
        a.vertexShader != b.vertexShader || a.pixelShader != b.pixelShader || a.indices != b.indices ||
        a.baseVertexIndex != b.baseVertexIndex || a.clipPlanes != b.clipPlanes ||
        a.vertexShaderConstants != b.vertexShaderConstants || a.pixelShaderConstants != b.pixelShaderConstants)
        return false;
    for (size_t i = 0; i < a.streams.size(); ++i)
        if (a.streams[i].buffer != b.streams[i].buffer || a.streams[i].stride != b.streams[i].stride)
            return false;
    return std::memcmp(&a.transforms, &b.transforms, sizeof a.transforms) == 0 &&
           std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) == 0 &&
           std::memcmp(&a.material, &b.material, sizeof a.material) == 0 && SameLights(a.lights, b.lights);
}

// A held batch is drawn before it grows past this.
constexpr uint32_t kHeldTriangleLimit = 4096;

} // namespace

void GlDevice::WillChangeState()
{
    // The held triangles keep the state they were made under.
    if (m_held.triangles && !m_held.stateSaved) {
        m_held.state = m_state;
        m_held.stateSaved = true;
    }
}

bool GlDevice::HoldDraw(PrimitiveType type, uint32_t primitiveCount, const uint8_t* vertices, uint32_t stride)
{
    // Returns true when the triangles have been copied into the batch, and false when the caller
    // must draw them itself. Only small pretransformed triangle draws without shaders qualify,
    // since their vertices need no matrix that could change between them.
    const uint32_t fvf = m_state.vertexShader;
    if ((type != PrimitiveType::TriangleList && type != PrimitiveType::TriangleFan &&
            type != PrimitiveType::TriangleStrip) ||
        (fvf & kFvfReserved0) || m_state.pixelShader != 0 || primitiveCount >= kHeldTriangleLimit)
        return false;
    const VertexLayout layout = DecodeVertexFormat(fvf);
    if (!layout.valid || !layout.pretransformed)
        return false;
    // An unsaved state means nothing has changed since the last held draw. If it was saved, a
    // change that has since been undone still lets the draw join. A batch of 4000 triangles takes
    // 96 more but not 97.
    const bool joins = m_held.triangles && m_held.stride == stride && m_held.vertexShader == fvf &&
                       m_held.triangles + primitiveCount <= kHeldTriangleLimit &&
                       (!m_held.stateSaved || SameDrawState(m_held.state, m_state));
    if (!joins) {
        // Draws the old batch under its own state and leaves the vertex store empty for the new
        // one.
        FlushHeldDraw();
        m_held.stride = stride;
        m_held.vertexShader = fvf;
    }
    // The live state is now equal to the batch's state, so the copy is no longer needed;
    // WillChangeState makes a new one before the next change.
    m_held.stateSaved = false;
    // Fans and strips become their triangles with the corners in the order GL takes them:
    // (0, i, i + 1) of a fan, (i, i + 1, i + 2) and (i + 1, i, i + 2) by turns of a strip.
    auto& out = m_held.vertices;
    auto corner = [&](uint32_t i) { out.insert(out.end(), vertices + size_t{i} * stride, vertices + size_t{i + 1} * stride); };
    if (type == PrimitiveType::TriangleList) {
        out.insert(out.end(), vertices, vertices + static_cast<size_t>(primitiveCount) * 3 * stride);
    } else if (type == PrimitiveType::TriangleFan) {
        // Two fan triangles over corners 0 to 3 become (0, 1, 2) and (0, 2, 3).
        for (uint32_t i = 1; i <= primitiveCount; ++i) {
            corner(0);
            corner(i);
            corner(i + 1);
        }
    } else {
        // Swapping the first two corners of every second triangle keeps one winding, so culling
        // treats them alike. Three strip triangles over corners 0 to 4 become (0, 1, 2), (2, 1, 3)
        // and (2, 3, 4). The last corner, which GL uses for flat shading, stays the same.
        for (uint32_t i = 0; i < primitiveCount; ++i) {
            corner(i % 2 ? i + 1 : i);
            corner(i % 2 ? i : i + 1);
            corner(i + 2);
        }
    }
    m_held.triangles += primitiveCount;
    return true;
}

void GlDevice::FlushHeldDraw()
{
    if (!m_held.triangles)
        return;
    const uint32_t triangles = m_held.triangles;
    // Cleared before drawing because Draw calls this method first; with the count still set the
    // two would call each other without end.
    m_held.triangles = 0;
    const bool saved = m_held.stateSaved;
    m_held.stateSaved = false;
    // Draw reads m_state, so the batch's state takes its place for the time of the draw. Without a
    // saved copy the live state is still the one the triangles were made under.
    if (saved)
        std::swap(m_state, m_held.state);
    DrawSource source;
    source.cpu = source.base = m_held.vertices.data();
    source.stride = m_held.stride;
    // The source points straight into the held vertices, so they may be cleared only after the
    // draw. Every held primitive was stored as three whole vertices, hence the factor.
    source.vertexCount = 3 * triangles;
    // The checks a draw can fail were made when it was held.
    Draw(PrimitiveType::TriangleList, triangles, source, nullptr, 0);
    if (saved) {
        // The second swap brings the live state back. The caches that work by comparison need no
        // help, because they describe what GL has, whichever state it came from.
        std::swap(m_state, m_held.state);
        // What is applied from dirty marks rather than by comparison is applied again.
        m_lightsDirty = m_materialDirty = m_constantsDirty = true;
        // The copy keeps no resource alive.
        m_held.state.textures.fill(nullptr);
        m_held.state.streams.fill(StreamBinding{});
        m_held.state.indices = nullptr;
    }
    m_held.vertices.clear();
}

} // namespace platform::gfx
