#pragma once
#include <string>
#include <vector>

#include "core/Maths.h"

class qimScene;

// The menu page-turn sound.
inline constexpr const char* kPageTurnSound = "sounds\\menu\\pageturn1.wav";

// The six sound-manager lines that play a file once at a point: the file doubles as the
// sound's name (with the index 0), no looping, full gain, heard up to 3000 units.
std::vector<std::string> GameSoundCommands(const std::string& file, const Vec3& position);
// Plays the file once at the camera through the sound manager; nothing without one.
void PlayGameSound(qimScene* scene, const std::string& file);
