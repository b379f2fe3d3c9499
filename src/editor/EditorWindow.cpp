#include "editor/EditorWindow.h"

// The window's palette, camera and dialogs come with the map editor; until then it opens
// and closes like any window and ignores its commands.
CEditorWindow::CEditorWindow(qimScene* /*scene*/, int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
    : GUIWindow(x, y, w, h, name)
{
}

CEditorWindow::~CEditorWindow() = default;

void CEditorWindow::Activate(qimScene* /*scene*/, int32_t x, int32_t y, int32_t w, int32_t h)
{
    SetPosition(x, y);
    SetSize(w, h);
    Show();
}

void CEditorWindow::AddCategory(qimScene* /*scene*/, const char* /*name*/) {}

void CEditorWindow::AddObjectInCategory(qimScene* /*scene*/, const char* /*category*/, const char* /*templateName*/)
{
}

void CEditorWindow::ExecuteCommand(qimScene* /*scene*/, const char* /*text*/) {}
