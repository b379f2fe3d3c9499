/*
 * Runs the map editor's window: it builds the controls, keeps the palette of models by category,
 * and turns mouse, key and button input into camera moves, selection and placement. Activate
 * prepares the current level's grid and camera and then opens the window, and Open and Close add
 * and remove it as a console listener. The selection is a pair, m_currentCategory and that
 * category's own current index, which RefreshPalette carries over to the ring views, the preview
 * and the cursor object. The grid, cursor, palette items and placed objects live in the level, so
 * the input handlers and Update call FollowLevel before they touch them.
 */
#include "editor/EditorWindow.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "editor/EditorLayout.h"
#include "editor/EditorMapList.h"
#include "editor/EditorNameDialog.h"
#include "editor/EditorPaletteItem.h"
#include "editor/FloorGrid.h"
#include "gui/GUIButton.h"
#include "gui/GUILabel.h"
#include "gui/GUIManager.h"
#include "gui/GUIRoundModelView.h"
#include "platform/input/KeyState.h"
#include "platform/input/Keyboard.h"
#include "render/PMTemplate.h"
#include "scene/LoadedLevel.h"
#include "scene/ObjectRegistry.h"
#include "scene/Scene.h"
#include "script/Console.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
using namespace platform::input;
// The camera steps apply once per Update and are not scaled by elapsed time, so the camera's speed
// follows the update rate. A turn step of kPi / 36 is 5 degrees.
constexpr float kCameraStep = 45.0f;
constexpr float kCameraRise = 25.0f;
constexpr float kCameraFloor = -100000.0f;
constexpr float kCameraTurn = kPi / 36.0f;

bool KeyDown(int32_t key) { return platform::input::IsKeyDown(key); }

} // namespace

