#pragma once
// The process's one OpenAL device and context, shared by the sound manager and the music
// player. The first holder opens the default device, the last one closes it.
namespace platform::sound {

// True when the shared context exists (opened now or before); false without a device
// or when the context cannot be made (nothing is held then).
bool AcquireAudioContext();
// Gives back one hold; the last one releases the context and closes the device.
void ReleaseAudioContext();
// True while some holder keeps the context.
bool HasAudioContext();

// The virtual mixer's gains: master scales the listener of the shared context (kept
// for a context made later), music scales the music player's output. 1 = as played.
void SetMasterGain(float gain);
float GetMasterGain();
void SetMusicGain(float gain);
float GetMusicGain();

} // namespace platform::sound
