/*
 * Declares the window that lists saved maps, combining a GUI window with an input listener.
 * Entries are the model, the row labels a view onto them that starts at the scroll offset;
 * RefreshRows has to run after either changes.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/GUIWindow.h"
#include "script/InputListener.h"

class CEditorWindow;
class GUIButton;
class GUILabel;

// "EDITOR_LOAD_DLG": lists the saved editor maps four rows at a time and loads the one
// clicked.
class CEditorMapList : public GUIWindow, public CInputListener {
public:
    static constexpr int32_t kRows = 4;

    struct Entry {
        std::string path; // "editormaps/" and the file's name
        std::string name; // the file's name field
    };

    CEditorMapList(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name,
                   CEditorWindow* editor);
    ~CEditorMapList() override;

    void Open(qimScene* scene) override;
    void Close(qimScene* scene) override;
    bool IsDialogShown() override { return IsVisible(); }
    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;

    void EnumerateMaps();
    void RefreshRows();

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    int32_t GetScrollOffset() const { return m_scroll; }
    GUILabel* GetRow(int32_t i) const { return m_rows[i]; }
    GUIButton* GetUpButton() const { return m_up; }
    GUIButton* GetDownButton() const { return m_down; }

private:
    void ReturnToEditor(qimScene* scene);

    qimScene* m_scene = nullptr;
    GUILabel* m_title = nullptr;
    std::vector<Entry> m_entries;
    // Index of the entry in the first row; it stays between 0 and the entry count less kRows, or
    // at 0 for shorter lists.
    int32_t m_scroll = 0;
    // Created in the constructor and deleted in the destructor, like the title and the two
    // buttons.
    GUILabel* m_rows[kRows] = {};
    GUIButton* m_up = nullptr;
    GUIButton* m_down = nullptr;
    // Not deleted here; it is checked for null before use.
    CEditorWindow* m_editor = nullptr;
};
