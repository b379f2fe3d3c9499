// The editor window: layout, activation, palette, camera and the mouse and keys.
#include "EditorTestSupport.h"

#include "gui/GUIButton.h"
#include "gui/GUILabel.h"
#include "gui/GUIRoundModelView.h"
#include "editor/EditorMapList.h"
#include "render/PMTemplate.h"

namespace {

bool Listed(CLoadedLevel* level, const CSceneObject* object) { return level->FindObjectIndex(object) >= 0; }

} // namespace

TEST_F(EditorTest, ControlsAreLaidOutOnTheReferenceScreen)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    const GUIRect save = editor->GetSaveButton()->GetRect();
    EXPECT_EQ(save.x, 80);
    EXPECT_EQ(save.y, 656);
    EXPECT_EQ(save.w, 240);
    EXPECT_EQ(save.h, 67);
    // The label is placed on the reference screen but sized in pixels.
    const GUIRect label = editor->GetCategoryLabel()->GetRect();
    EXPECT_EQ(label.x, 464);
    EXPECT_EQ(label.w, 450);
    EXPECT_EQ(label.h, 35);
    // Ring view 0 sits at 270 degrees: left of the preview's centre (80, 80).
    const GUIRect ring0 = editor->GetRingView(0)->GetRect();
    EXPECT_EQ(ring0.x, static_cast<int32_t>(5 * 1.6f));
    EXPECT_EQ(ring0.y, static_cast<int32_t>(65 * 1.6f));
    EXPECT_TRUE(editor->IsVisible());
    EXPECT_TRUE(scene->IsPaused());
    EXPECT_NE(scene->GetGUIManager()->FindWindowByName("EDITOR_SAVE_DLG"), nullptr);
    EXPECT_NE(scene->GetGUIManager()->FindWindowByName("EDITOR_LOAD_DLG"), nullptr);
}

TEST_F(EditorTest, WithoutAGridTheWindowStaysClosed)
{
    scene->LoadEmptyLevel("bare");
    scene->ActivateLevel("bare");
    MarkLog();
    Lua("CreateGridEditor()");
    auto* editor = dynamic_cast<CEditorWindow*>(scene->GetGUIManager()->FindWindowByName("EDITOR WINDOW"));
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_EQ(editor->GetGrid(), nullptr);
    EXPECT_NE(NewLog().find("Not found floor grid class!"), std::string::npos);
    // Commands without a grid change nothing.
    Lua("EditorCmd('fill 100') EditorCmd('save NOGRID')");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "EditorMaps" / "NOGRID.qimm"));
}

TEST_F(EditorTest, ASecondActivationResetsTheGridAndTakesThePlacedObjectsAway)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FLOAT_EQ(grid->GetCellWorldHeight(3, 3), 500.0f);
    Choose(scene.get(), editor, 0);
    ClickAt(editor, 350.0f, 350.0f);
    ASSERT_EQ(editor->GetPlacedObjects().size(), 1u);
    CEditorPaletteItem* placed = editor->GetPlacedObjects()[0];
    ASSERT_TRUE(Listed(level, placed));
    grid->SetCellHeight(0, 0, 900.0f);
    Lua("CreateGridEditor()");
    EXPECT_TRUE(editor->GetPlacedObjects().empty());
    level->FlushPendingObjects(scene.get());
    EXPECT_FALSE(Listed(level, placed));
    EXPECT_FLOAT_EQ(grid->GetCellHeight(0, 0), 500.0f);
    // The palette stays, with no category shown; the buttons still work.
    EXPECT_EQ(editor->GetCurrentCategory(), -1);
    EXPECT_EQ(editor->GetCategories().size(), 1u);
    EXPECT_FALSE(editor->GetRingView(0)->IsVisible());
    EXPECT_EQ(editor->GetCategoryLabel()->GetText(), "");
    GUIEvent click;
    click.code = 1;
    click.sender = editor->GetPreviousButton();
    editor->OnCommand(scene.get(), click);
    EXPECT_EQ(editor->GetCurrentCategory(), 0);
    EXPECT_EQ(editor->GetCategoryLabel()->GetText(), "TILES");
    click.sender = editor->GetLoadButton();
    Lua("CreateGridEditor()");
    editor->OnCommand(scene.get(), click);
    EXPECT_TRUE(editor->GetLoadDialog()->IsVisible());
    EXPECT_FALSE(editor->IsVisible());
}

