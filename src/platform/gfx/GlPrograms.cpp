/*
 * Builds the text of ARB vertex and fragment programs, either from compact state keys or from
 * decoded shader instructions. Each builder fills an Emitter line by line and returns its text;
 * none of them calls GL. The fixed-function builders read lights, material and matrices from
 * program.local, while the shader translators read constants from program.env, so the caller must
 * load matching slots. The two kinds of fragment program share the header, the fog option and the
 * bump offset helper. A vertex program must leave its texture coordinates in the form the fragment
 * side divides or samples.
 */
#include "platform/gfx/GlPrograms.h"

#include <cstdio>

#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/RenderStates.h"

namespace platform::gfx {
namespace {

// Collects program text in a single string, one newline per statement. Call operator() for
// finished text and f() for printf-style text; both append in call order, which is the order of
// the program's statements.
class Emitter {
public:
    // The line is appended literally, so a percent sign has no special meaning here, and there is
    // no length limit as there is in f().
    void operator()(const std::string& line)
    {
        m_text += line;
        m_text += '\n';
    }
    template <class... A>
    void f(const char* format, A... args)
    {
        // A formatted line has to fit in 255 characters. snprintf cuts a longer one without any
        // sign, which would leave a broken statement, so lines of open-ended length should go
        // through operator() instead.
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, format, args...);
        (*this)(buffer);
    }
    // Moves the text out rather than copying it, so call it once, as the last use of the emitter.
    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
};

// Picks the operand text for a material colour: the vertex colour if the source asks for it and
// the vertex has it, otherwise the material register. The result may be the `material` pointer
// itself, so that buffer must live until the line has been emitted.
const char* ColorInput(ColorSource source, const FixedVertexKey& key, const char* material)
{
    if (source == ColorSource::Diffuse && key.hasDiffuse)
        return "vertex.color";
    if (source == ColorSource::Specular && key.hasSpecular)
        return "vertex.color.secondary";
    return material;
}

} // namespace

