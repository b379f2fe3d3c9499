/*
 * Runs the GUI's windows frame by frame: Update moves the pointer, drags the pressed element,
 * hands the mouse buttons to the windows and calls the script's gui_Update, while Render draws the
 * windows with the overlay list between their two layers. The order in m_windows is shared by
 * both, bottom-most first, so drawing walks it forward and the mouse walks it backward. Handlers
 * may reorder or destroy windows, so the walks that call them use copies of the list. While
 * m_walking is above zero, DestroyWindow only parks a window in m_pendingDelete, and DeletePending
 * frees it once the walk is over.
 */
#include "gui/GUIManager.h"

#include <algorithm>
#include <cstdlib>

#include <lua.h>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "gui/GUIDraw.h"
#include "platform/gfx/Device.h"
#include "render/Texture.h"
#include "scene/LevelController.h"
#include "scene/Scene.h"

namespace {

using RS = gfx::RenderState;
using TS = gfx::TextureStageState;

// A texture name a script gave: separators unified, no absolute path, no "..".
bool SafeTextureName(const std::string& name)
{
    return IsSafeRelativePath(name);
}

} // namespace

GUIManager::GUIManager() = default;

GUIManager::~GUIManager()
{
    for (GUIElement* window : m_windows)
        delete window;
    m_windows.clear();
    DeletePending();
}

void GUIManager::AddWindow(GUIElement* window)
{
    if (window)
        m_windows.push_back(window);
}

// Only top-level windows have a place in the order, so a child element or null leaves it
// unchanged.
void GUIManager::BringWindowToFront(GUIElement* element)
{
    auto it = std::find(m_windows.begin(), m_windows.end(), element);
    if (it == m_windows.end())
        return;
    m_windows.erase(it);
    m_windows.push_back(element);
}

GUIElement* GUIManager::FindWindowByName(const char* name)
{
    for (GUIElement* window : m_windows) {
        if (GUIElement* found = window->FindByName(name))
            return found;
    }
    return nullptr;
}

// The window leaves m_windows at once, so a second call for it finds nothing and cannot queue it
// for deletion twice.
void GUIManager::DestroyWindow(GUIElement* window)
{
    auto it = std::find(m_windows.begin(), m_windows.end(), window);
    if (it == m_windows.end())
        return;
    m_windows.erase(it);
    // The targets may be the window or one of its children.
    m_dragTarget = nullptr;
    m_hoverTarget = nullptr;
    m_dragDistanceX = m_dragDistanceY = 0;
    m_pendingDelete.push_back(window);
    if (m_walking == 0)
        DeletePending();
}

void GUIManager::DeletePending()
{
    // The list is swapped out first, so a destructor that destroys another window appends to the
    // emptied member and not to the vector being walked.
    std::vector<GUIElement*> pending;
    pending.swap(m_pendingDelete);
    for (GUIElement* window : pending)
        delete window;
}

