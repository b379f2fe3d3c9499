#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gui/GUIWindow.h"

class GUIImage;
class GUILabel;

// A selector that shows one item of a list at a time, with an up and a down arrow at its
// right. The selected item is the one visible item; the arrows step through the list and
// wrap at both ends.
class CMyrrowenList : public GUIWindow {
public:
    CMyrrowenList(qimScene* scene, int32_t x, int32_t y, int32_t w, int32_t h, const char* name);
    ~CMyrrowenList() override;

    // Appends a hidden item; answers its index.
    int32_t AddItem(const std::string& text);
    // The visible item's index, -1 when none is.
    int32_t GetSelectedIndex() const;
    // Shows only the item at index; an index out of range leaves none selected.
    void SetSelectedIndex(int32_t index);
    int32_t GetItemCount() const { return static_cast<int32_t>(m_items.size()); }
    GUILabel* GetItem(int32_t index) const;

    int32_t Draw(gfx::Device* device, qimScene* scene, const GUIRect* clip) override;
    bool OnLeftRelease(int32_t x, int32_t y) override;

    GUIImage* UpArrow() const { return m_up; }
    GUIImage* DownArrow() const { return m_down; }

private:
    GUIImage* m_up = nullptr;
    GUIImage* m_down = nullptr;
    qimTexture* m_border = nullptr; // owned by the scene's texture table
    std::vector<GUILabel*> m_items;
};
