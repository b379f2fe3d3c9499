/*
 * Shows one line of animated text over the whole screen, each letter moving and fading by itself.
 * ShowMessage finds or creates the window and hands it the text; Show lays out the letters and
 * resets the clock; Update then moves them towards their targets and changes those targets for the
 * exit; Draw prints each letter with a shadow. A new message replaces the letters of the old one,
 * and the window lets all mouse input through.
 */
#include "gui/MessageEngine.h"

#include <cmath>
#include <cstring>

#include "core/Random.h"
#include "gui/GUIDraw.h"
#include "gui/GUIManager.h"
#include "scene/Scene.h"

namespace {

// A random point off the screen's middle: r +/- half the size, r in [-512, 511].
float RandomOffscreen(int32_t size)
{
    // For size 800, r = 100 gives 500 and r = -100 gives -500; r = 0 counts as negative and gives
    // -400.
    const int32_t r = Rand15() % 1024 - 512;
    return static_cast<float>(r > 0 ? r + size / 2 : r - size / 2);
}

} // namespace

MessageEngine::MessageEngine(qimScene* scene) : GUIWindow(0, 0, 0, 0, "MessageEngine")
{
    int32_t w = 0, h = 0;
    ScreenSize(scene, w, h);
    SetSize(w, h);
    // Caption, border, background and scroll bar are all off, so the base window paints nothing
    // over the scene.
    SetCaptionVisible(false);
    SetBorderVisible(false);
    SetBackgroundVisible(false);
    SetScrollBarVisible(false);
    SetAutoLayout(false);
    SetBackgroundColor(0);
    SetSpacingX(0);
    SetSpacingY(0);
}

MessageEngine::~MessageEngine() = default;

void MessageEngine::Show(qimScene* scene, const char* text, int32_t entryMode, int32_t exitMode, float duration,
                         int32_t placement, uint32_t color, int32_t glyphWidth, int32_t glyphHeight, int32_t advance)
{
    m_text = text ? text : "";
    m_entryMode = entryMode;
    m_exitMode = exitMode;
    m_duration = duration;
    m_placement = placement;
    m_color = color;
    m_glyphWidth = glyphWidth;
    m_glyphHeight = glyphHeight;
    m_advance = advance;
    m_elapsed = 0.0f;
    m_letters.clear();

    int32_t sw = 0, sh = 0;
    ScreenSize(scene, sw, sh);
    const int32_t length = static_cast<int32_t>(m_text.size());
    // Centres the line: on a screen 800 wide, 10 characters with advance 20 start at 400 - 100 =
    // 300.
    const int32_t x0 = sw / 2 - advance * length / 2;
    // Placement 1 is the middle and 2 the bottom; other values keep the top line. On a screen 600
    // high with glyphs of 32 these are 284, 552 and 16.
    int32_t lineY = 16;
    if (placement == 1)
        lineY = sh / 2 - glyphHeight / 2;
    else if (placement == 2)
        lineY = sh - glyphHeight - 16;
    for (int32_t i = 0; i < length; ++i) {
        Letter letter;
        letter.character = static_cast<unsigned char>(m_text[static_cast<size_t>(i)]);
        letter.x = letter.targetX = static_cast<float>(x0 + i * advance);
        letter.y = letter.targetY = static_cast<float>(lineY);
        letter.color = color;
        letter.glyphWidth = glyphWidth;
        letter.glyphHeight = glyphHeight;
        letter.alpha = 1.0f;
        // Between about 0.5 and 1, so letters with equal paths arrive at different times.
        letter.speed = static_cast<float>(128 + Rand15() % 128) / 255.0f;
        // Mode 3 starts at a random point and mode 5 transparent; in other modes the letter starts
        // at its target.
        if (entryMode == 3) {
            letter.x = RandomOffscreen(sw);
            letter.y = RandomOffscreen(sh);
        } else if (entryMode == 5) {
            letter.alpha = 0.0f;
        }
        m_letters.push_back(letter);
    }
}

