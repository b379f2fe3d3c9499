#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/BoundingBox.h"
#include "core/Maths.h"
#include "gui/GUIWindow.h"
#include "script/InputListener.h"

class CGrid;
class CLoadedLevel;
class CModelObject;
class CEditorPaletteItem;
class CEditorNameDialog;
class CEditorMapList;
class GUIButton;
class GUILabel;
class GUIRoundModelView;

// A named group of palette items; the items live in the level.
struct CEditorCategory {
    std::string name;
    std::vector<CEditorPaletteItem*> items;
    std::vector<uint32_t> handles; // the items' object ids
    int32_t current = -1;
};

// A list of (column, row) cells.
struct EditorCell {
    int32_t column = 0;
    int32_t row = 0;
    bool operator==(const EditorCell& o) const { return column == o.column && row == o.row; }
};

// The map editor's full-screen window, "EDITOR WINDOW": buttons, palette, the cursor
// object, a free camera above the floor grid and the save and load dialogs.
class CEditorWindow : public GUIWindow, public CInputListener {
public:
    // Ring views of the palette: a category shows at most this many items.
    static constexpr int32_t kRingViews = 10;
    // The height Activate gives every cell; the pick plane lies there.
    static constexpr float kBaseHeight = 500.0f;

    CEditorWindow(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name);
    ~CEditorWindow() override;

    // Finds the floor grid, places the camera above it and hides the game's GUI.
    void Activate(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h);
    bool IsDialogShown() override { return IsVisible(); }
    void Open(qimScene* scene) override;
    void Close(qimScene* scene) override;
    void Update(qimScene* scene) override;
    bool OnCommand(qimScene* scene, const GUIEvent& event) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    void OnLeftDown(int32_t x, int32_t y) override;
    void OnRightDown(int32_t x, int32_t y) override;
    void OnKeyDown(int32_t key, uint32_t repeat, uint32_t scan, bool extended) override;

    // Palette.
    void AddCategory(qimScene* scene, const char* name);
    void AddObjectInCategory(qimScene* scene, const char* category, const char* templateName);
    // -1 without a current category.
    int32_t RefreshPalette(qimScene* scene);
    CEditorPaletteItem* FindPaletteItemByTemplateName(const std::string& name) const;
    bool FindCategoryOfObject(const CModelObject* object, int32_t& category, int32_t& item) const;
    bool HasCurrentItem() const;
    CEditorPaletteItem* CurrentItem() const;

    // Editor map files and the scripts' commands: "Save", "Load", "Finalize" and "Fill".
    bool SaveMap(const std::string& name);
    bool LoadMap(const std::string& path);
    void ExecuteCommand(qimScene* scene, const char* text);
    // Every 4 x 4 block of cells at the height, occupied, with a copy of the first item of
    // the first category on its centre.
    void Fill(qimScene* scene, float height);

    // Placement and picking.
    bool ScreenToRay(qimScene* scene, float x, float y, Vec3& start, Vec3& end) const;
    bool IntersectPickPlane(const Vec3& start, const Vec3& end, Vec3& point) const;
    bool PickGroundPoint(qimScene* scene, Vec3& start, Vec3& end, Vec3& point) const;
    std::vector<EditorCell> CellsUnderBox(const Vec3& minimum, const Vec3& maximum) const;
    float MaxCellHeightUnderBox(const Vec3& minimum, const Vec3& maximum) const;
    void MarkCells(const Vec3& minimum, const Vec3& maximum, int32_t bits);
    void UnmarkCells(const Vec3& minimum, const Vec3& maximum, int32_t bits);
    void SnapToGrid(Vec3& position, Vec3& minimum, Vec3& maximum) const;
    // The world box of the template's box under the matrix, sorted.
    static BoundingBox WorldBox(const CModelObject* object, const Matrix4& matrix);
    static BoundingBox WorldBox(CModelObject* object);
    bool UpdateCursor(qimScene* scene, BoundingBox& box);
    void CheckPlacementBlocked(const BoundingBox& box);
    void RefreshCursor(qimScene* scene);
    CEditorPaletteItem* PlaceObject(qimScene* scene, CModelObject* source);
    // Places a copy of the cursor where it stands and marks its cells.
    CEditorPaletteItem* PlaceCursor(qimScene* scene);
    void PickUpObject(qimScene* scene);
    void RaiseCells();
    void LowerCells();
    void RotateCursor();
    float GroundHeightAt(const Vec3& point);
    void ClampCameraHeight();
    bool IsInsideEditArea(const Vec3& point) const;

