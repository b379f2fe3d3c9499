// The programmable side of the OpenGL device: the generated fixed vertex program, the
// stage-cascade fragment programs, fog, user clip planes and vertex shaders.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/DebugOutput.h"
#include "platform/gfx/GlDevice.h"

namespace platform::gfx {
namespace {

// Where pixel centres sit (see GlDraw.cpp).
constexpr float kPixelShift = 0.5f - 1.0f / 64.0f;

void Color4(const ColorValue& c, float out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Local parameters belong to the program object bound at that moment, so the program must be bound
// before this is called; ApplyFixedVertexProgram does so through UseVertexProgram.
void Local(uint32_t index, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    g_gl.ProgramLocalParameter4fv(GL_VERTEX_PROGRAM_ARB, index, v);
}

void LocalColor(uint32_t index, const ColorValue& c) { Local(index, c.r, c.g, c.b, c.a); }

// Takes the numbering of FogModeOf. Any value but 2 and 3 gives linear, 0 included, but ApplyFog
// returns before asking when fog is off.
GLenum FogModeName(uint8_t mode) { return mode == 2 ? GL_EXP : mode == 3 ? GL_EXP2 : GL_LINEAR; }

// Packs the fog mode into 0 to 3 so that it fits the byte in the program key. 0 stands for no
// mode, and an unknown state value lands there too.
uint8_t FogModeOf(uint32_t value)
{
    switch (static_cast<FogMode>(value)) {
    case FogMode::Linear: return 1;
    case FogMode::Exp: return 2;
    case FogMode::Exp2: return 3;
    default: return 0;
    }
}

// A vertex colour counts only if the layout really carries it. With Color1 requested and no
// diffuse offset, the result falls back to the material instead of naming an input that is absent.
ColorSource SourceOf(uint32_t value, const VertexLayout& layout)
{
    if (value == StateValue(MaterialSource::Color1) && layout.diffuseOffset >= 0)
        return ColorSource::Diffuse;
    if (value == StateValue(MaterialSource::Color2) && layout.specularOffset >= 0)
        return ColorSource::Specular;
    return ColorSource::Material;
}

// A declaration used without a function, as the fixed pipeline's vertex layout.
bool DeclarationLayout(const VertexDeclaration& decl, VertexLayout& out)
{
    // Cleared first so that a reused layout keeps no old offsets. After a false return it may be
    // half filled and must not be used; CreateVertexShader drops the whole record in that case.
    out = VertexLayout{};
    bool position = false;
    for (const DeclElement& e : decl.elements) {
        auto offset = static_cast<int32_t>(e.offset);
        if (e.stream != 0)
            return false;
        if (e.reg == kDeclRegPosition) {
            if (e.type != DeclType::Float3)
                return false;
            position = true;
        } else if (e.reg == kDeclRegNormal) {
            if (e.type != DeclType::Float3)
                return false;
            out.normalOffset = offset;
        } else if (e.reg == kDeclRegDiffuse || e.reg == kDeclRegSpecular) {
            if (e.type != DeclType::Color)
                return false;
            (e.reg == kDeclRegDiffuse ? out.diffuseOffset : out.specularOffset) = offset;
        } else if (e.reg >= kDeclRegTexCoord0 && e.reg < kDeclRegTexCoord0 + 8) {
            // The float count below is the type plus one, which holds only while Float1 to Float4
            // are numbered 0 to 3. Packed types are refused here because they have no such count.
            if (e.type > DeclType::Float4)
                return false;
            uint32_t set = e.reg - kDeclRegTexCoord0;
            out.texOffset[set] = offset;
            out.texFloats[set] = static_cast<uint32_t>(e.type) + 1;
            // This is the highest set plus one, not the number of sets present: a declaration with
            // set 2 alone gives 3. Readers must therefore also check texOffset for gaps, as
            // ApplyFixedVertexProgram does.
            out.texSets = std::max(out.texSets, set + 1);
        }
    }
    out.positionFloats = 3;
    // The size is that of the whole stream, so elements in registers not handled above are skipped
    // over but still count towards the stride.
    out.size = decl.streamSize[0];
    out.valid = position;
    return position;
}

} // namespace

// ---------------------------------------------------------------------------------
GLuint GlDevice::CompileProgram(GLenum target, const std::string& text)
{
    GLuint name = 0;
    g_gl.GenPrograms(1, &name);
    g_gl.BindProgram(target, name);
    // Drains errors left by earlier GL calls, since the check after ProgramString would otherwise
    // blame this program for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    g_gl.ProgramString(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
    // GL reports -1 when the text has no error position, so success needs both that value and a
    // clear error state.
    GLint errorAt = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
    bool ok = glGetError() == GL_NO_ERROR && errorAt == -1;
    if (!ok) {
        const auto* message = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
        platform::DebugOutput(("GL program refused at " + std::to_string(errorAt) + ": " + (message ? message : "") +
                                  "\n" + text)
                                  .c_str());
        // A refused program is deleted and reported as 0. Callers test for 0, and UseVertexProgram
        // and UseFragmentProgram take 0 as switching the program stage off.
        g_gl.DeletePrograms(1, &name);
        name = 0;
    }
    // The binding changed under the cache.
    if (target == GL_VERTEX_PROGRAM_ARB)
        m_boundVertexProgram = ~0u;
    else
        m_boundFragmentProgram = ~0u;
    return name;
}

void GlDevice::UseVertexProgram(GLuint program)
{
    // Saves a GL call when nothing changes. It is correct only while m_boundVertexProgram matches
    // the real binding, so code that binds behind its back must set it to ~0u, which forces the
    // next call through.
    if (program == m_boundVertexProgram)
        return;
    if (program) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        g_gl.BindProgram(GL_VERTEX_PROGRAM_ARB, program);
    } else if (g_gl.vertexProgram) {
        // The enable bit is touched only where the extension exists; without it, program 0 is
        // merely recorded.
        glDisable(GL_VERTEX_PROGRAM_ARB);
    }
    m_boundVertexProgram = program;
}

void GlDevice::UseFragmentProgram(GLuint program)
{
    // Works like UseVertexProgram, with its own cached name, so the two stages switch
    // independently.
    if (program == m_boundFragmentProgram)
        return;
    if (program) {
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        g_gl.BindProgram(GL_FRAGMENT_PROGRAM_ARB, program);
    } else if (g_gl.fragmentProgram) {
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    m_boundFragmentProgram = program;
}

uint32_t GlDevice::ActiveStages() const
{
    // Stages run until the first one whose colour operation is off.
    uint32_t active = 0;
    // The unit limit is tested first, so no stage beyond the last texture unit is read. With
    // operations on in stages 0, 1 and 3 but off in 2, the result is 2 and stage 3 has no effect.
    while (active < m_textureUnits &&
           m_state.Stage(active, TextureStageState::ColorOp) != StateValue(TextureOp::Disable))
        ++active;
    return active;
}

// ---------------------------------------------------------------------------------
// Fog: table fog follows the depth of each pixel (the eye distance along the view, or w
// of pretransformed and shaded vertices); vertex fog the eye depth or distance of the
// vertex. Without a mode the factor comes with the vertex (specular alpha, or oFog of a
// shader), which GL takes as a linear fog from 1 down to 0.
GlDevice::FogPlan GlDevice::ApplyFog(bool shader, bool pretransformed)
{
    using RS = RenderState;
    FogPlan plan;
    if (!m_state.Render(RS::FogEnable)) {
        glDisable(GL_FOG);
        return plan;
    }
    uint8_t table = FogModeOf(m_state.Render(RS::FogTableMode));
    uint8_t vertex = FogModeOf(m_state.Render(RS::FogVertexMode));
    bool factor = false;
    // Table fog wins over vertex fog when both are set. Vertex fog applies only to vertices that
    // the fixed pipeline transforms; the rest drop through to the factor case.
    if (table) {
        plan.mode = table;
        plan.source = (shader || pretransformed) ? FogSource::ScreenW : FogSource::EyeDepth;
    } else if (vertex && !shader && !pretransformed) {
        plan.mode = vertex;
        plan.source = m_state.Render(RS::RangeFogEnable) ? FogSource::EyeDistance : FogSource::EyeDepth;
    } else {
        // Linear fog computes (end - f) / (end - start). With start 1 and end 0 that is (0 - f) /
        // (0 - 1) = f, so a vertex factor of 0.25 comes out as 0.25 unchanged.
        plan.mode = 1;
        plan.source = FogSource::SpecularAlpha;
        factor = true;
    }
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, static_cast<GLint>(FogModeName(plan.mode)));
    glFogf(GL_FOG_START, factor ? 1.0f : m_state.RenderFloat(RS::FogStart));
    glFogf(GL_FOG_END, factor ? 0.0f : m_state.RenderFloat(RS::FogEnd));
    glFogf(GL_FOG_DENSITY, m_state.RenderFloat(RS::FogDensity));
    float color[4];
    Color4(ColorFromArgb(m_state.Render(RS::FogColor)), color);
    glFogfv(GL_FOG_COLOR, color);
    // With vertex programs the coordinate is the one the program writes according to plan.source;
    // without them GL falls back to the depth of the fragment.
    glFogi(GL_FOG_COORD_SRC, g_gl.vertexProgram ? GL_FOG_COORD : GL_FRAGMENT_DEPTH);
    return plan;
}

FragmentKey GlDevice::BuildFragmentKey(uint32_t activeStages, const FogPlan& fog) const
{
    using TS = TextureStageState;
    FragmentKey key;
    // Only active stages are copied. The others keep their initial values, so leftover state in a
    // disabled stage does not lead to a different key.
    key.stageCount = static_cast<uint8_t>(activeStages);
    key.specularAdd = m_state.Render(RenderState::SpecularEnable) ? 1 : 0;
    key.fogMode = fog.mode;
    for (uint32_t i = 0; i < activeStages; ++i) {
        FragmentKey::Stage& s = key.stages[i];
        s.colorOp = static_cast<uint8_t>(m_state.Stage(i, TS::ColorOp));
        s.alphaOp = static_cast<uint8_t>(m_state.Stage(i, TS::AlphaOp));
        // The low six bits are kept, which fits a byte. Arguments 1 and 2 go to slots 0 and 1, and
        // argument 0, the extra operand of three-argument operations, goes to slot 2.
        s.colorArg[0] = static_cast<uint8_t>(m_state.Stage(i, TS::ColorArg1) & 0x3F);
        s.colorArg[1] = static_cast<uint8_t>(m_state.Stage(i, TS::ColorArg2) & 0x3F);
        s.colorArg[2] = static_cast<uint8_t>(m_state.Stage(i, TS::ColorArg0) & 0x3F);
        s.alphaArg[0] = static_cast<uint8_t>(m_state.Stage(i, TS::AlphaArg1) & 0x3F);
        s.alphaArg[1] = static_cast<uint8_t>(m_state.Stage(i, TS::AlphaArg2) & 0x3F);
        s.alphaArg[2] = static_cast<uint8_t>(m_state.Stage(i, TS::AlphaArg0) & 0x3F);
        s.result = (m_state.Stage(i, TS::ResultArg) & kTexArgSelectMask) == StateValue(TextureArg::Temp) ? 1 : 0;
        // Depends on the texture bound, not on stage state, so swapping a flat texture for a cube
        // one changes the key. An empty slot casts to null and counts as not a cube.
        s.cube = dynamic_cast<const CubeTexture*>(m_state.textures[i].Get()) != nullptr;
    }
    return key;
}

// ---------------------------------------------------------------------------------
void GlDevice::ApplyFixedVertexProgram(const VertexLayout& layout, bool pretransformed, bool specularOut,
    FogSource fog, uint32_t activeStages)
{
    using RS = RenderState;
    using TS = TextureStageState;
    // The key holds what changes the text of the program, while values such as colours and
    // matrices go in later as parameters. Moving a light thus reuses the program, but changing its
    // type selects another.
    FixedVertexKey key;
    key.pretransformed = pretransformed;
    key.lighting = !pretransformed && m_state.Render(RS::Lighting) != 0;
    key.specularOut = specularOut;
    key.normalize = m_state.Render(RS::NormalizeNormals) != 0;
    key.localViewer = m_state.Render(RS::LocalViewer) != 0;
    key.hasNormal = layout.normalOffset >= 0;
    key.hasDiffuse = layout.diffuseOffset >= 0;
    key.hasSpecular = layout.specularOffset >= 0;
    // With ColorVertex off the four sources keep the defaults of the key, whatever the material
    // source states say.
    if (m_state.Render(RS::ColorVertex)) {
        key.diffuseSource = SourceOf(m_state.Render(RS::DiffuseMaterialSource), layout);
        key.ambientSource = SourceOf(m_state.Render(RS::AmbientMaterialSource), layout);
        key.specularSource = SourceOf(m_state.Render(RS::SpecularMaterialSource), layout);
        key.emissiveSource = SourceOf(m_state.Render(RS::EmissiveMaterialSource), layout);
    }
    key.fog = fog;
    key.unitCount = static_cast<uint8_t>(activeStages);
    for (uint32_t i = 0; i < activeStages; ++i) {
        FixedVertexKey::Unit& unit = key.units[i];
        uint32_t index = m_state.Stage(i, TS::TexCoordIndex);
        switch (index & kTexCoordGenerationMask) {
        case kTexCoordCameraSpaceNormal: unit.gen = TexGen::CameraNormal; break;
        case kTexCoordCameraSpacePosition: unit.gen = TexGen::CameraPosition; break;
        case kTexCoordCameraSpaceReflectionVector: unit.gen = TexGen::CameraReflection; break;
        default: unit.gen = TexGen::PassThru; break;
        }
        // The low half of the state is the coordinate set and the bits above it choose the
        // generation mode, which the switch has already read.
        uint32_t set = index & 0xFFFF;
        unit.set = static_cast<uint8_t>(std::min(set, 7u));
        // Zero floats tells the program builder that the layout lacks this set. The test uses the
        // unclamped index and runs before the arrays are read, so index 9 gives set 7 with 0
        // floats, not the data of set 7.
        unit.setFloats = (set < layout.texSets && layout.texOffset[set] >= 0) ? static_cast<uint8_t>(layout.texFloats[set]) : 0;
        uint32_t flags = m_state.Stage(i, TS::TextureTransformFlags);
        // The low byte is the number of transformed coordinates, capped at 4, and 0 means no
        // transform. The projected flag counts only with a transform: projected with count 3 gives
        // 3 and 1, projected with count 0 gives 0 and 0.
        unit.count = static_cast<uint8_t>(std::min(flags & 0xFF, 4u));
        unit.projected = (flags & kTextureTransformProjected) && unit.count ? 1 : 0;
    }
    // Lights in index order, as many as the device offers.
    std::vector<const Light*> lights;
    // The list points into m_state.lights, so that map must not change before the parameters are
    // sent below. The cap of 8 holds even if the device capabilities report more.
    if (key.lighting)
        for (const auto& [index, slot] : m_state.lights)
            if (slot.enabled && lights.size() < std::min(8u, m_caps.maxActiveLights))
                lights.push_back(&slot.light);
    key.lightCount = static_cast<uint8_t>(lights.size());
    for (size_t i = 0; i < lights.size(); ++i)
        key.lightTypes[i] = static_cast<uint8_t>(lights[i]->type);

    // The raw bytes of the key serve as the lookup string, so a new field takes part in the match
    // without further code. Two keys share a program only if every byte agrees.
    std::string id(reinterpret_cast<const char*>(&key), sizeof key);
    auto it = m_vertexPrograms.find(id);
    // A failed compile is stored as 0 too, so the same key is not compiled again on later draws.
    if (it == m_vertexPrograms.end())
        it = m_vertexPrograms.emplace(id, CompileProgram(GL_VERTEX_PROGRAM_ARB, BuildFixedVertexProgram(key))).first;
    // Must come before the uploads, which go to the bound program. On 0 the vertex program stage
    // is switched off and there is nothing to receive parameters.
    UseVertexProgram(it->second);
    if (!it->second)
        return;

    // Sent on each call, because every program object keeps its own local parameters and a program
    // just switched to may still hold values from its last use.
    LocalColor(kFixedAmbient, ColorFromArgb(m_state.Render(RS::Ambient)));
    if (key.lighting) {
        const Material& m = m_state.material;
        LocalColor(kFixedMaterial + 0, m.diffuse);
        LocalColor(kFixedMaterial + 1, m.ambient);
        LocalColor(kFixedMaterial + 2, m.specular);
        LocalColor(kFixedMaterial + 3, m.emissive);
        Local(kFixedMaterial + 4, m.power, 0, 0, 0);
        const Matrix& view = m_state.Transform(TransformKind::View);
        for (size_t i = 0; i < lights.size(); ++i) {
            const Light& l = *lights[i];
            uint32_t b = kFixedLights + static_cast<uint32_t>(i) * kFixedLightStride;
            LocalColor(b + kLightDiffuse, l.diffuse);
            LocalColor(b + kLightSpecular, l.specular);
            LocalColor(b + kLightAmbient, l.ambient);
            // Lights are given in world space and moved by the view matrix into camera space. The
            // position takes the translation too, the direction only the rotation and scale, hence
            // its renormalising.
            Vector3 position = Vec3TransformCoord({l.position[0], l.position[1], l.position[2]}, view);
            Vector3 direction = Vec3Normalize(Vec3TransformNormal({l.direction[0], l.direction[1], l.direction[2]}, view));
            Local(b + kLightPosition, position.x, position.y, position.z, l.range);
            // A directional light is stored negated, as the vector from the surface towards the
            // light. Other types keep the direction in which the light shines.
            if (l.type == LightType::Directional)
                Local(b + kLightDirection, -direction.x, -direction.y, -direction.z, 0);
            else
                Local(b + kLightDirection, direction.x, direction.y, direction.z, 0);
            // Three zero factors would make the attenuation divisor zero, so the constant one
            // becomes 1 and the light does not fade with distance.
            bool none = l.attenuation0 == 0.0f && l.attenuation1 == 0.0f && l.attenuation2 == 0.0f;
            Local(b + kLightAttenuation, none ? 1.0f : l.attenuation0, l.attenuation1, l.attenuation2, 0);
            // Theta and phi are full cone angles, hence the halves. Spread is the reciprocal of
            // the gap between the cosines: cones of 60 and 120 degrees give 0.866 and 0.5, so
            // about 2.73. Equal cones would divide by zero and get a huge value instead, a hard
            // edge.
            float cosTheta = std::cos(l.theta * 0.5f), cosPhi = std::cos(l.phi * 0.5f);
            float spread = cosTheta > cosPhi ? 1.0f / (cosTheta - cosPhi) : 1e30f;
            Local(b + kLightSpot, cosTheta, cosPhi, spread, l.falloff);
        }
    }
    for (uint32_t i = 0; i < activeStages; ++i) {
        if (!key.units[i].count)
            continue;
        const Matrix& t = m_state.Transform(TextureTransform(i));
        // Each parameter is one column of the matrix. Vectors are rows here, so a dot product of
        // the coordinate with column c yields output component c.
        for (uint32_t c = 0; c < 4; ++c)
            Local(kFixedTextureMatrices + i * 4 + c, t.m[0][c], t.m[1][c], t.m[2][c], t.m[3][c]);
    }
}

void GlDevice::ApplyClipPlanes(bool enabled)
{
    // Bits above the supported planes are masked off. A call with enabled false gives mask 0,
    // which skips the plane setup and turns off whatever was on.
    uint32_t mask = enabled ? (m_state.Render(RenderState::ClipPlaneEnable) & ((1u << kMaxClipPlanes) - 1)) : 0;
    if (mask) {
        // Planes are given in world space; GL takes them under the current modelview.
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m_state.Transform(TransformKind::View).Data());
        for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
            if (mask & (1u << i)) {
                const auto& p = m_state.clipPlanes[i];
                const GLdouble plane[4] = {p[0], p[1], p[2], p[3]};
                glClipPlane(GL_CLIP_PLANE0 + i, plane);
            }
        // The view matrix has replaced the modelview that was loaded, so the cached one no longer
        // holds and has to be loaded again.
        m_modelViewValid = false;
    }
    // The equations above are sent even when the mask is unchanged, as the view or the planes may
    // have moved; only the enable switches are cached.
    if (mask != m_clipPlanesOn) {
        for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
            (mask & (1u << i)) ? glEnable(GL_CLIP_PLANE0 + i) : glDisable(GL_CLIP_PLANE0 + i);
        m_clipPlanesOn = mask;
    }
}

