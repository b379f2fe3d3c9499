/*
 * Emits, moves and queues for drawing the particles of one source. Update passes the frame time to
 * Advance, which runs the timers, lets Emit append particles at the described rate, moves them,
 * and asks the scene for removal once the source is spent. Render turns the surviving particles
 * into world-space triangles in the scene's queue, as quads, quads with trails, or bolts.
 * Particles stay in local space until QueueQuad applies the transform. Script hooks can override a
 * new particle's values and run on each update and before drawing. A description and its sprite
 * must be loaded before anything is visible.
 */
#include "env/ParticleSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/SettingParsers.h"
#include "env/Water.h"
#include "render/Texture.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kDegreesToRadians = 0.0174533f;
constexpr float kUnderwaterCube = 600.0f;
constexpr int32_t kBoltPoints = 16;

// rand() % n of the engine's generator.
float Draw(int n)
{
    // Draw(255) yields 0 to 254, so a range scaled by Draw(255) / 255 includes its minimum but
    // stops just short of its maximum.
    return static_cast<float>(Rand15() % n);
}

CConsoleLines* ConsoleOf(qimScene* scene)
{
    return scene ? scene->GetConsole() : GetLogConsole();
}

// Moves one coordinate into the 600-unit cube around the camera's.
float WrapAround(float position, float camera)
{
    float d = position - camera;
    if (d > kUnderwaterCube * 0.5f)
        position -= std::trunc(d / kUnderwaterCube + 1.0f) * kUnderwaterCube;
    // The offset is measured again because the first correction can overshoot: 700 loses 1200 and
    // becomes -500, which the second test brings to 100.
    d = position - camera;
    if (d < -kUnderwaterCube * 0.5f)
        position += std::trunc(1.0f - d / kUnderwaterCube) * kUnderwaterCube;
    return position;
}

} // namespace

CParticleSource::CParticleSource()
{
    SetDefaults();
}

CParticleSource::~CParticleSource()
{
    FreeParticles();
}

void CParticleSource::SetDefaults()
{
    // Live particles, the colour, the hook names and the flag of the logged cap are left as they
    // are.
    m_desc = ParticleSystemDesc{};
    m_transform = Matrix4::Identity();
    m_emissionPoint = Vec3();
    m_carry = 0.0f;
    m_startDelay = 0.0f;
    m_activeTime = kForever;
    m_lifetime = kForever;
    m_autoRemove = true;
    m_sprite = nullptr;
    m_traceTexture = nullptr;
    m_parentHandle = 0;
    m_charge = false;
    m_chargeWidth = 10.0f;
    m_chargeJitter = 20.0f;
    m_trace = false;
    m_traceCount = 1;
    m_traceWidth = 0.0f;
    m_underwater = false;
    m_drawInReflections = true;
}

