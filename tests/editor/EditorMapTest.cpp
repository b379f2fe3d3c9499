// Editor maps saved and loaded, the scripts' commands and the save and load dialogs.
#include "EditorTestSupport.h"

#include <fstream>

#include "editor/EditorMapFile.h"
#include "editor/EditorMapList.h"
#include "editor/EditorNameDialog.h"
#include "gui/GUIButton.h"
#include "gui/GUILabel.h"
#include "render/PMTemplate.h"
#include "scene/ObjectRegistry.h"

namespace {

// A file that cannot be opened gives an empty vector, so callers see a missing map as a wrong size
// or a failed parse.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // An output stream does not create folders, and some tests write a map before the editor has
    // saved one.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds the event by hand so that tests can pass it straight to OnCommand, without a mouse
// position or hit test.
GUIEvent Click(GUIElement* sender)
{
    GUIEvent event;
    event.sender = sender;
    event.code = 1;
    return event;
}

} // namespace

class EditorMapTest : public EditorTest {
protected:
    // Gives the place on disk where a saved map is expected, with the name's case kept. Tests load
    // through lower-case paths as well, so loading must find the file whatever the case.
    std::filesystem::path MapPath(const char* name) { return dir.Path() / "EditorMaps" / (std::string(name) + ".qimm"); }
};

TEST_F(EditorMapTest, AnEmptyGridSavesItsSizeAndHeightsOnly)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    grid->Resize(3, 2);
    grid->SetAllHeights(500.0f);
    // With two rows to a column, cell (2, 0) is stored at 2 * 2 + 0 = 4, the fifth height in the
    // list below.
    grid->SetCellHeight(2, 0, 750.0f);
    // The command word in any case; the argument as given.
    Lua("EditorCmd('SAVE level1')");
    const std::vector<uint8_t> bytes = ReadBytes(MapPath("level1"));
    // 20 for the name, 8 for the sizes, 24 for six heights and 4 for each of the two zero counts.
    ASSERT_EQ(bytes.size(), 60u);
    EditorMap map;
    std::string error;
    ASSERT_TRUE(ParseEditorMap(bytes.data(), bytes.size(), map, error)) << error;
    EXPECT_EQ(map.name, "level1");
    EXPECT_EQ(map.columns, 3);
    EXPECT_EQ(map.rows, 2);
    // Column by column.
    EXPECT_EQ(map.heights, (std::vector<float>{500, 500, 500, 500, 750, 500}));
}

TEST_F(EditorMapTest, PlacedObjectsRoundTripAndShareTheirTemplateNames)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    Choose(scene.get(), editor, 0);
    ClickAt(editor, 150.0f, 150.0f);
    Choose(scene.get(), editor, 1);
    PointAt(editor, 400.0f, 550.0f);
    editor->OnKeyDown(107, 1, 0, false); // raised to 600
    editor->OnKeyDown(32, 1, 0, false);  // turned a quarter
    ClickAt(editor, 400.0f, 550.0f);
    Choose(scene.get(), editor, 0);
    ClickAt(editor, 650.0f, 150.0f);
    // Copies the list, because the editor's own one is emptied further down. The object pointers
    // in the copy must not be used after that, so what the comparison needs is taken out first.
    const std::vector<CEditorPaletteItem*> placed = editor->GetPlacedObjects();
    ASSERT_EQ(placed.size(), 3u);
    std::vector<Matrix4> matrices;
    std::vector<const CPMTemplate*> templates;
    for (CEditorPaletteItem* object : placed) {
        matrices.push_back(object->GetWorldMatrix());
        templates.push_back(object->GetTemplate());
    }
    EXPECT_NEAR(matrices[1].GetTranslation().y, 600.0f, 1e-3f);
    ASSERT_TRUE(editor->SaveMap("ROUND"));
    EditorMap map;
    std::string error;
    const std::vector<uint8_t> bytes = ReadBytes(MapPath("ROUND"));
    ASSERT_TRUE(ParseEditorMap(bytes.data(), bytes.size(), map, error)) << error;
    // Three objects but two names: the third object reuses the first one's entry, which gives the
    // indices 0, 1, 0.
    EXPECT_EQ(map.templates, (std::vector<std::string>{"models\\cube", "models\\wide"}));
    EXPECT_EQ(map.indices, (std::vector<int32_t>{0, 1, 0}));

    // Starting from an empty editor ensures that what is found after loading came from the file.
    Lua("CreateGridEditor()"); // clears the grid and the placed objects
    ASSERT_TRUE(editor->GetPlacedObjects().empty());
    Lua("EditorCmd('load editormaps/round.qimm')");
    const std::vector<CEditorPaletteItem*>& loaded = editor->GetPlacedObjects();
    ASSERT_EQ(loaded.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Being in the editor's list is not enough; a loaded object must also have been added to
        // the level.
        EXPECT_TRUE(level->FindObjectIndex(loaded[i]) >= 0) << i;
        EXPECT_EQ(loaded[i]->GetTemplate(), templates[i]) << i;
        const Matrix4 m = loaded[i]->GetWorldMatrix();
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(m.Data()[k], matrices[i].Data()[k], 1e-4f) << i << ":" << k;
    }
    // Cells are 100 units wide, so the object placed at (400, 550) belongs to column 4, row 5,
    // whose raised height must return with the map.
    EXPECT_NEAR(grid->GetCellWorldHeight(4, 5), 600.0f, 1e-3f);
    // The file stores no cell flags, so this bit can only be set again by placing the loaded
    // object. Cell (7, 7) had nothing on it.
    EXPECT_EQ(grid->GetCellFlags(1, 1) & 1, 1);
    EXPECT_EQ(grid->GetCellFlags(7, 7), 0);
}

