/*
 * Keeps and shows the two players' clocks and the list of moves played. Update adds the frame time
 * through AdvanceClocks, then writes both times into their labels. In a network game a peer counts
 * its own side and passes the time to m_sender as a text line when the whole second changes; the
 * other side's time arrives through ReceiveClockLine, which parses, and ReceivePeerClock, which
 * checks and stores. The move list is separate from the clocks: RebuildMoveList empties the panel
 * and fills it again from g_chessPosition's history, one AddMoveRow per pair of moves.
 */
#include "game/GameStatusWindow.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "chess/ChessPosition.h"
#include "core/Log.h"
#include "game/ChessBoard.h"
#include "game/Localization.h"
#include "game/MyrrowenPanel.h"
#include "gui/GUIDraw.h"
#include "gui/GUILabel.h"
#include "platform/gfx/Device.h"
#include "scene/Scene.h"

namespace {

constexpr const char* kTitle = "Game Status";
constexpr const char* kWhiteKey = "#WHITETIME";
constexpr const char* kDarkKey = "#DARKTIME";

GUILabel* ClockLabel(int32_t w, const std::string& text)
{
    return MakePlainLabel(0, 0, w, 17, text, 9, 12, 15, 10);
}

GUILabel* RowLabel(int32_t x, int32_t w, const std::string& text, uint32_t colour)
{
    return MakePlainLabel(x, 0, w, 15, text, 9, 9, 13, 7, colour);
}

} // namespace

CMyrrowenGameStatus::CMyrrowenGameStatus(qimScene* scene) : CMyrrowenWindow(scene, 0, 0, 200, 256, kTitle)
{
    int32_t w = 0, h = 0;
    ViewportSize(scene, w, h);
    // With a height of 256 this leaves 8 pixels below the window: a viewport 1080 high gives y 816
    // and a lower edge at 1072.
    SetPosition(8, h - 264);
    SetAutoLayout(true);
    SetMargins(16, 0, 16, 0);
    SetSpacingX(kSpacing);
    SetSpacingY(kSpacing);

    AddChild(AddClockRow("Dark:", 190, 100, m_darkLabel));

    m_moves = new CMyrrowenPanel(scene, 0, 0, 160, 165, "MOVESLIST");
    m_moves->SetCaptionVisible(false);
    m_moves->SetBackgroundColor(0);
    m_moves->SetBacking(kMoveListBacking);
    m_moves->SetBackgroundVisible(true);
    m_moves->SetBorderVisible(true);
    m_moves->SetBorderStyle(0);
    m_moves->SetAutoLayout(true);
    m_moves->SetScrollVertical(true);
    m_moves->SetSpacingX(0);
    m_moves->SetSpacingY(0);
    m_moves->SetMargins(4, 4, 4, 4);
    m_moves->Show();
    AddChild(m_moves);

    AddChild(AddClockRow("White:", 210, 90, m_whiteLabel));
}

CMyrrowenGameStatus::~CMyrrowenGameStatus()
{
    // The list's rows are inside the panel, which DeleteControls does not open.
    if (m_moves)
        DeleteControls(m_moves);
    DeleteControls(this);
}

// clock hands back the label inside the returned row, the one Update rewrites; the placeholder
// text stands until then.
GUIWindow* CMyrrowenGameStatus::AddClockRow(const char* caption, int32_t rowWidth, int32_t clockWidth,
                                            GUILabel*& clock)
{
    GUIWindow* row = MakeRow(0, 0, rowWidth, 20);
    row->SetAutoLayout(true);
    row->AddChild(ClockLabel(80, Localize(caption)));
    clock = ClockLabel(clockWidth, "##:##");
    row->AddChild(clock);
    return row;
}

void CMyrrowenGameStatus::FormatClock(float seconds, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    // Clocks are checked where they come in; this only keeps the conversions defined.
    if (!std::isfinite(seconds) || seconds < 0.0f)
        seconds = 0.0f;
    if (seconds > 1.0e9f)
        seconds = 1.0e9f;
    // 3725 seconds gives 1 hour, 62 minutes and 5 seconds; minutes are the total, so the long form
    // takes 62 % 60 and prints " 1:02:05". 75 seconds prints "01:15".
    const auto hours = static_cast<int32_t>(seconds * 0.00027777778f);
    const auto minutes = static_cast<int32_t>(seconds * 0.016666668f);
    const int32_t secs = static_cast<int32_t>(seconds) % 60;
    if (hours == 0)
        std::snprintf(buffer, size, "%02d:%02d", minutes, secs);
    else
        std::snprintf(buffer, size, "% 2d:%02d:%02d", hours, minutes % 60, secs);
}

std::string CMyrrowenGameStatus::FormatClock(float seconds)
{
    char text[32];
    FormatClock(seconds, text, sizeof text);
    return text;
}

CMyrrowenPanel* CMyrrowenGameStatus::GetMoveList()
{
    return m_moves;
}

void CMyrrowenGameStatus::RebuildMoveList(qimScene* scene)
{
    CMyrrowenPanel* list = m_moves;
    if (!list)
        return;
    DeleteControls(list);
    const auto& history = g_chessPosition.History();
    const uint32_t n = history.Count();
    // Stops at a terminator or after 8 characters, so a text that fills its field without a
    // terminator is not read past.
    auto text = [&history](uint32_t i) { return std::string(history[i].text, strnlen(history[i].text, 8)); };
    // The history counts single moves, white's first: five of them give rows 1 to 3, and the third
    // has an empty dark text because i + 1 is 5.
    for (uint32_t i = 0; i < n; i += 2) {
        char number[16];
        std::snprintf(number, sizeof number, "%3d.", static_cast<int32_t>(i / 2 + 1));
        AddMoveRow(scene, list, number, text(i), i + 1 < n ? text(i + 1) : std::string());
    }
    // AddMoveRow settles the scroll bar and layout as it goes; with no rows that has to happen
    // here.
    if (n == 0) {
        list->SetScrollBarVisible(false);
        list->ArrangeChildren();
    }
}

