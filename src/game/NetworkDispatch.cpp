#include "game/NetworkDispatch.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "core/Log.h"
#include "game/BoardWindowLink.h"
#include "game/ChessBoard.h"
#include "game/ChessFigure.h"
#include "game/GameMessages.h"
#include "game/GameStatusWindow.h"
#include "game/Localization.h"
#include "game/MyrrowenNetwork.h"
#include "game/NetworkWindowLinks.h"
#include "game/NewGameWindow.h"
#include "game/QuickStart.h"
#include "game/SaveGameWindow.h"
#include "gui/GUIManager.h"
#include "scene/LoadedLevel.h"
#include "scene/Scene.h"

namespace {

template <class T>
T* FindWindowAs(qimScene* scene, const char* name)
{
    // Top-level windows only: a control named by typed or received text is never taken.
    return dynamic_cast<T*>(FindOwnTopWindow(scene, name));
}

// A received text for the log: control characters shown as '?', never a format.
std::string Printable(const std::string& text)
{
    std::string out = text.substr(0, 80);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

void Refuse(CMyrrowenNetwork& network, const std::string& line, const char* why)
{
    network.LogPeerLine("Network: '" + Printable(line) + "' refused: " + why);
}

// A whole decimal number within 0..9.
bool ParseArenaIndex(const std::string& text, int32_t& index)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, index);
    return error == std::errc() && end == last && first != last && index >= 0 && index <= 9;
}

void HideErrorMessage(qimScene* scene)
{
    if (auto* box = FindWindowAs<CNetworkErrorLink>(scene, "CMyrrowenErrorMessage"))
        box->HideErrorMessage(scene);
}

void StartNetworkGame(qimScene* scene, CMyrrowenNetwork& network, int32_t arena, bool joined)
{
    auto* newGame = FindWindowAs<CMyrrowenNewGame>(scene, CMyrrowenNewGame::kName);
    if (!newGame) {
        LogMessage(GameLog(scene), "Network: no new-game window to start arena %d", arena);
        return;
    }
    newGame->SetJoinedSession(joined);
    if (newGame->PrepareStart(scene, arena, CMyrrowenBoard::kNetwork, false))
        network.SetGameStarted(true);
}

void OnJoined(qimScene* scene, CMyrrowenNetwork& network, const std::string& line)
{
    if (!network.IsHost() || network.IsGameStarted())
        return Refuse(network, line, "not hosting a session that waits for a player");
    HideErrorMessage(scene);
    const int32_t arena = network.GetHostedArena();
    network.Send("#MAP %d", static_cast<int>(arena));
    network.Send("#OPPONENT %s", network.GetPlayerName().c_str());
    StartNetworkGame(scene, network, arena, false);
}

void OnMap(qimScene* scene, CMyrrowenNetwork& network, const std::string& line, const std::string& argument)
{
    if (network.IsHost())
        return Refuse(network, line, "the host chooses the arena");
    if (network.IsGameStarted())
        return Refuse(network, line, "the game has started");
    int32_t arena = 0;
    if (!ParseArenaIndex(argument, arena))
        return Refuse(network, line, "no arena 0..9");
    StartNetworkGame(scene, network, arena, true);
}

// True when the session ended here: its connection is closed too, so a peer that sends
// "#TERMINATE" itself cannot leave the game ended and the connection open.
bool OnTerminate(qimScene* scene, CMyrrowenNetwork& network)
{
    if (!scene->GetCurrentLevel())
        return false;
    const std::string text = Localize("Session terminated. Connection lost.");
    LogText(GameLog(scene), text.c_str());
    // A piece asked for the ended game is asked no more, as when the game is left.
    if (CBoardWindowLink* promote = FindBoardWindow(scene, "PromoteWindow"))
        promote->LinkBoard(nullptr);
    if (auto* box = FindWindowAs<CNetworkErrorLink>(scene, "CMyrrowenErrorMessage"))
        box->ShowErrorMessage(scene, text, Localize("Ok"), true);
    network.Reset();
    return true;
}

// Whether this session's arena is still on its way (level switch or board set-up): the
// peer may already move, and its move waits for the board.
bool IsNetworkStartUnderway(qimScene* scene, const CMyrrowenNetwork& network)
{
    if (!network.IsGameStarted())
        return false;
    auto* newGame = FindWindowAs<CMyrrowenNewGame>(scene, CMyrrowenNewGame::kName);
    if (!newGame)
        return false;
    const CGameStart& start = newGame->GetGameStart();
    return start.IsPending() || start.IsLevelStarted();
}

