#pragma once
#include <cstdint>
#include <vector>

#include "scene/SceneObject.h"

class CMyrrowenBoard;
class CMyrrowenFigure;
class CParticleSource;
class qimTexture;

// The board's side that talks to the player: the selected square with its two selection
// effects, the legal targets of the selected figure drawn as highlighted squares, the
// turn and check announcements, and the player's square clicks turned into moves.
//
// It works in the frame of a board at the origin with squares of 100 units: square
// (file, rank) covers x 100 file - 800 .. 100 file - 700 and z 100 rank .. 100 rank + 100,
// whatever the board's own origin and size.
class CMyrrowenPresenter {
public:
    struct Square {
        int32_t file = 0;
        int32_t rank = 0;
    };

    // The selection effects in the current level, the "Board" texture.
    explicit CMyrrowenPresenter(qimScene* scene);
    // The selection effects leave their level.
    virtual ~CMyrrowenPresenter();

    CMyrrowenPresenter(const CMyrrowenPresenter&) = delete;
    CMyrrowenPresenter& operator=(const CMyrrowenPresenter&) = delete;

    virtual bool ReservedOp(qimScene* /*scene*/, void* /*argument*/) { return true; }
    // Effects over the selected square; one announcement and one game-over test per
    // change of the side to move, once the figures rest. False while paused.
    virtual bool Update(qimScene* scene);
    // Two triangles per highlighted square; 1.
    virtual int32_t DrawHighlights(gfx::Device* device, qimScene* scene);

    void SetBoard(CMyrrowenBoard* board) { m_board = board; }
    CMyrrowenBoard* GetBoard() const { return m_board; }

    // Whether the player at this machine may move now: not while the figures move or the
    // computer thinks, not in automatic battle, dark only in the two-player modes, and
    // in network play only on this peer's turn.
    static bool IsMoveAllowed(const CMyrrowenBoard& board);
    // The side argument is 1 when dark is to move, else 0.
    bool SelectSquare(qimScene* scene, CMyrrowenBoard* board, int32_t file, int32_t rank, int32_t side);
    // The player's move; true when the move was made.
    bool MoveFigureTo(qimScene* scene, CMyrrowenBoard* board, CMyrrowenFigure* figure, int32_t file, int32_t rank);
    bool MoveSelectedFigure(qimScene* scene, CMyrrowenBoard* board, int32_t file, int32_t rank, int32_t side);
    // A left click on a square, on the 3D board or the 2D one: a highlighted target of the
    // selected figure moves it there, any other square is selected.
    bool ClickSquare(qimScene* scene, CMyrrowenBoard* board, int32_t file, int32_t rank, int32_t side);
    bool IsHighlighted(int32_t file, int32_t rank) const;

    // The target of a move becomes the selection, without highlights.
    void SelectTarget(int32_t file, int32_t rank);
    // The next side to move is announced, whichever it is (a loaded game).
    void ResetTurnText() { m_turnText = -1; }
    // A new game: no selection, no highlights, the first turn announced.
    void Reset()
    {
        m_selected = {};
        m_highlights.clear();
        m_turnText = -1;
    }

    int32_t GetSelectedFile() const { return m_selected.file; }
    int32_t GetSelectedRank() const { return m_selected.rank; }
    const std::vector<Square>& GetHighlights() const { return m_highlights; }
    int32_t GetTurnTextState() const { return m_turnText; }
    qimTexture* GetBoardTexture() const { return m_boardTexture; }
    // The two selection effects while they are alive, else null.
    CParticleSource* GetSelectionEffect(int32_t index) const;

private:
    void AnnounceWhite(qimScene* scene);
    void AnnounceDark(qimScene* scene);

    qimScene* m_scene = nullptr;
    Square m_selected;
    std::vector<Square> m_highlights;
    int32_t m_turnText = -1; // 0 white's turn shown, 1 dark's
    qimTexture* m_boardTexture = nullptr;
    CMyrrowenBoard* m_board = nullptr;
    uint32_t m_effects[2] = {}; // object handles
};
