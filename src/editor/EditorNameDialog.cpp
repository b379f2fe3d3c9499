/*
 * Collects a map name from the keyboard and has the editor window save under it. Opening registers
 * the dialog as a console listener and empties the name; characters and key presses then arrive
 * separately through OnChar and OnKeyDown, which keep m_text and the label in step. A successful
 * save or the release of '~' closes the dialog and opens the editor again.
 */
#include "editor/EditorNameDialog.h"

#include "editor/EditorLayout.h"
#include "editor/EditorWindow.h"
#include "gui/GUILabel.h"
#include "script/ComboTracker.h"
#include "script/Console.h"

namespace {

bool IsAsciiAlnum(int32_t code)
{
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
}

} // namespace

CEditorNameDialog::CEditorNameDialog(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name,
                                     CEditorWindow* editor)
    : GUIWindow(x, y, w, h, name), m_scene(scene), m_editor(editor)
{
    SetCaptionVisible(false);
    SetBackgroundColor(0xc8000000u);
    const EditorLayout layout(w, h);
    m_title = MakeEditorLabel(scene, layout, 70, 120, 400, 35, "ENTER MAP NAME:", false, 0x32ffb000u, 2);
    m_nameLabel = MakeEditorLabel(scene, layout, 120, 180, 400, 35, "", true, 0x64000000u, 1);
    AddChild(m_title);
    AddChild(m_nameLabel);
}

CEditorNameDialog::~CEditorNameDialog()
{
    // The listener's own destructor takes it out of the console.
    delete m_title;
    delete m_nameLabel;
}

void CEditorNameDialog::Open(qimScene* scene)
{
    if (scene && scene->GetConsole())
        scene->GetConsole()->AddListener(this);
    m_text.clear();
    m_nameLabel->SetText("");
    GUIWindow::Open(scene);
}

void CEditorNameDialog::Close(qimScene* scene)
{
    if (scene && scene->GetConsole())
        scene->GetConsole()->RemoveListener(this);
    GUIWindow::Close(scene);
}

void CEditorNameDialog::ReturnToEditor(qimScene* scene)
{
    Close(scene);
    if (m_editor)
        m_editor->Open(scene);
}

void CEditorNameDialog::Update(qimScene* scene)
{
    CComboTracker* keys = scene ? scene->GetKeyTracker() : nullptr;
    if (IsVisible() && keys && keys->GetStatus(static_cast<uint32_t>('~') | (CComboTracker::kStateReleased << 8))) {
        ReturnToEditor(scene);
        keys->Reset();
    }
    GUIWindow::Update(scene);
}

void CEditorNameDialog::OnChar(int32_t code, uint32_t /*repeat*/)
{
    // Characters arrive as single bytes; only ASCII letters and digits make a file name.
    const int32_t c = code & 0xff;
    // Characters beyond the limit are dropped, so the name fits the map file's 20-byte name field.
    if (!IsVisible() || !IsAsciiAlnum(c) || m_text.size() >= kMaxName)
        return;
    // Lower case is moved to upper case by its offset: 'b' is 98 - 97 + 65 = 66, 'B'.
    m_text.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    m_nameLabel->SetText(m_text.c_str());
}

void CEditorNameDialog::OnKeyDown(int32_t key, uint32_t /*repeat*/, uint32_t /*scan*/, bool /*extended*/)
{
    if (!IsVisible())
        return;
    // Key 8 is Backspace and 13 is Enter. They are handled here because OnChar drops everything
    // but letters and digits.
    if (key == 8) {
        if (!m_text.empty()) {
            m_text.pop_back();
            m_nameLabel->SetText(m_text.c_str());
        }
    } else if (key == 13) {
        // SaveMap returns false for an empty name or a failed write; the dialog then stays open
        // with its text. The stored scene is used because this call brings none.
        if (m_editor && m_editor->SaveMap(m_text))
            ReturnToEditor(m_scene);
    }
}