// The child controls must all exist before Activate runs at the end, because it reaches
// ClearPaletteViews, which uses the ring views, preview and label without null checks. With a null
// scene there are no dialogs and no cursor, and Activate returns at once.
CEditorWindow::CEditorWindow(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
    : GUIWindow(x, y, w, h, name), m_scene(scene)
{
    // The pointer starts mid-screen: at the top edge it would fly the camera forward.
    m_pointerX = static_cast<float>(x + w / 2);
    m_pointerY = static_cast<float>(y + h / 2);
    const EditorLayout layout(w, h);
    m_save = MakeEditorButton(scene, layout, 50, 410, 150, 42, "SAVE", 22, 28, 17);
    m_load = MakeEditorButton(scene, layout, 245, 410, 150, 42, "LOAD", 22, 28, 17);
    m_play = MakeEditorButton(scene, layout, 440, 410, 150, 42, "PLAY", 22, 28, 17);
    m_next = MakeEditorButton(scene, layout, 90, 125, 40, 30, ">", 40, 30, 25);
    m_previous = MakeEditorButton(scene, layout, 30, 125, 40, 30, "<", 40, 30, 25);
    m_preview = new GUIRoundModelView(layout.X(40), layout.Y(40), layout.X(80), layout.Y(80), nullptr, 80.0f);
    m_preview->Show();
    for (int32_t k = 0; k < kRingViews; ++k) {
        // The ten views stand 35 degrees apart, starting at 270. View 2 is at 340, and view 3
        // would be at 375 and wraps to 15. The last is at 225, which leaves a 45 degree gap before
        // the first.
        float degrees = 270.0f + 35.0f * static_cast<float>(k);
        while (degrees >= 360.0f)
            degrees -= 360.0f;
        const float a = degrees * kPi / 180.0f;
        // Angles run clockwise from straight up, because screen y grows downwards. View 0 at 270
        // degrees has sine -1 and cosine 0, so its centre is (20, 80), directly left of the
        // preview's centre at (80, 80).
        const float cx = 80.0f + 60.0f * std::sin(a), cy = 80.0f - 60.0f * std::cos(a);
        m_ring[k] = new GUIRoundModelView(layout.X(cx - 15.0f), layout.Y(cy - 15.0f), layout.X(30), layout.Y(30),
                                          nullptr, 15.0f);
        m_ring[k]->SetName(("RING" + std::to_string(k)).c_str());
    }
    m_categoryLabel = new GUILabel(layout.X(290), layout.Y(20), 450, 35, "");
    m_categoryLabel->SetTitleVisible(false);
    m_categoryLabel->SetOpaque(false);
    m_categoryLabel->SetBackgroundColor(0x32ffb000u);
    m_categoryLabel->SetAlignment(1);
    m_categoryLabel->SetGlyphSize(22, 30);
    m_categoryLabel->SetAdvance(15);
    m_categoryLabel->SetTexture(EditorFont(scene));
    m_categoryLabel->SetTextColor(0xffe1ff00u);
    m_categoryLabel->Show();
    // The casts give the braced list a single element type; with mixed pointer types the loop
    // would not compile.
    for (GUIElement* e : {static_cast<GUIElement*>(m_save), static_cast<GUIElement*>(m_load),
                          static_cast<GUIElement*>(m_play), static_cast<GUIElement*>(m_next),
                          static_cast<GUIElement*>(m_previous), static_cast<GUIElement*>(m_preview),
                          static_cast<GUIElement*>(m_categoryLabel)})
        AddChild(e);
    for (GUIRoundModelView* view : m_ring)
        AddChild(view);

    if (scene) {
        m_saveDialog = new CEditorNameDialog(scene, x, y, w, h, "EDITOR_SAVE_DLG", this);
        m_loadDialog = new CEditorMapList(scene, x, y, w, h, "EDITOR_LOAD_DLG", this);
        scene->GetGUIManager()->AddWindow(m_saveDialog);
        scene->GetGUIManager()->AddWindow(m_loadDialog);
        MakeCursor(scene);
    }
    SetCaptionVisible(false);
    SetBackgroundColor(0);
    // The base Close is called directly because the window is not yet a console listener. Activate
    // opens the window afterwards, but only if it finds a grid.
    GUIWindow::Close(scene);
    Activate(scene, x, y, w, h);
}

// The window frees only its own controls. The dialogs belong to the GUI manager, and the grid,
// cursor, palette items and placed objects to the level, so deleting them here would free them
// twice.
CEditorWindow::~CEditorWindow()
{
    // The listener's own destructor takes it out of the console.
    ClearChildren();
    delete m_save;
    delete m_load;
    delete m_play;
    delete m_next;
    delete m_previous;
    delete m_preview;
    for (GUIRoundModelView* view : m_ring)
        delete view;
    delete m_categoryLabel;
}

void CEditorWindow::MakeCursor(qimScene* scene)
{
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level)
        return;
    m_cursor = new CEditorPaletteItem();
    m_cursor->SetTemplate(scene->LoadTemplate("models\\pizza", level, 0, true, true));
    // The cursor starts hidden; Update shows it while a palette item is selected.
    m_cursor->SetRenderable(false);
    m_cursor->SetUpdatable(false);
    // The handle is kept beside the pointer so that ForgetOtherLevels can later tell this object
    // from another one at the same address.
    m_cursorHandle = ObjectToHandle(m_cursor);
    scene->InsertObject(m_cursor, level, true);
    // ForgetOtherLevels keeps only objects that the level lists, so the insertion is not left
    // pending.
    level->FlushPendingObjects(scene);
}