// The peer's move; false to hold it for a later frame.
bool OnMove(qimScene* scene, CMyrrowenNetwork& network, const std::string& line, const std::string& move)
{
    if (!IsLongAlgebraicMove(move))
        return Refuse(network, line, "not a move"), true;
    if (IsNetworkStartUnderway(scene, network))
        return false;
    CMyrrowenBoard* board = FindLevelBoard(scene);
    if (!board)
        return Refuse(network, line, "no game is running"), true;
    if (board->GetGameMode() != CMyrrowenBoard::kNetwork)
        return Refuse(network, line, "not a network game"), true;
    if (!board->AreFiguresIdle())
        return false;
    // The host plays white: the peer's moves are dark's on the host and white's on the joiner.
    const bool peerWhite = !board->IsNetworkHost();
    if (board->IsWhiteToMove() != peerWhite)
        return Refuse(network, line, "not the peer's turn"), true;
    CMyrrowenFigure* figure = board->FindFigureAtSquareName(move.substr(0, 2));
    if (!figure)
        return Refuse(network, line, "no figure on its square"), true;
    if (figure->GetSide() != (peerWhite ? 0 : 1))
        return Refuse(network, line, "not the peer's figure"), true;
    // Refused here, through the peer's log throttle, before the board would log it.
    if (board->IsGameOver())
        return Refuse(network, line, "the game is over"), true;
    if (!board->IsLegalMoveText(move))
        return Refuse(network, line, "not a legal move"), true;
    board->SetPromotionChoiceAllowed(false);
    const bool played = board->ExecuteMove(figure, move, true);
    if (played)
        board->SetWhiteToMove(!board->IsWhiteToMove());
    board->SetPromotionChoiceAllowed(true);
    if (!played)
        Refuse(network, line, "not a legal move");
    if (CBoardWindowLink* window = FindBoardWindow(scene, "ChessBoard"))
        window->RebuildFigureIcons();
    return true;
}

enum class LineResult { kDone, kHold, kSessionEnded };

bool IsChatLine(const std::string& line)
{
    return !line.empty() && line[0] != '#';
}

// showChat false: a chat line that the lines after it in this frame push out of the
// history at once; it is not laid out in the window for nothing.
LineResult HandleLine(qimScene* scene, CMyrrowenNetwork& network, const std::string& line, bool showChat)
{
    if (line.empty())
        return LineResult::kDone;
    if (line[0] != '#') {
        const std::string text = line.substr(0, kMaxDispatchedLine);
        auto* chat = showChat ? FindWindowAs<CNetworkChatLink>(scene, "Chat") : nullptr;
        if (chat)
            chat->AddLine(text, CNetworkChatLink::kPeerColor);
        network.LogPeerLine("Chat: " + Printable(text));
        return LineResult::kDone;
    }
    NetworkCommand command;
    if (!SplitNetworkCommand(line, command)) {
        Refuse(network, line, "longer than 255 characters");
        return LineResult::kDone;
    }
    const std::string& name = command.command;
    if (name == "DARKTIME" || name == "WHITETIME") {
        auto* status = FindWindowAs<CMyrrowenGameStatus>(scene, "Game Status");
        std::string why = "no game status window";
        if (!status || !status->ReceiveClockLine("#" + name + " " + command.argument, why))
            Refuse(network, line, why.c_str());
    } else if (name == "JOINED") {
        OnJoined(scene, network, line);
    } else if (name == "MAP") {
        OnMap(scene, network, line, command.argument);
    } else if (name == "TERMINATE") {
        if (OnTerminate(scene, network))
            return LineResult::kSessionEnded;
    } else if (name == "OPPONENT") {
        // Nothing: the windows show the name the player typed.
    } else {
        return OnMove(scene, network, line, line.substr(1)) ? LineResult::kDone : LineResult::kHold;
    }
    return LineResult::kDone;
}

} // namespace

bool SplitNetworkCommand(const std::string& line, NetworkCommand& out)
{
    if (line.empty() || line[0] != '#' || line.size() > kMaxDispatchedLine)
        return false;
    const std::size_t blank = line.find(' ');
    out.command = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    out.argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    for (char& c : out.command)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

CMyrrowenBoard* FindLevelBoard(qimScene* scene)
{
    CLoadedLevel* level = scene ? scene->GetCurrentLevel() : nullptr;
    if (!level)
        return nullptr;
    for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
        CSceneObject* object = level->GetObject(i);
        if (object && object->GetClassId() == kClassChessBoard)
            return dynamic_cast<CMyrrowenBoard*>(object);
    }
    return nullptr;
}

void LinkNetworkPeer(qimScene* scene, CMyrrowenNetwork& network)
{
    auto send = [&network](const std::string& line) { network.Send("%s", line.c_str()); };
    if (auto* status = FindWindowAs<CMyrrowenGameStatus>(scene, "Game Status"))
        status->SetNetworkSender(send);
    // Only while in a session: a board keeps its side once the other player has left.
    if (!network.IsHost() && !network.HasRemotePlayer())
        return;
    CMyrrowenBoard* board = FindLevelBoard(scene);
    if (board && board->GetGameMode() == CMyrrowenBoard::kNetwork)
        board->SetNetworkPeer(network.IsHost(), send);
}

void DispatchNetworkLines(qimScene* scene, CMyrrowenNetwork& network)
{
    if (!scene)
        return;
    LinkNetworkPeer(scene, network);
    network.ReportHeldBackLines();
    std::vector<std::string> held;
    const std::vector<std::string> lines = network.TakeMessages();
    const auto chatLines = static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), IsChatLine));
    std::size_t unseen = chatLines > CNetworkChatLink::kHistoryLines ? chatLines - CNetworkChatLink::kHistoryLines : 0;
    for (const std::string& line : lines) {
        bool showChat = true;
        if (unseen > 0 && IsChatLine(line)) {
            showChat = false;
            --unseen;
        }
        const LineResult result = HandleLine(scene, network, line, showChat);
        if (result == LineResult::kSessionEnded)
            return; // what the ended session sent after it goes with it
        if (result == LineResult::kHold)
            held.push_back(line);
    }
    if (!held.empty())
        network.PutBackMessages(held);
}