TEST_F(EditorTest, ThePaletteFillsByCategory)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->GetCategories().size(), 1u);
    EXPECT_EQ(editor->GetCurrentCategory(), 0);
    const CEditorCategory& tiles = *editor->GetCategories()[0];
    ASSERT_EQ(tiles.items.size(), 3u);
    EXPECT_EQ(tiles.current, -1);
    EXPECT_EQ(editor->GetCategoryLabel()->GetText(), "TILES");
    for (CEditorPaletteItem* item : tiles.items) {
        EXPECT_TRUE(Listed(level, item));
        EXPECT_FALSE(item->IsRenderable());
        EXPECT_TRUE(item->GetTemplate()->GetEditorFlag());
    }
    EXPECT_TRUE(editor->GetRingView(2)->IsVisible());
    EXPECT_FALSE(editor->GetRingView(3)->IsVisible());
    // A later category does not become current; an unknown one or a missing template adds
    // nothing.
    Lua("AddEditorCategory('MORE') AddObjectInEditorCategory('NONE', 'models\\\\cube')"
        " AddObjectInEditorCategory('TILES', 'models\\\\missing')");
    EXPECT_EQ(editor->GetCurrentCategory(), 0);
    EXPECT_EQ(tiles.items.size(), 3u);
    EXPECT_TRUE(editor->GetCategories()[1]->items.empty());
    // A category of twelve shows its first ten.
    for (int i = 0; i < 12; ++i)
        Lua("AddObjectInEditorCategory('MORE', 'models\\\\cube')");
    GUIEvent next;
    next.sender = editor->GetNextButton();
    next.code = 1;
    editor->OnCommand(scene.get(), next);
    EXPECT_EQ(editor->GetCurrentCategory(), 1);
    EXPECT_EQ(editor->GetCategoryLabel()->GetText(), "MORE");
    for (int i = 0; i < CEditorWindow::kRingViews; ++i)
        EXPECT_TRUE(editor->GetRingView(i)->IsVisible()) << i;
    editor->OnCommand(scene.get(), next);
    EXPECT_EQ(editor->GetCurrentCategory(), 0);
    // A ring view past the category's items chooses nothing.
    Choose(scene.get(), editor, 5);
    EXPECT_FALSE(editor->HasCurrentItem());
    Choose(scene.get(), editor, 1);
    EXPECT_EQ(editor->CurrentItem(), tiles.items[1]);
    EXPECT_EQ(editor->GetCursor()->GetTemplate(), tiles.items[1]->GetTemplate());
    EXPECT_EQ(editor->FindPaletteItemByTemplateName("models\\wide"), tiles.items[1]);
    EXPECT_EQ(editor->FindPaletteItemByTemplateName("models\\WIDE"), nullptr);
}

TEST_F(EditorTest, BoxesSnapToWholeCellsInsideTheGrid)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    struct Case {
        float lo, hi;       // the box in x and z
        float snapped;      // its new start
        int32_t first, count; // the columns it covers
    };
    const Case cases[] = {
        {130.0f, 330.0f, 100.0001f, 1, 2},
        {130.0f, 345.0f, 100.0001f, 1, 3},
        {160.0f, 240.0f, 200.0001f, 2, 1},
        {700.0f, 900.0f, 600.0001f, 6, 2}, // pulled back to end on the grid
        {-50.0f, 30.0f, 0.0001f, 0, 1},
    };
    for (const Case& c : cases) {
        Vec3 position(c.lo + 10.0f, 0.0f, c.lo + 10.0f);
        Vec3 lo(c.lo, 0.0f, c.lo), hi(c.hi, 10.0f, c.hi);
        editor->SnapToGrid(position, lo, hi);
        EXPECT_NEAR(lo.x, c.snapped, 1e-3f) << c.lo << ".." << c.hi;
        EXPECT_NEAR(lo.z, c.snapped, 1e-3f) << c.lo << ".." << c.hi;
        EXPECT_NEAR(hi.x - lo.x, c.hi - c.lo, 1e-3f);
        EXPECT_NEAR(position.x, c.snapped + 10.0f, 1e-3f);
        const std::vector<EditorCell> cells = editor->CellsUnderBox(lo, hi);
        ASSERT_EQ(cells.size(), static_cast<size_t>(c.count * c.count)) << c.lo << ".." << c.hi;
        EXPECT_EQ(cells.front(), (EditorCell{c.first, c.first}));
        EXPECT_EQ(cells.back(), (EditorCell{c.first + c.count - 1, c.first + c.count - 1}));
    }
    // A box far off (a forged matrix) lists no more cells than the grid has.
    EXPECT_LE(editor->CellsUnderBox(Vec3(-1e30f, 0, -1e30f), Vec3(1e30f, 0, 1e30f)).size(), 81u);
}

