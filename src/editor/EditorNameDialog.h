#pragma once
#include <cstdint>
#include <string>

#include "gui/GUIWindow.h"
#include "script/InputListener.h"

class CEditorWindow;
class GUILabel;

// "EDITOR_SAVE_DLG": asks for a map name (letters and digits, upper-cased, at most 20)
// and saves the editor's map under it on Enter.
class CEditorNameDialog : public GUIWindow, public CInputListener {
public:
    static constexpr size_t kMaxName = 20;

    CEditorNameDialog(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name,
                      CEditorWindow* editor);
    ~CEditorNameDialog() override;

    void Open(qimScene* scene) override;
    void Close(qimScene* scene) override;
    void Update(qimScene* scene) override;
    void OnChar(int32_t code, uint32_t repeat) override;
    void OnKeyDown(int32_t key, uint32_t repeat, uint32_t scan, bool extended) override;

    const std::string& GetText() const { return m_text; }
    GUILabel* GetNameLabel() const { return m_nameLabel; }

private:
    // Back to the editor window.
    void ReturnToEditor(qimScene* scene);

    qimScene* m_scene = nullptr;
    GUILabel* m_title = nullptr;
    GUILabel* m_nameLabel = nullptr;
    std::string m_text;
    CEditorWindow* m_editor = nullptr;
};