void MessageEngine::Update(qimScene* scene)
{
    // The copy keeps the flag readable if the window is deleted during the base Update; once it
    // reads false, no member may be touched.
    const std::shared_ptr<bool> alive = m_alive;
    GUIWindow::Update(scene);
    if (!*alive || !IsRunning() || !scene)
        return;
    const float dt = scene->GetFrameTime();
    const float before = m_elapsed / m_duration;
    m_elapsed += dt;
    const float after = m_elapsed / m_duration;
    int32_t sw = 0, sh = 0;
    ScreenSize(scene, sw, sh);
    for (Letter& l : m_letters) {
        // Each step is the previous one plus a gain, so letters accelerate. At speed 1 and a frame
        // of 0.033 s the gain is about 6 pixels: steps of 6, 12, 18.
        const float stepLength = std::sqrt(l.stepX * l.stepX + l.stepY * l.stepY) + dt * l.speed * 6.0f * 30.3030303f;
        const float tx = l.targetX - l.x, ty = l.targetY - l.y;
        const float distance = std::sqrt(tx * tx + ty * ty);
        // A step longer than the way left lands on the target instead of passing it. The next
        // frame's step is then zero, so the exit starts from rest.
        if (distance < stepLength) {
            l.x = l.targetX;
            l.y = l.targetY;
            l.stepX = tx;
            l.stepY = ty;
        } else {
            l.stepX = tx / distance * stepLength;
            l.stepY = ty / distance * stepLength;
            l.x += l.stepX;
            l.y += l.stepY;
        }
        l.alpha = 1.0f;
        if (m_entryMode == 5 && m_elapsed < 1.0f)
            l.alpha = m_elapsed;
        // Holds in the frame that crosses three quarters of the duration: with 4 s, a frame from
        // 2.9 to 3.1 goes from 0.725 to 0.775. Exit mode 3 then picks a random target and 4 one a
        // screen height lower; in other modes the letter stays.
        if (before <= 0.75f && 0.75f <= after) {
            if (m_exitMode == 3) {
                l.targetX = RandomOffscreen(sw);
                l.targetY = RandomOffscreen(sh);
            } else if (m_exitMode == 4) {
                l.targetY += static_cast<float>(sh);
            }
        }
        // Entry mode 5 also fades out in the last second: at 3.5 of 4 s alpha is 0.5. Coming
        // later, this overrides the fade-in when a short message has both at once.
        if (m_entryMode == 5 && m_elapsed >= m_duration - 1.0f)
            l.alpha = m_duration - m_elapsed;
    }
}

int32_t MessageEngine::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    const int32_t result = GUIWindow::Draw(device, scene, clip);
    if (!IsRunning() || !device)
        return result;
    const GUIFont font = ResolveFont(scene, nullptr);
    for (const Letter& l : m_letters) {
        const char text[2] = {static_cast<char>(l.character), '\0'};
        // Scales the colour's own alpha: 200 at half fade gives 100.
        const uint32_t a = static_cast<uint32_t>(static_cast<float>(l.color >> 24) * l.alpha) & 0xffu;
        const int32_t x = static_cast<int32_t>(l.x), y = static_cast<int32_t>(l.y);
        // The shadow goes first so the letter covers it: black, half the alpha, and offset by a
        // tenth of the glyph size, 3 pixels for 30.
        DrawMarkupText(device, font.texture, font.glyphs, x + l.glyphWidth / 10, y + l.glyphHeight / 10, l.glyphWidth,
                       l.glyphHeight, 10, text, (a / 2) << 24, clip);
        DrawMarkupText(device, font.texture, font.glyphs, x, y, l.glyphWidth, l.glyphHeight, 10, text,
                       (a << 24) | (l.color & 0xffffffu), clip);
    }
    return result;
}

// The inherited queries would answer Blocked across the whole screen; None leaves the input to
// whatever lies below.
GUIHit MessageEngine::OnLeftPress(int32_t, int32_t) { return GUIHit::None(); }
GUIHit MessageEngine::HitTest(int32_t, int32_t) { return GUIHit::None(); }
GUIHit MessageEngine::OnRightPress(int32_t, int32_t) { return GUIHit::None(); }
// True is the answer for a release that was not taken.
bool MessageEngine::OnLeftRelease(int32_t, int32_t) { return true; }
bool MessageEngine::OnRightRelease(int32_t, int32_t) { return true; }

void ShowMessage(qimScene* scene, bool wait, const char* text, int32_t entryMode, int32_t exitMode, float duration,
                 int32_t placement, uint32_t color, int32_t glyphWidth, int32_t glyphHeight, int32_t advance)
{
    if (!scene)
        return;
    GUIManager* gui = scene->GetGUIManager();
    // A window with this name but another class fails the cast, and a new engine is then added.
    auto* engine = dynamic_cast<MessageEngine*>(gui->FindWindowByName("MessageEngine"));
    if (!engine) {
        engine = new MessageEngine(scene);
        gui->AddWindow(engine);
    }
    if (!engine->IsVisible())
        engine->Open(scene);
    // With wait set, a running message is kept and the new text is dropped, not queued.
    if (wait && engine->IsRunning())
        return;
    engine->Show(scene, text, entryMode, exitMode, duration, placement, color, glyphWidth, glyphHeight, advance);
}