    // State for the game and the tests.
    CGrid* GetGrid() const { return m_grid; }
    CEditorPaletteItem* GetCursor() const { return m_cursor; }
    const std::vector<CEditorPaletteItem*>& GetPlacedObjects() const { return m_placed; }
    const std::vector<std::unique_ptr<CEditorCategory>>& GetCategories() const { return m_categories; }
    int32_t GetCurrentCategory() const { return m_currentCategory; }
    void SetCurrentCategory(int32_t index) { m_currentCategory = index; }
    bool IsCursorPositioned() const { return m_cursorPositioned != 0; }
    bool IsPlaceable() const { return m_placeable != 0; }
    const BoundingBox& GetCursorBox() const { return m_cursorBox; }
    const Vec3& GetEye() const { return m_eye; }
    const Vec3& GetTarget() const { return m_target; }
    void SetCamera(const Vec3& eye, const Vec3& target)
    {
        m_eye = eye;
        m_target = target;
    }
    void SetPointer(float x, float y)
    {
        m_pointerX = x;
        m_pointerY = y;
    }
    CEditorNameDialog* GetSaveDialog() const { return m_saveDialog; }
    CEditorMapList* GetLoadDialog() const { return m_loadDialog; }
    GUIButton* GetSaveButton() const { return m_save; }
    GUIButton* GetLoadButton() const { return m_load; }
    GUIButton* GetPlayButton() const { return m_play; }
    GUIButton* GetNextButton() const { return m_next; }
    GUIButton* GetPreviousButton() const { return m_previous; }
    GUIRoundModelView* GetRingView(int32_t i) const { return m_ring[i]; }
    GUIRoundModelView* GetPreview() const { return m_preview; }
    GUILabel* GetCategoryLabel() const { return m_categoryLabel; }

private:
    void MoveCamera(qimScene* scene);
    void TurnCamera();
    // Takes every placed object out of the level and empties the list.
    void RemovePlacedObjects();
    // When the current level changed, forgets what belonged to the last one.
    void FollowLevel();
    // The ring views, the preview and the label show nothing.
    void ClearPaletteViews();
    void MakeCursor(qimScene* scene);
    // Drops the grid, cursor and palette items that are not in the level.
    void ForgetOtherLevels(CLoadedLevel* level);
    bool OnControl(int32_t x, int32_t y) const;
    void ResetCursorObject(const Matrix4& matrix);

    qimScene* m_scene = nullptr;
    CEditorNameDialog* m_saveDialog = nullptr; // owned by the GUI manager
    CEditorMapList* m_loadDialog = nullptr;    // owned by the GUI manager
    GUIButton* m_save = nullptr;
    GUIButton* m_load = nullptr;
    GUIButton* m_play = nullptr;
    GUIButton* m_next = nullptr;
    GUIButton* m_previous = nullptr;
    GUIRoundModelView* m_preview = nullptr;
    GUIRoundModelView* m_ring[kRingViews] = {};
    GUILabel* m_categoryLabel = nullptr;
    Vec3 m_rayStart, m_rayEnd, m_cursorPoint;
    CGrid* m_grid = nullptr;
    uint32_t m_gridHandle = 0;
    Vec3 m_origin;
    float m_cellSize = 0.0f;
    std::vector<std::unique_ptr<CEditorCategory>> m_categories;
    std::vector<CEditorPaletteItem*> m_placed; // they belong to the level
    CLoadedLevel* m_level = nullptr;           // the level the editor works in
    uint8_t m_cursorPositioned = 0;
    uint8_t m_placeable = 0;
    CEditorPaletteItem* m_cursor = nullptr; // owned by the level
    uint32_t m_cursorHandle = 0;
    BoundingBox m_cursorBox;
    int32_t m_currentCategory = -1;
    float m_pointerX = 0.0f, m_pointerY = 0.0f;
    int32_t m_columns = 0, m_rows = 0;
    Vec3 m_eye, m_target;
    Vec3 m_planeNormal{0.0f, 1.0f, 0.0f};
};
