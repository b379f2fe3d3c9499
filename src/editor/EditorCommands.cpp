// The editor window's map files and the text commands scripts send it.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <lua.h>

#include "core/AsciiCase.h"
#include "core/FileRoutines.h"
#include "core/Log.h"
#include "core/PackStream.h"
#include "core/PathResolver.h"
#include "core/Random.h"
#include "core/SettingParsers.h"
#include "editor/EditorMapFile.h"
#include "editor/EditorPaletteItem.h"
#include "editor/EditorWindow.h"
#include "editor/FloorGrid.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ScriptHost.h"
#include "script/ScriptInterface.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
// At most this many bytes of a command's text are read; the rest is ignored.
constexpr size_t kCommandChars = 254;
// Splitting stops at five words; ExecuteCommand uses the first as the command and the second as
// its argument.
constexpr size_t kCommandWords = 5;

Console* EditorConsole(qimScene* scene) { return scene ? scene->GetConsole() : nullptr; }

// A map name that names one file inside the map folder.
bool IsPlainMapName(const std::string& name)
{
    // SaveMap builds a path from the name, so separators and the colon are refused; ".." holds
    // none of them and needs its own test.
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != ".." &&
           IsSafeRelativePath(name);
}

// Returns false only when the stream can't be opened. An empty stream, or one whose size can't be
// found, gives no bytes and still returns true; ParseEditorMap then refuses it for its short
// header.
bool ReadWholeStream(const std::string& path, std::vector<uint8_t>& bytes)
{
    PackStream* stream = PackStreamOpen(path.c_str(), "rb");
    if (!stream)
        return false;
    long size = -1;
    if (PackStreamSeek(stream, 0, SEEK_END) == 0)
        size = PackStreamTell(stream);
    PackStreamSeek(stream, 0, SEEK_SET);
    bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
    // The vector is cut to the bytes really read, so a short read leaves no zero padding for the
    // parser to take as data.
    bytes.resize(PackStreamRead(bytes.data(), 1, bytes.size(), stream));
    PackStreamClose(stream);
    return true;
}

} // namespace

