#pragma once
#include <cstdint>

// Failure codes of PlayIntroVideo.
constexpr int kIntroVideoNoWindow = static_cast<int>(0x80004005u); // the player window could not be made
constexpr int kIntroVideoNoFile = static_cast<int>(0x80070002u);   // no such film
constexpr int kIntroVideoBadFile = static_cast<int>(0x80040265u);  // refused, or frames it cannot decode

// Plays a film full screen before the main window exists: 0 after a normal end, 1 when
// a key (Enter, Escape, Space) cut it short, negative when it cannot be set up (then
// nothing plays). Sound tracks are not played.
int PlayIntroVideo(const char* fileName, void* moduleInstance);
