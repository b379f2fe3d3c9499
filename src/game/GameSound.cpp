/*
 * Builds the text commands that play a sound file at a point and runs them through the sound
 * manager in list order.
 */
#include "game/GameSound.h"

#include "audio/SoundManager.h"
#include "scene/Scene.h"

std::vector<std::string> GameSoundCommands(const std::string& file, const Vec3& position)
{
    const std::string name = file + "0";
    // The cast drops the fraction towards zero, so 12.9 becomes 12 and -12.9 becomes -12.
    const std::string x = std::to_string(static_cast<int>(position.x));
    const std::string y = std::to_string(static_cast<int>(position.y));
    const std::string z = std::to_string(static_cast<int>(position.z));
    // Close leads because a replay reuses the name.
    return {"Close " + name,
            "Open " + file + " 0 0 " + name,
            "Gain " + name + " 1 0 1",
            "Dist " + name + " 3000 1000",
            "Move " + name + " " + x + " " + y + " " + z,
            "Play " + name};
}

void PlayGameSound(qimScene* scene, const std::string& file)
{
    CSoundManager* sound = GetSoundManager();
    if (!sound || !scene)
        return;
    for (const std::string& line : GameSoundCommands(file, scene->GetCameraPosition()))
        sound->RunCommand(line.c_str());
}
