#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Maths.h"
#include "scene/LevelController.h"

class qimScene;
class CMyrrowenBoard;
class CMyrrowenDragTool;
class CMyrrowenFader;
class CMyrrowenNetwork;

// The chess game's top-level object, kept by the scene as its level controller. Its
// constructor builds the user interface, loads the interface language and the cursor and
// hands the option settings to the scripts; every frame it counts down the end of a
// finished game, keeps the music going in the menus, opens the in-game menu on Escape
// and flies the camera around the board.
class CMyrrowenApplication : public CLevelController {
public:
    // Whether a virtual key is held now (the camera's zoom keys).
    using KeyQuery = std::function<bool(int32_t virtualKey)>;

    // Camera limits and rates.
    static constexpr float kDragUnitsPerRadian = 400.0f;
    static constexpr float kPitchHighest = -0.09817477f; // just below the horizon
    static constexpr float kPitchLowest = -1.5462527f;   // almost straight down
    static constexpr int32_t kDragYHighest = -39;
    static constexpr int32_t kDragYLowest = -618;
    static constexpr float kMinDistance = 200.0f;
    static constexpr float kMaxDistance = 1000.0f;
    static constexpr float kIdleOrbitSeconds = 8.0f;
    static constexpr float kGameOverSeconds = 30.0f; // set by the board at the end of a game
    static constexpr float kFadeSeconds = 2.0f;

    // The settings store the interface language is read from; the machine's by default.
    explicit CMyrrowenApplication(qimScene* scene, const std::string& settingsStore = {});
    ~CMyrrowenApplication() override;

    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    bool OnLevelStart(qimScene* scene) override;
    void* LoadDefaultCursor() override;

    // Target distance = distance, kept within 200..1000.
    void SetCameraDistance(float distance);
    // The menu view of the board from white's side (or dark's), 30 degrees down, at
    // distance 1000.
    void ResetMenuCamera(bool fromDarkSide);

    // The fader: opaque at once; fading towards transparent; towards black.
    void SetFaderOpaque();
    void StartFadeIn();
    void StartFadeOut();
    bool IsFaderOpaque() const;

    // Leaves the arena: the logo and the main menu, the game's windows closed, the
    // tornado off, the countdown cleared, the screen fading in.
    void ReturnToMainMenu(qimScene* scene);
    // Plays the second music track when the music has one.
    void AdvanceCdTrack(qimScene* scene);
    // Hands received network lines to the game.
    void DispatchNetworkMessages(qimScene* scene);
    // The network peer, made by the constructor; null without a scene.
    CMyrrowenNetwork* GetNetwork() const { return m_network.get(); }

    // The board of the running game; the board writes itself here every frame.
    void SetCurrentBoard(CMyrrowenBoard* board) { m_board = board; }
    CMyrrowenBoard* GetCurrentBoard() const { return m_board; }
    // Seconds until the main menu returns after a finished game; 0 when none runs.
    void SetGameOverCountdown(float seconds) { m_gameOverCountdown = seconds; }
    float GetGameOverCountdown() const { return m_gameOverCountdown; }

    // The view pitch for a drag position: above the highest pitch the drag y becomes
    // -39, below the lowest -618, and the pitch the bound.
    static float ClampedPitch(int32_t& dragY);

    CMyrrowenDragTool* GetDragTool() const { return m_dragTool; }
    CMyrrowenFader* GetFader() const { return m_fader; }
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    float GetCameraDistance() const { return m_distance; }
    float GetTargetDistance() const { return m_targetDistance; }
    float GetViewPull() const { return m_viewPull; }
    float GetIdleTime() const { return m_idleTime; }
    float GetCdTimer() const { return m_cdTimer; }
    const Vec3& GetEye() const { return m_eye; }
    void* GetCursor() const { return m_cursor; }
    // Replaces the zoom keys' source (tests).
    void SetKeyQuery(KeyQuery query) { m_keyHeld = std::move(query); }

private:
    void BuildInterface(qimScene* scene);
    void LoadCursor();
    void PublishOptions(qimScene* scene);
    void UpdateCamera(qimScene* scene);
    bool IsAutomaticCameraOn(qimScene* scene) const;

    qimScene* m_scene = nullptr;
    float m_cdTimer = 5.0f;
    CMyrrowenBoard* m_board = nullptr;
    float m_gameOverCountdown = 0.0f;
    CMyrrowenFader* m_fader = nullptr;     // owned by the GUI manager
    void* m_cursor = nullptr;
    float m_distance = kMaxDistance;
    float m_targetDistance = kMaxDistance;
    float m_viewPull = 0.0f;
    float m_wantedViewPull = 0.0f;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    CMyrrowenDragTool* m_dragTool = nullptr; // owned by the GUI manager
    float m_idleTime = 0.0f;
    Vec3 m_eye;
    KeyQuery m_keyHeld;
    std::unique_ptr<CMyrrowenNetwork> m_network;
};

// The game's factory: the application object the scene keeps as its level controller.
CMyrrowenApplication* CreateGameApplication(qimScene* scene);

// The scene's level controller as the application object: GetGameApplication in
// game/GameApplicationLink.h.