void CEditorWindow::ForgetOtherLevels(CLoadedLevel* level)
{
    // Objects of a level that is no longer current may be gone with it, and their
    // addresses taken by new objects: an object counts only while its id still names it
    // and the level lists it.
    auto alive = [level](const CSceneObject* object, uint32_t handle) {
        // With a null level nothing counts as alive, so the grid, the cursor and every palette
        // item are dropped.
        return ObjectFromHandle(handle) == object && level && level->FindObjectIndex(object) >= 0;
    };
    if (m_grid && !alive(m_grid, m_gridHandle))
        m_grid = nullptr;
    // The categories and their names survive a level change; only their items are filtered. Items
    // and handles are parallel arrays, so both are rebuilt with the same indices.
    for (const auto& category : m_categories) {
        std::vector<CEditorPaletteItem*> items;
        std::vector<uint32_t> handles;
        for (size_t i = 0; i < category->items.size(); ++i) {
            if (alive(category->items[i], category->handles[i])) {
                items.push_back(category->items[i]);
                handles.push_back(category->handles[i]);
            }
        }
        // Removing an item shifts the ones after it. With A, B, C and current 1 (B), losing A
        // would make index 1 mean C, so the selection is cleared instead.
        if (items.size() != category->items.size())
            category->current = -1;
        category->items.swap(items);
        category->handles.swap(handles);
    }
    if (m_cursor && !alive(m_cursor, m_cursorHandle)) {
        m_cursor = nullptr;
        if (level)
            MakeCursor(m_scene);
    }
    // The views may still point at items that were just dropped, so they are emptied before
    // anything can draw them.
    ClearPaletteViews();
}

// The ring views are closed as well as emptied, and RefreshPalette opens them again as needed. The
// preview stays open and only loses its object.
void CEditorWindow::ClearPaletteViews()
{
    for (GUIRoundModelView* view : m_ring) {
        view->SetObject(nullptr);
        view->Close(m_scene);
    }
    m_preview->SetObject(nullptr);
    m_categoryLabel->SetText("");
}

// Returns at once while the level is unchanged, so it is cheap enough to call from every handler.
// After a change the grid stays null until Activate looks for one in the new level.
void CEditorWindow::FollowLevel()
{
    CLoadedLevel* level = m_scene ? m_scene->GetCurrentLevel() : nullptr;
    if (level == m_level)
        return;
    m_level = level;
    // The placed objects went with their level; what the editor keeps of it is dropped.
    m_placed.clear();
    ForgetOtherLevels(level);
}

// Without a current level there is nothing to remove the objects from, so only the list is
// emptied.
void CEditorWindow::RemovePlacedObjects()
{
    CLoadedLevel* level = m_scene ? m_scene->GetCurrentLevel() : nullptr;
    for (CEditorPaletteItem* object : m_placed) {
        if (level)
            m_scene->RemoveObject(object, level, 0);
    }
    m_placed.clear();
}

void CEditorWindow::Activate(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!scene)
        return;
    m_scene = scene;
    SetPosition(x, y);
    SetSize(w, h);
    m_placeable = 0;
    // This must come before RemovePlacedObjects: it drops pointers into a former level, so that
    // only objects of the current level are removed from it.
    FollowLevel();
    RemovePlacedObjects();
    CLoadedLevel* level = scene->GetCurrentLevel();
    // A grid that survived FollowLevel is reused; otherwise the first object that passes both the
    // class id and AsGrid checks is taken.
    if (!m_grid && level) {
        for (int32_t i = 0; i < level->GetObjectCount(); ++i) {
            CSceneObject* object = level->GetObject(i);
            if (object && object->GetClassId() == 7 && object->AsGrid()) {
                m_grid = object->AsGrid();
                m_gridHandle = ObjectToHandle(m_grid);
                break;
            }
        }
    }
    // Without a grid the function stops before pausing the scene, running the hide script or
    // opening the window.
    if (!m_grid) {
        LogMessage(scene->GetConsole(), "ERROR: %s", "Not found floor grid class!");
        return;
    }
    // Any terrain edited earlier is flattened, since activation starts from an empty map with its
    // placed objects already removed.
    m_grid->SetAllHeights(kBaseHeight);
    m_origin = m_grid->GetOrigin();
    m_cellSize = m_grid->GetCellSize();
    m_columns = m_grid->GetColumns();
    m_rows = m_grid->GetRows();
    m_planeNormal = Vec3(0.0f, 1.0f, 0.0f);
    m_currentCategory = -1;
    m_cursorPositioned = 0;
    if (m_saveDialog)
        m_saveDialog->Close(scene);
    // No category is shown until one is chosen again.
    ClearPaletteViews();
    RefreshPalette(scene);
    scene->Pause();
    // The camera starts above the grid's origin corner and looks at its middle. With 100 columns
    // of size 40 the target lies 2000 from the origin along x.
    m_eye = Vec3(m_origin.x, m_origin.y + 3000.0f, m_origin.z);
    m_target = Vec3(m_origin.x + static_cast<float>(m_columns) * m_cellSize / 2.0f, m_origin.y,
                    m_origin.z + static_cast<float>(m_rows) * m_cellSize / 2.0f);
    scene->LookAt(m_eye, m_target, 0.0f);
    // The game has no player object of its own to freeze; its interface hides by script.
    if (Console* console = scene->GetConsole())
        console->ConsoleExecute("run scripts\\guihide.lua", true, scene);
    Open(scene);
}