// ---------------------------------------------------------------------------------
// The fixed vertex pipeline. Eye space is the engine's camera space (the modelview holds
// world x view), where the viewer looks along +z.
std::string BuildFixedVertexProgram(const FixedVertexKey& key)
{
    Emitter e;
    e("!!ARBvp1.0");
    // With this option GL computes the clip position itself, exactly as the fixed pipeline would,
    // so the program must not write result.position. That is why eye space is computed below but
    // no clip position.
    e("OPTION ARB_position_invariant;");
    e("PARAM L[96] = { program.local[0..95] };");
    e("PARAM mv[4] = { state.matrix.modelview };");
    e("PARAM mvit[4] = { state.matrix.modelview.invtrans };");
    // Shared constants: K.x is 0, K.y is 1 and K.z is 2. The fragment programs also have a K, with
    // different values, so statements can't be moved between the two unchanged.
    e("PARAM K = { 0, 1, 2, -1 };");
    e("TEMP eye, nrm, t, u, lv, att, lit, hv, vv, dacc, aacc, sacc, col, tin, tc;");
    bool lit = key.lighting && !key.pretransformed;
    // A normal is needed for lighting, and also by texture generation on an unlit vertex.
    // Pretransformed vertices drop it again, since their units are all forced to pass-through
    // further down.
    bool needNormal = lit;
    for (uint32_t i = 0; i < key.unitCount; ++i)
        if (key.units[i].gen == TexGen::CameraNormal || key.units[i].gen == TexGen::CameraReflection)
            needNormal = true;
    needNormal = needNormal && !key.pretransformed;

    // Eye-space position and normal.
    if (key.pretransformed) {
        e("MOV eye, vertex.position;");
    } else {
        // One dot product per modelview row: row i times the position gives component i of the
        // eye-space position.
        for (int i = 0; i < 4; ++i)
            e.f("DP4 eye.%c, mv[%d], vertex.position;", "xyzw"[i], i);
    }
    if (needNormal) {
        if (key.hasNormal) {
            // Normals go through the inverse transpose, so they stay perpendicular to the surface
            // under non-uniform scaling. The scaling can still change their length, which is what
            // key.normalize corrects.
            for (int i = 0; i < 3; ++i)
                e.f("DP3 nrm.%c, mvit[%d], vertex.normal;", "xyz"[i], i);
            if (key.normalize) {
                // nrm.w is scratch here: first the squared length, then its reciprocal root. A
                // normal of (0, 3, 4) gives 25, then 0.2, then (0, 0.6, 0.8).
                e("DP3 nrm.w, nrm, nrm;");
                e("RSQ nrm.w, nrm.w;");
                e("MUL nrm.xyz, nrm, nrm.w;");
            }
        } else {
            // Without a vertex normal every N.L is 0, and LIT then returns 0 for both diffuse and
            // specular, so lights add just their ambient part.
            e("MOV nrm, K.x;");
        }
    }

    // Lighting.
    if (lit) {
        bool specular = key.specularOut != 0;
        // The accumulators must start at zero because each light adds to them with MAD, and with
        // no lights they are still read below.
        e("MOV dacc, K.x;");
        e("MOV aacc, K.x;");
        e("MOV sacc, K.x;");
        if (specular) {
            // vv is the unit vector from the vertex to the viewer. With a local viewer it is the
            // negated, normalised eye position; otherwise the viewer counts as infinitely far away
            // and, as the view runs along +z, the direction back is -z for every vertex.
            if (key.localViewer) {
                e("DP3 t.w, eye, eye;");
                e("RSQ t.w, t.w;");
                e("MUL vv.xyz, eye, -t.w;");
            } else {
                e("MOV vv, { 0, 0, -1, 0 };");
            }
        }
        for (uint32_t i = 0; i < key.lightCount; ++i) {
            // First register of light i's block within L; the kLight constants added to it are
            // offsets inside that block.
            uint32_t b = kFixedLights + i * kFixedLightStride;
            auto type = static_cast<LightType>(key.lightTypes[i]);
            e.f("# light %u", i);
            if (type == LightType::Directional) {
                // The vector is used directly as the direction towards the light and isn't
                // normalised here, so it must be uploaded with unit length and pointing at the
                // light. For spots the same slot has the opposite sense: the direction in which
                // the light shines.
                e.f("MOV lv, L[%u];", b + kLightDirection);
                e("MOV att.x, K.y;");
            } else {
                e.f("SUB lv, L[%u], eye;", b + kLightPosition);
                // lv.w becomes the squared distance and t.y the reciprocal distance. DST combines
                // the two, after which t.y holds the distance itself; the range test below depends
                // on that.
                e("DP3 lv.w, lv, lv;");
                e("RSQ t.y, lv.w;");
                e("MUL lv.xyz, lv, t.y;");
                e("DST t, lv.w, t.y;"); // (1, d, d*d, 1/d)
                // Attenuation is the reciprocal of the constant, linear and quadratic terms. With
                // factors (1, 0, 0.25) at distance 2, t starts (1, 2, 4), the sum is 2 and the
                // light arrives at half strength.
                e.f("DP3 att.x, t, L[%u];", b + kLightAttenuation);
                e("RCP att.x, att.x;");
                // SGE yields 1 up to the range held in the position's w and 0 beyond it, so
                // multiplying by it switches off a light that is too far away without a branch.
                e.f("SGE att.y, L[%u].w, t.y;", b + kLightPosition); // inside the range
                e("MUL att.x, att.x, att.y;");
                if (type == LightType::Spot) {
                    // The negated lv runs from the light to the vertex, so t.x is the cosine of
                    // the angle off the spot's axis. Subtracting spot.y, scaling by spot.z and
                    // clamping gives a 0..1 cone factor. With y 0.8 and z 5, a cosine of 0.9 gives
                    // 0.5.
                    e.f("DP3 t.x, -lv, L[%u];", b + kLightDirection);
                    e.f("SUB t.x, t.x, L[%u].y;", b + kLightSpot);
                    e.f("MUL t.x, t.x, L[%u].z;", b + kLightSpot);
                    e("MAX t.x, t.x, K.x;");
                    e("MIN t.x, t.x, K.y;");
                    // LIT raises its y input to the power w and puts the result in z, or 0 when x
                    // isn't positive. It serves here as a power function for the falloff: a factor
                    // of 0.5 with exponent 2 gives 0.25.
                    e("MOV t.y, t.x;");
                    e.f("MOV t.w, L[%u].w;", b + kLightSpot);
                    e("LIT t, t;");
                    e("MUL att.x, att.x, t.z;");
                }
            }
            // Fills the inputs of LIT: N.L in x, N.H in y and the specular power in w. LIT returns
            // the clamped diffuse factor in y and the specular factor in z, with specular forced
            // to 0 where the surface faces away from the light.
            e("DP3 lit.x, nrm, lv;");
            if (specular) {
                // The half vector is the normalised sum of the directions to the light and to the
                // viewer. Both must be unit length, or the sum leans towards the longer one.
                e("ADD hv, lv, vv;");
                e("DP3 hv.w, hv, hv;");
                e("RSQ hv.w, hv.w;");
                e("MUL hv.xyz, hv, hv.w;");
                e("DP3 lit.y, nrm, hv;");
                e.f("MOV lit.w, L[%u].x;", kFixedMaterial + 4);
            } else {
                // LIT reads y and w as well, so they need defined values even though its specular
                // result isn't used in this case.
                e("MOV lit.yw, K.x;");
            }
            e("LIT lit, lit;");
            e("MUL t.x, lit.y, att.x;");
            e.f("MAD dacc, t.x, L[%u], dacc;", b + kLightDiffuse);
            // A light's ambient colour is scaled by attenuation, range and cone, but not by N.L,
            // so it also reaches surfaces that face away.
            e.f("MAD aacc, att.x, L[%u], aacc;", b + kLightAmbient);
            if (specular) {
                e("MUL t.x, lit.z, att.x;");
                e.f("MAD sacc, t.x, L[%u], sacc;", b + kLightSpecular);
            }
        }
        // These buffers name the material registers: diffuse, ambient, specular and emissive, in
        // that order from kFixedMaterial. The power used by LIT above is in x of the fifth.
        char md[16], ma[16], ms[16], me[16];
        std::snprintf(md, sizeof md, "L[%u]", kFixedMaterial + 0);
        std::snprintf(ma, sizeof ma, "L[%u]", kFixedMaterial + 1);
        std::snprintf(ms, sizeof ms, "L[%u]", kFixedMaterial + 2);
        std::snprintf(me, sizeof me, "L[%u]", kFixedMaterial + 3);
        // The colour is (scene ambient + light ambient) * ambient + light diffuse * diffuse +
        // emissive. Alpha takes no part in the lighting: it comes straight from the diffuse
        // source.
        e.f("ADD t, L[%u], aacc;", kFixedAmbient);
        e.f("MUL col.xyz, t, %s;", ColorInput(key.ambientSource, key, ma));
        e.f("MAD col.xyz, dacc, %s, col;", ColorInput(key.diffuseSource, key, md));
        e.f("ADD col.xyz, col, %s;", ColorInput(key.emissiveSource, key, me));
        e.f("MOV col.w, %s.w;", ColorInput(key.diffuseSource, key, md));
        e("MOV result.color, col;");
        if (specular) {
            e.f("MUL result.color.secondary.xyz, sacc, %s;", ColorInput(key.specularSource, key, ms));
            e("MOV result.color.secondary.w, K.x;");
        } else {
            e("MOV result.color.secondary, K.x;");
        }
    } else {
        // An unlit vertex passes its own colour through, or opaque white if it has none, so that
        // modulating with it leaves a texture unchanged.
        e(key.hasDiffuse ? "MOV result.color, vertex.color;" : "MOV result.color, K.y;");
        if (key.hasSpecular && key.specularOut)
            e("MOV result.color.secondary, vertex.color.secondary;");
        else
            e("MOV result.color.secondary, K.x;");
    }

    // Texture coordinates, unit by unit.
    for (uint32_t i = 0; i < key.unitCount; ++i) {
        const FixedVertexKey::Unit& unit = key.units[i];
        // Pretransformed vertices have no normal or true eye-space position to generate from, so
        // their units always use the supplied coordinates.
        TexGen gen = key.pretransformed ? TexGen::PassThru : unit.gen;
        char input[32];
        std::snprintf(input, sizeof input, "vertex.texcoord[%u]", unit.set);
        // A pass-through unit with a count of 0 skips the texture matrix. A fourth supplied
        // coordinate is overwritten with 1, because the fragment program divides 2D coordinates by
        // q.
        if (gen == TexGen::PassThru && unit.count == 0) {
            // As given: q stays 1, so nothing divides.
            if (unit.setFloats == 0) {
                e.f("MOV result.texcoord[%u], { 0, 0, 0, 1 };", i);
            } else {
                e.f("MOV tc, %s;", input);
                e("MOV tc.w, K.y;");
                e.f("MOV result.texcoord[%u], tc;", i);
            }
            continue;
        }
        switch (gen) {
        case TexGen::PassThru:
            // A set of n floats is read as (..., 1, 0...): the matrix row after the last
            // given coordinate acts as the translation.
            switch (unit.setFloats) {
            case 0: e("MOV tin, { 0, 0, 1, 0 };"); break;
            case 1:
                // The constant goes in first and the given coordinates then overwrite their own
                // components; the other order would wipe them out. A two-float set (0.5, 0.25) is
                // read as (0.5, 0.25, 1, 0), so the third element of each matrix register is added
                // in whole as an offset.
                e("MOV tin, { 0, 1, 0, 0 };");
                e.f("MOV tin.x, %s.x;", input);
                break;
            case 2:
                e("MOV tin, { 0, 0, 1, 0 };");
                e.f("MOV tin.xy, %s;", input);
                break;
            case 3:
                e.f("MOV tin, %s;", input);
                e("MOV tin.w, K.y;");
                break;
            default: e.f("MOV tin, %s;", input); break;
            }
            break;
        case TexGen::CameraNormal:
            e("MOV tin, nrm;");
            e("MOV tin.w, K.y;");
            break;
        case TexGen::CameraPosition:
            e("MOV tin, eye;");
            e("MOV tin.w, K.y;");
            break;
        case TexGen::CameraReflection:
            // r = u - 2 (n.u) n, u the direction from the eye to the vertex.
            if (key.localViewer) {
                e("DP3 u.w, eye, eye;");
                e("RSQ u.w, u.w;");
                e("MUL u.xyz, eye, u.w;");
            } else {
                // For a distant viewer the direction from eye to vertex is the same everywhere:
                // +z, the way the camera looks.
                e("MOV u, { 0, 0, 1, 0 };");
            }
            // t.x becomes 2 (n.u), and the MAD subtracts that much of the normal from u. For a
            // surface facing the viewer, n = (0, 0, -1) and u = (0, 0, 1), so t.x is -2 and the
            // result (0, 0, -1) points straight back.
            e("DP3 t.x, nrm, u;");
            e("MUL t.x, t.x, K.z;");
            e("MAD tin.xyz, -t.x, nrm, u;");
            e("MOV tin.w, K.y;");
            break;
        }
        // Only generated coordinates get here with a count of 0, since pass-through ones were
        // dealt with above. They go out without a matrix.
        if (unit.count == 0) {
            e("MOV tc, tin;");
            e("MOV tc.w, K.y;");
            e.f("MOV result.texcoord[%u], tc;", i);
            continue;
        }
        // Each unit owns four consecutive registers, so unit 2 starts 8 after the base. Register m
        // + c holds the factors that produce output coordinate c.
        uint32_t m = kFixedTextureMatrices + i * 4;
        for (int c = 0; c < 4; ++c)
            e.f("DP4 tc.%c, tin, L[%u];", "xyzw"[c], m + c);
        // The count picks the coordinates that reach the rasteriser; projected ones are
        // divided by the last of them.
        uint32_t n = unit.count;
        if (unit.projected && n >= 2) {
            // The divisor moves to w because the fragment program divides by w. With a count of 3,
            // (2, 4, 2) goes out as (2, 4, 0, 2) and the texture is read at (1, 2). Components
            // that carry no coordinate are zeroed.
            const char* q = n == 2 ? "tc.y" : n == 3 ? "tc.z" : "tc.w";
            e.f("MOV t.w, %s;", q);
            e(n == 2 ? "MOV t.x, tc.x;" : n == 3 ? "MOV t.xy, tc;" : "MOV t.xyz, tc;");
            if (n == 2)
                e("MOV t.yz, K.x;");
            else if (n == 3)
                e("MOV t.z, K.x;");
            e.f("MOV result.texcoord[%u], t;", i);
        } else {
            if (n < 2)
                e("MOV tc.y, K.x;");
            if (n < 3)
                e("MOV tc.z, K.x;");
            // Coordinates beyond the count become 0 and w becomes 1, so the divide in the fragment
            // program has no effect on an unprojected unit.
            e("MOV tc.w, K.y;");
            e.f("MOV result.texcoord[%u], tc;", i);
        }
    }

    // Fog coordinate.
    switch (key.fog) {
    case FogSource::None: break;
    case FogSource::EyeDepth: e("ABS result.fogcoord.x, eye.z;"); break;
    case FogSource::EyeDistance:
        // RSQ gives the reciprocal of the distance and RCP turns it back, because the instruction
        // set has no direct square root.
        e("DP3 t.x, eye, eye;");
        e("RSQ t.x, t.x;");
        e("RCP result.fogcoord.x, t.x;");
        break;
    case FogSource::ScreenW: e("MOV result.fogcoord.x, vertex.position.w;"); break;
    case FogSource::SpecularAlpha:
        // Without a secondary colour the fog coordinate falls back to 1.
        e(key.hasSpecular ? "MOV result.fogcoord.x, vertex.color.secondary.w;" : "MOV result.fogcoord.x, K.y;");
        break;
    }
    e("END");
    return e.Take();
}