bool GUIManager::Update(qimScene* scene)
{
    if (!scene)
        return false;
    // From here to the decrement, windows destroyed by handlers stay allocated, which keeps the
    // pointers in the copied lists valid.
    ++m_walking;
    int32_t dx = 0, dy = 0;
    CLevelController* controller = scene->GetLevelController();
    if (controller && controller->UsesPointer()) {
        int32_t mx = 0, my = 0;
        scene->GetMousePos(mx, my);
        // The scene reports a position here, so the movement is derived from the stored one: a
        // pointer going from 100 to 130 gives dx 30. The other branch works the other way round
        // and adds a reported movement to the position.
        dx = mx - m_pointerX;
        dy = my - m_pointerY;
        m_pointerX = mx;
        m_pointerY = my;
    } else {
        scene->GetMouseDelta(dx, dy);
        m_pointerX += dx;
        m_pointerY += dy;
    }
    int32_t width = 0, height = 0;
    ScreenSize(scene, width, height);
    // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
    // its bounds are reversed. Both ends are inclusive.
    m_pointerX = std::clamp(m_pointerX, 0, std::max(width, 0));
    m_pointerY = std::clamp(m_pointerY, 0, std::max(height, 0));

    if (dx != 0 || dy != 0) {
        const std::vector<GUIElement*> windows = m_windows;
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if ((*it)->IsVisible())
                (*it)->OnMouseMove(m_pointerX, m_pointerY);
        }
    }
    // This runs before DispatchButtons, so the distance tested on a release already includes this
    // frame's movement.
    if (m_dragTarget) {
        m_dragDistanceX += dx;
        m_dragDistanceY += dy;
        m_dragTarget->Move(dx, dy);
    }
    DispatchButtons(scene, scene->GetMouseButtons());

    // Copied again because the button handlers may have reordered, added or destroyed windows
    // since the first copy.
    const std::vector<GUIElement*> windows = m_windows;
    for (GUIElement* window : windows) {
        // A window destroyed by an earlier window's Update is still in the copy, so the pending
        // list tells which ones to pass over.
        if (std::find(m_pendingDelete.begin(), m_pendingDelete.end(), window) == m_pendingDelete.end())
            window->Update(scene);
    }
    --m_walking;
    DeletePending();

    // The script runs after the walk has ended, so a window it destroys is deleted immediately
    // instead of being queued.
    if (lua_State* L = scene->GetScriptHost()->GetState()) {
        lua_getglobal(L, "gui_Update");
        if (lua_isfunction(L, -1)) {
            if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
                // A failed lua_pcall leaves one error value on the stack, which the pop below
                // removes. lua_tostring gives null for a value that is neither string nor number,
                // hence the fallback text.
                const char* message = lua_tostring(L, -1);
                LogMessage(scene->GetConsole(), "gui_Update: %s", message ? message : "error");
                lua_pop(L, 1);
            }
        } else {
            // lua_getglobal pushes a value even when gui_Update is not defined, so it has to be
            // popped to keep the stack level from frame to frame.
            lua_pop(L, 1);
        }
    }
    return false;
}

