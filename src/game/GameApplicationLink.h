#pragma once

class qimScene;
class CMyrrowenApplication;
class CMyrrowenBoard;

// The game's application object as the scene's level controller; null when the scene
// has none (headless tools and tests) or another kind.
CMyrrowenApplication* GetGameApplication(qimScene* scene);

// The application's current board: set, read; nothing without the application.
void LinkApplicationBoard(qimScene* scene, CMyrrowenBoard* board);
CMyrrowenBoard* GetApplicationBoard(qimScene* scene);
// The countdown back to the main menu after a finished game (0: none).
void SetGameOverCountdown(qimScene* scene, float seconds);