// ---------------------------------------------------------------------------------
// Stage sets.
namespace {

// Tells which operations CombinerCanExpress accepts. None of them reads the third argument a0; an
// operation that does must not be added here unless that function also checks the third arguments.
bool CombinerOp(uint32_t op)
{
    switch (static_cast<TextureOp>(op)) {
    case TextureOp::Disable:
    case TextureOp::SelectArg1:
    case TextureOp::SelectArg2:
    case TextureOp::Modulate:
    case TextureOp::Modulate2x:
    case TextureOp::Modulate4x:
    case TextureOp::Add:
    case TextureOp::AddSigned:
    case TextureOp::AddSigned2x:
    case TextureOp::Subtract:
    case TextureOp::BlendDiffuseAlpha:
    case TextureOp::BlendTextureAlpha:
    case TextureOp::BlendFactorAlpha:
    case TextureOp::BlendCurrentAlpha:
    case TextureOp::DotProduct3: return true;
    default: return false;
    }
}

// The mask strips the modifier bits, so complemented and alpha-replicated arguments pass as well.
// The secondary colour and the temporary register are refused.
bool CombinerArg(uint32_t arg)
{
    auto source = static_cast<TextureArg>(arg & kTexArgSelectMask);
    return source == TextureArg::Diffuse || source == TextureArg::Current || source == TextureArg::Texture ||
           source == TextureArg::Factor;
}

// The text of an argument, read into register `reg`.
void LoadArg(Emitter& e, const char* reg, uint32_t arg, bool alpha)
{
    const char* source;
    // The short names are registers declared by BuildFragmentProgram, so this works only inside
    // that program. Any unlisted source, including Diffuse, reads the primary colour.
    switch (static_cast<TextureArg>(arg & kTexArgSelectMask)) {
    case TextureArg::Current: source = "cur"; break;
    case TextureArg::Texture: source = "tex"; break;
    case TextureArg::Factor: source = "tf"; break;
    case TextureArg::Specular: source = "fragment.color.secondary"; break;
    case TextureArg::Temp: source = "tmp"; break;
    default: source = "fragment.color.primary"; break;
    }
    std::string text = source;
    // A single-component suffix spreads alpha over all four components of the register. It is
    // added before the complement, so a texture argument with both modifiers loads 1 - tex.w.
    if (alpha || (arg & kTexArgAlphaReplicate))
        text += ".w";
    if (arg & kTexArgComplement)
        e.f("SUB %s, K.y, %s;", reg, text.c_str());
    else
        e.f("MOV %s, %s;", reg, text.c_str());
}

// One half of a stage: the operation on loaded arguments a1, a2, a0 into `dest`
// ("r.xyz" or "r.w").
void EmitOp(Emitter& e, uint32_t op, const char* dest)
{
    switch (static_cast<TextureOp>(op)) {
    case TextureOp::SelectArg1: e.f("MOV_SAT %s, a1;", dest); break;
    case TextureOp::SelectArg2: e.f("MOV_SAT %s, a2;", dest); break;
    case TextureOp::Modulate: e.f("MUL_SAT %s, a1, a2;", dest); break;
    case TextureOp::Modulate2x:
        e("MUL t, a1, a2;");
        e.f("MUL_SAT %s, t, K.z;", dest);
        break;
    case TextureOp::Modulate4x:
        e("MUL t, a1, a2;");
        e.f("MUL_SAT %s, t, K.w;", dest);
        break;
    case TextureOp::Add: e.f("ADD_SAT %s, a1, a2;", dest); break;
    case TextureOp::AddSigned:
        e("ADD t, a1, a2;");
        e.f("SUB_SAT %s, t, K.x;", dest);
        break;
    case TextureOp::AddSigned2x:
        e("ADD t, a1, a2;");
        e("SUB t, t, K.x;");
        e.f("MUL_SAT %s, t, K.z;", dest);
        break;
    case TextureOp::Subtract: e.f("SUB_SAT %s, a1, a2;", dest); break;
    case TextureOp::AddSmooth:
        // Computes a1 + a2 (1 - a1), a sum that approaches 1 smoothly: 0.5 and 0.5 give 0.75.
        e("SUB t, K.y, a1;");
        e.f("MAD_SAT %s, a2, t, a1;", dest);
        break;
    // LRP weights its second operand by the first and its third by the remainder, so an alpha of 1
    // selects a1 and an alpha of 0 selects a2.
    case TextureOp::BlendDiffuseAlpha: e.f("LRP_SAT %s, fragment.color.primary.w, a1, a2;", dest); break;
    case TextureOp::BlendTextureAlpha: e.f("LRP_SAT %s, tex.w, a1, a2;", dest); break;
    case TextureOp::BlendFactorAlpha: e.f("LRP_SAT %s, tf.w, a1, a2;", dest); break;
    case TextureOp::BlendCurrentAlpha: e.f("LRP_SAT %s, cur.w, a1, a2;", dest); break;
    case TextureOp::BlendTextureAlphaPM:
        e("SUB t, K.y, tex.w;");
        e.f("MAD_SAT %s, a2, t, a1;", dest);
        break;
    case TextureOp::ModulateAlphaAddColor: e.f("MAD_SAT %s, a1.w, a2, a1;", dest); break;
    case TextureOp::ModulateColorAddAlpha: e.f("MAD_SAT %s, a1, a2, a1.w;", dest); break;
    case TextureOp::ModulateInvAlphaAddColor:
        e("SUB t, K.y, a1.w;");
        e.f("MAD_SAT %s, t, a2, a1;", dest);
        break;
    case TextureOp::ModulateInvColorAddAlpha:
        e("SUB t, K.y, a1;");
        e.f("MAD_SAT %s, t, a2, a1.w;", dest);
        break;
    case TextureOp::MultiplyAdd: e.f("MAD_SAT %s, a1, a2, a0;", dest); break;
    case TextureOp::Lerp: e.f("LRP_SAT %s, a0, a1, a2;", dest); break;
    case TextureOp::DotProduct3:
        // Expands both arguments from 0..1 to -1..1 before the dot product. This overwrites a1 and
        // a2, so they must be loaded again before another operation uses them.
        e("MAD a1, a1, K.z, -K.y;");
        e("MAD a2, a2, K.z, -K.y;");
        e.f("DP3_SAT %s, a1, a2;", dest);
        break;
    default: e.f("MOV %s, cur;", dest); break; // bump mapping: the stage passes the colour on
    }
}

// The head both fragment programs share: the fog option and S, which turns a signed byte
// stored biased by 128 back to -1..1.
void EmitFragmentHead(Emitter& e, uint8_t fogMode)
{
    e("!!ARBfp1.0");
    // The options make GL apply fog to the final colour by itself. Options must come before any
    // other statement, so this has to stay directly after the header. Mode 0 and unknown modes
    // emit none, which also keeps the null entry from being used.
    static const char* kFog[] = {nullptr, "OPTION ARB_fog_linear;", "OPTION ARB_fog_exp;", "OPTION ARB_fog_exp2;"};
    if (fogMode >= 1 && fogMode <= 3)
        e(kFog[fogMode]);
    // The values are 255/127 and 128/127, so a sampled byte b becomes (b - 128) / 127: 128 gives 0
    // and 255 gives 1.
    e("PARAM S = { 2.00787402, -1.00787402, 0, 0 };");
}

// Moves crd.xy by the du, dv in bmp through the bump matrix (00, 01, 10, 11) at
// environment parameter `matrix`.
void EmitBumpOffset(Emitter& e, uint32_t matrix)
{
    // The first line adds du times the matrix's first row, the second dv times its second row,
    // brought into xy by the swizzle. With the matrix (0.1, 0, 0, 0.2), du 0.5 and dv 1 shift the
    // coordinates by (0.05, 0.2). Callers must declare crd and bmp and fill them beforehand.
    e.f("MAD crd.xy, bmp.x, program.env[%u], crd;", matrix);
    e.f("MAD crd.xy, bmp.y, program.env[%u].zwzw, crd;", matrix);
}

} // namespace