// Listening is tied to being open, so that the console does not send the editor input while a
// dialog or the game is in use.
void CEditorWindow::Open(qimScene* scene)
{
    if (scene && scene->GetConsole())
        scene->GetConsole()->AddListener(this);
    GUIWindow::Open(scene);
}

void CEditorWindow::Close(qimScene* scene)
{
    if (scene && scene->GetConsole())
        scene->GetConsole()->RemoveListener(this);
    GUIWindow::Close(scene);
}

void CEditorWindow::Update(qimScene* scene)
{
    FollowLevel();
    if (IsVisible() && scene) {
        // Visibility is derived from the selection on each update, so code that changes the
        // selection need not show the cursor itself.
        if (m_cursor)
            m_cursor->SetRenderable(HasCurrentItem());
        // The camera controls need the grid, so without one the view simply holds its last eye and
        // target.
        if (m_grid) {
            MoveCamera(scene);
            TurnCamera();
        }
        scene->LookAt(m_eye, m_target, 0.0f);
    }
    GUIWindow::Update(scene);
}

void CEditorWindow::MoveCamera(qimScene* scene)
{
    bool moved = false;
    // A pointer in the top pixel row counts as holding the up key. If forward and backward are
    // both active, forward wins.
    const bool forward = m_pointerY < 1.0f || KeyDown(kVkUp);
    const bool backward = KeyDown(kVkDown);
    if (forward || backward) {
        // The height difference is left out, so moving forward while looking down does not lower
        // the camera.
        Vec3 direction(m_target.x - m_eye.x, 0.0f, m_target.z - m_eye.z);
        const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        // Looking straight down gives a zero length and no direction to move in; the test also
        // prevents a division by zero.
        if (length > 0.0f) {
            // Dividing by the length makes each move exactly kCameraStep long. For a direction of
            // (300, 0, 400) the length is 500, the step 0.09 and the move (27, 0, 36), which is 45
            // units.
            const float step = (forward ? kCameraStep : -kCameraStep) / length;
            const Vec3 delta(direction.x * step, 0.0f, direction.z * step);
            const Vec3 moved_eye(m_eye.x + delta.x, m_eye.y, m_eye.z + delta.z);
            // Eye and target move together or not at all, so the viewing direction stays the same
            // at the edge of the area.
            if (IsInsideEditArea(moved_eye)) {
                m_eye = moved_eye;
                m_target = Vec3(m_target.x + delta.x, m_target.y, m_target.z + delta.z);
            }
        }
        moved = true;
    }
    if (KeyDown(kVkPageUp)) {
        m_eye.y += kCameraRise;
        m_target.y += kCameraRise;
        moved = true;
    }
    if (KeyDown(kVkPageDown)) {
        // A step that would pass the floor is skipped, not shortened: from -99990 a step of 25
        // would reach -100015, so the height stays at -99990.
        if (m_eye.y - kCameraRise >= kCameraFloor) {
            m_eye.y -= kCameraRise;
            m_target.y -= kCameraRise;
        }
        moved = true;
    }
    if (moved) {
        ClampCameraHeight();
        RefreshCursor(scene);
    }
}