TEST_F(EditorMapTest, LoadingSkipsUnknownTemplatesAndBadIndices)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EditorMap map;
    map.name = "MIXED";
    map.columns = 4;
    map.rows = 4;
    map.heights.assign(16, 300.0f);
    map.templates = {"models\\cube", "models\\unknown"};
    // Of the five objects, the second names a template that does not exist, and 9 and -1 lie
    // outside the two names. Only the first and last can be placed.
    map.indices = {0, 1, 9, -1, 0};
    for (int i = 0; i < 5; ++i) {
        Matrix4 m = Matrix4::Identity();
        // The remainder keeps x inside the four columns: 50, 150, 250, 350, then 50 again. The
        // last object thus stands exactly where the first does, and both are still expected.
        m.SetTranslation(Vec3(50.0f + 100.0f * static_cast<float>(i % 4), 300.0f, 50.0f));
        map.matrices.push_back(m);
    }
    WriteBytes(MapPath("MIXED"), WriteEditorMap(map));
    MarkLog();
    // Skipped objects do not make the load fail; the grid and the remaining objects are taken
    // over.
    ASSERT_TRUE(editor->LoadMap("editormaps/mixed.qimm"));
    EXPECT_EQ(grid->GetColumns(), 4);
    EXPECT_EQ(grid->GetRows(), 4);
    EXPECT_FLOAT_EQ(grid->GetCellWorldHeight(3, 3), 300.0f);
    ASSERT_EQ(editor->GetPlacedObjects().size(), 2u);
    EXPECT_NE(NewLog().find("names no template"), std::string::npos);
    // A missing file: false, the placed objects gone already.
    EXPECT_FALSE(editor->LoadMap("editormaps/none.qimm"));
    EXPECT_TRUE(editor->GetPlacedObjects().empty());
}

TEST_F(EditorMapTest, CutAndForgedFilesAreRefusedAndChangeNoGrid)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EditorMap map;
    map.columns = 2;
    map.rows = 2;
    map.heights.assign(4, 100.0f);
    map.templates = {"models\\cube"};
    map.indices = {0};
    map.matrices = {Matrix4::Identity()};
    const std::vector<uint8_t> good = WriteEditorMap(map);
    // The first cut ends inside the 20-byte name, the second lacks only the last byte of the
    // matrix, and the third is an empty file.
    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.begin() + 10),
        std::vector<uint8_t>(good.begin(), good.end() - 1),
        {},
    };
    EditorMap big;
    big.columns = 2000; // more than a grid may have
    big.rows = 1;
    big.heights.assign(2000, 0.0f);
    bad.push_back(WriteEditorMap(big));
    std::vector<uint8_t> forged = good;
    // Changes the low byte of the column count from 2 to 255. With two rows that asks for 255 * 2
    // * 4 = 2040 bytes of heights, more than the whole file holds.
    forged[20] = 0xff; // columns 255 .. past the file
    bad.push_back(forged);
    int n = 0;
    for (const std::vector<uint8_t>& bytes : bad) {
        const std::string name = "BAD" + std::to_string(n++);
        WriteBytes(MapPath(name.c_str()), bytes);
        // Marked anew for each file, so a message from an earlier refusal cannot satisfy the
        // check.
        MarkLog();
        EXPECT_FALSE(editor->LoadMap("EditorMaps/" + name + ".qimm")) << name;
        EXPECT_NE(NewLog().find("refused map"), std::string::npos) << name;
        // The grid still has its 8 columns and starting height, so a map must be accepted as a
        // whole before the grid is resized or filled.
        EXPECT_EQ(grid->GetColumns(), 8) << name;
        EXPECT_FLOAT_EQ(grid->GetCellWorldHeight(0, 0), 500.0f) << name;
    }
}

