/*
 * Creates a fixed stock of figure icons and hands them out by kind. The icons lie in one vector,
 * grouped by kind in the order of the table, so a kind's share is found by adding up the counts
 * before it. A use counter per kind marks the next free icon; resetting the counters makes the
 * same icons available again without creating new ones.
 */
#include "game/FigureIconPool.h"

#include "game/ChessFigure.h"
#include "game/MyrrowenGUIFigure.h"
#include "game/MyrrowenWindow.h"

namespace {

struct KindIcons {
    int32_t kind;
    size_t count;
};
// Creation order and counts.
constexpr KindIcons kKinds[] = {{CMyrrowenFigure::kKing, 2},   {CMyrrowenFigure::kQueen, 2},
                                {CMyrrowenFigure::kBishop, 4}, {CMyrrowenFigure::kKnight, 4},
                                {CMyrrowenFigure::kRook, 4},   {CMyrrowenFigure::kPawn, 16}};

// The first index and the count of a kind's icons; count 0 for an unknown kind.
void KindRange(int32_t kind, size_t& first, size_t& count)
{
    // For bishops the sum is 2 + 2 = 4, so their range is 4 to 7; pawns start at 16.
    first = 0;
    for (const KindIcons& k : kKinds) {
        if (k.kind == kind) {
            count = k.count;
            return;
        }
        first += k.count;
    }
    count = 0;
}

} // namespace

const char* CFigureIconPool::TextureName(int32_t kind)
{
    switch (kind) {
    case CMyrrowenFigure::kPawn: return "GUIPawn";
    case CMyrrowenFigure::kRook: return "GUIRook";
    case CMyrrowenFigure::kKnight: return "GUIKnight";
    case CMyrrowenFigure::kBishop: return "GUIBishop";
    case CMyrrowenFigure::kQueen: return "GUIQueen";
    case CMyrrowenFigure::kKing: return "GUIKing";
    default: return nullptr;
    }
}

void CFigureIconPool::Make(qimScene* scene, bool draggable)
{
    // Deleting first lets the pool be made again without leaking the earlier icons.
    Delete();
    for (const KindIcons& k : kKinds) {
        qimTexture* texture = LoadGuiTexture(scene, TextureName(k.kind));
        for (size_t i = 0; i < k.count; ++i) {
            auto* icon = new CMyrrowenGUIFigure(0, 0, 16, 16, "", texture);
            icon->SetDraggable(draggable);
            icon->SetEnabled(draggable);
            if (k.kind == CMyrrowenFigure::kPawn)
                icon->SetColor(i < 8 ? CMyrrowenGUIFigure::kWhiteTint : CMyrrowenGUIFigure::kDarkTint);
            icon->Hide();
            m_icons.push_back(icon);
        }
    }
    m_used.fill(0);
}

void CFigureIconPool::Reset(qimScene* scene)
{
    for (CMyrrowenGUIFigure* icon : m_icons) {
        icon->Close(scene);
        icon->SetFigure(nullptr);
        icon->SetBoard(nullptr);
    }
    m_used.fill(0);
}

CMyrrowenGUIFigure* CFigureIconPool::Take(int32_t kind)
{
    size_t first = 0, count = 0;
    KindRange(kind, first, count);
    // The zero count is tested first, because an unknown kind could index past the seven counters.
    // The last test covers a pool that has not been made yet.
    if (count == 0 || m_used[static_cast<size_t>(kind)] >= count || first + count > m_icons.size())
        return nullptr;
    return m_icons[first + m_used[static_cast<size_t>(kind)]++];
}

void CFigureIconPool::Delete()
{
    for (CMyrrowenGUIFigure* icon : m_icons)
        delete icon;
    m_icons.clear();
    m_used.fill(0);
}
