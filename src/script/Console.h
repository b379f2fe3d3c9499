#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Log.h"
#include "platform/gfx/Device.h"
#include "scene/SceneObject.h"

class CInputListener;

// Texture coordinates of one glyph of the console font.
struct GlyphRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;
};

// The engine's command line and message window. Every console line passes through
// ConsoleExecute; keys and characters from the window pass through the routing entry
// points, which edit the line while the console is open and feed the input listeners,
// the script hooks and the scene otherwise.
//
// The line list (CConsoleLines) is shared with the log: it is read and edited only
// under LockLines().
class Console : public CSceneObject, public CConsoleLines {
public:
    using Handler = void (Console::*)(const std::vector<std::string>& words, std::size_t index,
                                      bool privileged, qimScene* scene);
    using ControlQuery = bool (*)();

    static constexpr int32_t kDefaultTextWidth = 58;
    static constexpr int32_t kDefaultTextHeight = 30;
    static constexpr int32_t kDefaultConsoleHeight = 20;
    // Longest line of a file run through ConsoleRunFile that is read as one line.
    static constexpr std::size_t kFileLineLength = 255;
    // How deep OnConsoleCmd may reach the console again through its own lines.
    static constexpr int kMaxHookDepth = 8;
    // Side of the glyph grid the font texture is built for.
    static constexpr uint32_t kFontSheetSize = 512;

    Console();
    ~Console() override;

    bool ReleaseDeviceObjects() override;
    // Builds the font texture (a 512 x 512 glyph grid) and reads the panel colours; true
    // even when the font could not be built.
    bool CreateDeviceObjects(platform::gfx::Device* device, qimScene* scene) override;
    // One frame of the console: the slide, then panel, frame and text.
    int32_t Render(platform::gfx::Device* device, qimScene* scene) override;
    // The font texture and glyph rectangles for a width x height glyph grid: the image at
    // FontFile, else the Font (or the fallback font) rendered and saved at FontFile.
    bool BuildFontTexture(platform::gfx::Device* device, qimScene* scene, uint32_t width, uint32_t height);

    // Lines and commands.
    void ConsoleExecute(const std::string& line, bool privileged, qimScene* scene);
    void ConsoleRunFile(const char* path, bool privileged, qimScene* scene);

    bool IsOpen() const { return m_open; }
    void SetOpen(bool open);

    // Keyboard routing (scene may be null: no hooks, no scene message).
    void ConsoleKeyUp(int32_t key, uint32_t param, qimScene* scene);
    void ConsoleKeyDown(int32_t key, uint32_t param, qimScene* scene);
    void ConsoleChar(int32_t code, uint32_t repeat, qimScene* scene);
    void ConsoleEditKey(int32_t key, qimScene* scene);
    // The same with the Ctrl state the key message carries (the console key needs Ctrl
    // held when the key went down, not when the message is handled).
    void ConsoleEditKey(int32_t key, bool controlHeld, qimScene* scene);

    // Listener registry. While a dispatch runs, changes wait in the pending sets.
    void AddListener(CInputListener* listener);
    void RemoveListener(CInputListener* listener);
    void FlushListeners();
    const std::vector<CInputListener*>& Listeners() const { return m_listeners; }

    // Sizes in characters and rows.
    int32_t GetTextWidth() const { return m_textWidth; }
    int32_t GetTextHeight() const { return m_textHeight; }
    int32_t GetConsoleHeight() const { return m_consoleHeight; }

    // The edit line (the front of the line list), read and written under the log lock.
    std::string GetEditLine() const;
    void SetEditLine(const std::string& text);
    int32_t GetCursor() const { return m_cursor; }
    const std::deque<std::string>& History() const { return m_history; }
    int32_t GetHistoryPosition() const { return m_historyPosition; }

    // Drawing state (the drawing itself lives with the console font).
    std::array<GlyphRect, 256>& GetGlyphRects() { return m_glyphs; }
    platform::gfx::Texture* GetFontTexture() const { return m_fontTexture.Get(); }
    void SetFontTexture(platform::gfx::Ref<platform::gfx::Texture> texture) { m_fontTexture = std::move(texture); }
    float GetSlide() const { return m_slide; }
    void SetSlide(float slide) { m_slide = slide; }
    bool GetBlink() const { return m_blink; }
    void SetBlink(bool blink) { m_blink = blink; }
    int32_t& BlinkCounter() { return m_blinkCounter; }
    // Top-left, top-right, bottom-left, bottom-right.
    const std::array<uint32_t, 4>& GetCornerColours() const { return m_corners; }
    void SetCornerColour(int index, uint32_t argb) { m_corners.at(index) = argb; }

    // Whether the Ctrl key is held; the keyboard layer's answer unless a test sets one.
    void SetControlQuery(ControlQuery query) { m_controlQuery = query; }

private:
    friend class CInputListener;

    // Called by a listener that goes: out of every set at once.
    void ForgetListener(CInputListener* listener);
    void AttachListener(CInputListener* listener);
    void DetachListener(CInputListener* listener);
    void BeginDispatch() { ++m_dispatchDepth; }
    void EndDispatch();
    // Dispatches walk a copy of the set and call a listener only while it is still in
    // the live set, so one that goes during the dispatch is never touched.
    bool IsLive(const CInputListener* listener) const;

    // An empty line list gets its edit line. Caller holds the line lock.
    void EnsureEditLine();
    // Sends a console line to the scene, the script host, the water and the level's objects.
    void Broadcast(CommandArgs& args, qimScene* scene);
    // Tab: completes the edit line to a setting name, or lists the candidates.
    void CompleteSetting(qimScene* scene);

    // Built-in commands.
    void CmdHelp(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdLoad(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdLoadLevel(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdLoadEmpty(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdLoadEmptyLevel(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdKill(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdKillLevel(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdSet(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdSetLevel(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdConsole(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdTextWidth(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdTextHeight(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdConsoleHeight(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdFly(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdExit(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdErrorLevel(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    void CmdFrustum(const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);

    // Runs the option word after words[index] from the table; logs the common errors.
    void RunOption(const std::unordered_map<std::string, Handler>& options,
                   const std::vector<std::string>& words, std::size_t index, bool privileged, qimScene* scene);
    // Reads or sets one console size; false when nothing changed.
    bool SizeCommand(const char* format, int32_t& value, int32_t low, int32_t high,
                     const std::vector<std::string>& words, std::size_t index, bool privileged);

    platform::gfx::Ref<platform::gfx::Texture> m_fontTexture;
    std::array<GlyphRect, 256> m_glyphs{};
    float m_slide = 0.0f;
    bool m_open = false;
    int32_t m_textWidth = kDefaultTextWidth;
    int32_t m_textHeight = kDefaultTextHeight;
    int32_t m_consoleHeight = kDefaultConsoleHeight;
    std::deque<std::string> m_history;
    int32_t m_historyPosition = -1;
    bool m_blink = false;
    int32_t m_blinkCounter = 0;
    int32_t m_cursor = -1;
    std::unordered_map<std::string, Handler> m_commands;
    std::array<uint32_t, 4> m_corners{0x800A1080u, 0x80100A80u, 0x20200AF0u, 0x200A20F0u};

    // Listeners in registration order; each appears once.
    int m_dispatchDepth = 0;
    std::vector<CInputListener*> m_listeners;
    std::vector<CInputListener*> m_pendingAdd;
    std::vector<CInputListener*> m_pendingRemove;

    ControlQuery m_controlQuery = nullptr;
    int m_hookDepth = 0;
};