// Swings the target around the eye on a horizontal circle. The target's height and its horizontal
// distance are kept, so the pitch does not change.
void CEditorWindow::TurnCamera()
{
    const bool left = KeyDown(kVkLeft), right = KeyDown(kVkRight);
    // Equal states mean that neither key or both keys are down, and then the view does not turn.
    if (left == right)
        return;
    const float dx = m_target.x - m_eye.x, dz = m_target.z - m_eye.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    if (distance <= 0.0f)
        return;
    // Rounding can push the ratio slightly past 1, where acos returns NaN, so it is clamped first.
    // The heading is measured from +z towards +x.
    float heading = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dz / distance)));
    // acos only covers 0 to 180 degrees and cannot tell left from right. For dx = -1 and dz = 0 it
    // gives 90 degrees, which is mirrored to 270.
    if (dx < 0.0f)
        heading = 2.0f * kPi - heading;
    heading += left ? -kCameraTurn : kCameraTurn;
    heading = std::fmod(heading, 2.0f * kPi);
    // fmod keeps the sign of its first argument, so a left turn from 2 degrees gives -3 and needs
    // a full circle added to become 357.
    if (heading < 0.0f)
        heading += 2.0f * kPi;
    m_target.x = m_eye.x + distance * std::sin(heading);
    m_target.z = m_eye.z + distance * std::cos(heading);
}

void CEditorWindow::OnMouseMove(int32_t x, int32_t y)
{
    FollowLevel();
    // The position is stored even when nothing is selected, because MoveCamera reads it for
    // scrolling at the top edge.
    m_pointerX = static_cast<float>(x);
    m_pointerY = static_cast<float>(y);
    if (HasCurrentItem())
        RefreshCursor(m_scene);
}

// Tells whether a click belongs to a ring view or button, so that OnLeftDown does not also edit
// the map beneath it. The preview and the label are not tested.
bool CEditorWindow::OnControl(int32_t x, int32_t y) const
{
    for (const GUIRoundModelView* view : m_ring) {
        if (view->GetRect().Contains(x, y))
            return true;
    }
    for (const GUIButton* button : {m_next, m_previous, m_play, m_save, m_load}) {
        if (button->GetRect().Contains(x, y))
            return true;
    }
    return false;
}

void CEditorWindow::OnLeftDown(int32_t x, int32_t y)
{
    FollowLevel();
    if (!IsVisible() || OnControl(x, y))
        return;
    m_pointerX = static_cast<float>(x);
    m_pointerY = static_cast<float>(y);
    // With no item selected, or where the cursor may not be placed, a click picks up an object
    // instead of placing one.
    if (!HasCurrentItem() || !m_placeable) {
        PickUpObject(m_scene);
        return;
    }
    if (m_cursorPositioned)
        PlaceCursor(m_scene);
}

void CEditorWindow::OnRightDown(int32_t /*x*/, int32_t /*y*/)
{
    FollowLevel();
    if (!IsVisible() || m_currentCategory < 0 || m_currentCategory >= static_cast<int32_t>(m_categories.size()))
        return;
    // Only the item is deselected; the category stays current, and the refresh empties the preview
    // and resets the disc colours.
    m_categories[static_cast<size_t>(m_currentCategory)]->current = -1;
    RefreshPalette(m_scene);
    m_placeable = 0;
    // Hides the cursor at once instead of waiting for the next Update.
    if (m_cursor)
        m_cursor->SetRenderable(false);
}

