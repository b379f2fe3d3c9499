#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class qimScene;
class CMyrrowenGUIFigure;

// The 32 figure icons of a window, hidden until used: 2 kings, 2 queens, 4 bishops,
// 4 knights, 4 rooks and 16 pawns, in that order, each with its kind's texture. The
// first eight pawns start in the white tint, the last eight in the dark one. A rebuild
// takes icons kind by kind in creation order; when a kind has none left (more queens
// than icons, say) the figure gets no icon. The window that holds the pool owns the
// icons.
class CFigureIconPool {
public:
    static constexpr size_t kCount = 32;

    CFigureIconPool() = default;
    CFigureIconPool(const CFigureIconPool&) = delete;
    CFigureIconPool& operator=(const CFigureIconPool&) = delete;

    void Make(qimScene* scene, bool draggable);
    // Every icon closed, without board or figure; the next Take starts from the first.
    void Reset(qimScene* scene);
    // The next free icon of a figure kind (CMyrrowenFigure::Kind), or null.
    CMyrrowenGUIFigure* Take(int32_t kind);
    const std::vector<CMyrrowenGUIFigure*>& Icons() const { return m_icons; }
    // Deletes the icons.
    void Delete();

    // The texture name of a kind ("GUIPawn" .. "GUIKing"); null for other numbers.
    static const char* TextureName(int32_t kind);

private:
    std::vector<CMyrrowenGUIFigure*> m_icons;
    std::array<size_t, 7> m_used{};
};
