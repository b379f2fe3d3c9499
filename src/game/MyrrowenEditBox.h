#pragma once
#include <cstdint>
#include <string>

#include "gui/GUIButton.h"
#include "script/InputListener.h"

// The game's button, bordered with "GUIBorder"; its name is its caption. It doubles as a
// check box (16 x 16, "GUICheckbox" shown while checked) and as a one-line text field:
// while editing, the console's keys change the caption (Backspace, Enter ends) and
// characters 32..125 are typed while the text still fits the box. Editing posts code 5
// when it begins, 6 when Enter ends it and 7 when it is cancelled.
class CMyrrowenEditBox : public GUIButton, public CInputListener {
public:
    static constexpr int32_t kEventEditBegun = 5;
    static constexpr int32_t kEventEditDone = 6;
    static constexpr int32_t kEventEditCancelled = 7;

    CMyrrowenEditBox(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* text);

    // A check box named name at (x, y), checked or not.
    static CMyrrowenEditBox* MakeCheckBox(qimScene* scene, int32_t x, int32_t y, const char* name, bool checked);

    void BeginEdit();
    void EndEdit();
    void CancelEdit();
    bool IsEditing() const { return m_editing != 0; }

    // Backspace removes the last character, Enter ends editing; only while editing.
    void OnKey(int32_t key);
    // Appends 32..125 while (length + 1) * advance stays below the width; only while
    // editing.
    void OnChar(int32_t code, uint32_t repeat = 1) override;
    void OnKeyDown(int32_t key, uint32_t repeat, uint32_t scan, bool extended) override;

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    int32_t DrawBackground(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;

    bool IsCheckBox() const { return m_checkBox; }
    bool IsChecked() const { return IsPressed(); }
    void SetChecked(bool on) { SetPressed(on); }
    const std::string& GetCaption() const { return m_name; }
    void SetCaption(const std::string& text) { m_name = text; }

private:
    qimTexture* m_border = nullptr; // owned by the scene's texture table
    uint8_t m_editing = 0;
    bool m_checkBox = false;
    std::string m_savedText;
};
