#pragma once
#include <string>

class qimScene;
class CConsoleLines;

// The console the game's log lines go to (the scene's), or null.
CConsoleLines* GameLog(qimScene* scene);

// A standard game message: the translated text on the bottom line, white, glyphs 24 by
// 40 with advance 20, fading in and out, shown at once for the given seconds.
void ShowGameMessage(qimScene* scene, const std::string& text, float seconds);
