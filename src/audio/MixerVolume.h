#pragma once

// The process-wide volume gains: master and music, as factors of the start-up values.
class CMixerVolume {
public:
    CMixerVolume();
    ~CMixerVolume();

    void SetMasterVolume(float factor);
    void SetCDVolume(float factor);
};
