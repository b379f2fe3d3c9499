/*
 * Shows the map files of the editor's folder in a few label rows and hands the clicked one to the
 * editor window. Opening the list reads the folder again, fills the rows from the scroll position
 * and registers the window as a console listener; closing it takes the listener out. Clicks arrive
 * in OnCommand, which either moves the scroll position and refills the rows or loads a map. After
 * a successful load, or when the '~' key is released, the list closes and the editor opens again.
 */
#include "editor/EditorMapList.h"

#include <cstdio>
#include <cstring>

#include "core/PathResolver.h"
#include "editor/EditorLayout.h"
#include "editor/EditorMapFile.h"
#include "editor/EditorWindow.h"
#include "gui/GUIButton.h"
#include "gui/GUILabel.h"
#include "script/ComboTracker.h"
#include "script/Console.h"

CEditorMapList::CEditorMapList(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name,
                               CEditorWindow* editor)
    : GUIWindow(x, y, w, h, name), m_scene(scene), m_editor(editor)
{
    SetCaptionVisible(false);
    SetBackgroundColor(0xc8000000u);
    const EditorLayout layout(w, h);
    m_title = MakeEditorLabel(scene, layout, 40, 120, 400, 35, "LIST MAPS:", false, 0x32ffb000u, 2);
    AddChild(m_title);
    // Rows stand 45 units apart on the 480-high reference screen, at 180, 225, 270 and 315.
    for (int32_t i = 0; i < kRows; ++i) {
        m_rows[i] = MakeEditorLabel(scene, layout, 120, 180.0f + 45.0f * static_cast<float>(i), 400, 35, "", false,
                                    0xff000000u, 1);
        m_rows[i]->SetHoverHighlight(true);
        AddChild(m_rows[i]);
    }
    m_up = MakeEditorButton(scene, layout, 550, 155, 40, 30, ">", 40, 30, 25);
    m_down = MakeEditorButton(scene, layout, 550, 345, 40, 30, ">", 40, 30, 25);
    AddChild(m_up);
    AddChild(m_down);
}

CEditorMapList::~CEditorMapList()
{
    // The listener's own destructor takes it out of the console.
    delete m_title;
    for (GUILabel* row : m_rows)
        delete row;
    delete m_up;
    delete m_down;
}

void CEditorMapList::Open(qimScene* scene)
{
    m_scroll = 0;
    m_entries.clear();
    EnumerateMaps();
    RefreshRows();
    if (scene && scene->GetConsole())
        scene->GetConsole()->AddListener(this);
    GUIWindow::Open(scene);
}

void CEditorMapList::Close(qimScene* scene)
{
    if (scene && scene->GetConsole())
        scene->GetConsole()->RemoveListener(this);
    GUIWindow::Close(scene);
}

// Appends to m_entries, so Open clears the list first. The displayed name comes from the start of
// the file, not from the file's name.
void CEditorMapList::EnumerateMaps()
{
    for (const FolderEntry& file : ListFolder(kEditorMapFolder, "*.qimm")) {
        if (file.isFolder)
            continue;
        Entry entry;
        entry.path = std::string(kEditorMapListPrefix) + file.name;
        char field[kEditorMapNameBytes] = {};
        if (FILE* f = OpenResolvedFile(entry.path, "rb")) {
            // A full 20-byte name has no terminating zero, so the search for one is limited to the
            // bytes read. A file that can't be opened keeps an empty name but is still listed.
            const size_t read = std::fread(field, 1, sizeof field, f);
            std::fclose(f);
            entry.name.assign(field, strnlen(field, read));
        }
        m_entries.push_back(std::move(entry));
    }
}

// Row i shows entry m_scroll + i. With 6 entries and a scroll of 2 the rows show entries 2 to 5;
// with 3 entries the fourth row is emptied and hidden.
void CEditorMapList::RefreshRows()
{
    for (int32_t i = 0; i < kRows; ++i) {
        const size_t index = static_cast<size_t>(m_scroll + i);
        if (index < m_entries.size()) {
            m_rows[i]->SetText(m_entries[index].name.c_str());
            m_rows[i]->Show();
        } else {
            m_rows[i]->SetText("");
            m_rows[i]->Hide();
        }
    }
}

void CEditorMapList::ReturnToEditor(qimScene* scene)
{
    Close(scene);
    if (m_editor)
        m_editor->Open(scene);
}

bool CEditorMapList::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (event.code == 1) {
        if (event.sender == m_up) {
            if (m_scroll > 0)
                --m_scroll;
            RefreshRows();
        } else if (event.sender == m_down) {
            const auto count = static_cast<int32_t>(m_entries.size());
            // The last scroll position still fills all rows: with 6 entries it is 2, and with 4 or
            // fewer the list does not move.
            if (count >= kRows + 1 && m_scroll < count - kRows)
                ++m_scroll;
            RefreshRows();
        } else {
            for (int32_t i = 0; i < kRows; ++i) {
                // Hidden rows have no entry behind them and are passed over.
                if (event.sender != m_rows[i] || !m_rows[i]->IsVisible())
                    continue;
                const size_t index = static_cast<size_t>(m_scroll + i);
                // When LoadMap refuses the file, the list stays open for another choice.
                if (index < m_entries.size() && m_editor && m_editor->LoadMap(m_entries[index].path))
                    ReturnToEditor(scene);
                break;
            }
        }
    }
    return GUIWindow::OnCommand(scene, event);
}

void CEditorMapList::Update(qimScene* scene)
{
    CComboTracker* keys = scene ? scene->GetKeyTracker() : nullptr;
    // The query packs the key into the low byte and the released state above it. Hidden windows
    // don't react, so the key is left to others.
    if (IsVisible() && keys && keys->GetStatus(static_cast<uint32_t>('~') | (CComboTracker::kStateReleased << 8))) {
        ReturnToEditor(scene);
        keys->Reset();
    }
    GUIWindow::Update(scene);
}
