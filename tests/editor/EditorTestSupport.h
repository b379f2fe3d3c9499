#pragma once
// A 1024 x 768 scene on the recording device with a current level holding an 8 x 8 floor
// grid of 100-unit cells at the origin, and the templates the editor's tests place:
// "models\cube" (80 units wide), "models\wide" (180 wide, 80 deep) and "models\tile"
// (400 by 400, a 4 x 4 block).
#include <cmath>
#include <filesystem>
#include <string>

#include "EditorScreenPoint.h"
#include "editor/EditorPaletteItem.h"
#include "editor/EditorWindow.h"
#include "editor/FloorGrid.h"
#include "gui/GUIManager.h"
#include "gui/GUIRoundModelView.h"
#include "platform/gfx/RecordingDevice.h"
#include "script/ScriptTestSupport.h"
#include "support/ModelFixtures.h"
#include "support/RecordingScene.h"

class EditorTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        const std::filesystem::path models = dir.Path() / "models";
        std::filesystem::create_directories(models);
        WriteBox(models / "cube.pm", 40.0f, 40.0f, 40.0f);
        WriteBox(models / "wide.pm", 90.0f, 40.0f, 40.0f);
        WriteBox(models / "tile.pm", 200.0f, 20.0f, 200.0f);
        ASSERT_NO_FATAL_FAILURE(OpenRecordingScene(*scene, system, 1024, 768));
        scene->SetFOVAndClipPlanes(0.8f, 10.0f, 50000.0f);
        MakeLevel(0);
        grid = new CFloorGrid(Vec3(0.0f, 0.0f, 0.0f), 8, 8, 100.0f, "top", "side");
        grid->InitialUpdate(scene.get(), level);
        scene->InsertObject(grid, level, true);
        level->FlushPendingObjects(scene.get());
        MarkLog();
    }
    void TearDown() override
    {
        scene.reset();
        system = nullptr;
    }

    static void WriteBox(const std::filesystem::path& path, float hx, float hy, float hz)
    {
        PmMesh mesh = fixtures::Cube();
        for (Vec3& v : mesh.vertices)
            v = Vec3(v.x * hx, v.y * hy, v.z * hz);
        fixtures::WriteFile(path.string(), fixtures::Bytes(mesh));
    }

    // The editor as the script function opens it, with a category "TILES" of the cube,
    // the wide box and the tile, in that order.
    CEditorWindow* OpenEditor()
    {
        Lua("CreateGridEditor() AddEditorCategory('TILES')"
            " AddObjectInEditorCategory('TILES', 'models\\\\cube')"
            " AddObjectInEditorCategory('TILES', 'models\\\\wide')"
            " AddObjectInEditorCategory('TILES', 'models\\\\tile')");
        return dynamic_cast<CEditorWindow*>(scene->GetGUIManager()->FindWindowByName("EDITOR WINDOW"));
    }
    // Item i of the current category becomes current, as a click on its ring view.
    static void Choose(qimScene* scene, CEditorWindow* editor, int32_t i)
    {
        GUIEvent click;
        click.sender = editor->GetRingView(i);
        click.code = 1;
        editor->OnCommand(scene, click);
    }
    // The pointer moved over the point of the pick plane (y = 500) above (x, z).
    void PointAt(CEditorWindow* editor, float x, float z)
    {
        int32_t sx = 0, sy = 0;
        WorldToScreen(*scene, Vec3(x, CEditorWindow::kBaseHeight, z), sx, sy);
        editor->OnMouseMove(sx, sy);
    }
    // A left click on the point of the pick plane above (x, z).
    void ClickAt(CEditorWindow* editor, float x, float z)
    {
        int32_t sx = 0, sy = 0;
        WorldToScreen(*scene, Vec3(x, CEditorWindow::kBaseHeight, z), sx, sy);
        editor->OnMouseMove(sx, sy);
        editor->OnLeftDown(sx, sy);
    }

    platform::gfx::Ref<platform::gfx::RecordingSystem> system;
    CFloorGrid* grid = nullptr;
};