// True if every stage uses accepted operations and arguments and writes to the current colour
// rather than the temporary. A single failing stage rejects the whole key; a key without stages
// passes.
bool CombinerCanExpress(const FragmentKey& key)
{
    for (uint32_t i = 0; i < key.stageCount; ++i) {
        const FragmentKey::Stage& s = key.stages[i];
        if (!CombinerOp(s.colorOp) || !CombinerOp(s.alphaOp) || s.result != 0)
            return false;
        for (int a = 0; a < 2; ++a)
            if (!CombinerArg(s.colorArg[a]) || !CombinerArg(s.alphaArg[a]))
                return false;
    }
    return true;
}

// Runs the stages in order, each one sampling its texture, loading arguments, computing into r and
// then storing r in cur or tmp. Neither cur nor tmp changes until both halves are done, so the
// alpha half still sees the values from before the stage.
std::string BuildFragmentProgram(const FragmentKey& key)
{
    Emitter e;
    EmitFragmentHead(e, key.fogMode);
    e("PARAM tf = program.env[0];");
    e("PARAM K = { 0.5, 1, 2, 4 };");
    e("TEMP cur, tmp, tex, a0, a1, a2, r, t, bmp, crd;");
    e("MOV cur, fragment.color.primary;");
    e("MOV tmp, { 0, 0, 0, 0 };");
    for (uint32_t i = 0; i < key.stageCount; ++i) {
        const FragmentKey::Stage& s = key.stages[i];
        e.f("# stage %u", i);
        // Bump offsets act on the stage after the one that produced them, so stage 0 is never
        // bumped. The cube test comes first below, so a cube stage is sampled without an offset.
        const bool bumped = i > 0 && static_cast<TextureOp>(key.stages[i - 1].colorOp) == TextureOp::BumpEnvMap;
        if (s.cube) {
            e.f("TEX tex, fragment.texcoord[%u], texture[%u], CUBE;", i, i);
        } else if (bumped) {
            // The previous stage's du, dv through its bump matrix, added after the
            // projective divide.
            e.f("RCP crd.w, fragment.texcoord[%u].w;", i);
            e.f("MUL crd.xy, fragment.texcoord[%u], crd.w;", i);
            // The matrix belongs to the bump stage, one before the stage being sampled.
            EmitBumpOffset(e, kFragmentBumpMatrices + i - 1);
            e.f("TEX tex, crd, texture[%u], 2D;", i);
        } else {
            e.f("TXP tex, fragment.texcoord[%u], texture[%u], 2D;", i, i);
        }
        // tex is overwritten by the next stage's sample, so du and dv have to be saved in bmp now.
        if (static_cast<TextureOp>(s.colorOp) == TextureOp::BumpEnvMap)
            e("MAD bmp.xy, tex, S.x, S.y;"); // du in red, dv in green
        LoadArg(e, "a1", s.colorArg[0], false);
        LoadArg(e, "a2", s.colorArg[1], false);
        LoadArg(e, "a0", s.colorArg[2], false);
        bool dot3 = static_cast<TextureOp>(s.colorOp) == TextureOp::DotProduct3;
        // A dot product also fills alpha, so it writes all of r and the alpha half is skipped.
        EmitOp(e, s.colorOp, dot3 ? "r" : "r.xyz");
        if (!dot3) {
            if (static_cast<TextureOp>(s.alphaOp) == TextureOp::Disable) {
                e("MOV r.w, cur.w;");
            } else {
                // The argument registers are reused for the alpha half. Loading with `alpha` set
                // puts the alpha value in every component, so EmitOp can use the same statements
                // for r.w.
                LoadArg(e, "a1", s.alphaArg[0], true);
                LoadArg(e, "a2", s.alphaArg[1], true);
                LoadArg(e, "a0", s.alphaArg[2], true);
                EmitOp(e, s.alphaOp, "r.w");
            }
        }
        e(s.result ? "MOV tmp, r;" : "MOV cur, r;");
    }
    // Only the colour is changed; alpha keeps the value the stages gave it.
    if (key.specularAdd)
        e("ADD_SAT cur.xyz, cur, fragment.color.secondary;");
    e("MOV result.color, cur;");
    e("END");
    return e.Take();
}