TEST_F(EditorTest, APointerRayThatMissesThePlanePositionsNoCursor)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    Vec3 point;
    EXPECT_TRUE(editor->IntersectPickPlane(Vec3(0, 1000, 0), Vec3(0, 0, 0), point));
    EXPECT_FLOAT_EQ(point.y, 500.0f);
    EXPECT_FALSE(editor->IntersectPickPlane(Vec3(0, 1000, 0), Vec3(0, 600, 0), point));
    EXPECT_FALSE(editor->IntersectPickPlane(Vec3(0, 400, 0), Vec3(0, 0, 0), point));
    EXPECT_FALSE(editor->IntersectPickPlane(Vec3(0, 600, 0), Vec3(100, 600, 0), point));
    // The pointer on the sky above the horizon: the camera looks down towards the grid,
    // so the top of the screen looks far past it and still meets the plane; turned to
    // look up, it does not.
    Choose(scene.get(), editor, 0);
    editor->SetCamera(Vec3(0, 600, 0), Vec3(100, 2000, 100));
    editor->Update(scene.get());
    editor->OnMouseMove(512, 100);
    EXPECT_FALSE(editor->IsCursorPositioned());
}

TEST_F(EditorTest, PlacingMarksCellsAndAFlaggedCellPicksUp)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // Without a current item a click picks (there is nothing yet).
    ClickAt(editor, 350.0f, 350.0f);
    EXPECT_TRUE(editor->GetPlacedObjects().empty());
    Choose(scene.get(), editor, 1); // the wide box: two columns, one row
    PointAt(editor, 200.0f, 350.0f);
    ASSERT_TRUE(editor->IsCursorPositioned());
    EXPECT_TRUE(editor->IsPlaceable());
    const BoundingBox box = editor->GetCursorBox();
    EXPECT_NEAR(box.min.x, 100.0001f, 1e-3f);
    ClickAt(editor, 200.0f, 350.0f);
    ASSERT_EQ(editor->GetPlacedObjects().size(), 1u);
    CEditorPaletteItem* placed = editor->GetPlacedObjects()[0];
    EXPECT_TRUE(placed->IsRenderable());
    int flagged = 0;
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
            flagged += grid->GetCellFlags(c, r) & 1;
    EXPECT_EQ(flagged, 2);
    EXPECT_EQ(grid->GetCellFlags(1, 3) & 1, 1);
    EXPECT_EQ(grid->GetCellFlags(2, 3) & 1, 1);
    // Over the occupied cells the cursor is a wireframe and a click picks the box up.
    PointAt(editor, 200.0f, 350.0f);
    EXPECT_TRUE(editor->GetCursor()->IsWireframe());
    EXPECT_FALSE(editor->IsPlaceable());
    ClickAt(editor, 200.0f, 350.0f);
    EXPECT_TRUE(editor->GetPlacedObjects().empty());
    EXPECT_EQ(grid->GetCellFlags(1, 3), 0);
    EXPECT_EQ(grid->GetCellFlags(2, 3), 0);
    level->FlushPendingObjects(scene.get());
    EXPECT_FALSE(Listed(level, placed));
    EXPECT_EQ(editor->CurrentItem(), editor->GetCategories()[0]->items[1]);
    EXPECT_FALSE(editor->GetCursor()->IsWireframe());
}

TEST_F(EditorTest, ClicksOnControlsNeverPlaceAndARightClickClearsTheItem)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    Choose(scene.get(), editor, 0);
    for (GUIElement* control : {static_cast<GUIElement*>(editor->GetLoadButton()),
                                static_cast<GUIElement*>(editor->GetSaveButton()),
                                static_cast<GUIElement*>(editor->GetRingView(0))}) {
        const GUIRect r = control->GetRect();
        editor->OnMouseMove(r.x + r.w / 2, r.y + r.h / 2);
        editor->OnLeftDown(r.x + r.w / 2, r.y + r.h / 2);
    }
    EXPECT_TRUE(editor->GetPlacedObjects().empty());
    editor->OnRightDown(10, 10);
    EXPECT_FALSE(editor->HasCurrentItem());
    EXPECT_FALSE(editor->GetCursor()->IsRenderable());
    EXPECT_FALSE(editor->IsPlaceable());
    editor->Update(scene.get());
    EXPECT_FALSE(editor->GetCursor()->IsRenderable());
}