// Gathers the grid and the placed objects into an EditorMap and writes the bytes WriteEditorMap
// makes of it. False without a grid, for a refused name or after a failed write; the name dialog
// then stays open.
bool CEditorWindow::SaveMap(const std::string& name)
{
    Console* console = EditorConsole(m_scene);
    if (!m_grid)
        return false;
    if (!IsPlainMapName(name)) {
        LogMessage(console, "Editor: refused map name \"%s\"", name.c_str());
        return false;
    }
    EditorMap map;
    map.name = name;
    map.columns = m_grid->GetColumns();
    map.rows = m_grid->GetRows();
    // Columns are the outer loop, as in LoadMap: on a 2 x 3 grid, cell (1, 0) is height number 3,
    // counted from 0.
    for (int32_t c = 0; c < map.columns; ++c)
        for (int32_t r = 0; r < map.rows; ++r)
            map.heights.push_back(m_grid->GetCellWorldHeight(c, r));
    for (CEditorPaletteItem* object : m_placed) {
        // A name fills its field with a terminating zero to spare.
        std::string templateName = object->GetTemplate() ? object->GetTemplate()->GetName() : std::string();
        if (templateName.size() >= kEditorTemplateNameBytes)
            templateName.resize(kEditorTemplateNameBytes - 1);
        // Each name is stored once and objects refer to it by position: templates A, B, A give the
        // names {A, B} and the indices {0, 1, 0}. The search compares names already cut to the
        // field.
        size_t index = 0;
        while (index < map.templates.size() && map.templates[index] != templateName)
            ++index;
        if (index == map.templates.size())
            map.templates.push_back(templateName);
        // Index and matrix are pushed in pairs because the file stores one object count for both
        // lists.
        map.indices.push_back(static_cast<int32_t>(index));
        map.matrices.push_back(object->GetWorldMatrix());
    }
    const std::string path = ResolvePathForWrite(std::string(kEditorMapFolder) + "/" + name + kEditorMapExtension);
    // A failure to make the folder is not reported here; the write below then fails and its reason
    // is logged.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::string error;
    if (!WriteWholeFile(path.c_str(), WriteEditorMap(map), error)) {
        LogMessage(console, "Editor: can't save %s: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// RemovePlacedObjects runs before the file is read, even when the load then fails. The grid is not
// resized until the file has been parsed and its dimensions checked.
bool CEditorWindow::LoadMap(const std::string& path)
{
    Console* console = EditorConsole(m_scene);
    RemovePlacedObjects();
    std::vector<uint8_t> bytes;
    if (!ReadWholeStream(path, bytes)) {
        LogMessage(console, "Editor: can't open %s", path.c_str());
        return false;
    }
    EditorMap map;
    std::string error;
    if (!ParseEditorMap(bytes.data(), bytes.size(), map, error)) {
        LogMessage(console, "Editor: refused map %s: %s", path.c_str(), error.c_str());
        return false;
    }
    // The parser accepts zero sides and bounds the counts only by the file's length, so the grid's
    // own limits are applied here.
    if (map.columns < 1 || map.rows < 1 || map.columns > CFloorGrid::kMaxSide || map.rows > CFloorGrid::kMaxSide) {
        LogMessage(console, "Editor: refused map %s: a grid of %d x %d cells", path.c_str(), map.columns, map.rows);
        return false;
    }
    if (!m_grid)
        return false;
    m_grid->Resize(map.columns, map.rows);
    // The window's counts must follow the resize before objects are marked, since CellsUnderBox
    // limits its list by them.
    m_columns = map.columns;
    m_rows = map.rows;
    size_t k = 0;
    for (int32_t c = 0; c < map.columns; ++c) {
        for (int32_t r = 0; r < map.rows; ++r) {
            m_grid->SetCellWorldHeight(c, r, map.heights[k++]);
            // Old occupied marks are wiped; the object loop below sets them again under each
            // object's box.
            m_grid->SetCellFlags(c, r, 0);
        }
    }
    for (size_t i = 0; i < map.indices.size(); ++i) {
        const int32_t index = map.indices[i];
        // The parser leaves indices unchecked. With 3 templates, -1 and 3 are logged and skipped,
        // and the other objects still load.
        if (index < 0 || static_cast<size_t>(index) >= map.templates.size()) {
            LogMessage(console, "Editor: map %s: object %zu names no template", path.c_str(), i);
            continue;
        }
        CEditorPaletteItem* item = FindPaletteItemByTemplateName(map.templates[static_cast<size_t>(index)]);
        if (!item)
            continue;
        CEditorPaletteItem* object = PlaceObject(m_scene, item);
        if (!object)
            continue;
        // PlaceObject copied the palette item's matrix. The map's matrix must replace it before
        // the box is taken, or the wrong cells would be marked.
        object->SetLocalMatrix(map.matrices[i]);
        const BoundingBox box = WorldBox(object);
        MarkCells(box.min, box.max, 1);
        m_placed.push_back(object);
    }
    // The cells under the cursor may now be occupied or have another height, and the camera may
    // stand below the new ground.
    RefreshCursor(m_scene);
    ClampCameraHeight();
    return true;
}

// Runs the command named by the first word, ignoring letter case; an unknown one does nothing. The
// return values of SaveMap and LoadMap are not passed on.
void CEditorWindow::ExecuteCommand(qimScene* scene, const char* text)
{
    FollowLevel();
    if (!text)
        return;
    const std::string line(text, strnlen(text, kCommandChars));
    std::vector<std::string> words;
    size_t at = 0;
    while (words.size() < kCommandWords) {
        at = line.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos)
            break;
        const size_t end = line.find_first_of(" \t\r\n", at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // After the last word `end` is npos, so the next search finds nothing and the loop stops.
        at = end;
    }
    if (words.empty())
        return;
    const std::string& command = words[0];
    const std::string argument = words.size() > 1 ? words[1] : std::string();
    if (EqualNoCase(command, "save")) {
        SaveMap(argument);
    } else if (EqualNoCase(command, "load")) {
        LoadMap(argument);
        if (scene && scene->GetCurrentLevel())
            scene->GetCurrentLevel()->FlushPendingObjects(scene);
    } else if (EqualNoCase(command, "finalize")) {
        lua_State* L = scene ? scene->GetScriptHost()->GetState() : nullptr;
        if (!L)
            return;
        // The hook may remove objects: it sees the list as it stood.
        const std::vector<uint32_t> handles = [this] {
            std::vector<uint32_t> h;
            for (CEditorPaletteItem* object : m_placed)
                h.push_back(ObjectToHandle(object));
            return h;
        }();
        // A handle is turned back into an object just before its call, so no object pointer is
        // held from one hook call to the next.
        for (uint32_t handle : handles) {
            // Fetched anew for each object because lua_pcall takes the function and its argument
            // off the stack.
            lua_getglobal(L, "tile_Finalize");
            if (!lua_isfunction(L, -1)) {
                lua_pop(L, 1);
                return;
            }
            PushObject(L, ObjectFromHandle(handle));
            if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
                // The text belongs to the value on the stack, so it is logged before the pop. It
                // is null when the error value is neither a string nor a number. An error does not
                // end the loop.
                const char* message = lua_tostring(L, -1);
                LogMessage(EditorConsole(scene), "tile_Finalize: %s", message ? message : "error");
                lua_pop(L, 1);
            }
        }
    } else if (EqualNoCase(command, "fill")) {
        Fill(scene, ParseFloat(argument.c_str(), 0.0f));
    }
}

// Works in blocks of 4 x 4 cells: each cell gets the height and the occupied mark, then the first
// item of the first category is placed in the block's middle. Objects placed earlier stay.
void CEditorWindow::Fill(qimScene* scene, float height)
{
    if (!m_grid || m_categories.empty() || m_categories.front()->items.empty())
        return;
    CEditorPaletteItem* source = m_categories.front()->items.front();
    for (int32_t c = 0; c < m_columns; c += 4) {
        for (int32_t r = 0; r < m_rows; r += 4) {
            for (int32_t i = 0; i < 4; ++i) {
                for (int32_t j = 0; j < 4; ++j) {
                    m_grid->SetCellWorldHeight(c + i, r + j, height);
                    m_grid->SetCellFlags(c + i, r + j, 1);
                }
            }
            CEditorPaletteItem* object = PlaceObject(scene, source);
            // PlaceObject fails for want of a level or a template, which the remaining blocks
            // would lack too.
            if (!object)
                return;
            // The remainder 0, 1 or 2 gives a turn of 0, 90 or 180 degrees.
            Matrix4 matrix = Matrix4::RotationY(static_cast<float>(Rand15() % 3) * kPi / 2.0f);
            // The middle is two cells in: with cells of 100 units, the block at column 4 is
            // centred 600 units from the origin.
            Vec3 position(m_origin.x + static_cast<float>(c + 2) * m_cellSize, height,
                          m_origin.z + static_cast<float>(r + 2) * m_cellSize);
            matrix.SetTranslation(position);
            // The box needs the turn and the position already in the matrix, because SnapToGrid
            // shifts the position by whatever aligns this box.
            BoundingBox box = WorldBox(object, matrix);
            SnapToGrid(position, box.min, box.max);
            position.y = height;
            matrix.SetTranslation(position);
            object->SetLocalMatrix(matrix);
            m_placed.push_back(object);
        }
    }
}