// ---------------------------------------------------------------------------------
// Vertex shaders.
namespace {

// Turns decoded operands into ARB register text. `defined` points to the caller's table, which
// must be complete before the first call to Source, because it decides between a literal constant
// and the loaded array.
struct ShaderText {
    Emitter& e;
    const bool* defined; // def'd constants, by register

    std::string Source(const ShaderOperand& o, bool scalar) const
    {
        std::string text = o.negate ? "-" : "";
        char buffer[48];
        switch (o.type) {
        case ShaderRegister::Temp: std::snprintf(buffer, sizeof buffer, "r%u", o.index); break;
        case ShaderRegister::Input: std::snprintf(buffer, sizeof buffer, "vertex.attrib[%u]", o.index); break;
        default:
            // Relative reads are tested first because o.index is then just a base; the register
            // reached is known only at run time, so the name has to go through the array.
            if (o.relative)
                std::snprintf(buffer, sizeof buffer, "c[A0.x + %u]", o.index);
            else if (defined[o.index])
                std::snprintf(buffer, sizeof buffer, "d%u", o.index);
            else
                std::snprintf(buffer, sizeof buffer, "c[%u]", o.index);
            break;
        }
        text += buffer;
        static const char kComp[] = "xyzw";
        // A scalar instruction takes one component, chosen by the last swizzle entry. An operand
        // without a swizzle therefore reads .w.
        if (scalar) {
            text += '.';
            text += kComp[o.swizzle[3]];
        } else if (!(o.swizzle[0] == 0 && o.swizzle[1] == 1 && o.swizzle[2] == 2 && o.swizzle[3] == 3)) {
            text += '.';
            for (int i = 0; i < 4; ++i)
                text += kComp[o.swizzle[i]];
        }
        return text;
    }

