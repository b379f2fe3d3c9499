#pragma once
#include <cstdint>
#include <string>

#include "chess/ChessTypes.h"

class qimScene;
class GUIElement;
class CMyrrowenBoard;
class CMyrrowenFigure;

// What the board and its presentation ask of the game windows they find by name through
// the GUI manager ("ChessBoard", "Game Status", "PromoteWindow", "GameMenu", "DragTool").
// A window derives from it and serves the calls that concern it; the rest do nothing.
// A window that is missing, or that does not derive from it, is skipped.
class CBoardWindowLink {
public:
    virtual ~CBoardWindowLink() = default;

    // The board of the running game, written every frame by the board.
    virtual void LinkBoard(CMyrrowenBoard* /*board*/) {}
    virtual CMyrrowenBoard* GetLinkedBoard() const { return nullptr; }
    // The 2D board: figure icons from the 3D figures; a square marked for a while.
    virtual void RebuildFigureIcons() {}
    virtual void MarkSquare(int32_t /*file*/, int32_t /*rank*/, float /*seconds*/) {}
    // The status window: the move list from the rules' history; both clocks (seconds).
    virtual void RefreshMoveList() {}
    virtual void SetClocks(float /*whiteSeconds*/, float /*darkSeconds*/) {}
    // The promotion window: asks for the piece, then calls the board's ExecuteMove with
    // the move's piece set and the letter appended to the text (from-square and
    // to-square, four characters).
    virtual bool BeginPromotion(CMyrrowenBoard* /*board*/, CMyrrowenFigure* /*figure*/, const std::string& /*text*/,
                                const ChessMove& /*move*/)
    {
        return false;
    }
};

// The top-level window (or window inside one) of that name, or null.
GUIElement* FindGameWindow(qimScene* scene, const char* name);
// The same window as a board link; null when it is missing or serves no board calls.
CBoardWindowLink* FindBoardWindow(qimScene* scene, const char* name);
