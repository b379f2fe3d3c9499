/*
 * Supplies the drive that never has a disc and the factory for the folder-backed one, whose
 * "music" path is relative.
 */
#include "platform/sound/CdDevice.h"

#include "platform/sound/FolderCdDevice.h"

namespace platform::sound {

bool NullCdDevice::Open(std::vector<int32_t>& trackSeconds)
{
    trackSeconds.clear();
    return false;
}

std::unique_ptr<CdDevice> MakeDefaultCdDevice()
{
    return std::make_unique<FolderCdDevice>("music");
}

} // namespace platform::sound