// Each kind of event makes its own pass over a freshly built list, because handlers of an earlier
// pass may have changed the windows or their visibility. Within a pass, alive() drops windows
// destroyed since that list was built.
void GUIManager::DispatchButtons(qimScene*, uint32_t buttons)
{
    const int32_t x = m_pointerX, y = m_pointerY;
    // Top-most first; a window deleted on the way is skipped.
    auto visibleTopFirst = [this]() {
        std::vector<GUIElement*> list;
        for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
            if ((*it)->IsVisible())
                list.push_back(*it);
        }
        return list;
    };
    auto alive = [this](GUIElement* w) { return std::find(m_windows.begin(), m_windows.end(), w) != m_windows.end(); };

    if (buttons & kMouseLeftPressed) {
        for (GUIElement* w : visibleTopFirst()) {
            if (!alive(w))
                continue;
            // A blocked hit ends the search without a target, a target hit starts a possible drag,
            // and any other result lets the next lower window try.
            const GUIHit hit = w->OnLeftPress(x, y);
            if (hit.IsBlocked())
                break;
            if (hit.IsTarget()) {
                m_dragTarget = hit.element;
                m_dragDistanceX = m_dragDistanceY = 0;
                // The hit may be a child element, in which case BringWindowToFront finds no match
                // and the order stays.
                if (hit.element->CanActivate())
                    BringWindowToFront(hit.element);
                break;
            }
        }
    }
    if (buttons & kMouseRightPressed) {
        for (GUIElement* w : visibleTopFirst()) {
            if (alive(w) && !w->OnRightPress(x, y).IsNone())
                break;
        }
    }
    // A release counts as a click only if the drag moved at most 5 on each axis: (5, -5) passes,
    // (6, 0) does not. The distance is a net sum, so dragging away and back also passes, and it
    // stays 0 when the press found no target.
    if ((buttons & kMouseLeftReleased) && std::abs(m_dragDistanceX) <= 5 && std::abs(m_dragDistanceY) <= 5) {
        for (GUIElement* w : visibleTopFirst()) {
            // For releases a false result means the event was taken and stops the pass.
            if (alive(w) && !w->OnLeftRelease(x, y))
                break;
        }
    }
    if (buttons & kMouseRightReleased) {
        for (GUIElement* w : visibleTopFirst()) {
            if (alive(w) && !w->OnRightRelease(x, y))
                break;
        }
    }
    // Unlike the press pass above, this one has no early exit and reaches each visible window that
    // is still alive.
    if (buttons & kMouseLeftPressed) {
        for (GUIElement* w : visibleTopFirst()) {
            if (alive(w))
                w->OnLeftDown(x, y);
        }
    }
    if (buttons & kMouseRightPressed) {
        for (GUIElement* w : visibleTopFirst()) {
            if (alive(w))
                w->OnRightDown(x, y);
        }
    }
    if (buttons & kMouseWheelUp) {
        for (GUIElement* w : visibleTopFirst()) {
            if (alive(w))
                w->OnWheelUp();
        }
    }
    if (buttons & kMouseWheelDown) {
        for (GUIElement* w : visibleTopFirst()) {
            if (alive(w))
                w->OnWheelDown();
        }
    }
    // Hover is worked out only while the left button is up, so it stays unchanged during a drag.
    // The drag distances are cleared here, after the release pass has tested them.
    if (!(buttons & kMouseLeftDown)) {
        // A press and release without movement ends the drag silently, without OnDragEnd.
        if (m_dragTarget && (m_dragDistanceX != 0 || m_dragDistanceY != 0))
            m_dragTarget->OnDragEnd();
        m_dragTarget = nullptr;
        m_dragDistanceX = m_dragDistanceY = 0;
        if (m_hoverTarget)
            m_hoverTarget->SetHovered(false);
        m_hoverTarget = nullptr;
        for (GUIElement* w : visibleTopFirst()) {
            if (!alive(w))
                continue;
            const GUIHit hit = w->HitTest(x, y);
            if (hit.IsBlocked())
                break;
            if (hit.IsTarget()) {
                m_hoverTarget = hit.element;
                break;
            }
        }
        if (m_hoverTarget)
            m_hoverTarget->SetHovered(true);
    }
}

void GUIManager::DrawOverlayItem(gfx::Device* device, qimScene* scene, const OverlayRect& item)
{
    const bool text = !item.name.empty() && item.name[0] == '#';
    qimTexture* texture = nullptr;
    if (!item.name.empty() && !text) {
        texture = scene->FindTexture(item.name);
        if (!texture) {
            if (SafeTextureName(item.name)) {
                // The texture is loaded on first use. If it is still not found afterwards, the
                // item is drawn untextured and the next item with that name tries again.
                scene->LoadTexture(".\\Textures\\", item.name, 1);
                texture = scene->FindTexture(item.name);
            } else {
                LogMessage(scene->GetConsole(), "GUIManager: refused overlay texture name \"%s\"", item.name.c_str());
            }
        }
    }
    if (!texture || !texture->SetOnStage(device, 0))
        device->SetTexture(0, nullptr);
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::SrcAlpha);
    // A nonzero blend gives ordinary alpha blending, while zero adds the colour to what is already
    // on the screen. This is set before the text branch, so it applies to text as well.
    device->SetRenderState(RS::DestBlend, item.blend ? gfx::BlendFactor::InvSrcAlpha : gfx::BlendFactor::One);
    if (text) {
        const GUIFont font = ResolveFont(scene, nullptr);
        DrawMarkupText(device, font.texture, font.glyphs, item.x, item.y, item.w, item.h, item.w,
                       item.name.c_str() + 1, item.color, &item.clip);
        return;
    }
    // The products are truncated: w 100 with textureRight 0.5 gives 50, but w 1 gives 0, and a
    // zero on either axis means no transform is passed.
    const int32_t tw = static_cast<int32_t>(static_cast<float>(item.w) * item.textureRight);
    const int32_t th = static_cast<int32_t>(static_cast<float>(item.h) * item.textureBottom);
    GUITexTransform transform;
    const GUITexTransform* t = nullptr;
    if (tw != 0 && th != 0) {
        transform = GUITexTransform::ForRect(static_cast<float>(item.x), static_cast<float>(item.y),
                                             static_cast<float>(tw), static_cast<float>(th));
        t = &transform;
    }
    // One fraction below 1 switches both axes to wrapping.
    const bool wrap = item.textureRight < 1.0f || item.textureBottom < 1.0f;
    const auto address = wrap ? gfx::TextureAddress::Wrap : gfx::TextureAddress::Clamp;
    device->SetTextureStageState(0, TS::AddressU, address);
    device->SetTextureStageState(0, TS::AddressV, address);
    DrawRect(device, item.x, item.y, item.w, item.h, item.color, &item.clip, t, item.angle);
}