TEST_F(EditorMapTest, SaveNamesThatLeaveTheFolderAreRefused)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // Covers steps to the parent, both kinds of separator, an absolute path and an empty name.
    for (const char* name : {"../escape", "..", "a/b", "a\\b", "/tmp/abs", ""})
        EXPECT_FALSE(editor->SaveMap(name)) << name;
    Lua("EditorCmd('save ../up')");
    // From inside EditorMaps, ../up would land here, directly in the working directory.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "up.qimm"));
    // Not even the folder may appear, so the name has to be checked before the folder is created.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "EditorMaps"));
}

TEST_F(EditorMapTest, FillCoversTheGridWithBlocksOfTheFirstItem)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // A later category does not change which item fills: the first of the first.
    Lua("AddEditorCategory('BLOCKS') AddObjectInEditorCategory('BLOCKS', 'models\\\\tile')");
    ASSERT_EQ(editor->GetCategories().at(1)->items.size(), 1u);
    Lua("EditorCmd('fIlL 250')");
    const std::vector<CEditorPaletteItem*>& placed = editor->GetPlacedObjects();
    // Four objects cover 8 * 8 = 64 cells, so each cube fills a block of 4 x 4 = 16.
    ASSERT_EQ(placed.size(), 4u);
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 8; ++r) {
            // Compares the whole flag value, so a filled cell may carry no other bit.
            EXPECT_EQ(grid->GetCellFlags(c, r), 1) << c << "," << r;
            EXPECT_FLOAT_EQ(grid->GetCellWorldHeight(c, r), 250.0f);
        }
    }
    for (CEditorPaletteItem* object : placed) {
        EXPECT_EQ(object->GetTemplate()->GetName(), "models\\cube");
        EXPECT_FLOAT_EQ(object->GetWorldMatrix().GetTranslation().y, 250.0f);
    }
}

TEST_F(EditorMapTest, FilledTilesSitOnTheirBlocksAndFinalizeSeesEachOnce)
{
    // A palette whose first item is the 4 x 4 tile.
    Lua("CreateGridEditor() AddEditorCategory('T') AddObjectInEditorCategory('T', 'models\\\\tile')");
    // The script above built the window directly, so it is looked up by its name; the cast gives
    // null if the window is missing or of another type.
    auto* editor = dynamic_cast<CEditorWindow*>(scene->GetGUIManager()->FindWindowByName("EDITOR WINDOW"));
    ASSERT_NE(editor, nullptr);
    Lua("EditorCmd('fill 250')");
    const std::vector<CEditorPaletteItem*>& placed = editor->GetPlacedObjects();
    ASSERT_EQ(placed.size(), 4u);
    // A block of four 100-unit cells is 400 wide, which puts the centres at 200 and 600. The order
    // matters: z advances first, then x.
    const Vec3 centres[] = {{200, 250, 200}, {200, 250, 600}, {600, 250, 200}, {600, 250, 600}};
    for (size_t i = 0; i < 4; ++i) {
        const Vec3 at = placed[i]->GetWorldMatrix().GetTranslation();
        EXPECT_NEAR(at.x, centres[i].x, 0.01f) << i;
        EXPECT_NEAR(at.y, centres[i].y, 0.01f) << i;
        EXPECT_NEAR(at.z, centres[i].z, 0.01f) << i;
    }
    // The hook's name joins the last part of the template's path with _Finalize. It collects the
    // handles it receives, so the count shows how often it ran and the first entry shows the
    // order.
    Lua("finalized = {} function tile_Finalize(h, extra) finalized[#finalized + 1] = h"
        " if extra ~= nil then error('one argument') end end");
    Lua("EditorCmd('Finalize')");
    Lua("count = #finalized first = finalized[1]");
    EXPECT_EQ(LuaNumber("count"), 4.0);
    // Lua holds the handle as a number, so it is converted back before the comparison.
    EXPECT_EQ(static_cast<uint32_t>(LuaNumber("first")), ObjectToHandle(placed[0]));
    // A failing hook is logged and the rest still run.
    MarkLog();
    // Counts before it raises the error, so the count reaches four only if one failing call does
    // not end the loop.
    Lua("calls = 0 function tile_Finalize(h) calls = calls + 1 error('bad tile') end");
    Lua("EditorCmd('finalize')");
    EXPECT_EQ(LuaNumber("calls"), 4.0);
    EXPECT_NE(NewLog().find("bad tile"), std::string::npos);
}

