#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chess/ChessTypes.h"
#include "chess/Position.h"
#include "core/Maths.h"
#include "scene/SceneObject.h"
#include "script/InputListener.h"

class CMyrrowenFigure;
class CMyrrowenPresenter;

// The chess board of an arena: it builds the 32 figures, turns moves into figure orders
// (walk, attack, castling, en passant, promotion), keeps the side to move, runs the
// computer's search on a worker thread and plays its move on the main thread, and ends
// the game. The figures belong to the level; the board only points to them.
//
// The worker searches a copy of the game's position taken when it is woken and hands
// back a move, which the main thread then plays into the process-wide rules: only the
// main thread reads or changes them. The search engine's settings are the worker's while
// it searches. Setting up a new game,
// setting the board up again, placing a loaded position and destroying the board first
// stop a running search and wait for the worker; a move of an earlier request is dropped.
class CMyrrowenBoard : public CSceneObject, public CInputListener {
public:
    // Game modes.
    enum Mode : int32_t { kSinglePlayer = 0, kAutomatic = 1, kTurnByTurn = 2, kNetwork = 3 };

    // Called on the main thread after the computer's move was carried out.
    using AiDoneCallback = void (*)(CMyrrowenFigure* figure, int32_t file, int32_t rank);
    // Sends a move text to the network peer ("#" and the text).
    using NetworkSender = std::function<void(const std::string& line)>;

    static constexpr std::size_t kMaxMoveText = 31;
    static constexpr int32_t kAiDelayMs = 500;

    struct FigureSet {
        std::array<CMyrrowenFigure*, 8> pawns{};
        std::array<CMyrrowenFigure*, 2> bishops{};
        std::array<CMyrrowenFigure*, 2> knights{};
        std::array<CMyrrowenFigure*, 2> rooks{};
        CMyrrowenFigure* queen = nullptr;
        CMyrrowenFigure* king = nullptr;
        std::vector<CMyrrowenFigure*> all; // in building order
    };

    CMyrrowenBoard(const Vec3& origin, float squareSize);
    ~CMyrrowenBoard() override;

    bool ReleaseDeviceObjects() override { return true; }
    bool CreateDeviceObjects(gfx::Device* /*device*/, qimScene* /*scene*/) override { return true; }
    // Figures (built anew when built before), console listener, presentation, windows.
    bool InitialUpdate(qimScene* scene, CLoadedLevel* level) override;
    bool Update(qimScene* scene) override;
    // The presentation's highlights; 1.
    int32_t Render(gfx::Device* device, qimScene* scene) override;

    void BuildFigures(qimScene* scene, const Vec3& origin, float squareSize);
    // Whether every figure can play: its model loaded and its script's update event
    // defined. False with the first figure that cannot, named in reason.
    bool CheckFigures(qimScene* scene, std::string& reason) const;
    // A new game: every figure on its start square, white to move, the start position.
    void ResetFigures();
    // Forgets the figure lists; figures of the set that are still alive leave their level.
    void ReleaseFigures();

    // Carries out a move text (from-square and to-square, an optional promotion letter;
    // standard notation; or the target square alone for the figure's own square). With a
    // move record the record is the move, else the text is checked against the rules. A
    // text that is not legal, longer than 31 characters, or that names a square without
    // a figure, changes nothing, logs one line and answers false. The figure that moves
    // is the one on the move's from-square.
    bool ExecuteMove(CMyrrowenFigure* figure, const std::string& text, bool playInRules,
                     const ChessMove* move = nullptr);
    // The figure's square name and the target's as the text; false off the board.
    bool MoveFigure(CMyrrowenFigure* figure, int32_t file, int32_t rank, bool playInRules,
                    const ChessMove* move = nullptr);

    void OnAiMoveReady(qimScene* scene);
    // Ends the game when the rules say it is over: the result for 10 seconds, the
    // tornado, the application's countdown. False while the game goes on.
    bool CheckGameOver(qimScene* scene);
    // The game has ended (its end sequence began): no move is taken, the clocks stand.
    bool IsGameOver() const { return m_gameOver; }
    // Whether the rules take this move text (long algebraic) now; logs nothing.
    bool IsLegalMoveText(const std::string& text) const;
    // After a game was replayed into the rules: figures killed and reanimated where the
    // position has pieces.
    void PlaceFiguresFromPosition(qimScene* scene);
    // Links the window "ChessBoard" to this board and has it rebuild its figure icons.
    void RelinkBoardWindow();
    // The log dump of the rules' position.
    void DumpBoardToLog(qimScene* scene) const;

    // The computer's move: armed here, started by Update once the figures are idle.
    void RequestAiMove(int32_t side, AiDoneCallback callback);
    void WakeAiThread();
    // Ends a running search and waits for the worker; a move it still delivers is
    // dropped, and an armed request is cleared. Call before any rules call made while
    // the worker might search (a new game, a replayed game).
    void StopAiSearch();
    void SetGameMode(int32_t mode);