// ---------------------------------------------------------------------------------
// Vertex shaders.
Result GlDevice::SetVertexShader(uint32_t handle)
{
    if (Result r = DeviceBase::SetVertexShader(handle); Failed(r))
        return r;
    // Constants embedded in the declaration take effect when the shader is selected, overwriting
    // earlier values. Each is one register of four floats, 16 bytes, so register 5 starts at float
    // 20. A handle not found here leaves the constants alone.
    auto it = m_shaders.find(handle);
    if (it != m_shaders.end())
        for (const DeclConstant& c : it->second.declaration.constants)
            std::memcpy(&m_state.vertexShaderConstants[c.reg * 4], c.value.data(), 16);
    m_constantsDirty = true;
    return kOk;
}

Result GlDevice::SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
    // Set before the base class has accepted the call; if it refuses, the cost is one needless
    // upload.
    m_constantsDirty = true;
    return DeviceBase::SetVertexShaderConstant(reg, data, count);
}

Result GlDevice::CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t& handle,
    uint32_t /*usage*/)
{
    // Cleared first so that every failing path hands back 0. The record is registered only at the
    // end, so a refusal leaves no entry behind.
    handle = 0;
    VertexShaderRecord record;
    std::string error;
    if (Failed(ParseVertexDeclaration(declaration, 4096, record.declaration, nullptr, &error))) {
        platform::DebugOutput(("Vertex declaration refused: " + error + "\n").c_str());
        return kErrInvalidCall;
    }
    for (const DeclElement& e : record.declaration.elements)
        if (e.stream != 0)
            return kErrInvalidCall; // one stream
    MakeCurrent();
    if (function) {
        if (!g_gl.vertexProgram)
            return kErrInvalidCall;
        if (Failed(ParseVertexShader(function, 65536, record.code, nullptr, &error))) {
            platform::DebugOutput(("Vertex shader refused: " + error + "\n").c_str());
            return kErrInvalidCall;
        }
        record.hasFunction = true;
        // Compiling the plain variant now lets a bad shader fail at creation instead of at draw
        // time. The depth fog variant in slot 1 waits until ApplyShaderProgram needs it.
        record.programs[0] = CompileProgram(GL_VERTEX_PROGRAM_ARB, TranslateVertexShader(record.code, false));
        if (!record.programs[0])
            return kErrInvalidCall;
    } else if (!DeclarationLayout(record.declaration, record.layout)) {
        return kErrInvalidCall;
    }
    // The shift frees the low bit for the reserved flag, which sets shader handles apart from
    // plain vertex format codes. With a flag of 1, counter value 3 gives handle 7.
    handle = (m_nextShader++ << 1) | kFvfReserved0;
    m_vertexShaders.push_back(handle);
    m_shaders.emplace(handle, std::move(record));
    return kOk;
}

