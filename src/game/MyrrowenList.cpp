/*
 * Shows one label of a list at a time and steps through the list with two arrow images. The
 * selection is not stored anywhere: it is the visibility of the labels, which SetSelectedIndex
 * writes and GetSelectedIndex reads back. Showing or hiding an item from outside therefore changes
 * the selection. A new list has nothing selected until an index is set or an arrow is used.
 */
#include "game/MyrrowenList.h"

#include "game/MyrrowenWindow.h"
#include "game/TexturedFrame.h"
#include "gui/GUIImage.h"
#include "gui/GUILabel.h"

namespace {

void PlainControlWindow(GUIWindow& window)
{
    window.SetBackgroundColor(0);
    window.SetCaptionVisible(false);
    window.SetBackgroundVisible(true);
    window.SetBorderVisible(false);
    window.SetBorderStyle(0);
    window.SetStyle(0);
    window.SetAutoLayout(false);
    window.SetSpacingX(0);
    window.SetSpacingY(0);
}

} // namespace

CMyrrowenList::CMyrrowenList(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name)
    : GUIWindow(x, y, w, h, name), m_border(LoadGuiTexture(scene, "GUIBorder"))
{
    PlainControlWindow(*this);
    qimTexture* arrow = LoadGuiTexture(scene, "GUIArrowUp");
    m_up = new GUIImage(w - 16, 0, 16, 8, "", arrow);
    m_down = new GUIImage(w - 16, 8, 16, 8, "", arrow);
    // Both arrows share one texture; the negative vertical scale turns this one upside down.
    m_down->SetTextureScale(1.0f, -1.0f);
    for (GUIImage* image : {m_up, m_down}) {
        image->Show();
        AddChild(image);
    }
}

CMyrrowenList::~CMyrrowenList()
{
    // The arrows and items are allocated by this class and deleted here.
    delete m_up;
    delete m_down;
    for (GUILabel* item : m_items)
        delete item;
}

int32_t CMyrrowenList::AddItem(const std::string& text)
{
    // Starting at 1 with width m_w - 18, the label ends at m_w - 17, the right edge of the frame
    // that Draw paints.
    GUILabel* item = MakePlainLabel(1, 1, m_w - 18, 16, text, 9, 10, 14, 8);
    item->Hide();
    AddChild(item);
    m_items.push_back(item);
    return static_cast<int32_t>(m_items.size()) - 1;
}

int32_t CMyrrowenList::GetSelectedIndex() const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->IsVisible())
            return static_cast<int32_t>(i);
    }
    return -1;
}

void CMyrrowenList::SetSelectedIndex(int32_t index)
{
    // Hiding everything first keeps at most one item visible, and is also what makes an index out
    // of range clear the selection.
    for (GUILabel* item : m_items)
        item->Hide();
    if (index >= 0 && index < GetItemCount())
        m_items[static_cast<size_t>(index)]->Show();
}

GUILabel* CMyrrowenList::GetItem(int32_t index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[static_cast<size_t>(index)] : nullptr;
}

int32_t CMyrrowenList::Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip)
{
    if (!m_visible)
        return 0;
    // Drawn first so that the children appear over it. The 17 leaves room for the 16-wide arrows
    // and a gap of one.
    DrawTexturedFrame(device, m_x, m_y, m_w - 17, m_h, m_border, clip);
    return GUIWindow::Draw(device, scene, clip);
}

bool CMyrrowenList::OnLeftRelease(int32_t x, int32_t y)
{
    if (m_visible) {
        const int32_t n = GetItemCount(), s = GetSelectedIndex();
        if (m_up->GetRect().Contains(x, y)) {
            const int32_t index = s - 1;
            // With three items, going up from 0 gives -1 and wraps to 2. With nothing selected it
            // also lands on the last item, and in an empty list n - 1 is -1, which selects
            // nothing.
            SetSelectedIndex(index < 0 ? n - 1 : index);
        } else if (m_down->GetRect().Contains(x, y)) {
            const int32_t index = s + 1;
            // From 2 of three items, 3 exceeds 2 and wraps to 0; with nothing selected, -1 + 1
            // picks the first item.
            SetSelectedIndex(index > n - 1 ? 0 : index);
        }
    }
    return GUIWindow::OnLeftRelease(x, y);
}
