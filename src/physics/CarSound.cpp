/*
 * Turns a car's sounds into text lines for the sound manager. The small free functions format one
 * line apiece, and PlaySoundAt sends a run of them to open, place and start a sound. The CCar
 * methods build on these: the switching methods open or close sounds, and the update methods then
 * adjust pitch and gain over time. Engine and siren share one sound name per car, so whichever is
 * opened last replaces the other.
 */
#include "physics/CarSound.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "audio/SoundManager.h"
#include "core/Random.h"
#include "physics/Car.h"
#include "scene/LevelController.h"
#include "scene/Scene.h"

namespace {

// One line of at most 255 characters to the sound manager; the numbers are written in
// the C locale, which the process keeps.
void SendLine(qimScene* scene, const char* format, ...) __attribute__((format(printf, 2, 3)));

void SendLine(qimScene* scene, const char* format, ...)
{
    CSoundManager* sound = GetSoundManager();
    if (!sound)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    sound->OnCommand(scene, kMsgTextCommand, line);
}

int Whole(float value) { return static_cast<int>(value); }

} // namespace

void CloseSound(qimScene* scene, const char* prefix, int32_t number)
{
    SendLine(scene, "Close %s%d", prefix, number);
}

void SetSoundPitch(qimScene* scene, const char* prefix, float pitch, int32_t number)
{
    SendLine(scene, "Pitch %s%d %f", prefix, number, static_cast<double>(pitch));
}

void SetSoundGain(qimScene* scene, const char* prefix, float gain, int32_t number)
{
    SendLine(scene, "Gain %s%d %f 0 1", prefix, number, static_cast<double>(gain));
}

void MoveSound(qimScene* scene, const char* prefix, const Vec3& position, int32_t number)
{
    SendLine(scene, "Move %s%d %d %d %d", prefix, number, Whole(position.x), Whole(position.y), Whole(position.z));
}

void PlaySoundAt(qimScene* scene, const char* file, const char* prefix, const Vec3& position, int32_t loop,
                 int32_t number, int32_t flag)
{
    if (!GetSoundManager())
        return;
    // A one-shot is dropped by squared distance: 3001 units gives 9006001, over the limit of
    // 9000000, while exactly 3000 still plays. A loop is opened at any distance, since the camera
    // may come near later.
    if (loop == 0) {
        const Vec3 d = position - (scene ? scene->GetCameraPosition() : Vec3());
        if (Dot(d, d) > kSoundRange * kSoundRange)
            return;
    }
    // The name may still belong to an earlier sound, so it is closed before Open takes it. Effects
    // in this code use number 0, giving the name channel10, so a horn cuts off a chirp that is
    // still playing.
    SendLine(scene, "Close %s%d", prefix, number);
    SendLine(scene, "Open %s %d %d %s%d", file, loop, flag, prefix, number);
    SendLine(scene, "Gain %s%d 1 0 1", prefix, number);
    SendLine(scene, "Dist %s%d 3000 1000", prefix, number);
    MoveSound(scene, prefix, position, number);
    SendLine(scene, "Play %s%d", prefix, number);
}

// ---------------------------------------------------------------------------------
// The car's engine, siren, skid, horn and alarm remote.

namespace {

Vec3 AttachPoint(CModelObject* object) { return object->GetAttachMatrix().GetTranslation(); }

} // namespace

void CCar::StartEngine(qimScene* scene)
{
    if (GetNumberFloat("fuel") <= 0.0f) {
        PlaySoundAt(scene, "Sounds\\car\\EngineWillNotStart.wav", kEffectChannel, AttachPoint(this), 0, 0, 0);
        CallScriptEvent(scene, "OutOfFuel", 0.0f);
        return;
    }
    engineRunning = true;
    PlaySoundAt(scene, "Sounds\\car\\StartEngine.wav", kEffectChannel, AttachPoint(this), 0, 0, 0);
    PlaySoundAt(scene, m_engineSound.c_str(), kCarChannel, GetWorldMatrix().GetTranslation(), 1, m_carIndex, 0);
    // Must follow PlaySoundAt, which sets the gain to 1. The loop starts silent at the lowest
    // engine pitch, and UpdateEngineSound raises both once it runs within range.
    SetSoundPitch(scene, kCarChannel, 0.4f, m_carIndex);
    SetSoundGain(scene, kCarChannel, 0.0f, m_carIndex);
}

