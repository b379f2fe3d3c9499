/*
 * Puts OpenAL's source, buffer and listener calls behind one flag, m_open, which says whether this
 * object has a hold on the shared context. Open takes that hold, and Close or the destructor gives
 * it back. Sources and buffers are plain OpenAL names that are not tracked here, so the caller
 * deletes what it generates. Failures in the setters and getters are not reported by them; the
 * error stays pending in OpenAL until something reads it.
 */
#include "platform/sound/SoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/sound/AudioContext.h"
#include "platform/sound/WavParser.h"

namespace platform::sound {

namespace {

ALenum ParamName(SourceParam param)
{
    switch (param) {
    case SourceParam::Pitch:
        return AL_PITCH;
    case SourceParam::Gain:
        return AL_GAIN;
    case SourceParam::MinGain:
        return AL_MIN_GAIN;
    case SourceParam::MaxGain:
        return AL_MAX_GAIN;
    case SourceParam::MaxDistance:
        return AL_MAX_DISTANCE;
    case SourceParam::ReferenceDistance:
        return AL_REFERENCE_DISTANCE;
    }
    // Reached only by a value outside the enum, since the switch names all six.
    return AL_GAIN;
}


} // namespace

SoundDevice::~SoundDevice()
{
    Close();
}

bool SoundDevice::Open()
{
    // However often Open is called, this object has at most one hold, so a single Close balances
    // it.
    if (m_open)
        return true;
    if (!AcquireAudioContext())
        return false;
    // Must be set before SetListener, which does nothing while it is false.
    m_open = true;
    const float origin[3] = {0, 0, 0};
    const float at[3] = {0, 0, -1};
    const float up[3] = {0, 1, 0};
    SetListener(origin, origin, at, up);
    return true;
}

void SoundDevice::Close()
{
    // Makes a second Close harmless, including the destructor's after an explicit one; otherwise
    // it would give back another holder's hold.
    if (!m_open)
        return;
    m_open = false;
    ReleaseAudioContext();
}

std::string SoundDevice::TakeError()
{
    if (!m_open)
        return {};
    // OpenAL keeps the first error until it is read, so after several failures this tells of the
    // earliest.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return {};
    const char* text = alGetString(error);
    return text ? text : "unknown error";
}

std::string SoundDevice::TakeContextError()
{
    if (!m_open)
        return {};
    // These errors belong to the device, which is reached through the current context.
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    const ALCenum error = alcGetError(device);
    if (error == ALC_NO_ERROR)
        return {};
    const char* text = alcGetString(device, error);
    return text ? text : "unknown error";
}

uint32_t SoundDevice::GenSource()
{
    if (!m_open)
        return 0;
    // A failed call leaves the variable untouched, so the initial 0 becomes the failure answer.
    ALuint source = 0;
    alGenSources(1, &source);
    return source;
}

void SoundDevice::DeleteSource(uint32_t source)
{
    // Names that OpenAL does not know are skipped, so deleting one twice leaves no error pending.
    if (m_open && source && alIsSource(source))
        alDeleteSources(1, &source);
}

bool SoundDevice::IsSource(uint32_t source)
{
    return m_open && source && alIsSource(source);
}

uint32_t SoundDevice::GenBuffer()
{
    if (!m_open)
        return 0;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    return buffer;
}

void SoundDevice::DeleteBuffer(uint32_t buffer)
{
    if (m_open && buffer && alIsBuffer(buffer))
        alDeleteBuffers(1, &buffer);
}

bool SoundDevice::LoadWavImage(uint32_t buffer, const void* image, size_t size, WavInfo& info, std::string& error)
{
    if (!m_open) {
        error = "no sound device";
        return false;
    }
    WavPcm pcm;
    // The size test comes first, so an image larger than INT_MAX bytes never reaches the parser.
    if (size > static_cast<size_t>(INT_MAX) || !ParseWavImage(static_cast<const uint8_t*>(image), size, pcm)) {
        error = "not a PCM WAV file";
        return false;
    }
    // The upload is 16-bit whatever the image held, so the channel count alone picks the format.
    // The length is in bytes: 44100 samples give 88200.
    const ALenum format = pcm.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    const ALsizei length = static_cast<ALsizei>(pcm.samples.size() * 2);
    const ALfloat frequency = static_cast<ALfloat>(pcm.rate);
    const void* samples = pcm.samples.data();
    // Clears older errors so that the check below judges only the upload; a caller who wants them
    // must call TakeError first.
    alGetError();
    alBufferData(buffer, format, samples, length, static_cast<ALsizei>(frequency));
    const ALenum status = alGetError();
    if (status != AL_NO_ERROR) {
        const char* text = alGetString(status);
        error = text ? text : "unknown error";
        return false;
    }
    // info is filled only after a good upload; on failure it keeps the caller's values.
    info.frequency = static_cast<int32_t>(frequency);
    info.format = format;
    info.bytes = length;
    return true;
}

void SoundDevice::SetSource(uint32_t source, SourceParam param, float value)
{
    if (m_open)
        alSourcef(source, ParamName(param), value);
}

float SoundDevice::GetSource(uint32_t source, SourceParam param)
{
    // The initial 0 is the answer while closed and also when OpenAL rejects the query, which
    // leaves the variable as it was.
    ALfloat value = 0;
    if (m_open)
        alGetSourcef(source, ParamName(param), &value);
    return value;
}

void SoundDevice::SetSource(uint32_t source, SourceVector vector, float x, float y, float z)
{
    if (m_open)
        alSource3f(source, vector == SourceVector::Position ? AL_POSITION : AL_VELOCITY, x, y, z);
}

void SoundDevice::GetSource(uint32_t source, SourceVector vector, float out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (m_open)
        alGetSourcefv(source, vector == SourceVector::Position ? AL_POSITION : AL_VELOCITY, out);
}

void SoundDevice::SetLooping(uint32_t source, bool loop)
{
    if (m_open)
        alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

bool SoundDevice::GetLooping(uint32_t source)
{
    ALint loop = AL_FALSE;
    if (m_open)
        alGetSourcei(source, AL_LOOPING, &loop);
    return loop == AL_TRUE;
}

void SoundDevice::AttachBuffer(uint32_t source, uint32_t buffer)
{
    // Buffer 0 detaches the current one. OpenAL refuses the change while the source is playing or
    // paused, so it has to be stopped first.
    if (m_open)
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
}

uint32_t SoundDevice::AttachedBuffer(uint32_t source)
{
    ALint buffer = 0;
    if (m_open)
        alGetSourcei(source, AL_BUFFER, &buffer);
    return static_cast<uint32_t>(buffer);
}

bool SoundDevice::IsPlaying(uint32_t source)
{
    // Any state other than AL_PLAYING gives false, so a closed device and a paused source both
    // count as not playing.
    ALint state = AL_INITIAL;
    if (m_open)
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void SoundDevice::Play(uint32_t source)
{
    // On a source that is already playing, OpenAL starts again from the beginning.
    if (m_open)
        alSourcePlay(source);
}

void SoundDevice::Stop(uint32_t source)
{
    if (m_open)
        alSourceStop(source);
}

void SoundDevice::SetListener(const float position[3], const float velocity[3], const float at[3], const float up[3])
{
    if (!m_open)
        return;
    alListenerfv(AL_POSITION, position);
    alListenerfv(AL_VELOCITY, velocity);
    // OpenAL takes both direction vectors as one array of six.
    const ALfloat orientation[6] = {at[0], at[1], at[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

void SoundDevice::GetListenerPosition(float out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (m_open)
        alGetListenerfv(AL_POSITION, out);
}

float SoundDevice::GetListenerGain()
{
    // Reads the gain on the shared listener, where SetMasterGain puts it. While closed this gives
    // 0, although GetMasterGain still returns the kept value.
    ALfloat gain = 0;
    if (m_open)
        alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void SoundDevice::GetListenerOrientation(float out[6])
{
    // Zeroed first, so out holds defined values even when nothing is open.
    for (int i = 0; i < 6; ++i)
        out[i] = 0;
    if (m_open)
        alGetListenerfv(AL_ORIENTATION, out);
}

} // namespace platform::sound
