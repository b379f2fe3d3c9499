#pragma once
#include <cstdint>
#include <string>

#include "chess/ChessTypes.h"
#include "game/BoardWindowLink.h"
#include "game/MyrrowenWindow.h"

// "PromoteWindow": a player's pawn move to the last rank waits here, with the scene
// paused, until the player picks the piece; the pick completes the move on the board,
// resumes the scene and, in a network game, sends the completed move to the peer.
class CMyrrowenPromote : public CMyrrowenWindow, public CBoardWindowLink {
public:
    // The waiting move (from-square and to-square) and its promotion letter.
    static constexpr std::size_t kMaxMoveText = 5;

    explicit CMyrrowenPromote(qimScene* scene);
    ~CMyrrowenPromote() override;

    // Takes the waiting move; a text that leaves no room for the letter is refused (one
    // log line) and nothing waits. Null board: nothing waits.
    bool SetPendingMove(CMyrrowenBoard* board, CMyrrowenFigure* figure, const std::string& text,
                        const ChessMove* move);
    bool BeginPromotion(CMyrrowenBoard* board, CMyrrowenFigure* figure, const std::string& text,
                        const ChessMove& move) override;

    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    // The board of the waiting move. Linking any other board (none: the game is gone or
    // left) drops the waiting move and closes the window, so no click can act on it.
    void LinkBoard(CMyrrowenBoard* board) override;
    CMyrrowenBoard* GetLinkedBoard() const override { return m_board; }

    bool HasPendingMove() const { return m_board != nullptr; }
    const std::string& GetMoveText() const { return m_text; }
    const ChessMove& GetMove() const { return m_move; }

private:
    void AddPieceButton(qimScene* scene, GUIWindow* row, const char* name, const char* texture);
    // Completes the waiting move with the piece.
    void Choose(qimScene* scene, int32_t piece, char letter);
    // Drops the waiting move; an open window closes and the scene resumes.
    void Cancel(qimScene* scene);

    CMyrrowenBoard* m_board = nullptr;
    CMyrrowenFigure* m_figure = nullptr;
    std::string m_text;
    ChessMove m_move;
};