void CCar::StopEngine(qimScene* scene)
{
    engineRunning = false;
    CloseSound(scene, kCarChannel, m_carIndex);
}

void CCar::SetSiren(qimScene* scene, bool on)
{
    if (!m_hasSiren || sirenOn == on)
        return;
    sirenOn = on;
    const Vec3 position = GetWorldMatrix().GetTranslation();
    if (on) {
        // PlaySoundAt closes the shared name first, which ends the engine loop; switching off has
        // to open that loop again.
        PlaySoundAt(scene, "Sounds\\car\\police.wav", kCarChannel, position, 1, m_carIndex, 0);
        return;
    }
    CloseSound(scene, kCarChannel, m_carIndex);
    if (engineRunning)
        PlaySoundAt(scene, m_engineSound.c_str(), kCarChannel, position, 1, m_carIndex, 0);
}

void CCar::Horn(qimScene* scene)
{
    const char* file = Rand15() % 2 == 0 ? "Sounds\\car\\horn2.wav" : "Sounds\\car\\horn1.wav";
    PlaySoundAt(scene, file, kEffectChannel, AttachPoint(this), 0, 0, 0);
}

void CCar::SetSkidding(qimScene* scene, bool on)
{
    if (skidding == on)
        return;
    skidding = on;
    // Switching off only clears the flag. UpdateSkidSound fades the sound out and closes it.
    if (!on)
        return;
    static const char* const files[3] = {"Sounds\\car\\carskid.wav", "Sounds\\car\\carskid1.wav",
                                         "Sounds\\car\\carskid2.wav"};
    PlaySoundAt(scene, files[Rand15() % 3], kSkidChannel, AttachPoint(this), 1, 0, 0);
    SetSoundGain(scene, kSkidChannel, 0.0f, 0);
    skidVolume = 0.0f;
}

void CCar::UpdateSkidSound(qimScene* scene)
{
    const float dt = scene ? scene->GetFrameTime() : 0.0f;
    if (skidding) {
        MoveSound(scene, kSkidChannel, AttachPoint(this), 0);
        // The volume climbs by 3 a second and falls by 10 a second, so a full fade in takes a
        // third of a second and a full fade out a tenth. With a frame of 0.02 s the steps are 0.06
        // and 0.2.
        skidVolume = std::min(1.0f, skidVolume + 3.0f * dt);
    } else if (skidVolume > 0.0f) {
        skidVolume -= 10.0f * dt;
        if (skidVolume <= 0.0f)
            CloseSound(scene, kSkidChannel, 0);
    }
    if (skidVolume > 0.0f)
        SetSoundGain(scene, kSkidChannel, skidVolume, 0);
}