TEST_F(EditorMapTest, TheNameDialogTakesLettersAndDigitsAndSavesOnEnter)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    editor->OnCommand(scene.get(), Click(editor->GetSaveButton()));
    CEditorNameDialog* dialog = editor->GetSaveDialog();
    ASSERT_TRUE(dialog->IsVisible());
    EXPECT_FALSE(editor->IsVisible());
    dialog->OnKeyDown(8, 1, 0, false); // nothing to remove
    // Letters are raised to upper case, while the hyphen, the non-ASCII code and the blank are
    // dropped, which leaves A1B.
    for (int code : {int('a'), int('1'), int('-'), int('b'), 0xE9, int(' ')})
        dialog->OnChar(code, 1);
    EXPECT_EQ(dialog->GetText(), "A1B");
    EXPECT_EQ(dialog->GetNameLabel()->GetText(), "A1B");
    for (int i = 0; i < 30; ++i)
        dialog->OnChar('z', 1);
    // Three characters are there already, so 17 of the 30 are taken. The limit equals the width of
    // the name field in the file.
    EXPECT_EQ(dialog->GetText().size(), 20u);
    dialog->OnKeyDown(8, 1, 0, false);
    // Removing one from the full name leaves A1B and 16 Zs, 19 characters.
    EXPECT_EQ(dialog->GetText(), "A1B" + std::string(16, 'Z'));
    // Enter saves under the typed name, closes the dialog and brings the editor window back.
    dialog->OnKeyDown(13, 1, 0, false);
    EXPECT_TRUE(std::filesystem::exists(MapPath(("A1B" + std::string(16, 'Z')).c_str())));
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_TRUE(editor->IsVisible());
}

TEST_F(EditorMapTest, TheMapListScrollsFourRowsAndLoadsTheRowClicked)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(editor->SaveMap("MAP" + std::to_string(i)));
    editor->OnCommand(scene.get(), Click(editor->GetLoadButton()));
    CEditorMapList* list = editor->GetLoadDialog();
    ASSERT_TRUE(list->IsVisible());
    ASSERT_EQ(list->GetEntries().size(), 7u);
    // The path has the folder in lower case but keeps the file name as it was saved.
    EXPECT_EQ(list->GetEntries()[0].path, "editormaps/MAP0.qimm");
    EXPECT_EQ(list->GetRow(0)->GetText(), "MAP0");
    for (int i = 0; i < 6; ++i)
        list->OnCommand(scene.get(), Click(list->GetDownButton()));
    // Seven entries in four rows leave 7 - 4 = 3 as the last offset, so the other three clicks
    // change nothing and the bottom row shows the last map.
    EXPECT_EQ(list->GetScrollOffset(), 3);
    EXPECT_EQ(list->GetRow(0)->GetText(), "MAP3");
    EXPECT_EQ(list->GetRow(3)->GetText(), "MAP6");
    list->OnCommand(scene.get(), Click(list->GetUpButton()));
    EXPECT_EQ(list->GetScrollOffset(), 2);
    // At offset 2, row 1 stands for entry 2 + 1 = 3, which is MAP3.
    list->OnCommand(scene.get(), Click(list->GetRow(1)));
    EXPECT_FALSE(list->IsVisible());
    EXPECT_TRUE(editor->IsVisible());
}

TEST_F(EditorMapTest, AHiddenRowLoadsNothing)
{
    CEditorWindow* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // Saved before anything is placed, so loading this map would remove the object placed next.
    // That the object survives is the proof that nothing was loaded.
    ASSERT_TRUE(editor->SaveMap("ONLY"));
    Choose(scene.get(), editor, 0);
    ClickAt(editor, 150.0f, 150.0f);
    ASSERT_EQ(editor->GetPlacedObjects().size(), 1u);
    editor->OnCommand(scene.get(), Click(editor->GetLoadButton()));
    CEditorMapList* list = editor->GetLoadDialog();
    ASSERT_EQ(list->GetEntries().size(), 1u);
    EXPECT_FALSE(list->GetRow(1)->IsVisible());
    // The event goes straight to the handler, past any check of visibility, so the handler itself
    // must notice that row 1 has no entry behind it.
    list->OnCommand(scene.get(), Click(list->GetRow(1)));
    list->OnCommand(scene.get(), Click(list->GetDownButton()));
    // One entry fits into the four rows, so there is nothing to scroll to.
    EXPECT_EQ(list->GetScrollOffset(), 0);
    EXPECT_TRUE(list->IsVisible());
    EXPECT_EQ(editor->GetPlacedObjects().size(), 1u);
}
