#pragma once
#include <cstdint>

#include "core/Maths.h"

class qimScene;

// Sound-manager lines of the cars (and of anything else that plays at a point). Each
// goes to the sound manager as a text command; nothing happens without one. A sound's
// name is the prefix followed by the number.
inline constexpr float kSoundRange = 3000.0f;

void CloseSound(qimScene* scene, const char* prefix, int32_t number);
void SetSoundPitch(qimScene* scene, const char* prefix, float pitch, int32_t number);
void SetSoundGain(qimScene* scene, const char* prefix, float gain, int32_t number);
void MoveSound(qimScene* scene, const char* prefix, const Vec3& position, int32_t number);
// A one-shot (loop 0) farther than the sound range from the camera is not played.
void PlaySoundAt(qimScene* scene, const char* file, const char* prefix, const Vec3& position, int32_t loop,
                 int32_t number, int32_t flag);

// The car's channels.
inline constexpr const char* kCarChannel = "Engine";
inline constexpr const char* kSkidChannel = "CarSkid";
inline constexpr const char* kEffectChannel = "channel1";