void CCar::UpdateEngineSound(qimScene* scene)
{
    if (!scene || (!engineRunning && !sirenOn))
        return;
    const Vec3 d = GetWorldMatrix().GetTranslation() - scene->GetCameraPosition();
    const float distanceSq = Dot(d, d);
    const float range = kSoundRange * kSoundRange;
    if (distanceSq <= range) {
        const float dt = scene->GetFrameTime();
        if (sirenOn) {
            sirenTimer -= dt;
            sirenPitch += (sirenTargetPitch - sirenPitch) / 16.0f;
            SetSoundPitch(scene, kCarChannel, sirenPitch, m_carIndex);
            if (sirenTimer < 0.0f) {
                sirenTimer = static_cast<float>(Rand15() % 255) / 255.0f + 1.0f;
                sirenTargetPitch = static_cast<float>(Rand15() % 255) * 0.002745098f + 0.7f;
            }
        } else {
            const Vec3 v = GetVelocity();
            const float s = 2.0f * std::sqrt(v.x * v.x + v.z * v.z);
            const float maxSpeed = m_tuning.maxSpeed > 0.0f ? m_tuning.maxSpeed : 1.0f;
            const float width = maxSpeed / 3.0f;
            // Doubled ground speed is cut into bands a third of maxSpeed wide, and q is the part
            // of the band already covered. With maxSpeed 30 and s 25, width is 10, gear is 2 and q
            // is 0.5.
            const int32_t gear = static_cast<int32_t>(s / width);
            const float q = std::fmod(s, width) / width;
            static const float bases[4] = {0.4f, 0.6f, 0.7f, 0.8f};
            static const float ranges[4] = {0.6f, 0.4f, 0.3f, 0.2f};
            const int32_t g = std::min(gear, 3);
            // With throttle below wheelSpeed the pitch follows s over the whole speed range;
            // otherwise it climbs within the band and drops at the next gear. For the numbers
            // above that is 0.7 + 0.3 * 25 / 30 = 0.95 or 0.7 + 0.3 * 0.5 = 0.85.
            float pitch = throttle < wheelSpeed ? bases[g] + ranges[g] * s / maxSpeed : bases[g] + ranges[g] * q;
            pitch = std::max(pitch, bases[g]);
            SetSoundPitch(scene, kCarChannel, pitch, m_carIndex);
        }
        // Zero throttle would divide by zero, so it counts as 0. The gain then runs from 0.6 to
        // 0.9 for the player and from 0.4 to 0.65 for others.
        const float e = throttle != 0.0f ? std::min(1.0f, std::fabs(speed / std::fabs(throttle))) : 0.0f;
        const float gain = controlMode == kControlPlayer ? 0.3f * e + 0.6f : 0.25f * e + 0.4f;
        SetSoundGain(scene, kCarChannel, gain, m_carIndex);
    }
    // Comparing the last distance with this one catches only the crossing of the range, so the
    // loop is not restarted on every call.
    if (lastCameraDistanceSq > range && distanceSq <= range)
        PlaySoundAt(scene, sirenOn ? "Sounds\\car\\police.wav" : m_engineSound.c_str(), kCarChannel,
                    GetWorldMatrix().GetTranslation(), 1, m_carIndex, 0);
    else if (lastCameraDistanceSq <= range && distanceSq > range)
        CloseSound(scene, kCarChannel, m_carIndex);
    lastCameraDistanceSq = distanceSq;
}

void CCar::SetRemote(bool arm, bool silent)
{
    // The silent form acts at once and cancels a waiting request; the other leaves the work to
    // UpdateRemote.
    if (silent) {
        remotePending = 0;
        alarmArmed = arm;
        return;
    }
    remoteTimer = 0.0f;
    remotePending = arm ? 1 : -1;
}

void CCar::UpdateRemote(qimScene* scene)
{
    const float before = remoteTimer;
    remoteTimer += scene ? scene->GetFrameTime() : 0.0f;
    // Testing the time before and after the step makes the chirp play once, on the call that
    // passes half a second.
    if (before <= 0.5f && remoteTimer > 0.5f)
        PlaySoundAt(scene, "Sounds\\car\\chirp.wav", kEffectChannel, AttachPoint(this), 0, 0, 0);
    if (remoteTimer <= 1.0f)
        return;
    // remotePending is expected to be 1 or -1 here: it is not tested for 0, and whatever is not 1
    // disarms.
    alarmArmed = remotePending == 1;
    const std::string text = std::string("code ") + (remotePending == 1 ? m_armingCode : m_disarmingCode);
    CLevelController* controller = scene ? scene->GetLevelController() : nullptr;
    CSceneObject* player = controller ? controller->GetControlledObject() : nullptr;
    CModelObject* model = player ? player->AsModelObject() : nullptr;
    if (model) {
        const Vec3 d = model->GetWorldMatrix().GetTranslation() - GetWorldMatrix().GetTranslation();
        // Squared distance again: the player gets the code only within 2000 units of the car.
        if (Dot(d, d) < 4000000.0f)
            player->OnCommand(scene, kMsgTextCommand, const_cast<char*>(text.c_str()));
    }
    remoteTimer = 0.0f;
    remotePending = 0;
}

void CCar::NewSecurityCode()
{
    // Both codes get the same five digits. The terminators at index 5 are needed because
    // UpdateRemote appends the arrays as C strings.
    for (int i = 0; i < 5; ++i)
        m_armingCode[i] = m_disarmingCode[i] = static_cast<char>('0' + Rand15() % 10);
    m_armingCode[5] = m_disarmingCode[5] = '\0';
}
