/*
 * Wraps one OpenAL source whose samples come from a buffer the sound manager owns and shares. Open
 * must come first, as it creates the source the other calls act on; Release must come before
 * destruction, because the destructor does not delete the source.
 */
#include "audio/Sound.h"

#include "audio/SoundManager.h"
#include "core/AsciiCase.h"

using platform::sound::SourceParam;
using platform::sound::SourceVector;

bool CSound::Open(CSoundManager& manager, const std::string& fileName, bool loop)
{
    platform::sound::SoundDevice& device = manager.Device();
    m_loop = loop;
    m_source = device.GenSource();
    if (!manager.CheckAlError() || m_source == 0)
        return false;
    device.SetSource(m_source, SourceParam::Pitch, 1.0f);
    device.SetSource(m_source, SourceParam::Gain, 1.0f);
    device.SetSource(m_source, SourceVector::Position, 0, 0, 0);
    device.SetSource(m_source, SourceVector::Velocity, 0, 0, 0);
    device.SetLooping(m_source, loop);

    const size_t dot = fileName.rfind('.');
    // The text after the last dot: "horn.low.wav" gives "wav", which matches in either case. A
    // name without a dot gives an empty extension and fails, with the source already made.
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    return EqualNoCase(extension, "WAV") && LoadWav(manager, fileName);
}

bool CSound::LoadWav(CSoundManager& manager, const std::string& fileName)
{
    const uint32_t buffer = manager.FindOrLoadBuffer(fileName);
    if (buffer == 0)
        return false;
    manager.Device().AttachBuffer(m_source, buffer);
    return manager.CheckAlError();
}

void CSound::Play(CSoundManager& manager)
{
    manager.Device().Play(m_source);
}

void CSound::Stop(CSoundManager& manager)
{
    manager.Device().Stop(m_source);
}

void CSound::SetPosition(CSoundManager& manager, float x, float y, float z)
{
    manager.Device().SetSource(m_source, SourceVector::Position, x, y, z);
}

void CSound::Release(CSoundManager& manager)
{
    platform::sound::SoundDevice& device = manager.Device();
    // After a release m_source is 0, which OpenAL never counts as a source, so a second call does
    // nothing.
    if (!device.IsSource(m_source))
        return;
    device.Stop(m_source);
    device.DeleteSource(m_source);
    m_source = 0;
}