std::string CParticleSource::StripTextureName(std::string_view name)
{
    // The folder goes first, so that a dot in a folder's name cannot cut the file name.
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

bool CParticleSource::LoadDescription(qimScene* scene, const char* file)
{
    if (!file || !LoadParticleSystemDesc(file, m_desc, ConsoleOf(scene)))
        return false;
    // The name must be stripped before LoadSpriteTexture, which reads it back from the description
    // and adds the sprite folder itself.
    m_desc.SetTextureName(StripTextureName(m_desc.TextureName()));
    LoadSpriteTexture(scene);
    // Alpha starts full and any colour set earlier is replaced: red 255, green 128, blue 0 gives
    // 0xFFFF8000.
    m_color = 0xFF000000u | static_cast<uint32_t>(m_desc.red) << 16 | static_cast<uint32_t>(m_desc.green) << 8 |
              m_desc.blue;
    return true;
}

void CParticleSource::LoadSpriteTexture(qimScene* scene)
{
    // Cleared first, so that a failed load or a null scene leaves no stale sprite; Render queues
    // nothing without one.
    m_sprite = nullptr;
    if (!scene)
        return;
    const std::string name = m_desc.TextureName();
    if (scene->LoadTexture(".\\Textures\\Sprite\\", name, 1))
        m_sprite = scene->FindTexture(name);
}

bool CParticleSource::InitialUpdate(qimScene* scene, CLoadedLevel* /*level*/)
{
    LoadSpriteTexture(scene);
    // The burst has to be out before the first Advance. A source with rate 0 would otherwise be
    // empty there and, with auto-removal on, ask for its own removal.
    EmitBurst(scene);
    return true;
}

void CParticleSource::SetTransform(const Vec3& position, const Vec3& scale, const Quaternion& rotation)
{
    // Vectors multiply from the left, so the scale acts first, in the emitter's own axes, then the
    // rotation, then the translation.
    m_transform = Matrix4::Scaling(scale) * Matrix4(rotation) * Matrix4::Translation(position);
}

void CParticleSource::SetParent(CSceneObject* parent)
{
    m_parentHandle = ObjectToHandle(parent);
}

CSceneObject* CParticleSource::GetParent() const
{
    return ObjectFromHandle(m_parentHandle);
}

void CParticleSource::SetChargeParams(bool on, float width, float jitter)
{
    m_charge = on;
    m_chargeWidth = width;
    m_chargeJitter = jitter;
}

void CParticleSource::SetTraceParams(bool on, qimTexture* texture, int32_t count, float width)
{
    m_trace = on;
    m_traceTexture = texture;
    // The count indexes the fixed trail array in UpdateParticle and Render, so it must not exceed
    // the array's size.
    m_traceCount = std::clamp(count, 0, Particle::kTrailPoints);
    m_traceWidth = width;
}

void CParticleSource::FreeParticles()
{
    m_particles.clear();
}

// ---------------------------------------------------------------------------------
// Emission and motion.

bool CParticleSource::CreateParticle(qimScene* scene)
{
    if (m_particles.size() >= kMaxParticles) {
        if (!m_capLogged) {
            m_capLogged = true;
            LogMessage(ConsoleOf(scene), "Particle source [%s]: %u live particles, no more are emitted", GetName().c_str(),
                       static_cast<unsigned>(kMaxParticles));
        }
        return false;
    }
    const ParticleSystemDesc& d = m_desc;
    Particle p;
    p.angle = Draw(255) * d.rotationRange * kDegreesToRadians / 255.0f;

    // Separate locals fix the order of the draws; as arguments of one constructor call their order
    // would be unspecified.
    const float rx = Draw(255) / 255.0f - 0.5f;
    const float ry = Draw(255) / 255.0f - 0.5f;
    const float rz = Draw(255) / 255.0f - 0.5f;
    Vec3 dir = Vec3(rx, ry, rz).Normalized();
    // The spread weighs a random unit vector against the described direction: 0 keeps the
    // direction exactly, 360 adds the random vector at full length.
    dir = (dir * (d.spread / 360.0f) + d.direction).Normalized();

    const float speedRange = d.maxSpeed - d.minSpeed;
    // Each axis draws its own speed, so unequal limits also bend the direction, not just vary the
    // speed.
    const float sx = d.minSpeed + Draw(255) * speedRange / 255.0f;
    const float sy = d.minSpeed + Draw(255) * speedRange / 255.0f;
    const float sz = d.minSpeed + Draw(255) * speedRange / 255.0f;
    p.velocity = Vec3(dir.x * sx, dir.y * sy, dir.z * sz);

    p.width = d.minWidth + Draw(255) * (d.maxWidth - d.minWidth) / 255.0f;
    p.height = d.minHeight + Draw(255) * (d.maxHeight - d.minHeight) / 255.0f;
    p.position = m_emissionPoint;

    if (!m_creationFunction.empty() && scene) {
        std::vector<HookResult> r;
        const bool called = CallScriptHook(scene, m_creationFunction.c_str(),
                                           {p.position.x, p.position.y, p.position.z, p.width, p.height, p.angle,
                                            p.velocity.x, p.velocity.y, p.velocity.z, HookArg::Object(this),
                                            HookArg::Object(GetParent())},
                                           9, &r);
        // The hook returns the nine numbers in the order they were passed. Any other count is
        // ignored and the values from the description stand.
        if (called && r.size() == 9) {
            auto f = [&r](int i) { return static_cast<float>(r[static_cast<std::size_t>(i)].number); };
            p.position = Vec3(f(0), f(1), f(2));
            p.width = f(3);
            p.height = f(4);
            p.angle = f(5);
            p.velocity = Vec3(f(6), f(7), f(8));
        }
    }
    // Filled after the hook, which may have moved the particle; otherwise its first trail would
    // stretch back to the emission point.
    std::fill(std::begin(p.trail), std::end(p.trail), p.position);
    m_particles.push_back(p);
    return true;
}

void CParticleSource::EmitBurst(qimScene* scene)
{
    for (int32_t i = 0; i < m_desc.burst; ++i) {
        if (!CreateParticle(scene))
            break;
    }
}

void CParticleSource::Emit(qimScene* scene, float dt)
{
    const int32_t rate = m_desc.rate;
    if (rate <= 0)
        return;
    // A long frame is split into whole seconds. Moving the particles after each batch spreads the
    // batches along their path and lets dead ones make room under the cap.
    while (dt > 1.0f) {
        for (int32_t i = 0; i < rate; ++i) {
            if (!CreateParticle(scene))
                break;
        }
        UpdateParticles(scene, 1.0f);
        dt -= 1.0f;
    }
    const float interval = 1.0f / static_cast<float>(rate);
    // The unused remainder carries over to the next call. With rate 4 (interval 0.25) and no
    // carry, 0.6 seconds emit two particles and keep about 0.1.
    float acc = dt + m_carry;
    while (acc > interval) {
        if (!CreateParticle(scene)) {
            acc = 0.0f; // at the cap the backlog is dropped
            break;
        }
        acc -= interval;
    }
    m_carry = acc;
}

void CParticleSource::UpdateParticle(qimScene* scene, Particle& p, float dt) const
{
    if (m_underwater) {
        // Each axis is nudged by -0.1 to just under 0.1, then the old speed is restored, so the
        // particle wanders without speeding up or slowing down.
        const float s = p.velocity.Length();
        p.velocity.x += Draw(255) * 0.000784314f - 0.1f;
        p.velocity.y += Draw(255) * 0.000784314f - 0.1f;
        p.velocity.z += Draw(255) * 0.000784314f - 0.1f;
        p.velocity.Normalize();
        p.velocity *= s;
        p.angle += s / 2048.0f;
    } else {
        p.velocity.y += dt * m_desc.gravity * 30.0f;
    }
    p.position += p.velocity * dt;

    const int32_t n = m_traceCount;
    if (n > 0) {
        // Shifts the points down by one and appends the newest. This runs even while trails are
        // switched off, because it depends on the count alone.
        for (int32_t i = 0; i + 1 < n; ++i)
            p.trail[i] = p.trail[i + 1];
        p.trail[n - 1] = p.position;
    }

    if (m_underwater) {
        const Vec3 camera = scene ? scene->GetCameraPosition() : Vec3();
        p.position.x = WrapAround(p.position.x, camera.x);
        p.position.y = WrapAround(p.position.y, camera.y);
        p.position.z = WrapAround(p.position.z, camera.z);
        // Leaving here skips the distance count, so underwater particles do not die of travel and
        // a source with a positive rate can fill up to the cap.
        return;
    }
    p.distance += (p.velocity * dt).Length();
    if (p.distance >= m_desc.travelDistance)
        p.dead = true;
}

void CParticleSource::UpdateParticles(qimScene* scene, float dt)
{
    for (Particle& p : m_particles)
        UpdateParticle(scene, p, dt);
    // Dead particles are only marked during the loop and erased afterwards, since erasing inside
    // it would invalidate the iteration.
    std::erase_if(m_particles, [](const Particle& p) { return p.dead; });
}

void CParticleSource::QueueRemoval(qimScene* scene)
{
    // Advance keeps using the members after this call, so it relies on RemoveObject not destroying
    // the object on the spot.
    if (scene)
        scene->RemoveObject(this, scene->GetCurrentLevel(), 0);
}

bool CParticleSource::Update(qimScene* scene)
{
    Advance(scene, scene ? scene->GetFrameTime() : 0.0f);
    return true;
}

void CParticleSource::Advance(qimScene* scene, float dt)
{
    // Judged before the timers are reduced, so a delay that runs out in this call takes effect in
    // the next. While inactive, particles are neither emitted nor moved.
    bool active = m_startDelay <= 0.0f && m_activeTime > 0.0f;
    if (m_lifetime <= 0.0f) {
        SetUpdatable(false);
        SetRenderable(false);
        QueueRemoval(scene);
        active = false;
    }
    m_startDelay -= dt;
    // The active time also runs during the start delay: a delay of 2 and an active time of 5 leave
    // about 3 seconds of emission. kForever is so large that subtracting a frame time rounds back
    // to the same value.
    m_activeTime -= dt;
    m_lifetime -= dt;
    if (active) {
        Emit(scene, dt);
        UpdateParticles(scene, dt);
    }
    // Ends a source that can produce nothing more, such as a burst with rate 0 once its last
    // particle has died.
    if (m_particles.empty() && m_desc.rate <= 0 && m_autoRemove)
        QueueRemoval(scene);
    if (!m_updateFunction.empty())
        CallScriptHook(scene, m_updateFunction.c_str(), {HookArg::Object(this)});
}

// ---------------------------------------------------------------------------------
// Drawing.

void CParticleSource::QueueQuad(qimScene* scene, qimTexture* texture, int32_t kind, uint32_t color,
                                const Vec3 (&corners)[4], float v0, float v1)
{
    Vec3 world[4];
    for (int i = 0; i < 4; ++i)
        world[i] = corners[i] * m_transform;
    const float u[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float v[4] = {v0, v0, v1, v1};
    // Corners run around the quad, so both triangles share the diagonal 0-2 and have the same
    // winding.
    static constexpr int kTriangles[2][3] = {{0, 1, 2}, {3, 0, 2}};
    for (const auto& triangle : kTriangles) {
        VertexPNT2* out = scene->AddTexturedRenderItem(texture, kind, color);
        for (int i = 0; i < 3; ++i) {
            const int c = triangle[i];
            out[i].position = world[c];
            out[i].normal = Vec3(0.0f, 1.0f, 0.0f);
            out[i].u = u[c];
            out[i].v = v[c];
            out[i].u2 = 0.0f;
            out[i].v2 = 0.0f;
        }
        scene->InsertQueuedTriangle();
    }
}

int32_t CParticleSource::QueueBolt(qimScene* scene, const Vec3& p, const Vec3& c, int32_t kind, uint32_t color)
{
    Vec3 q[kBoltPoints];
    // Both ends stay free of jitter: point 0 keeps its default at the origin and the last is the
    // particle itself. The points between are drawn anew on every call, so the bolt flickers.
    q[kBoltPoints - 1] = p;
    for (int32_t i = 1; i < kBoltPoints - 1; ++i) {
        const float jx = Draw(255) - 128.0f;
        const float jy = Draw(255) - 128.0f;
        const float jz = Draw(255) - 128.0f;
        const Vec3 j = Vec3(jx, jy, jz).Normalized();
        q[i] = p * (static_cast<float>(i) / 16.0f) + j * m_chargeJitter;
    }
    // Half the width to either side, at right angles to the bolt's line and to c. One offset
    // serves all segments, so neighbours share their edges.
    const Vec3 k = Cross(p, c).Normalized() * (m_chargeWidth * 0.5f);
    for (int32_t i = 0; i + 1 < kBoltPoints; ++i) {
        const Vec3 corners[4] = {q[i] - k, q[i] + k, q[i + 1] + k, q[i + 1] - k};
        QueueQuad(scene, m_sprite, kind, color, corners, 0.0f, 1.0f);
    }
    return 2 * (kBoltPoints - 1);
}

int32_t CParticleSource::Render(gfx::Device* /*device*/, qimScene* scene)
{
    if (!scene)
        return 0;
    if (m_underwater) {
        const qimWater* water = scene->GetLevelWater();
        if (!water || !water->IsUnderwater())
            return 0;
    }
    if ((scene->IsReflectionPass() || scene->IsWaterPass()) && !m_drawInReflections)
        return 0;
    if (!m_sprite)
        return 0;

    // Runs after the early exits, so only when the source is about to draw, and before the
    // settings and particles below are read. An update function Foo needs a companion named
    // FooRender.
    if (!m_updateFunction.empty())
        CallScriptHook(scene, (m_updateFunction + "Render").c_str(), {HookArg::Object(this)});

    const Matrix4 view = scene->GetMatrix(1);
    // With vectors multiplied from the left, the first two columns of a view matrix are the
    // camera's right and up axes.
    Vec3 right = view.GetColumn0();
    Vec3 up = view.GetColumn1();
    const Vec3 c = view.GetColumn1() + view.GetColumn2();
    const bool flat = m_desc.IsFlat();
    if (flat) {
        right = Vec3(1.0f, 0.0f, 0.0f);
        up = Vec3(0.0f, 0.0f, 1.0f);
    }
    const int32_t kind = m_desc.IsAdditive() ? 6 : 2;
    const int32_t n = m_traceCount;
    const bool trails = m_trace && n >= 2;
    const auto count = static_cast<int32_t>(m_particles.size());
    // An upper bound per particle: a bolt queues 30 triangles, a quad 2, and a trail of 16 points
    // adds 30 more.
    scene->ReserveRenderItems(m_charge ? 32 * count : (2 + (trails ? 2 * (n - 1) : 0)) * count);

    const uint8_t fade = m_desc.fade;
    const bool fadeAlpha = fade == ParticleSystemDesc::kFadeAlpha || fade == ParticleSystemDesc::kFadeAlphaAndSize;
    const bool fadeSize = fade == ParticleSystemDesc::kFadeSize || fade == ParticleSystemDesc::kFadeAlphaAndSize;
    int32_t triangles = 0;
    for (const Particle& particle : m_particles) {
        Vec3 r = right, u = up;
        if (!flat && particle.angle != 0.0f) {
            const float cs = std::cos(particle.angle), sn = std::sin(particle.angle);
            r = right * cs + up * sn;
            u = right * -sn + up * cs;
        }
        float hw = particle.width * 0.5f, hh = particle.height * 0.5f;
        uint32_t color = m_color;
        if (fadeAlpha || fadeSize) {
            // Only a frozen or underwater particle can be past its distance; an empty
            // travel distance would divide by zero.
            float o = m_desc.travelDistance > 0.0f ? 1.0f - particle.distance / m_desc.travelDistance : 1.0f;
            o = std::clamp(o, 0.0f, 1.0f);
            if (fadeAlpha) {
                // Only the top byte changes: at 25 of 100 units travelled o is 0.75, and an alpha
                // of 255 becomes 191.
                const auto alpha = static_cast<uint32_t>(static_cast<float>(color >> 24) * o);
                color = (color & 0x00FFFFFFu) | alpha << 24;
            }
            if (fadeSize) {
                hw *= o;
                hh *= o;
            }
        }
        const Vec3 x = r * hw, y = u * hh, p = particle.position;

        // Bolts replace both the quad and its trail.
        if (m_charge) {
            triangles += QueueBolt(scene, p, c, kind, color);
            continue;
        }
        const Vec3 quad[4] = {p - x - y, p + x - y, p + x + y, p - x + y};
        QueueQuad(scene, m_sprite, kind, color, quad, 0.0f, 1.0f);
        triangles += 2;

        if (trails) {
            const Vec3 k = Cross(p, c).Normalized() * (m_traceWidth * 0.5f);
            const float step = 1.0f / static_cast<float>(n);
            // Goes from the newest point back to the oldest, so v grows away from the particle.
            // Four points give three segments covering 0 to 0.25, 0.25 to 0.5 and 0.5 to 0.75.
            for (int32_t i = n - 1; i >= 1; --i) {
                const Vec3& a = particle.trail[i];
                const Vec3& b = particle.trail[i - 1];
                const float t0 = static_cast<float>(n - 1 - i) / static_cast<float>(n);
                const Vec3 segment[4] = {a - k, a + k, b + k, b - k};
                QueueQuad(scene, m_traceTexture, kind, color, segment, t0, t0 + step);
                triangles += 2;
            }
        }
    }
    return triangles;
}

// ---------------------------------------------------------------------------------
// Text commands.

void CParticleSource::OnCommand(qimScene* /*scene*/, int32_t code, void* data)
{
    if (code != kMsgTextCommand || !data)
        return;
    const char* text = static_cast<const char*>(data);
    // At most 254 characters are read, even if the text has no terminator within them. The words
    // are views into the caller's buffer and are valid only during this call.
    const std::string_view line(text, strnlen(text, 254));
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (words.size() < 5) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos)
            break;
        // At the last word find_first_of returns npos, the largest value, which min turns into the
        // end of the line.
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    if (words.empty())
        return;
    const int32_t value = ParseInt(words.size() > 1 ? words[1] : std::string_view(), 0);
    // A rate of 0 or less stops emission; with auto-removal on, the source then asks for its
    // removal once its particles are gone.
    if (EqualNoCase(words[0], "pps"))
        m_desc.rate = value;
    else if (EqualNoCase(words[0], "uwmode"))
        m_underwater = value != 0;
}