Result GlDevice::DeleteVertexShader(uint32_t handle)
{
    // A draw still held back may depend on this shader, so it goes out before the programs are
    // deleted.
    FlushHeldDraw();
    auto it = m_shaders.find(handle);
    if (it == m_shaders.end())
        return kErrInvalidCall;
    MakeCurrent();
    for (GLuint& program : it->second.programs)
        if (program) {
            // GL may hand out a deleted name again. If the cache still held it, UseVertexProgram
            // would take a new program of that name for the bound one and skip the bind.
            if (m_boundVertexProgram == program)
                UseVertexProgram(0);
            g_gl.DeletePrograms(1, &program);
        }
    m_shaders.erase(it);
    m_vertexShaders.erase(std::remove(m_vertexShaders.begin(), m_vertexShaders.end(), handle), m_vertexShaders.end());
    if (m_state.vertexShader == handle)
        m_state.vertexShader = 0;
    return kOk;
}

Result GlDevice::ApplyShaderProgram(VertexShaderRecord& shader, const FogPlan& fog, bool specularOut)
{
    bool depthFog = fog.source == FogSource::ScreenW;
    // A reference, so a variant compiled on demand is stored in the record for later draws. Slot 1
    // is the variant for fog by screen w, slot 0 serves the other sources.
    GLuint& program = shader.programs[depthFog ? 1 : 0];
    if (!program)
        program = CompileProgram(GL_VERTEX_PROGRAM_ARB, TranslateVertexShader(shader.code, depthFog));
    if (!program)
        return kErrInvalidCall;
    UseVertexProgram(program);
    // Environment parameters are shared by all vertex programs, unlike the local ones of the fixed
    // program. A switch between shaders therefore needs no upload, only a change of constants
    // does.
    if (m_constantsDirty) {
        for (uint32_t i = 0; i < kShaderConstants; ++i)
            g_gl.ProgramEnvParameter4fv(GL_VERTEX_PROGRAM_ARB, i, &m_state.vertexShaderConstants[i * 4]);
        m_constantsDirty = false;
    }
    const Viewport& vp = m_state.viewport;
    float w = static_cast<float>(std::max(1u, vp.width)), h = static_cast<float>(std::max(1u, vp.height));
    // Clip space is 2 units wide, so a shift in pixels is scaled by 2 / size. For a width of 640
    // that is 2 * 0.484375 / 640, about 0.0015. It is sent on each call because the dirty flag
    // does not track the viewport or specularOut; the maximum with 1 keeps an empty viewport from
    // dividing by zero.
    const float fix[4] = {2.0f * kPixelShift / w, 2.0f * kPixelShift / h, specularOut ? 1.0f : 0.0f, 0.0f};
    g_gl.ProgramEnvParameter4fv(GL_VERTEX_PROGRAM_ARB, kShaderFixupParam, fix);
    glDepthRange(vp.minZ, vp.maxZ);
    m_projectionMode = -1;
    return kOk;
}