int32_t GUIManager::Render(gfx::Device* device, qimScene* scene)
{
    if (!device || !scene)
        return 0;
    ++m_walking;
    // A frame whose windows draw only GUI primitives is taken into the cache's list.
    bool record = true;
    // Hidden windows do not count, since they are not drawn this frame.
    for (const GUIElement* window : m_windows) {
        if (window->IsVisible() && !window->DrawsOnlyGuiPrimitives())
            record = false;
    }
    if (record) {
        m_cache.Begin();
        SetGuiRecorder(&m_cache);
    }
    SetGuiRenderStates(device);
    device->SetTextureStageState(0, TS::MagFilter, gfx::TextureFilter::Point);
    device->SetTextureStageState(0, TS::MinFilter, gfx::TextureFilter::Point);
    device->SetTextureStageState(0, TS::MipFilter, gfx::TextureFilter::Point);
    const std::vector<GUIElement*> windows = m_windows;
    for (GUIElement* window : windows) {
        if (window->IsVisible() && window->IsLowerLayer())
            window->Draw(device, scene, nullptr);
    }
    for (const OverlayRect& item : m_overlay)
        DrawOverlayItem(device, scene, item);
    // Items last for one frame, so whoever wants one to stay must add it again.
    m_overlay.clear();
    // Overlay items leave their own blend factors, address modes and texture behind, so these are
    // reset before the upper windows draw.
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RS::DestBlend, gfx::BlendFactor::InvSrcAlpha);
    device->SetTextureStageState(0, TS::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TS::AddressV, gfx::TextureAddress::Wrap);
    device->SetTexture(0, nullptr);
    for (GUIElement* window : windows) {
        if (window->IsVisible() && !window->IsLowerLayer())
            window->Draw(device, scene, nullptr);
    }
    device->SetRenderState(RS::SrcBlend, gfx::BlendFactor::SrcAlpha);
    device->SetRenderState(RS::DestBlend, gfx::BlendFactor::InvSrcAlpha);
    device->SetTextureStageState(0, TS::AddressU, gfx::TextureAddress::Wrap);
    device->SetTextureStageState(0, TS::AddressV, gfx::TextureAddress::Wrap);
    // Point filtering is only for the GUI, so linear filtering is set again for whatever draws
    // next.
    device->SetTextureStageState(0, TS::MagFilter, gfx::TextureFilter::Linear);
    device->SetTextureStageState(0, TS::MinFilter, gfx::TextureFilter::Linear);
    device->SetTextureStageState(0, TS::MipFilter, gfx::TextureFilter::Linear);
    if (record) {
        // Recording stops before the cache is finished, so later GUI drawing no longer goes into
        // it.
        SetGuiRecorder(nullptr);
        m_cache.End(device);
    } else {
        m_cache.Release();
    }
    --m_walking;
    DeletePending();
    return 0;
}

bool GUIManager::ReleaseDeviceObjects()
{
    m_cache.Release();
    return true;
}

bool GUIManager::OnRemove(qimScene* scene)
{
    const std::vector<GUIElement*> windows = m_windows;
    for (GUIElement* window : windows)
        window->Notify(scene);
    return false;
}
