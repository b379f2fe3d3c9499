#include "audio/CDAudio.h"

CCDAudio::~CCDAudio()
{
    // TODO: close the open device once music playback exists (audio subsystem).
}