    // Queries.
    bool IsWhiteToMove() const { return m_whiteToMove; }
    void SetWhiteToMove(bool white) { m_whiteToMove = white; }
    bool IsSideToMoveInCheck() const;
    bool AreFiguresIdle() const;
    bool WereFiguresIdle() const { return m_figuresIdle; }
    CMyrrowenFigure* FindFigureAt(int32_t file, int32_t rank) const;
    CMyrrowenFigure* FindFigureAtSquareName(const std::string& name) const;
    CMyrrowenFigure* FindUnusedFigure(int32_t kind, int32_t side) const;
    struct Square {
        int32_t file = 0;
        int32_t rank = 0;
        bool operator==(const Square& other) const { return file == other.file && rank == other.rank; }
    };
    void GetLegalTargets(CMyrrowenFigure* figure, std::vector<Square>& out) const;
    Vec3 SquareToWorld(int32_t file, int32_t rank) const;
    static void MoveToFileRank(const ChessMove& move, Square& from, Square& to);

    int32_t GetGameMode() const { return m_mode; }
    int32_t GetSkill(int32_t side) const { return side == 0 ? m_whiteSkill : m_darkSkill; }
    void SetPromotionChoiceAllowed(bool allowed) { m_promotionChoice = allowed; }
    bool IsPromotionChoiceAllowed() const { return m_promotionChoice; }
    const Vec3& GetOrigin() const { return m_origin; }
    float GetSquareSize() const { return m_squareSize; }
    const FigureSet& GetFigureSet(int32_t side) const { return m_sets[side == 0 ? 0 : 1]; }
    bool AreFiguresBuilt() const { return m_figuresBuilt; }
    CMyrrowenPresenter* GetPresenter() const { return m_presenter.get(); }
    qimScene* GetBoardScene() const { return m_scene; }

    // Network play: whether this peer hosts the session, and how move lines reach the
    // peer.
    void SetNetworkPeer(bool host, NetworkSender sender);
    bool IsNetworkHost() const { return m_networkHost; }
    // A line to the peer through the sender; nothing without one.
    void SendToPeer(const std::string& line) const
    {
        if (m_networkSender)
            m_networkSender(line);
    }

    // The hand-over's state, for the frame loop and tests.
    bool IsAiRequestArmed() const { return m_aiRequestArmed; }
    bool IsAiBusy() const;
    bool IsAiMoveReady() const;
    bool GetPlayAiMoveNextFrame() const { return m_playAiMoveNextFrame; }

private:
    struct AiRequest {
        int32_t side = 1;
        int32_t mode = 0;
        int32_t skill = 5;
        uint64_t generation = 0;
        chess::CBoardPosition position; // the game's position when the request was made
    };

    void AddFigure(qimScene* scene, CLoadedLevel* level, int32_t kind, int32_t side, int32_t index,
                   const char* name);
    void LinkWindows(qimScene* scene);
    void ShowGameText(const std::string& text, float seconds) const;
    void CarryOutCastling(CMyrrowenFigure* king, const ChessMove& move);
    void CarryOutEnPassant(CMyrrowenFigure* pawn, const Square& from, const Square& to);
    void MarkPromotion(CMyrrowenFigure* pawn, const ChessMove& move);
    bool LogRefusedMove(const std::string& text) const;

    // The worker.
    static void AiThreadProc(CMyrrowenBoard* board);
    void SignalAiMoveDone(const AiRequest& request, bool found, const ChessMove& move);
    // Takes the ready move of the current request, if any.
    bool TakeAiMove(ChessMove& move);

    qimScene* m_scene = nullptr;
    Vec3 m_origin;
    float m_squareSize = 100.0f;
    std::array<FigureSet, 2> m_sets;
    std::vector<uint32_t> m_figureHandles; // of the set built last
    bool m_figuresBuilt = false;
    bool m_whiteToMove = true;
    bool m_gameOver = false;
    bool m_figuresIdle = false;
    int32_t m_mode = kTurnByTurn;
    int32_t m_whiteSkill = 5;
    int32_t m_darkSkill = 5;
    bool m_promotionChoice = true;
    float m_automaticTimer = 1.0f;
    bool m_aiRequestArmed = false;
    int32_t m_aiSide = 1;
    AiDoneCallback m_aiCallback = nullptr;
    bool m_playAiMoveNextFrame = true;
    std::unique_ptr<CMyrrowenPresenter> m_presenter;
    bool m_networkHost = false;
    NetworkSender m_networkSender;

    // Shared with the worker, under m_aiLock.
    mutable std::mutex m_aiLock;
    std::condition_variable m_aiWake; // a request, a stop or the end
    std::condition_variable m_aiIdle; // the worker has finished a request
    bool m_aiSignalled = false;       // the auto-reset start event
    bool m_aiQuit = false;
    bool m_aiBusy = false;
    bool m_aiMoveReady = false;
    ChessMove m_aiMove;
    AiRequest m_aiRequest;
    uint64_t m_aiGeneration = 0; // a request of an older generation is dropped
    std::thread m_aiThread;
};

// The completion callback of single-player moves: gives the turn back to white on the
// board that armed the request.
void OnAiMoveDone(CMyrrowenFigure* figure, int32_t file, int32_t rank);
// The board OnAiMoveDone acts on (set when a player's move arms the request); a board
// clears it when it goes.
void SetAiMoveDoneBoard(CMyrrowenBoard* board);
CMyrrowenBoard* GetAiMoveDoneBoard();
