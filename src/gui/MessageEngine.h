#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/GUIWindow.h"

// A full-screen, mouse-transparent window that shows one line of text as letters that
// fly in or fade in, stay, and fly off, fall or fade out.
class MessageEngine : public GUIWindow {
public:
    struct Letter {
        int32_t character = 0;
        float x = 0.0f, y = 0.0f;
        float targetX = 0.0f, targetY = 0.0f;
        float stepX = 0.0f, stepY = 0.0f;
        uint32_t color = 0;
        int32_t glyphWidth = 0, glyphHeight = 0;
        float alpha = 1.0f;
        float speed = 0.0f;
    };

    explicit MessageEngine(qimScene* scene);
    ~MessageEngine() override;

    // Replaces the running message.
    void Show(qimScene* scene, const char* text, int32_t entryMode, int32_t exitMode, float duration,
              int32_t placement, uint32_t color, int32_t glyphWidth, int32_t glyphHeight, int32_t advance);
    bool IsRunning() const { return m_duration > 0.0f && m_elapsed < m_duration; }

    using GUIWindow::Show;
    void Update(qimScene* scene) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    GUIHit OnLeftPress(int32_t x, int32_t y) override;
    GUIHit HitTest(int32_t x, int32_t y) override;
    GUIHit OnRightPress(int32_t x, int32_t y) override;
    bool OnLeftRelease(int32_t x, int32_t y) override;
    bool OnRightRelease(int32_t x, int32_t y) override;

    const std::vector<Letter>& Letters() const { return m_letters; }
    float Elapsed() const { return m_elapsed; }

private:
    std::vector<Letter> m_letters;
    std::string m_text;
    float m_elapsed = 0.0f;
    float m_duration = 0.0f;
    int32_t m_entryMode = 0;
    int32_t m_exitMode = 0;
    int32_t m_placement = 0;
    uint32_t m_color = 0;
    int32_t m_glyphWidth = 0, m_glyphHeight = 0, m_advance = 0;
};

// Finds or creates the window "MessageEngine", opens it and starts the message, unless
// `wait` is set and a message is still running.
void ShowMessage(qimScene* scene, bool wait, const char* text, int32_t entryMode, int32_t exitMode, float duration,
                 int32_t placement, uint32_t color, int32_t glyphWidth, int32_t glyphHeight, int32_t advance);