void CEditorWindow::OnKeyDown(int32_t key, uint32_t /*repeat*/, uint32_t /*scan*/, bool /*extended*/)
{
    FollowLevel();
    if (!IsVisible())
        return;
    if (key == kVkAdd)
        RaiseCells();
    else if (key == kVkSubtract)
        LowerCells();
    else if (key == kVkSpace)
        RotateCursor();
    else
        return;
    // Reached only after one of the three handled keys, as each changes the cells or the cursor's
    // rotation and leaves the cursor's placement out of date.
    RefreshCursor(m_scene);
}

bool CEditorWindow::OnCommand(qimScene* scene, const GUIEvent& event)
{
    FollowLevel();
    const auto count = static_cast<int32_t>(m_categories.size());
    const bool current = m_currentCategory >= 0 && m_currentCategory < count;
    // The buttons work without a current category too (a second activation leaves none):
    // next then shows the first category, previous the last.
    if (event.code == 1) {
        if (event.sender == m_next && count > 0) {
            m_currentCategory = current ? (m_currentCategory + 1) % count : 0;
            RefreshPalette(scene);
        } else if (event.sender == m_previous && count > 0) {
            // Adding count keeps the left operand from going negative, since -1 % 3 is -1 in C++.
            // With three categories, previous from 0 gives (0 + 3 - 1) % 3 = 2.
            m_currentCategory = current ? (m_currentCategory + count - 1) % count : count - 1;
            RefreshPalette(scene);
        } else if (event.sender == m_save && m_saveDialog) {
            // Closing first takes the editor off the console's listeners, so keys typed in the
            // dialog do not also edit the map.
            Close(scene);
            m_saveDialog->Open(scene);
        } else if (event.sender == m_load && m_loadDialog) {
            Close(scene);
            m_loadDialog->Open(scene);
        } else if (current) {
            CEditorCategory& category = *m_categories[static_cast<size_t>(m_currentCategory)];
            for (int32_t i = 0; i < kRingViews; ++i) {
                // A ring view's index is also its item's index in the category, and the size check
                // rejects a view that has no item behind it.
                if (event.sender == m_ring[i] && i < static_cast<int32_t>(category.items.size())) {
                    category.current = i;
                    // This comes first because it gives the cursor the new item's template, which
                    // RefreshCursor then works with.
                    RefreshPalette(scene);
                    RefreshCursor(scene);
                    break;
                }
            }
        }
    }
    return GUIWindow::OnCommand(scene, event);
}

// ---------------------------------------------------------------------------------
// Palette.

void CEditorWindow::AddCategory(qimScene* scene, const char* name)
{
    FollowLevel();
    auto category = std::make_unique<CEditorCategory>();
    // Building a std::string from a null pointer is undefined, so a null name becomes an empty
    // one.
    category->name = name ? name : "";
    m_categories.push_back(std::move(category));
    // The first category becomes current by itself; later ones leave the current choice alone.
    if (m_categories.size() == 1)
        m_currentCategory = 0;
    RefreshPalette(scene);
}

void CEditorWindow::AddObjectInCategory(qimScene* scene, const char* categoryName, const char* templateName)
{
    FollowLevel();
    if (!scene || !categoryName || !templateName)
        return;
    CEditorCategory* category = nullptr;
    // Names are not checked for duplicates when categories are added, so the first category with a
    // matching name receives the item.
    for (const auto& c : m_categories) {
        if (c->name == categoryName) {
            category = c.get();
            break;
        }
    }
    // An unknown category is not created; the item is dropped and nothing is loaded.
    if (!category) {
        RefreshPalette(scene);
        return;
    }
    CLoadedLevel* level = scene->GetCurrentLevel();
    if (!level)
        return;
    CPMTemplate* pmTemplate = scene->LoadTemplate(templateName, level, 0, true, true);
    if (!pmTemplate)
        return;
    pmTemplate->SetEditorFlag(true);
    auto* item = new CEditorPaletteItem();
    item->SetTemplate(pmTemplate);
    item->InitialUpdate(scene, level);
    pmTemplate->SetBumpMapping(true);
    item->SetGenNormals(true);
    scene->InsertObject(item, level, true);
    level->FlushPendingObjects(scene);
    item->Reset();
    // Both lists grow together, because ForgetOtherLevels reads the handle at the item's own
    // index.
    category->items.push_back(item);
    category->handles.push_back(ObjectToHandle(item));
    RefreshPalette(scene);
}