    static std::string Dest(const ShaderOperand& o)
    {
        char buffer[32];
        switch (o.type) {
        case ShaderRegister::Temp: std::snprintf(buffer, sizeof buffer, "r%u", o.index); break;
        case ShaderRegister::RastOut:
            std::snprintf(buffer, sizeof buffer, "%s",
                o.index == kRastOutPosition ? "oPos" : o.index == kRastOutFog ? "oFog" : "oPts");
            break;
        case ShaderRegister::AttrOut: std::snprintf(buffer, sizeof buffer, "oD%u", o.index); break;
        case ShaderRegister::TexCoordOut: std::snprintf(buffer, sizeof buffer, "oT%u", o.index); break;
        default: std::snprintf(buffer, sizeof buffer, "a0f"); break;
        }
        std::string text = buffer;
        // Bit i of the mask enables component i, so a mask of 5 gives ".xz". A full mask needs no
        // suffix.
        if (o.mask != 0xF) {
            text += '.';
            for (int i = 0; i < 4; ++i)
                if (o.mask & (1u << i))
                    text += "xyzw"[i];
        }
        return text;
    }
};

// Relative offsets beyond what an address offset may hold move a0 first.
constexpr uint32_t kMaxAddressOffset = 63;

} // namespace

std::string TranslateVertexShader(const VertexShaderCode& code, bool fogFromDepth)
{
    Emitter e;
    // This first pass finds what must be known before any code is written: which constants are
    // literals, which texture coordinates are written and whether a point size is set.
    bool defined[kShaderConstants] = {};
    bool texWritten[kShaderTexCoords] = {};
    bool pointSize = false;
    for (const ShaderInstruction& ins : code.instructions) {
        if (ins.op == ShaderOp::Def)
            defined[ins.dest.index] = true;
        else if (ins.dest.type == ShaderRegister::TexCoordOut)
            texWritten[ins.dest.index] = true;
        else if (ins.dest.type == ShaderRegister::RastOut && ins.dest.index == kRastOutPointSize)
            pointSize = true;
    }
    e("!!ARBvp1.0");
    e.f("PARAM c[%u] = { program.env[0..%u] };", kShaderConstants, kShaderConstants - 1);
    e.f("PARAM fix = program.env[%u];", kShaderFixupParam);
    e("PARAM K = { 0, 1, 2, -1 };");
    for (const ShaderInstruction& ins : code.instructions)
        if (ins.op == ShaderOp::Def)
            e.f("PARAM d%u = { %.9g, %.9g, %.9g, %.9g };", ins.dest.index, static_cast<double>(ins.values[0]),
                static_cast<double>(ins.values[1]), static_cast<double>(ins.values[2]), static_cast<double>(ins.values[3]));
    e("TEMP r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11;");
    // Outputs are kept in temporaries, since result registers can't be read back and the position
    // still has to be converted at the end. a0f keeps the address value as a float, because A0
    // can't be read as an ordinary operand.
    e("TEMP oPos, oD0, oD1, oFog, oPts, oT0, oT1, oT2, oT3, oT4, oT5, oT6, oT7, a0f, mt;");
    e("ADDRESS A0;");
    // Defaults for outputs the shader may leave unwritten or write only in part: white primary
    // colour, black secondary and a fog value of 1.
    e("MOV oPos, { 0, 0, 0, 1 };");
    e("MOV oD0, K.y;");
    e("MOV oD1, K.x;");
    e("MOV oFog, K.y;");
    e("MOV a0f, K.x;");
    e("ARL A0.x, K.x;");
    for (uint32_t t = 0; t < kShaderTexCoords; ++t)
        if (texWritten[t])
            e.f("MOV oT%u, { 0, 0, 0, 1 };", t);
    ShaderText s{e, defined};
    for (const ShaderInstruction& ins : code.instructions) {
        if (ins.op == ShaderOp::Def || ins.op == ShaderOp::Nop)
            continue;
        // Rebase a0 for far relative offsets.
        ShaderInstruction in = ins;
        bool rebased = false;
        for (uint32_t i = 0; i < in.srcCount; ++i) {
            ShaderOperand& o = in.src[i];
            // A matrix instruction reads consecutive registers from its second source, so the last
            // one must be in reach too. Four are assumed for every matrix form: base 60 reaches 63
            // and stays, base 61 would reach 64 and is rebased. The range test relies on the
            // matrix opcodes being adjacent in the enum.
            uint32_t rows = (in.op >= ShaderOp::M4x4 && in.op <= ShaderOp::M3x2 && i == 1) ? 4 : 1;
            if (o.relative && o.index + rows - 1 > kMaxAddressOffset) {
                // Adds the base to the float address and loads A0 with the sum, after which the
                // operand can use offset 0. The base is a whole number, so the rounding down in
                // ARL selects the same register as before.
                e.f("ADD mt.w, a0f.x, { %u, %u, %u, %u };", o.index, o.index, o.index, o.index);
                e("ARL A0.x, mt.w;");
                o.index = 0;
                rebased = true;
            }
        }
        std::string d = ShaderText::Dest(in.dest);
        auto src = [&](int i) { return s.Source(in.src[i], false); };
        auto scalar = [&](int i) { return s.Source(in.src[i], true); };
        switch (in.op) {
        case ShaderOp::Mov:
            if (in.dest.type == ShaderRegister::Address) {
                // The float copy and A0 must be set together, because rebasing and the restore
                // after it both start from a0f.
                e.f("MOV a0f.x, %s;", scalar(0).c_str());
                e.f("ARL A0.x, %s;", scalar(0).c_str());
            } else {
                e.f("MOV %s, %s;", d.c_str(), src(0).c_str());
            }
            break;
        case ShaderOp::Add: e.f("ADD %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Sub: e.f("SUB %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Mul: e.f("MUL %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Mad:
            e.f("MAD %s, %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str(), src(2).c_str());
            break;
        case ShaderOp::Lrp:
            // Written as src0 (src1 - src2) + src2, since vertex programs have no LRP. With a
            // factor of 0.25 between 8 and 4, mt is 4 and the result 5. The destination is written
            // last, so it may also be a source.
            e.f("SUB mt, %s, %s;", src(1).c_str(), src(2).c_str());
            e.f("MAD %s, %s, mt, %s;", d.c_str(), src(0).c_str(), src(2).c_str());
            break;
        case ShaderOp::Dp3: e.f("DP3 %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Dp4: e.f("DP4 %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Min: e.f("MIN %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Max: e.f("MAX %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Slt: e.f("SLT %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Sge: e.f("SGE %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::Rcp: e.f("RCP %s, %s;", d.c_str(), scalar(0).c_str()); break;
        case ShaderOp::Rsq: e.f("RSQ %s, %s;", d.c_str(), scalar(0).c_str()); break;
        case ShaderOp::Exp: e.f("EX2 %s, %s;", d.c_str(), scalar(0).c_str()); break;
        case ShaderOp::Log:
            // The absolute value is taken first because LG2 has no defined result for negative
            // input.
            e.f("ABS mt.w, %s;", scalar(0).c_str());
            e.f("LG2 %s, mt.w;", d.c_str());
            break;
        case ShaderOp::ExpP: e.f("EXP %s, %s;", d.c_str(), scalar(0).c_str()); break;
        case ShaderOp::LogP: e.f("LOG %s, %s;", d.c_str(), scalar(0).c_str()); break;
        case ShaderOp::Frc: e.f("FRC %s, %s;", d.c_str(), src(0).c_str()); break;
        case ShaderOp::Lit: e.f("LIT %s, %s;", d.c_str(), src(0).c_str()); break;
        case ShaderOp::Dst: e.f("DST %s, %s, %s;", d.c_str(), src(0).c_str(), src(1).c_str()); break;
        case ShaderOp::M4x4:
        case ShaderOp::M4x3:
        case ShaderOp::M3x4:
        case ShaderOp::M3x3:
        case ShaderOp::M3x2: {
            // The first digit of the name sets the width of each dot product and the second the
            // number of rows. The rows collect in mt, so a destination that is also the source
            // vector isn't overwritten halfway through.
            bool four = in.op == ShaderOp::M4x4 || in.op == ShaderOp::M4x3;
            uint32_t rows = in.op == ShaderOp::M4x4 || in.op == ShaderOp::M3x4 ? 4 : in.op == ShaderOp::M3x2 ? 2 : 3;
            for (uint32_t r = 0; r < rows; ++r) {
                ShaderOperand row = in.src[1];
                row.index += r;
                e.f("%s mt.%c, %s, %s;", four ? "DP4" : "DP3", "xyzw"[r], src(0).c_str(), s.Source(row, false).c_str());
            }
            ShaderOperand target = in.dest;
            // Limits the write to the rows computed: M3x2 has two, so a full mask shrinks to .xy
            // and stale values in mt never reach the destination.
            target.mask &= (1u << rows) - 1;
            e.f("MOV %s, mt;", ShaderText::Dest(target).c_str());
            break;
        }
        default: break;
        }
        // Later instructions with near offsets use A0 directly, so it must match a0f again.
        if (rebased)
            e("ARL A0.x, a0f.x;");
    }
    // The engine's clip space to GL's: y turned over, depth from 0..w to -w..w, pixel
    // centres moved (as the fixed pipeline's projection does).
    e("MAD result.position.x, oPos.w, fix.x, oPos.x;");
    // The shift in fix.y is multiplied by w so that it is a constant distance on screen after the
    // perspective divide.
    e("MAD result.position.y, oPos.w, fix.y, -oPos.y;");
    // Computes 2z - w: a depth of 0 becomes -w and a depth of w stays w.
    e("MAD result.position.z, oPos.z, K.z, -oPos.w;");
    e("MOV result.position.w, oPos.w;");
    e("MOV result.color, oD0;");
    // fix.z scales the secondary colour: 1 passes it on and 0 removes it without needing another
    // program.
    e("MUL result.color.secondary, oD1, fix.z;");
    for (uint32_t t = 0; t < kShaderTexCoords; ++t)
        if (texWritten[t])
            e.f("MOV result.texcoord[%u], oT%u;", t, t);
    e(fogFromDepth ? "MOV result.fogcoord.x, oPos.w;" : "MOV result.fogcoord.x, oFog.x;");
    // oPts has no default, so it is copied only if the shader writes it.
    if (pointSize)
        e("MOV result.pointsize.x, oPts.x;");
    e("END");
    return e.Take();
}

// ---------------------------------------------------------------------------------
// Pixel shaders.
namespace {

// Operand text for pixel shaders. The only swizzle produced is alpha replication, recognised by
// the first entry; every other operand is read whole. Register types not listed are texture
// registers.
std::string PixelOperand(const ShaderOperand& o, const bool* defined)
{
    std::string text = o.negate ? "-" : "";
    char buffer[48];
    switch (o.type) {
    case ShaderRegister::Temp: std::snprintf(buffer, sizeof buffer, "r%u", o.index); break;
    case ShaderRegister::Input:
        std::snprintf(buffer, sizeof buffer, "%s", o.index == 0 ? "fragment.color.primary" : "fragment.color.secondary");
        break;
    case ShaderRegister::Const:
        std::snprintf(buffer, sizeof buffer, defined[o.index] ? "d%u" : "c[%u]", o.index);
        break;
    default: std::snprintf(buffer, sizeof buffer, "t%u", o.index); break;
    }
    text += buffer;
    if (o.swizzle[0] == 3)
        text += ".w";
    return text;
}

} // namespace

// Emits arithmetic almost one to one, with t0 to t3 as ordinary temporaries that the texture
// instructions fill. Literal constants are declared in a pass of their own, so `defined` is
// complete before any operand is printed.
std::string TranslatePixelShader(const PixelShaderCode& code, const PixelProgramKey& key)
{
    Emitter e;
    EmitFragmentHead(e, key.fogMode);
    e.f("PARAM c[%u] = { program.env[%u..%u] };", kPixelConstants, kPixelShaderConstantParams,
        kPixelShaderConstantParams + kPixelConstants - 1);
    e("TEMP r0, r1, t0, t1, t2, t3, crd, bmp;");
    bool defined[kPixelConstants] = {};
    for (const ShaderInstruction& ins : code.instructions)
        if (ins.op == ShaderOp::Def) {
            e.f("PARAM d%u = { %.9g, %.9g, %.9g, %.9g };", ins.dest.index, ins.values[0], ins.values[1], ins.values[2],
                ins.values[3]);
            defined[ins.dest.index] = true;
        }
    // Indexed by the write mask, with bit 0 for x. A full mask needs no suffix, and so shares the
    // empty text with mask 0.
    static const char* kMask[16] = {"", ".x", ".y", ".xy", ".z", ".xz", ".yz", ".xyz", ".w", ".xw", ".yw", ".xyw",
        ".zw", ".xzw", ".yzw", ""};
    for (const ShaderInstruction& ins : code.instructions) {
        const uint32_t n = ins.dest.index;
        switch (ins.op) {
        case ShaderOp::Tex:
        case ShaderOp::TexBem: {
            const char* target = key.cube[n] ? "CUBE" : "2D";
            // The coordinates, divided where the stage projects them.
            if (key.divide[n]) {
                e.f("RCP crd.w, fragment.texcoord[%u].%c;", n, "xyzw"[key.divide[n] - 1]);
                e.f("MUL crd, fragment.texcoord[%u], crd.w;", n);
            } else {
                e.f("MOV crd, fragment.texcoord[%u];", n);
            }
            if (ins.op == ShaderOp::TexBem) {
                // du in red, dv in green of the earlier sample, through stage n's matrix.
                e.f("MAD bmp.xy, t%u, S.x, S.y;", ins.src[0].index);
                EmitBumpOffset(e, kFragmentBumpMatrices + n);
            }
            e.f("TEX t%u, crd, texture[%u], %s;", n, n, target);
            break;
        }
        case ShaderOp::Mov:
        case ShaderOp::Add:
        case ShaderOp::Sub:
        case ShaderOp::Mul:
        case ShaderOp::Mad:
        case ShaderOp::Lrp:
        case ShaderOp::Dp3: {
            const char* name = ins.op == ShaderOp::Mov   ? "MOV"
                               : ins.op == ShaderOp::Add ? "ADD"
                               : ins.op == ShaderOp::Sub ? "SUB"
                               : ins.op == ShaderOp::Mul ? "MUL"
                               : ins.op == ShaderOp::Mad ? "MAD"
                               : ins.op == ShaderOp::Lrp ? "LRP"
                                                         : "DP3";
            // Put together as a string and passed to operator(), so the operands aren't bound by
            // the line limit of f().
            std::string line = std::string(name) + (ins.saturate ? "_SAT " : " ") +
                               (ins.dest.type == ShaderRegister::Temp ? "r" : "t") + std::to_string(n) +
                               kMask[ins.dest.mask & 0xF];
            for (uint32_t s = 0; s < ins.srcCount; ++s)
                line += ", " + PixelOperand(ins.src[s], defined);
            e(line + ";");
            break;
        }
        default: break; // nop, def
        }
    }
    // The shader's result is whatever it leaves in r0; the fog option, if any, is applied to this
    // output.
    e("MOV result.color, r0;");
    e("END");
    return e.Take();
}

} // namespace platform::gfx
