#pragma once

// Plays a film full screen before the main window exists: 0 after a normal end, 1 when
// a key cut it short, negative when it cannot be set up (then nothing plays).
int PlayIntroVideo(const char* fileName, void* moduleInstance);