void CMyrrowenGameStatus::AddMoveRow(qimScene* /*scene*/, CMyrrowenPanel* list, const std::string& number,
                                     const std::string& white, const std::string& dark)
{
    if (!list)
        return;
    GUIWindow* row = MakeRow(0, 0, 160, 16);
    if (!number.empty())
        row->AddChild(RowLabel(0, 35, number, 0xffffffffu));
    if (!white.empty())
        row->AddChild(RowLabel(35, 62, white, kWhiteMoveColour));
    if (!dark.empty())
        row->AddChild(RowLabel(96, 63, dark, kDarkMoveColour));
    list->AddChild(row);
    list->ScrollToEnd();
    // The height of the content is known after arranging, so the bar is decided here; once it
    // shows, the list is scrolled and arranged a second time.
    const int32_t content = list->ArrangeChildren();
    if (list->H() < content) {
        list->SetScrollBarVisible(true);
        list->ScrollToEnd();
        list->ArrangeChildren();
    } else {
        list->SetScrollBarVisible(false);
    }
}

// True when the clock enters another whole second: 12.9 plus 0.2 gives 13.1 and true, a further
// 0.2 gives 13.3 and false. This keeps the lines sent to the peer to about one a second.
bool CMyrrowenGameStatus::Tick(float& clock, float dt)
{
    const float before = clock;
    clock += dt;
    return std::trunc(clock) != std::trunc(before);
}

void CMyrrowenGameStatus::Send(const char* key, float seconds)
{
    if (!m_sender)
        return;
    char line[64];
    std::snprintf(line, sizeof line, "%s %.3f", key, static_cast<double>(seconds));
    m_sender(line);
}

void CMyrrowenGameStatus::AdvanceClocks(qimScene* scene, float dt)
{
    // Paused, or the game is over: the clocks stand.
    if (!m_board || (scene && scene->IsPaused()) || m_board->IsGameOver())
        return;
    const bool white = m_board->IsWhiteToMove();
    if (m_board->GetGameMode() == CMyrrowenBoard::kNetwork) {
        if (!m_board->AreFiguresIdle())
            return;
        // Each peer runs its own side's clock; the other comes from the peer.
        const bool host = m_board->IsNetworkHost();
        // White's turn on the joining peer, or dark's on the host, matches neither branch: that
        // clock moves when the peer's line arrives.
        if (white && host) {
            if (Tick(m_whiteTime, dt))
                Send(kWhiteKey, m_whiteTime);
        } else if (!white && !host) {
            if (Tick(m_darkTime, dt))
                Send(kDarkKey, m_darkTime);
        }
        return;
    }
    // Figures walking or fighting stop the clocks; the computer's thinking does not.
    if (m_board->AreFiguresIdle() || m_board->IsAiBusy())
        (white ? m_whiteTime : m_darkTime) += dt;
}

bool CMyrrowenGameStatus::ReceivePeerClock(bool whiteClock, double seconds, std::string& why)
{
    if (!m_board || m_board->GetGameMode() != CMyrrowenBoard::kNetwork) {
        why = "outside a network game";
        return false;
    }
    // The hosting peer plays white, so its peer sends dark's clock, and the other way round.
    if (whiteClock == m_board->IsNetworkHost()) {
        why = "it is this peer's own clock";
        return false;
    }
    // Also stops the "inf" and "nan" that from_chars accepts as numbers.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kMaxPeerClock) {
        why = "not a clock value";
        return false;
    }
    (whiteClock ? m_whiteTime : m_darkTime) = static_cast<float>(seconds);
    return true;
}

bool CMyrrowenGameStatus::ReceiveClockLine(const std::string& line, std::string& why)
{
    for (const char* key : {kWhiteKey, kDarkKey}) {
        const std::size_t length = std::strlen(key);
        // The space right after the key is required, so a longer word that begins with the key
        // does not match.
        if (line.compare(0, length, key) != 0 || line.size() <= length || line[length] != ' ')
            continue;
        const char* first = line.c_str() + length;
        const char* last = line.c_str() + line.size();
        while (first < last && *first == ' ')
            ++first;
        while (last > first && std::strchr(" \t\r\n", last[-1]))
            --last;
        double seconds = 0.0;
        // from_chars skips no leading blanks, hence the trimming, and end must reach last: "12.5x"
        // stops at the x and is refused.
        const auto [end, error] = std::from_chars(first, last, seconds);
        if (error != std::errc() || end != last || first == last)
            break;
        // Comparing pointers is enough, as key was copied from one of these two constants.
        return ReceivePeerClock(key == kWhiteKey, seconds, why);
    }
    why = "not a clock line";
    return false;
}

void CMyrrowenGameStatus::Update(qimScene* scene)
{
    if (scene)
        AdvanceClocks(scene, scene->GetFrameTime());
    if (m_whiteLabel)
        m_whiteLabel->SetText(FormatClock(m_whiteTime).c_str());
    if (m_darkLabel)
        m_darkLabel->SetText(FormatClock(m_darkTime).c_str());
    CMyrrowenWindow::Update(scene);
}

int32_t CMyrrowenGameStatus::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    const int32_t drawn = CMyrrowenWindow::Draw(device, scene, clip);
    if (!m_visible)
        return drawn;
    // Drawn last, over what the base class has just drawn.
    DrawShadowedTitle(device, scene, kTitle, clip);
    return drawn;
}
