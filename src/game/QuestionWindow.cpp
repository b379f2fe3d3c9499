/*
 * Lays out the question's controls and leaves the answers to the derived windows, which receive
 * them as commands.
 */
#include "game/QuestionWindow.h"

#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"

CMyrrowenQuestion::CMyrrowenQuestion(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name,
                                     const std::string& question, int32_t questionWidth)
    : CMyrrowenWindow(scene, x, y, w, h, name)
{
    UseMenuLayout();
    m_question = MakePlainLabel(0, 0, questionWidth, 20, question, 8, 15, 19, 13);
    AddChild(m_question);
    AddChild(MakeSeparator(scene, 160));
    GUIWindow* row = MakeRow(0, 0, 250, 38);
    row->SetAutoLayout(true);
    row->SetSpacingX(16);
    row->SetSpacingY(16);
    AddButton(scene, row, kYes);
    AddButton(scene, row, kNo);
    AddChild(row);
}

CMyrrowenQuestion::~CMyrrowenQuestion()
{
    DeleteControls(this);
}

// The command is bound under the caption as passed in, and only the text on the button is
// translated, so derived windows can test for kYes and kNo whatever language is shown.
void CMyrrowenQuestion::AddButton(qimScene* scene, GUIWindow* row, const char* caption)
{
    CMyrrowenEditBox* button = MakeButton(scene, 0, 15, 100, Localize(caption));
    row->AddChild(button);
    BindCommand(caption, button);
}