void GlDevice::SetShaderAttributes(const VertexShaderRecord& shader, const uint8_t* base, uint32_t stride)
{
    uint32_t used = 0;
    for (const DeclElement& e : shader.declaration.elements) {
        GLint size = 4;
        GLenum type = GL_FLOAT;
        GLboolean normalized = GL_FALSE;
        switch (e.type) {
        case DeclType::Float1: size = 1; break;
        case DeclType::Float2: size = 2; break;
        case DeclType::Float3: size = 3; break;
        case DeclType::Float4: size = 4; break;
        case DeclType::Color:
            // GL_BGRA in place of a size makes GL read four bytes stored blue first and deliver
            // them as red, green, blue, alpha. GL accepts it only with normalized set, so 255
            // arrives as 1.0.
            size = GL_BGRA;
            type = GL_UNSIGNED_BYTE;
            normalized = GL_TRUE;
            break;
        // Not normalized, so a byte of 255 reaches the shader as 255.0. The short types behave the
        // same way.
        case DeclType::UByte4: type = GL_UNSIGNED_BYTE; break;
        case DeclType::Short2:
            size = 2;
            type = GL_SHORT;
            break;
        case DeclType::Short4: type = GL_SHORT; break;
        }
        g_gl.VertexAttribPointer(e.reg, size, type, normalized, static_cast<GLsizei>(stride), base + e.offset);
        used |= 1u << e.reg;
    }
    // Only the difference from the last call reaches GL. With registers 0 and 1 enabled and 0 and
    // 2 wanted, 2 is enabled, 1 is disabled and 0 is left as it is.
    for (uint32_t reg = 0; reg < kShaderInputs; ++reg) {
        bool want = (used >> reg) & 1, on = (m_attributesEnabled >> reg) & 1;
        if (want && !on)
            g_gl.EnableVertexAttribArray(reg);
        else if (!want && on)
            g_gl.DisableVertexAttribArray(reg);
    }
    m_attributesEnabled = used;
}

// Turns off what SetShaderAttributes left enabled, so later draws do not fetch from old pointers.
// Clearing the mask makes the next shader draw enable its arrays afresh.
void GlDevice::DisableShaderAttributes()
{
    for (uint32_t reg = 0; reg < kShaderInputs; ++reg)
        if ((m_attributesEnabled >> reg) & 1)
            g_gl.DisableVertexAttribArray(reg);
    m_attributesEnabled = 0;
}

} // namespace platform::gfx
