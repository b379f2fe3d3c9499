/*
 * Runs the chat window: a scrolling history above a text box with two buttons. Releasing T opens
 * it for typing, and the Send button or the end of editing leads to SendInput, which shows the
 * line through AddLine and then passes it to the network. The labels belong to m_pool and are
 * reused, while m_shown holds those in use, oldest first. LayOutHistory has to follow each added
 * line, since it puts the labels into the panel in that order.
 */
#include "game/ChatWindow.h"

#include <algorithm>

#include "core/Log.h"
#include "game/GameMessages.h"
#include "game/Localization.h"
#include "game/MyrrowenEditBox.h"
#include "game/MyrrowenNetwork.h"
#include "game/MyrrowenPanel.h"
#include "game/NetworkWindowSupport.h"
#include "gui/GUIDraw.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "platform/gfx/Device.h"
#include "scene/Scene.h"
#include "script/ComboTracker.h"

namespace {

// These texts are given to the buttons and also compared with the incoming command in OnCommand,
// so both places must use the same constants.
constexpr const char* kSend = "Send";
constexpr const char* kClose = "Close";
constexpr int32_t kLineWidth = 262;
constexpr int32_t kPanelHeight = 92;
constexpr int32_t kMeasureHeight = 4096;

// A line of the history. The text may come from the other player: the markup state it
// leaves (bold, italic) is reset after it, so it never reaches other texts.
class ChatLine : public GUILabel {
public:
    ChatLine() : GUILabel(0, 0, kLineWidth, 15, "") {}
    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override
    {
        const int32_t drawn = GUILabel::Draw(device, scene, clip);
        MarkupState() = GUIMarkupState{};
        return drawn;
    }
};

} // namespace

CMyrrowenChat::CMyrrowenChat(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 300, 150, kName)
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    SetPosition(w - 308, h - 158);

    m_history = new CMyrrowenPanel(scene, 20, 20, kLineWidth, kPanelHeight, "CHATHISTORY");
    m_history->SetCaptionVisible(false);
    m_history->SetBackgroundVisible(true);
    m_history->SetBorderVisible(true);
    m_history->SetAutoLayout(true);
    m_history->SetScrollVertical(true);
    m_history->SetSpacingX(0);
    m_history->SetSpacingY(0);
    m_history->SetMargins(4, 4, 4, 4);
    m_history->Show();
    AddChild(m_history);

    GUIWindow* row = MakeRow(20, 115, kLineWidth, 20);
    row->SetAutoLayout(true);
    row->SetSpacingX(0);
    row->SetSpacingY(0);
    // The box and the two buttons fill the row exactly: 192 + 32 + 38 = 262, with no spacing
    // between them.
    m_input = MakeTextBox(scene, 0, 0, 192, 15, "", 9, 13, 7);
    row->AddChild(m_input);
    row->AddChild(MakeNetworkButton(scene, this, kSend, 0, 0, 32, 15, 9, 13, 7));
    row->AddChild(MakeNetworkButton(scene, this, kClose, 0, 0, 38, 15, 9, 13, 7));
    row->ArrangeChildren();
    AddChild(row);
}

CMyrrowenChat::~CMyrrowenChat()
{
    // The lines belong to m_pool, so the panel lets go of them first and holds no deleted label
    // when DeleteControls runs.
    m_history->ClearChildren();
    for (GUILabel* line : m_pool)
        delete line;
    ForgetTextBox(m_scene, m_input);
    DeleteControls(this);
}

std::string CMyrrowenChat::ChatText(const std::string& typed)
{
    // Only leading # signs are dropped: "##hi" becomes "hi" and "a#b" stays as it is. A text of
    // nothing but # signs becomes empty, and SendInput then shows and sends nothing.
    const std::size_t first = typed.find_first_not_of('#');
    return first == std::string::npos ? std::string() : typed.substr(first);
}

std::vector<std::string> CMyrrowenChat::GetLines() const
{
    std::vector<std::string> lines;
    for (const GUILabel* line : m_shown)
        lines.push_back(line->GetText());
    return lines;
}

