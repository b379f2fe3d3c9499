/*
 * Implements a framed button that can also act as a check box or as a one-line text field, with
 * the element's name serving as the caption and as the text being edited. BeginEdit saves the
 * caption, the key and character handlers then change it in place, and EndEdit keeps it while
 * CancelEdit puts the saved copy back. Each of the three does nothing on a hidden box, and input
 * is ignored outside editing. Drawing adds a blinking cursor to the caption for the length of one
 * call.
 */
#include "game/MyrrowenEditBox.h"

#include "game/GameSound.h"
#include "game/MyrrowenWindow.h"
#include "game/TexturedFrame.h"
#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "scene/Scene.h"

namespace {

// These two are Windows virtual key codes.
constexpr int32_t kVkBack = 8;
constexpr int32_t kVkReturn = 13;

} // namespace

CMyrrowenEditBox::CMyrrowenEditBox(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* text)
    : GUIButton(x, y, w, h, text), m_border(LoadGuiTexture(scene, "GUIBorder"))
{
}

CMyrrowenEditBox* CMyrrowenEditBox::MakeCheckBox(qimScene* scene, int32_t x, int32_t y, const char* name,
                                                 bool checked)
{
    auto* box = new CMyrrowenEditBox(scene, x, y, 16, 16, name);
    box->m_checkBox = true;
    box->SetImage(LoadGuiTexture(scene, "GUICheckbox"));
    box->SetToggle(true);
    // The toggle state is the check mark: the image shows only while the box is pressed, and
    // IsChecked reads that same state.
    box->SetImageOnlyWhenPressed(true);
    box->SetPressed(checked);
    box->Show();
    return box;
}

void CMyrrowenEditBox::BeginEdit()
{
    if (m_editing || !m_visible)
        return;
    // State and saved text are set before the event goes out, so a handler that runs at once and
    // asks IsEditing gets the new answer.
    m_editing = 1;
    m_savedText = m_name;
    SendEvent(this, kEventEditBegun, m_command);
}

void CMyrrowenEditBox::EndEdit()
{
    if (!m_editing || !m_visible)
        return;
    m_editing = 0;
    SendEvent(this, kEventEditDone, m_command);
}

void CMyrrowenEditBox::CancelEdit()
{
    if (!m_editing || !m_visible)
        return;
    m_editing = 0;
    // Restored before the event is sent, so that a handler reading the caption finds the old text.
    m_name = m_savedText;
    SendEvent(this, kEventEditCancelled, m_command);
}

void CMyrrowenEditBox::OnKey(int32_t key)
{
    if (!m_editing)
        return;
    if (key == kVkBack) {
        // pop_back on an empty string is undefined, so Backspace on an empty caption has to stop
        // here.
        if (!m_name.empty())
            m_name.pop_back();
    } else if (key == kVkReturn) {
        EndEdit();
    }
}

void CMyrrowenEditBox::OnKeyDown(int32_t key, uint32_t /*repeat*/, uint32_t /*scan*/, bool /*extended*/)
{
    OnKey(key);
}

void CMyrrowenEditBox::OnChar(int32_t code, uint32_t /*repeat*/)
{
    // The lower bound also keeps out the control characters for Backspace (8) and Enter (13),
    // which OnKey handles as keys.
    if (!m_editing || code < 32 || code > 125)
        return;
    // The comparison is strict: with an advance of 10 and a width of 100, the ninth character fits
    // (90 < 100) and a tenth does not (100 < 100 fails).
    if ((static_cast<int32_t>(m_name.size()) + 1) * m_advance < m_w)
        m_name.push_back(static_cast<char>(code));
}

bool CMyrrowenEditBox::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (event.code == 1 && event.sender == this)
        PlayGameSound(scene, kPageTurnSound);
    return false;
}

int32_t CMyrrowenEditBox::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (!m_visible)
        return 0;
    if (m_checkBox && !m_image) {
        // No check mark to show: the frame alone, never the name.
        DrawBackground(device, scene, clip);
        return 1;
    }
    if (!m_editing)
        return GUIButton::Draw(device, scene, clip);
    const std::string caption = m_name;
    // Changes twice a second: time 1.3 gives 2, even, and 1.6 gives 3, odd, which shows the bar.
    const bool odd = (static_cast<int32_t>(2.0f * (scene ? scene->GetTime() : 0.0f)) & 1) != 0;
    // The space keeps the text equally long in both phases.
    m_name += odd ? "|" : " ";
    const int32_t drawn = GUIButton::Draw(device, scene, clip);
    // Without this the cursor would become part of the caption and grow with each frame.
    m_name = caption;
    return drawn;
}

int32_t CMyrrowenEditBox::DrawBackground(gfx::Device* device, qimScene* /*scene*/, const GUIRect* clip)
{
    device->SetTexture(0, nullptr);
    if (m_pressed) {
        DrawRect(device, m_x, m_y, m_w, m_h, 0xa0a0893eu, clip, nullptr, 0.0f);
        // Laid over the pressed colour, so a pressed box still reacts to the pointer.
        if (m_hovered)
            DrawRect(device, m_x, m_y, m_w, m_h, 0x80f5e15eu, clip, nullptr, 0.0f);
    } else if (m_hovered || m_editing) {
        DrawRect(device, m_x, m_y, m_w, m_h, 0x80f5e15eu, clip, nullptr, 0.0f);
    }
    DrawTexturedFrame(device, m_x, m_y, m_w, m_h, m_border, clip);
    return 1;
}