// Brings the ring, preview, label and cursor in line with the current selection, so it must run
// after any change to the category, its items or its current index. Without a valid category it
// returns -1 and leaves the views untouched.
int32_t CEditorWindow::RefreshPalette(qimScene* scene)
{
    if (m_currentCategory < 0 || m_currentCategory >= static_cast<int32_t>(m_categories.size()))
        return -1;
    const CEditorCategory& category = *m_categories[static_cast<size_t>(m_currentCategory)];
    m_categoryLabel->SetText(category.name.c_str());
    // The ring has ten views: later items of a category are not shown.
    const int32_t shown = std::min(static_cast<int32_t>(category.items.size()), kRingViews);
    for (int32_t i = 0; i < shown; ++i) {
        m_ring[i]->SetObject(category.items[static_cast<size_t>(i)]);
        m_ring[i]->Open(scene);
        m_ring[i]->SetDiscColor(i == category.current ? 0x64ff0000u : 0x6400ffa6u);
    }
    for (int32_t i = shown; i < kRingViews; ++i)
        m_ring[i]->Close(scene);
    CEditorPaletteItem* item = CurrentItem();
    // With no item selected the cursor keeps its last template; it does not show, because Update
    // hides it.
    if (!item) {
        m_preview->SetObject(nullptr);
        return m_currentCategory;
    }
    m_preview->SetObject(item);
    if (m_cursor && m_scene) {
        m_cursor->SetTemplate(item->GetTemplate());
        // The device objects were made for the previous template, so they are released and built
        // again. Without a device they are only released.
        m_cursor->ReleaseDeviceObjects();
        if (gfx::Device* device = m_scene->GetDevice())
            m_cursor->CreateDeviceObjects(device, m_scene);
    }
    return m_currentCategory;
}

// Both indices are checked on every call: -1 means no selection, and SetCurrentCategory stores
// whatever index it is given.
CEditorPaletteItem* CEditorWindow::CurrentItem() const
{
    if (m_currentCategory < 0 || m_currentCategory >= static_cast<int32_t>(m_categories.size()))
        return nullptr;
    const CEditorCategory& category = *m_categories[static_cast<size_t>(m_currentCategory)];
    if (category.current < 0 || category.current >= static_cast<int32_t>(category.items.size()))
        return nullptr;
    return category.items[static_cast<size_t>(category.current)];
}

bool CEditorWindow::HasCurrentItem() const { return CurrentItem() != nullptr; }

// Searches categories in the order they were added and returns the first match, or null if there
// is none. Items without a template are passed over.
CEditorPaletteItem* CEditorWindow::FindPaletteItemByTemplateName(const std::string& name) const
{
    for (const auto& category : m_categories) {
        for (CEditorPaletteItem* item : category->items) {
            if (item->GetTemplate() && item->GetTemplate()->GetName() == name)
                return item;
        }
    }
    return nullptr;
}

// Compares template pointers, not names, so it finds the palette item that shares the object's
// template. The first match wins, and on false the two output arguments are left unchanged.
bool CEditorWindow::FindCategoryOfObject(const CModelObject* object, int32_t& category, int32_t& item) const
{
    if (!object || !object->GetTemplate())
        return false;
    for (size_t c = 0; c < m_categories.size(); ++c) {
        const auto& items = m_categories[c]->items;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i]->GetTemplate() == object->GetTemplate()) {
                category = static_cast<int32_t>(c);
                item = static_cast<int32_t>(i);
                return true;
            }
        }
    }
    return false;
}