void CMyrrowenChat::AddLine(const std::string& text, uint32_t color)
{
    if (!m_visible)
        OpenForTyping(m_scene);
    GUILabel* line = nullptr;
    if (m_shown.size() >= kMaxLines) {
        line = m_shown.front();
        m_shown.erase(m_shown.begin());
    } else if (m_pool.size() > m_shown.size()) {
        // Below the limit, m_shown always holds the first labels of the pool, so the one at index
        // m_shown.size() is free. After a clear and one new line, for example, m_shown holds label
        // 0 and the next line takes label 1. At the limit the oldest label is reused, so the pool
        // never outgrows kMaxLines.
        line = m_pool[m_shown.size()];
    } else {
        line = new ChatLine();
        m_pool.push_back(line);
    }
    line->SetText(text.c_str());
    line->SetAlignment(9);
    line->SetTitleVisible(false);
    line->SetOpaque(false);
    line->SetHoverHighlight(false);
    line->SetWrap(true);
    line->SetTextColor(color);
    line->SetGlyphSize(9, 13);
    line->SetAdvance(7);
    // The height of the wrapped text is not known yet, so the label is first made very tall,
    // measured by a DrawText call without a device, and then cut to the height returned.
    line->SetSize(kLineWidth, kMeasureHeight);
    line->SetSize(kLineWidth, line->DrawText(nullptr, m_scene, nullptr));
    line->Show();
    m_shown.push_back(line);
    LayOutHistory();
}

void CMyrrowenChat::LayOutHistory()
{
    m_history->ClearChildren();
    for (GUILabel* line : m_shown)
        m_history->AddChild(line);
    m_history->SetScrollBarVisible(false);
    // The first pass measures the content without a scroll bar. Only content higher than 92 pixels
    // gets the bar, and then a second pass is needed to place the lines for the bar and the new
    // scroll position.
    const int32_t content = m_history->ArrangeChildren();
    if (content > kPanelHeight) {
        m_history->SetScrollBarVisible(true);
        m_history->ScrollToEnd();
        m_history->ArrangeChildren();
    }
}

void CMyrrowenChat::ClearHistory()
{
    for (GUILabel* line : m_shown) {
        line->Hide();
        line->SetHovered(false);
        line->SetParent(nullptr);
    }
    m_shown.clear();
    m_history->ClearChildren();
    m_history->SetScrollBarVisible(false);
}

void CMyrrowenChat::SendInput(qimScene* scene)
{
    if (scene && scene->GetKeyTracker())
        scene->GetKeyTracker()->Reset();
    const std::string text = ChatText(m_input->GetCaption());
    if (!text.empty()) {
        // The player's own line is shown before it is sent and stays in the history if sending
        // fails; the failure goes only to the log.
        AddLine(text, kOwnColor);
        CMyrrowenNetwork* network = m_network ? m_network : GameNetwork(scene);
        // The line is text, never a format.
        if (!network || network->Send("%s", text.c_str()) != CMyrrowenNetwork::kOk)
            LogMessage(GameLog(scene), "Err: %s", network ? network->GetErrorText().c_str() : "no network");
    }
    m_input->SetCaption("");
    m_input->BeginEdit();
}

void CMyrrowenChat::OpenForTyping(qimScene* scene)
{
    Open(scene);
    if (scene && scene->GetGUIManager())
        scene->GetGUIManager()->BringWindowToFront(this);
    // Keys pressed before the window opened (the T that opened it) are not taken again.
    if (scene && scene->GetKeyTracker())
        scene->GetKeyTracker()->Reset();
    m_input->BeginEdit();
}

void CMyrrowenChat::Close(qimScene* scene)
{
    // A hidden box must not go on taking the keys.
    m_input->CancelEdit();
    CMyrrowenWindow::Close(scene);
    // What was typed into the chat (a 't' among it) does not reopen it.
    if (scene && scene->GetKeyTracker())
        scene->GetKeyTracker()->Reset();
}

void CMyrrowenChat::Update(qimScene* scene)
{
    CComboTracker* keys = scene ? scene->GetKeyTracker() : nullptr;
    if (!m_visible && keys && scene->GetCurrentLevel() && !scene->IsPaused() &&
        keys->GetStatus(static_cast<uint32_t>('T') | (CComboTracker::kStateReleased << 8))) {
        // Opening by key starts with an empty box, while a line arriving through AddLine opens the
        // window and leaves the box's text alone.
        m_input->SetCaption("");
        OpenForTyping(scene);
    }
    CMyrrowenWindow::Update(scene);
}

int32_t CMyrrowenChat::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    const int32_t drawn = CMyrrowenWindow::Draw(device, scene, clip);
    if (!drawn)
        return drawn;
    DrawShadowedTitle(device, scene, "Chat", clip);
    return drawn;
}

bool CMyrrowenChat::OnCommand(qimScene* scene, const GUIEvent& event)
{
    if (IsCommand(event, kClose)) {
        Close(scene);
    } else if (m_visible && event.sender == m_input && event.code == 1) {
        // A click into the box starts editing again. This and sending need a visible window, while
        // the close command is accepted in either state.
        m_input->BeginEdit();
    } else if (m_visible && (IsCommand(event, kSend) ||
                             (event.sender == m_input && event.code == CMyrrowenEditBox::kEventEditDone))) {
        SendInput(scene);
    }
    return CMyrrowenWindow::OnCommand(scene, event);
}