TEST_F(EditorTest, KeysRaiseLowerAndTurn)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    Choose(scene.get(), editor, 1);
    PointAt(editor, 200.0f, 350.0f); // columns 1 and 2 of row 3
    grid->SetCellHeight(2, 3, 700.0f);
    editor->OnKeyDown(107, 1, 0, false);
    EXPECT_FLOAT_EQ(grid->GetCellHeight(1, 3), 600.0f);
    EXPECT_FLOAT_EQ(grid->GetCellHeight(2, 3), 600.0f);
    // The cursor stands on the raised cells.
    EXPECT_NEAR(editor->GetCursor()->GetWorldMatrix().GetTranslation().y, 600.0f, 1e-3f);
    editor->OnKeyDown(109, 1, 0, false);
    editor->OnKeyDown(109, 1, 0, false);
    EXPECT_FLOAT_EQ(grid->GetCellHeight(1, 3), 400.0f);
    EXPECT_FLOAT_EQ(grid->GetCellHeight(3, 3), 500.0f);
    // Space turns the cursor a quarter: the wide box now covers one column, two rows.
    editor->OnKeyDown(32, 1, 0, false);
    const BoundingBox box = editor->GetCursorBox();
    EXPECT_NEAR(box.max.x - box.min.x, 80.0f, 1e-2f);
    EXPECT_NEAR(box.max.z - box.min.z, 180.0f, 1e-2f);
    // Other keys do nothing.
    editor->OnKeyDown('A', 1, 0, false);
    EXPECT_FLOAT_EQ(grid->GetCellHeight(1, 3), 400.0f);
}

TEST_F(EditorTest, TheCameraKeepsAboveTheGroundAndInsideTheEditArea)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_NEAR(editor->GetEye().y, 3000.0f, 1e-3f);
    EXPECT_NEAR(editor->GetTarget().x, 400.0f, 1e-3f);
    // Over a stacked object the eye rises to 150 above the object's top.
    Choose(scene.get(), editor, 2); // the tile: 40 high
    PointAt(editor, 150.0f, 150.0f);
    ClickAt(editor, 150.0f, 150.0f);
    ASSERT_EQ(editor->GetPlacedObjects().size(), 1u);
    EXPECT_NEAR(editor->GroundHeightAt(Vec3(200.0f, 0.0f, 200.0f)), 540.0f, 1e-2f);
    EXPECT_NEAR(editor->GroundHeightAt(Vec3(700.0f, 0.0f, 700.0f)), 500.0f, 1e-2f);
    EXPECT_NEAR(editor->GroundHeightAt(Vec3(-10.0f, 0.0f, 700.0f)), 0.0f, 1e-2f);
    editor->SetCamera(Vec3(200.0f, 520.0f, 200.0f), Vec3(400.0f, 0.0f, 400.0f));
    editor->ClampCameraHeight();
    EXPECT_NEAR(editor->GetEye().y, 690.0f, 1e-2f);
    EXPECT_NEAR(editor->GetTarget().y, 170.0f, 1e-2f);
    editor->SetCamera(Vec3(200.0f, 9000.0f, 200.0f), Vec3(400.0f, 0.0f, 400.0f));
    editor->ClampCameraHeight();
    EXPECT_NEAR(editor->GetEye().y, 5540.0f, 1e-2f);
    // The edit area is the grid grown by 2000, strictly.
    EXPECT_TRUE(editor->IsInsideEditArea(Vec3(-1999.0f, 0.0f, 2799.0f)));
    EXPECT_FALSE(editor->IsInsideEditArea(Vec3(-2000.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(editor->IsInsideEditArea(Vec3(0.0f, 0.0f, 2800.0f)));
}

TEST_F(EditorTest, InAnotherLevelTheEditorFindsThatLevelsGridAndMakesANewCursor)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    Choose(scene.get(), editor, 0);
    ClickAt(editor, 350.0f, 350.0f);
    ASSERT_EQ(editor->GetPlacedObjects().size(), 1u);
    ASSERT_TRUE(scene->LoadEmptyLevel("second"));
    ASSERT_TRUE(scene->ActivateLevel("second"));
    CLoadedLevel* second = scene->GetCurrentLevel();
    auto* other = new CFloorGrid(Vec3(1000.0f, 0.0f, 0.0f), 4, 4, 100.0f, "top", "side");
    scene->InsertObject(other, second, true);
    second->FlushPendingObjects(scene.get());
    // The first level goes, with the cursor, the palette items and the placed box.
    ASSERT_TRUE(scene->ReleaseLevel("testlevel"));
    level = nullptr;
    Lua("CreateGridEditor()");
    EXPECT_EQ(editor->GetGrid(), other);
    EXPECT_TRUE(editor->GetPlacedObjects().empty());
    ASSERT_NE(editor->GetCursor(), nullptr);
    EXPECT_TRUE(Listed(second, editor->GetCursor()));
    EXPECT_TRUE(editor->GetCategories()[0]->items.empty());
    Lua("AddObjectInEditorCategory('TILES', 'models\\\\cube')");
    ASSERT_EQ(editor->GetCategories()[0]->items.size(), 1u);
    EXPECT_TRUE(Listed(second, editor->GetCategories()[0]->items[0]));
}
